/*
 * Turns an HTML fragment into MarkedText: plain text carrying inline style switch marks, link
 * marks that index into a list of targets, and newlines where block elements close. Reader walks
 * the input once. It copies text with entities decoded and parses each tag for its name, and for
 * <a> its href. Comments, doctypes and the content of hidden elements are dropped. Link targets go
 * through clickableLinkTarget, so only http, https and mailto links survive. Finally settleMarks
 * moves style switches past each line's Markdown block prefix and off lines that hold nothing but
 * switches.
 */
#include "features/common/html_fragment.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "core/util/text.h"
#include "features/common/inline_markers.h"
#include "features/common/math_text.h"

namespace peltrix::common {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiAlnum(char c) {
  return isAsciiAlpha(c) || (c >= '0' && c <= '9');
}
bool isHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Lowers ASCII letters only and leaves bytes of multi-byte UTF-8 as they are, so tag and attribute
// names compare byte for byte.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Elements whose content a reader never sees: dropped whole.
constexpr std::array kHiddenElements = {"script",  "style",    "template", "iframe", "noscript",
                                        "noembed", "noframes", "title",    "head"};

bool isHidden(std::string_view name) {
  return std::find(kHiddenElements.begin(), kHiddenElements.end(), name) != kHiddenElements.end();
}

// Closing tags that end a line of text.
constexpr std::array kLineEnding = {"p",  "div", "li", "h1",  "h2",         "h3", "h4",
                                    "h5", "h6",  "tr", "pre", "blockquote", "dt", "dd"};

bool endsLine(std::string_view name) {
  return std::find(kLineEnding.begin(), kLineEnding.end(), name) != kLineEnding.end();
}

// The first occurrence of one character at or after a position, remembered so
// that scanning forward through a long fragment reads it once.
class CharFinder {
 public:
  CharFinder(std::string_view text, char c) : text_(text), c_(c) {}
  // The cached answer is reused while `from` lies between the last query and the found position,
  // since nothing in between holds the character. A query behind the last one, or past the found
  // position, searches again. Example with "a>b>c" and '>': at(0) finds 1, at(1) reuses 1, and
  // at(2) searches and finds 3. When nothing was found, every later query reuses kNone, as there
  // is none further on.
  size_t at(size_t from) {
    if (!known_ || from < asked_ || (found_ != kNone && from > found_)) {
      found_ = text_.find(c_, from);
      asked_ = from;
      known_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  char c_;
  bool known_ = false;
  size_t asked_ = 0;
  size_t found_ = kNone;
};

std::string settleMarks(std::string_view text);

struct Tag {
  std::string name;  // lower case
  bool closing = false;
  std::string href;  // decoded, for <a>
  size_t end = 0;    // offset just past '>'
};

// A single forward pass over one fragment; it holds the output and whether a link mark is open,
// and shares one finder each for '>', '"' and '\''.
class Reader {
 public:
  explicit Reader(std::string_view html)
      : html_(html), gt_(html, '>'), dquote_(html, '"'), squote_(html, '\'') {}

  MarkedText read() {
    size_t i = 0;
    const size_t n = html_.size();
    // Text before each '<' is appended with entities decoded, then handleAngle consumes the markup
    // and returns the offset to resume from.
    while (i < n) {
      const size_t lt = html_.find('<', i);
      appendText(html_.substr(i, (lt == kNone ? n : lt) - i));
      if (lt == kNone) break;
      i = handleAngle(lt);
    }
    // A link still open at the end is closed, so every link open mark has its close mark before
    // settleMarks runs over the whole text.
    closeLink();
    out_.text = settleMarks(out_.text);
    // The result is moved out, so a Reader yields its text only once.
    return std::move(out_);
  }

 private:
  // Markup starting at '<'; returns where reading continues.
  size_t handleAngle(size_t lt) {
    const size_t n = html_.size();
    if (html_.compare(lt, 4, "<!--") == 0) {
      // A comment with no "-->" swallows the rest of the fragment.
      const size_t end = html_.find("-->", lt + 4);
      return end == kNone ? n : end + 3;
    }
    const char next = lt + 1 < n ? html_[lt + 1] : '\0';
    if (next == '!' || next == '?') {  // doctype, processing instruction: dropped
      const size_t gt = gt_.at(lt + 1);
      return gt == kNone ? n : gt + 1;
    }
    const bool closing = next == '/';
    const size_t nameStart = lt + 1 + (closing ? 1 : 0);
    if (nameStart >= n || !isAsciiAlpha(html_[nameStart])) {
      out_.text += '<';  // "a < b": not markup at all
      return lt + 1;
    }
    // With no '>' anywhere ahead, parseTag is skipped entirely. It can still fail when the only
    // '>' ahead lies inside a quoted attribute value.
    auto tag = gt_.at(nameStart) == kNone ? std::nullopt : parseTag(nameStart, closing);
    if (!tag) {
      appendText(html_.substr(lt));  // a tag never closed: the rest is its text
      return n;
    }
    apply(*tag);
    // For an opening script, style and the like, reading jumps past the matching end tag, so their
    // content never reaches the text.
    if (!tag->closing && isHidden(tag->name)) return skipHiddenContent(tag->end, tag->name);
    return tag->end;
  }

  // Returns the tag with `end` just past its '>', or nullopt when the fragment ends first. Only an
  // <a>'s href is kept. Every other attribute is read only to step over it, so a '>' inside a
  // quoted value does not end the tag.
  std::optional<Tag> parseTag(size_t nameStart, bool closing) {
    const size_t n = html_.size();
    size_t i = nameStart;
    while (i < n && isAsciiAlnum(html_[i])) ++i;
    // A namespaced name ("xhtml:p", as XMind 8 notes have them) is read by
    // its local part.
    size_t localStart = nameStart;
    if (i + 1 < n && html_[i] == ':' && isAsciiAlpha(html_[i + 1])) {
      localStart = ++i;
      while (i < n && isAsciiAlnum(html_[i])) ++i;
    }
    Tag tag;
    tag.name = asciiLower(html_.substr(localStart, i - localStart));
    tag.closing = closing;
    // Skip whatever else the name has (custom elements' dashes and the like).
    while (i < n && !isHtmlSpace(html_[i]) && html_[i] != '>' && html_[i] != '/') ++i;
    while (i < n) {
      const char c = html_[i];
      if (c == '>') {
        tag.end = i + 1;
        return tag;
      }
      // A '/' is skipped like white space, so "<br/>" reads as an opening br.
      if (isHtmlSpace(c) || c == '/') {
        ++i;
        continue;
      }
      // An attribute: name, then an optional value.
      const size_t nameBegin = i;
      while (i < n && !isHtmlSpace(html_[i]) && html_[i] != '>' && html_[i] != '/' &&
             html_[i] != '=') {
        ++i;
      }
      const std::string attribute = asciiLower(html_.substr(nameBegin, i - nameBegin));
      while (i < n && isHtmlSpace(html_[i])) ++i;
      // A bare attribute such as "disabled" has no value; scanning goes on at the character that
      // ended its name.
      if (i >= n || html_[i] != '=') continue;
      ++i;
      while (i < n && isHtmlSpace(html_[i])) ++i;
      // An '=' at the very end leaves no value and no '>', so the tag fails.
      if (i >= n) break;
      std::string_view value;
      const char quote = html_[i];
      const size_t closer = quote == '"'    ? dquote_.at(i + 1)
                            : quote == '\'' ? squote_.at(i + 1)
                                            : kNone;
      if ((quote == '"' || quote == '\'') && closer != kNone) {
        value = html_.substr(i + 1, closer - i - 1);
        i = closer + 1;
      } else {
        // Unquoted, or a quote never closed: the value runs to white space or '>'.
        const size_t begin = i;
        while (i < n && !isHtmlSpace(html_[i]) && html_[i] != '>') ++i;
        value = html_.substr(begin, i - begin);
      }
      // When href appears more than once, the last one wins.
      if (attribute == "href" && tag.name == "a") tag.href = decodeAttributeValue(value);
    }
    return std::nullopt;
  }

  // Content of a hidden element up to its end tag (or the end of the fragment).
  size_t skipHiddenContent(size_t from, const std::string& name) {
    const size_t n = html_.size();
    for (size_t i = html_.find("</", from); i != kNone; i = html_.find("</", i + 2)) {
      const size_t nameEnd = i + 2 + name.size();
      // A candidate too short to hold the name means every later one is too short as well.
      if (nameEnd > n) break;
      if (asciiLower(html_.substr(i + 2, name.size())) != name) continue;
      if (nameEnd == n || isHtmlSpace(html_[nameEnd]) || html_[nameEnd] == '>' ||
          html_[nameEnd] == '/') {
        // An end tag with no '>' after its name runs the skip to the end of the fragment.
        const size_t gt = gt_.at(nameEnd);
        return gt == kNone ? n : gt + 1;
      }
    }
    return n;
  }

  // Each style pair emits its on or off switch whether or not it was balanced, so a stray closer
  // still adds an off mark. Both <br> and </br> add a newline. A closing block element ends the
  // line, and a closing cell adds a space so the cells of a row stay apart. Tags not listed add
  // nothing.
  void apply(const Tag& tag) {
    using namespace markers;
    const std::string& name = tag.name;
    const bool on = !tag.closing;
    if (name == "b" || name == "strong") {
      out_.text += mark(on ? kBoldOn : kBoldOff);
    } else if (name == "i" || name == "em") {
      out_.text += mark(on ? kItalicOn : kItalicOff);
    } else if (name == "u" || name == "ins") {
      out_.text += mark(on ? kUnderlineOn : kUnderlineOff);
    } else if (name == "s" || name == "strike" || name == "del") {
      out_.text += mark(on ? kStrikeOn : kStrikeOff);
    } else if (name == "mark") {
      out_.text += mark(on ? kHighlightOn : kHighlightOff);
    } else if (name == "code" || name == "kbd" || name == "samp" || name == "tt") {
      out_.text += mark(on ? kCodeOn : kCodeOff);
    } else if (name == "br") {
      out_.text += '\n';
    } else if (name == "a") {
      // Links do not nest: an open link is closed before a new one opens, and a closing </a> only
      // closes.
      closeLink();
      if (on) openLink(tag.href);
    } else if (tag.closing && endsLine(name)) {
      out_.text += '\n';
    } else if (tag.closing && (name == "td" || name == "th")) {
      out_.text += ' ';
    }
  }

  // A link whose target is refused emits no mark and leaves linkOpen_ false, so its text stays
  // plain and no close mark follows. Otherwise the open mark carries the link's index into
  // `links`: 0 for the first link, 1 for the second, and so on.
  void openLink(const std::string& href) {
    const auto target = clickableLinkTarget(href);
    if (!target) return;
    out_.links.push_back(*target);
    out_.text += markers::mark(markers::kLinkOpen) + std::to_string(out_.links.size() - 1) +
                 markers::mark(markers::kLinkIndexEnd);
    linkOpen_ = true;
  }

  void closeLink() {
    if (!linkOpen_) return;
    out_.text += markers::mark(markers::kLinkClose);
    linkOpen_ = false;
  }

  void appendText(std::string_view raw) {
    if (raw.empty()) return;
    out_.text += decodeBasicEntities(raw);
  }

  std::string_view html_;
  CharFinder gt_;
  CharFinder dquote_;
  CharFinder squote_;
  MarkedText out_;
  bool linkOpen_ = false;
};

// Length of the Markdown block syntax opening a line: quote markers, list
// markers (with a task box), a heading's hashes.
size_t blockPrefixLength(std::string_view line) {
  const size_t n = line.size();
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto skipOneSpace = [&](size_t p) {
    return p < n && (line[p] == ' ' || line[p] == '\t') ? p + 1 : p;
  };
  auto taskBox = [&](size_t p) {
    if (p + 3 <= n && line[p] == '[' &&
        (line[p + 1] == ' ' || line[p + 1] == 'x' || line[p + 1] == 'X') && line[p + 2] == ']' &&
        (p + 3 == n || line[p + 3] == ' ')) {
      return skipOneSpace(p + 3);
    }
    return p;
  };
  // Up to 32 nested levels are read. Each level allows up to three leading spaces, then a '>'
  // marker, a '-', '*' or '+' bullet, or up to nine digits with '.' or ')'; a bullet or number
  // needs a space, a tab or the line end after it. A list marker may carry a "[ ]", "[x]" or "[X]"
  // box. A heading ends the scan. Example: "> - [x] done" gives 8, the offset of "done".
  size_t pos = 0;
  for (int level = 0; level < 32; ++level) {
    size_t p = pos;
    // These spaces count only if a marker follows; otherwise pos stays before them, so "   text"
    // gives 0.
    for (int spaces = 0; spaces < 3 && p < n && line[p] == ' '; ++spaces) ++p;
    if (p < n && line[p] == '>') {
      pos = skipOneSpace(p + 1);
      continue;
    }
    if (p < n && (line[p] == '-' || line[p] == '*' || line[p] == '+') &&
        (p + 1 == n || line[p + 1] == ' ' || line[p + 1] == '\t')) {
      pos = taskBox(skipOneSpace(p + 1));
      continue;
    }
    size_t q = p;
    while (q < n && isDigit(line[q]) && q - p < 9) ++q;
    if (q > p && q < n && (line[q] == '.' || line[q] == ')') &&
        (q + 1 == n || line[q + 1] == ' ' || line[q + 1] == '\t')) {
      pos = taskBox(skipOneSpace(q + 1));
      continue;
    }
    q = p;
    while (q < n && line[q] == '#' && q - p < 6) ++q;
    if (q > p && (q == n || line[q] == ' ')) pos = skipOneSpace(q);
    break;
  }
  return pos;
}

// The length of the mark unit at `at` (a link's or formula's mark carries its
// index and a closing mark), or 0.
size_t markUnitLength(std::string_view text, size_t at) {
  const int m = markers::markAt(text, at);
  if (m < 0) return 0;
  size_t end = at + markers::kMarkLength;
  // A link or formula open mark also takes the decimal index after it, plus one more mark when one
  // follows. Without that mark, the unit ends after the digits.
  if (m == markers::kLinkOpen || m == markers::kMathOpen) {
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (markers::markAt(text, end) >= 0) end += markers::kMarkLength;
  }
  return end - at;
}

// Style switches are not text: a line holding nothing but switches is blank,
// and switches opening a line go after its block syntax ("<b>- item</b>"
// stays a list item). Moving a switch forward over text-free room changes the
// style of no character.
std::string settleMarks(std::string_view text) {
  // Each line is split into a lead of marks and spaces, and the rest. Marks from lines whose rest
  // is empty wait in `pending`. They go onto the next line that has text, after its block prefix
  // and before its own lead marks, while its leading spaces stay in front. Example: a bold switch
  // followed by "- item" becomes "- ", the switch, then "item".
  std::string out;
  out.reserve(text.size() + 16);
  std::string pending;
  size_t start = 0;
  // The loop condition `<=` also processes the empty line after a trailing newline, or an empty
  // text.
  while (start <= text.size()) {
    const size_t nl = text.find('\n', start);
    const std::string_view line =
        text.substr(start, (nl == std::string_view::npos ? text.size() : nl) - start);
    std::string marks;
    std::string spaces;
    size_t i = 0;
    while (i < line.size()) {
      if (const size_t unit = markUnitLength(line, i)) {
        marks.append(line.substr(i, unit));
        i += unit;
      } else if (line[i] == ' ' || line[i] == '\t') {
        spaces += line[i++];
      } else {
        break;
      }
    }
    const std::string_view rest = line.substr(i);
    if (rest.empty()) {
      // A blank line keeps its newline but loses its spaces.
      pending += marks;
    } else {
      const size_t prefix = blockPrefixLength(rest);
      out += spaces;
      out.append(rest.substr(0, prefix));
      out += pending;
      out += marks;
      out.append(rest.substr(prefix));
      pending.clear();
    }
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  // Marks still pending at the end go after the last newline, so no switch is lost.
  out += pending;
  return out;
}

void appendCodePoint(std::string& out, uint32_t cp) {
  // Zero, values past U+10FFFF and surrogate halves are no encodable characters, so each becomes
  // U+FFFD.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  util::appendUtf8(out, static_cast<char32_t>(cp));
}

}  // namespace

// Numeric references in decimal or hex are decoded, as are five named entities and nbsp. Anything
// else is copied unchanged, including an unknown name or "&#" with no digits.
std::string decodeAttributeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] != '&') {
      out += value[i++];
      continue;
    }
    const size_t semi = value.find(';', i + 1);
    const bool numeric = i + 1 < value.size() && value[i + 1] == '#';
    if (numeric) {
      // Numeric references, with or without the closing ';' (as browsers read them).
      size_t j = i + 2;
      const bool hex = j < value.size() && (value[j] == 'x' || value[j] == 'X');
      if (hex) ++j;
      uint32_t cp = 0;
      size_t digits = 0;
      while (j < value.size() && (hex ? std::isxdigit(static_cast<unsigned char>(value[j]))
                                      : std::isdigit(static_cast<unsigned char>(value[j])))) {
        const char c = value[j];
        const uint32_t d = std::isdigit(static_cast<unsigned char>(c))
                               ? c - '0'
                               : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        // The value stops growing once it passes 0x10FFFF, so a long run of digits cannot overflow
        // the uint32_t and still maps to U+FFFD. Example: "&#1114112;" gives U+FFFD.
        if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + d;
        ++j;
        ++digits;
      }
      if (digits > 0) {
        appendCodePoint(out, cp);
        // The ';' is optional: "&#65x" gives "Ax".
        i = j < value.size() && value[j] == ';' ? j + 1 : j;
        continue;
      }
    } else if (semi != kNone && semi - i <= 8) {
      const std::string_view name = value.substr(i + 1, semi - i - 1);
      const char* decoded = name == "amp"    ? "&"
                            : name == "lt"   ? "<"
                            : name == "gt"   ? ">"
                            : name == "quot" ? "\""
                            : name == "apos" ? "'"
                            : name == "nbsp" ? "\u00A0"
                                             : nullptr;
      if (decoded) {
        out += decoded;
        i = semi + 1;
        continue;
      }
    }
    out += value[i++];
  }
  return out;
}

