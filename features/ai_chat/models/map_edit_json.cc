#include "features/ai_chat/models/map_edit_json.h"

#include <array>

#include "features/ai_chat/models/reply_scan.h"

namespace peltrix::ai {

namespace {

constexpr std::string_view kQuotedKey = "\"mapEdits\"";
constexpr std::size_t kNone = std::string_view::npos;

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

bool isIdStart(char c) {
  return reply_scan::isAsciiLetter(c) || (c >= '0' && c <= '9');
}

bool isIdChar(char c) {
  return isIdStart(c) || c == '_' || c == '-';
}

// A line terminator that "." in the repair patterns does not match.
bool lineTerminatorAt(std::string_view text, std::size_t pos) {
  const char c = text[pos];
  if (c == '\n' || c == '\r') return true;
  // U+2028, U+2029
  return static_cast<unsigned char>(c) == 0xE2 && pos + 2 < text.size() &&
         static_cast<unsigned char>(text[pos + 1]) == 0x80 &&
         (static_cast<unsigned char>(text[pos + 2]) == 0xA8 ||
          static_cast<unsigned char>(text[pos + 2]) == 0xA9);
}

// The length of the match of ("(?:parentId|nodeId|tempId)"\s*:\s*)
// ([0-9A-Za-z][0-9A-Za-z_-]*)(\s*[,}\]]) at `at`, with the id's bounds.
struct BareId {
  std::size_t idBegin = 0, idEnd = 0, end = 0;
};

std::optional<BareId> bareIdAt(std::string_view text, std::size_t at) {
  static constexpr std::array<std::string_view, 3> kKeys{"\"parentId\"", "\"nodeId\"",
                                                         "\"tempId\""};
  std::size_t pos = kNone;
  for (std::string_view key : kKeys) {
    if (text.substr(at, key.size()) == key) {
      pos = at + key.size();
      break;
    }
  }
  if (pos == kNone) return std::nullopt;
  pos = reply_scan::skipWhiteSpace(text, pos);
  if (pos >= text.size() || text[pos] != ':') return std::nullopt;
  pos = reply_scan::skipWhiteSpace(text, pos + 1);
  if (pos >= text.size() || !isIdStart(text[pos])) return std::nullopt;
  BareId match;
  match.idBegin = pos;
  while (pos < text.size() && isIdChar(text[pos])) ++pos;
  match.idEnd = pos;
  pos = reply_scan::skipWhiteSpace(text, pos);
  if (pos >= text.size() || (text[pos] != ',' && text[pos] != '}' && text[pos] != ']')) {
    return std::nullopt;
  }
  match.end = pos + 1;
  return match;
}

}  // namespace

std::optional<std::vector<MapEdit>> MapEditJson::tolerantParse(std::string_view text) {
  const std::size_t key = text.find(kQuotedKey);
  const std::size_t bracket = text.find('[', key == kNone ? 0 : key);
  if (bracket == kNone) return std::nullopt;

  std::vector<MapEdit> edits;
  bool inString = false;
  std::size_t depth = 0;
  std::size_t elementStart = kNone;
  for (std::size_t i = bracket + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{') {
      if (depth == 0) elementStart = i;
      ++depth;
    } else if (c == '}') {
      if (depth == 0) continue;  // a stray closer between elements
      if (--depth > 0 || elementStart == kNone) continue;
      const std::optional<ReplyJson> element =
          ReplyJson::parse(text.substr(elementStart, i - elementStart + 1));
      elementStart = kNone;
      if (!element || !element->root().isObject()) continue;
      // A malformed element costs only itself.
      std::optional<MapEdit> edit = map_edit_detail::tryFromJson(element->root());
      if (edit && edit->isValid()) edits.push_back(std::move(*edit));
    } else if (c == ']' && depth == 0) {
      break;
    }
  }
  if (edits.empty()) return std::nullopt;
  return edits;
}

std::string MapEditJson::canonicaliseKey(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = text.find('"'); i != kNone;) {
    if (equalsIgnoringAsciiCase(text, i, "\"mapedits\"")) {
      out.append(text.substr(copied, i - copied));
      out.append(kQuotedKey);
      copied = i + kQuotedKey.size();
      i = text.find('"', copied);
    } else {
      i = text.find('"', i + 1);
    }
  }
  out.append(text.substr(copied));
  return out;
}

