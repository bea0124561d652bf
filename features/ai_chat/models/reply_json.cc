/*
 * Reads a whole reply without recursion into one flat, pre-order list of nodes. valueStart appends
 * a node for each value and pushes a frame for each object or array; run loops over that frame
 * stack, reading commas, keys and values; close and finish record where each node's span ends and
 * the index after its last descendant. Strings without escapes stay views into the source, while
 * escaped strings are decoded into the document's own buffer and found by offset. Value steps
 * between siblings by jumping from a node to its end, so find and children need no child pointers.
 */
#include "features/ai_chat/models/reply_json.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace peltrix::ai {

namespace {

// Only JSON's four space characters; vertical tab, form feed and the Unicode spaces are not
// accepted here.
bool isJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Length of the well-formed UTF-8 sequence at `i` (Unicode table 3-7), or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  // Bytes past the end read as 0, which no continuation range accepts, so a sequence cut off by
  // the end of the text gives 0 instead of reading out of bounds.
  const auto at = [&](std::size_t k) {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u;
  };
  const unsigned char c = at(i);
  const auto in = [](unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  if (c < 0x80) return 1;
  // Lead bytes C0 and C1 are skipped because they could only encode ASCII in two bytes.
  if (in(c, 0xC2, 0xDF)) return in(at(i + 1), 0x80, 0xBF) ? 2 : 0;
  // The second byte must be at least A0 so a three-byte form cannot encode a value that fits in
  // two bytes.
  if (c == 0xE0) return in(at(i + 1), 0xA0, 0xBF) && in(at(i + 2), 0x80, 0xBF) ? 3 : 0;
  if (in(c, 0xE1, 0xEC) || c == 0xEE || c == 0xEF) {
    return in(at(i + 1), 0x80, 0xBF) && in(at(i + 2), 0x80, 0xBF) ? 3 : 0;
  }
  // A second byte capped at 9F keeps out the surrogate range U+D800–U+DFFF.
  if (c == 0xED) return in(at(i + 1), 0x80, 0x9F) && in(at(i + 2), 0x80, 0xBF) ? 3 : 0;
  // F0 needs a second byte from 90 so four bytes are never used for a value below U+10000.
  if (c == 0xF0) {
    return in(at(i + 1), 0x90, 0xBF) && in(at(i + 2), 0x80, 0xBF) && in(at(i + 3), 0x80, 0xBF) ? 4
                                                                                               : 0;
  }
  if (in(c, 0xF1, 0xF3)) {
    return in(at(i + 1), 0x80, 0xBF) && in(at(i + 2), 0x80, 0xBF) && in(at(i + 3), 0x80, 0xBF) ? 4
                                                                                               : 0;
  }
  // F4 with a second byte up to 8F stops at U+10FFFF; lead bytes F5 and above fall through to 0.
  if (c == 0xF4) {
    return in(at(i + 1), 0x80, 0x8F) && in(at(i + 2), 0x80, 0xBF) && in(at(i + 3), 0x80, 0xBF) ? 4
                                                                                               : 0;
  }
  return 0;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number token that is not a plain short integer is finite as a
// double. Read in the C locale, whatever the program's locale says about
// decimal points.
bool finiteAsDouble(std::string_view token) {
  // Built once on first use and kept for the life of the process, so each check does not create a
  // locale.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // A string_view is not null-terminated, so strtod_l gets a copy that ends at the token.
  const std::string copy(token);
  // A value too large to hold comes back as an infinity and is refused, so "1e400" fails; a value
  // too small, such as "1e-400", is finite and accepted.
  return std::isfinite(strtod_l(copy.c_str(), nullptr, c));
}

}  // namespace

class ReplyJson::Parser {
 public:
  // Writes straight into the document; the text and the document must live as long as the parser.
  Parser(std::string_view text, ReplyJson& document) : text_(text), doc_(document) {}