std::optional<std::string> clickableLinkTarget(std::string_view url) {
  // Leading and trailing ASCII white space and controls go, as a browser drops them.
  size_t begin = 0;
  size_t end = url.size();
  while (begin < end && static_cast<unsigned char>(url[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(url[end - 1]) <= 0x20) --end;
  std::string target(url.substr(begin, end - begin));
  for (const char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return std::nullopt;  // "java\tscript:" and its kind
  }
  if (!util::isValidUtf8(target)) return std::nullopt;
  const std::string lower = asciiLower(target);
  std::string scheme;
  if (util::startsWith(lower, "https://")) {
    scheme = "https://";
  } else if (util::startsWith(lower, "http://")) {
    scheme = "http://";
  } else if (util::startsWith(lower, "mailto:")) {
    scheme = "mailto:";
  } else {
    return std::nullopt;
  }
  std::string rest = target.substr(scheme.size());
  if (rest.empty()) return std::nullopt;
  if (scheme != "mailto:" && (rest.front() == '/' || rest.front() == '?' || rest.front() == '#')) {
    return std::nullopt;  // no host
  }
  return scheme + util::replaceAll(rest, " ", "%20");
}

MarkedText readHtmlFragment(std::string_view html) {
  // The Reader views this cleaned copy, which lives until read() returns.
  const std::string clean = markers::cleanInput(html);
  return Reader(clean).read();
}

}  // namespace peltrix::common