std::string MapEditJson::quoteBareIds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t copied = 0;
  for (std::size_t i = text.find('"'); i != kNone;) {
    if (auto match = bareIdAt(text, i)) {
      out.append(text.substr(copied, match->idBegin - copied));
      out.push_back('"');
      out.append(text.substr(match->idBegin, match->idEnd - match->idBegin));
      out.push_back('"');
      copied = match->idEnd;
      i = text.find('"', match->end);
      // The match's tail (white space and the closer) is copied with the rest.
    } else {
      i = text.find('"', i + 1);
    }
  }
  out.append(text.substr(copied));
  return out;
}

std::string MapEditJson::fixMissingCommas(std::string_view text) {
  // Pattern ("(?:[^"\\]|\\.)*")([ \t]*)\n([ \t]*"), tried at every double
  // quote from left to right as a regular-expression search would, without
  // rescanning: a try that fails also fails at every quote its string body
  // passed over (each such quote ends an escape pair, so the body read from
  // just after it is the same body, with the same end), so the next try is
  // at the quote that ended the body, or after the point where it broke off.
  const std::size_t n = text.size();
  std::string out;
  std::size_t copied = 0;
  for (std::size_t s = text.find('"'); s != kNone;) {
    std::size_t p = s + 1;
    bool broken = false;
    while (p < n && text[p] != '"') {
      if (text[p] == '\\') {
        if (p + 1 >= n || lineTerminatorAt(text, p + 1)) {
          broken = true;
          break;
        }
        p += 2;
      } else {
        ++p;
      }
    }
    if (broken || p >= n) {
      s = text.find('"', p + 1);
      continue;
    }
    const std::size_t close = p;
    std::size_t lineFeed = close + 1;
    while (lineFeed < n && (text[lineFeed] == ' ' || text[lineFeed] == '\t')) ++lineFeed;
    if (lineFeed < n && text[lineFeed] == '\n') {
      std::size_t next = lineFeed + 1;
      while (next < n && (text[next] == ' ' || text[next] == '\t')) ++next;
      if (next < n && text[next] == '"') {
        if (out.empty()) out.reserve(n + 64);
        out.append(text.substr(copied, close + 1 - copied));
        out.push_back(',');
        copied = close + 1;
        s = text.find('"', next + 1);
        continue;
      }
    }
    s = close;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string MapEditJson::stripComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Outside a string: copy up to the next quote or slash.
    const std::size_t special = text.find_first_of("\"/", i);
    out.append(text.substr(i, special == kNone ? kNone : special - i));
    if (special == kNone) break;
    i = special;
    if (text[i] == '/') {
      if (i + 1 < text.size() && text[i + 1] == '/') {
        i = text.find('\n', i + 2);  // the line feed itself stays
      } else if (i + 1 < text.size() && text[i + 1] == '*') {
        const std::size_t end = text.find("*/", i + 2);
        i = end == kNone ? kNone : end + 2;
      } else {
        out.push_back('/');
        ++i;
      }
      if (i == kNone) break;
      continue;
    }
    // A string: copied whole, through its closing quote (or the end).
    std::size_t j = i + 1;
    while (true) {
      j = text.find_first_of("\"\\", j);
      if (j == kNone || text[j] == '"') break;
      j += 2;  // a backslash escapes the next character
      if (j >= text.size()) {
        j = kNone;
        break;
      }
    }
    const std::size_t end = j == kNone ? text.size() : j + 1;
    out.append(text.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string MapEditJson::normalizeActionNames(std::string_view text) {
  // Pattern ("action"\s*:\s*")[^a-zA-Z"]*([a-zA-Z][^"]*"): group 1 + group 2.
  static constexpr std::string_view kActionKey = "\"action\"";
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = text.find(kActionKey); i != kNone;) {
    std::size_t pos = reply_scan::skipWhiteSpace(text, i + kActionKey.size());
    std::size_t resumeAt = i + 1;
    if (pos < text.size() && text[pos] == ':') {
      pos = reply_scan::skipWhiteSpace(text, pos + 1);
      if (pos < text.size() && text[pos] == '"') {
        const std::size_t valueStart = pos + 1;
        std::size_t letter = valueStart;
        while (letter < text.size() && text[letter] != '"' &&
               !reply_scan::isAsciiLetter(text[letter])) {
          ++letter;
        }
        if (letter < text.size() && text[letter] != '"') {
          const std::size_t close = text.find('"', letter + 1);
          if (close != kNone) {
            out.append(text.substr(copied, valueStart - copied));
            copied = letter;
            resumeAt = close + 1;
          }
        }
      }
    }
    i = text.find(kActionKey, resumeAt);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace peltrix::ai