  bool run() {
    const std::size_t n = text_.size();
    // A byte-order mark is skipped only at the very start of the text.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    skipSpace();
    // The root is read like any other value but has no key; a scalar root pushes no frame, so the
    // loop below does not run.
    if (!valueStart({})) return false;
    // Each pass handles one step inside the innermost open container: either its closer, or an
    // optional comma, then a key for objects, then the next value.
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      // frame and open refer into vectors that valueStart can grow, so they are used only before
      // the valueStart call at the end of the pass.
      const Node& open = doc_.nodes_[frame.node];
      const char closer = open.type == Type::object ? '}' : ']';
      skipSpace();
      if (pos_ >= n) return false;
      // The closer is checked before the comma, so "[]" closes at once; in "[1,]" the comma is
      // consumed and valueStart then fails on the "]".
      if (text_[pos_] == closer) {
        close();
        continue;
      }
      // The first element needs no comma; "[,1]" fails because valueStart does not accept ",".
      if (!frame.fresh) {
        if (text_[pos_] != ',') return false;
        ++pos_;
        skipSpace();
      }
      frame.fresh = false;
      Key key{};
      if (open.type == Type::object) {
        if (pos_ >= n || text_[pos_] != '"') return false;
        StringSpan name;
        if (!string(name)) return false;
        key = {true, name.inSource, name.offset, name.length};
        skipSpace();
        if (pos_ >= n || text_[pos_] != ':') return false;
        ++pos_;
        skipSpace();
      }
      if (!valueStart(key)) return false;
    }
    skipSpace();
    // Text after the root other than spaces fails the whole parse, e.g. "{} x".
    return pos_ == n;
  }

 private:
  struct Frame {
    std::uint32_t node;
    bool fresh;  // nothing read since the opening bracket
  };
  // Left zeroed for array elements and the root, so their key() is an empty slice.
  struct Key {
    bool present;
    bool inSource;
    std::uint32_t offset, length;
  };
  struct StringSpan {
    bool inSource = true;
    std::uint32_t offset = 0, length = 0;
  };

  void skipSpace() {
    while (pos_ < text_.size() && isJsonSpace(text_[pos_])) ++pos_;
  }

  // Records pos_ as the value's start, so it must be called while pos_ is on the value's first
  // character; indices come out in pre-order.
  std::uint32_t addNode(Type type, const Key& key) {
    Node node{};
    node.type = type;
    node.keyInSource = key.inSource;
    node.keyOffset = key.offset;
    node.keyLength = key.length;
    node.sourceOffset = static_cast<std::uint32_t>(pos_);
    doc_.nodes_.push_back(node);
    return static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
  }

  // All descendants were appended before this call, so the node count is the index just past the
  // last one; pos_ has already moved past the value's last character.
  void finish(std::uint32_t index) {
    Node& node = doc_.nodes_[index];
    node.end = static_cast<std::uint32_t>(doc_.nodes_.size());
    node.sourceLength = static_cast<std::uint32_t>(pos_) - node.sourceOffset;
  }

  void close() {
    // Steps past the closer first so the container's source span includes it.
    ++pos_;
    finish(frames_.back().node);
    frames_.pop_back();
  }

  // Only the exact word is compared; what follows is checked by the next step, so "truex" fails at
  // the comma or end check.
  bool literal(std::string_view word, Type type, const Key& key) {
    if (text_.substr(pos_, word.size()) != word) return false;
    const std::uint32_t index = addNode(type, key);
    pos_ += word.size();
    finish(index);
    return true;
  }

  bool valueStart(const Key& key) {
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    switch (c) {
      case '{':
      case '[': {
        // At most kMaxJsonDepth containers may be open at once; the next nested bracket fails the
        // parse.
        if (frames_.size() >= kMaxJsonDepth) return false;
        const std::uint32_t index = addNode(c == '{' ? Type::object : Type::array, key);
        ++pos_;
        frames_.push_back({index, true});
        return true;
      }
      case '"': {
        // The node is added before string() moves pos_, so its source span starts at the opening
        // quote.
        const std::uint32_t index = addNode(Type::string, key);
        StringSpan span;
        if (!string(span)) return false;
        Node& node = doc_.nodes_[index];
        node.textInSource = span.inSource;
        node.textOffset = span.offset;
        node.textLength = span.length;
        finish(index);
        return true;
      }
      case 't':
        return literal("true", Type::boolean, key);
      case 'f':
        return literal("false", Type::boolean, key);
      case 'n':
        return literal("null", Type::null, key);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(key);
        return false;
    }
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, finite as a double.
  bool number(const Key& key) {
    const std::size_t start = pos_;
    const std::size_t n = text_.size();
    auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < n && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    // A leading zero takes one digit only: in "01" the "0" is the number and the "1" then fails as
    // a missing comma.
    if (text_[pos_] == '-') ++pos_;
    if (pos_ >= n) return false;
    std::size_t integerDigits;
    if (text_[pos_] == '0') {
      ++pos_;
      integerDigits = 1;
    } else {
      integerDigits = digits();
      if (integerDigits == 0) return false;
    }
    // plain means an integer with no fraction and no exponent; only these may skip the strtod
    // check.
    bool plain = true;
    if (pos_ < n && text_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return false;
      plain = false;
    }
    if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) return false;
      plain = false;
    }
    // Integers of fewer than 309 digits are finite whatever their size.
    if ((!plain || integerDigits >= 309) && !finiteAsDouble(text_.substr(start, pos_ - start))) {
      return false;
    }
    const std::size_t end = pos_;
    // pos_ is moved back so addNode records the token's start, then restored so finish measures
    // the whole token.
    pos_ = start;
    const std::uint32_t index = addNode(Type::number, key);
    pos_ = end;
    finish(index);
    return true;
  }

  // From the opening quote through the closing one. Text without escapes is
  // a slice of the source; text with escapes is decoded into the document.
  bool string(StringSpan& span) {
    // First pass: scan without copying until the closing quote or the first backslash; with no
    // backslash the result is a slice of the source.
    const std::size_t n = text_.size();
    std::size_t i = pos_ + 1;
    const std::size_t begin = i;
    while (true) {
      if (i >= n) return false;
      const unsigned char c = static_cast<unsigned char>(text_[i]);
      if (c == '"') {
        span = {true, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(i - begin)};
        pos_ = i + 1;
        return true;
      }
      if (c == '\\') break;
      // JSON requires control characters in strings to be escaped, so a raw one fails.
      if (c < 0x20) return false;
      if (c < 0x80) {
        ++i;
      } else {
        const std::size_t length = utf8Length(text_, i);
        if (length == 0) return false;
        i += length;
      }
    }
    std::string& out = doc_.decoded_;
    const std::size_t decodedStart = out.size();
    // The prefix before the first backslash was already checked in the first pass and is copied as
    // it is.
    out.append(text_.substr(begin, i - begin));
    while (true) {
      if (i >= n) return false;
      const unsigned char c = static_cast<unsigned char>(text_[i]);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (i + 1 >= n) return false;
        const char e = text_[i + 1];
        i += 2;
        switch (e) {
          case '"':
            out.push_back('"');
            break;
          case '\\':
            out.push_back('\\');
            break;
          case '/':
            out.push_back('/');
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'u': {
            std::uint32_t cp;
            if (!hex4(i, cp)) return false;
            i += 4;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              std::uint32_t low;
              if (i + 1 >= n || text_[i] != '\\' || text_[i + 1] != 'u' || !hex4(i + 2, low) ||
                  low < 0xDC00 || low > 0xDFFF) {
                return false;
              }
              i += 6;
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            break;
          }
          default:
            return false;
        }
        continue;
      }
      // Non-ASCII bytes after an escape are checked here as well, since the first pass stopped at
      // the backslash.
      const std::size_t length = c < 0x80 ? 1 : utf8Length(text_, i);
      if (length == 0) return false;
      out.append(text_.substr(i, length));
      i += length;
    }
    // The offset is into the decoded buffer, not a pointer, so the span stays valid when that
    // buffer grows or the document is moved.
    span = {false, static_cast<std::uint32_t>(decodedStart),
            static_cast<std::uint32_t>(out.size() - decodedStart)};
    pos_ = i + 1;
    return true;
  }

  bool hex4(std::size_t at, std::uint32_t& value) const {
    // Fails when fewer than four characters remain at `at`.
    if (at + 4 > text_.size()) return false;
    value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int digit = hexValue(text_[at + k]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  std::string_view text_;
  ReplyJson& doc_;
  std::size_t pos_ = 0;
  std::vector<Frame> frames_;
};

std::optional<ReplyJson> ReplyJson::parse(std::string_view text) {
  // Offsets are 32-bit; replies are far smaller.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return std::nullopt;
  ReplyJson document;
  document.source_ = text;
  // A capacity hint of about one node per 24 bytes, plus a few for tiny texts; nodes_ still grows
  // past it when needed.
  document.nodes_.reserve(text.size() / 24 + 4);
  // Node views point into `text` and decoded strings are found by offset, so returning the
  // document by value keeps them valid; Values must be taken from the returned document, as they
  // hold its address.
  if (!Parser(text, document).run()) return std::nullopt;
  return document;
}

std::string_view ReplyJson::slice(bool inSource, std::uint32_t offset, std::uint32_t length) const {
  return (inSource ? source_ : std::string_view(decoded_)).substr(offset, length);
}

ReplyJson::Type ReplyJson::Value::type() const {
  return document_->nodes_[index_].type;
}

const char* ReplyJson::Value::typeName() const {
  switch (type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return "boolean";
    case Type::number:
      return "number";
    case Type::string:
      return "string";
    case Type::array:
      return "array";
    case Type::object:
      return "object";
  }
  // Reached only for a value outside the listed enumerators.
  return "null";
}

std::string_view ReplyJson::Value::text() const {
  const Node& node = document_->nodes_[index_];
  if (node.type != Type::string) return {};
  return document_->slice(node.textInSource, node.textOffset, node.textLength);
}

std::string_view ReplyJson::Value::source() const {
  const Node& node = document_->nodes_[index_];
  return document_->source_.substr(node.sourceOffset, node.sourceLength);
}

std::string_view ReplyJson::Value::key() const {
  const Node& node = document_->nodes_[index_];
  // Array elements and the root have zero key offset and length, so this gives an empty view.
  return document_->slice(node.keyInSource, node.keyOffset, node.keyLength);
}

std::optional<ReplyJson::Value> ReplyJson::Value::find(std::string_view key) const {
  const auto& nodes = document_->nodes_;
  const Node& node = nodes[index_];
  if (node.type != Type::object) return std::nullopt;
  std::optional<Value> found;
  // Jumps from each member to its end, skipping nested content. The scan does not stop at the
  // first match, so with {"a":1,"a":2} the later member wins.
  for (std::uint32_t child = index_ + 1; child < node.end; child = nodes[child].end) {
    const Node& member = nodes[child];
    if (document_->slice(member.keyInSource, member.keyOffset, member.keyLength) == key) {
      found = Value(document_, child);
    }
  }
  return found;
}

std::vector<ReplyJson::Value> ReplyJson::Value::children() const {
  const auto& nodes = document_->nodes_;
  const Node& node = nodes[index_];
  std::vector<Value> out;
  if (node.type != Type::object && node.type != Type::array) return out;
  // Example: [[1,2],3] gives nodes 0 (outer, end 5), 1 (inner, end 4), 2, 3 and 4; from child 1
  // the walk jumps to 4, then to 5, giving the values at indices 1 and 4.
  for (std::uint32_t child = index_ + 1; child < node.end; child = nodes[child].end) {
    out.push_back(Value(document_, child));
  }
  return out;
}

}  // namespace peltrix::ai
