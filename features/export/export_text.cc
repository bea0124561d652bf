#include "features/export/export_text.h"

#include <cctype>

#include "core/util/text.h"

namespace peltrix::exporting {
namespace {

constexpr size_t kMaxStemLength = 80;

bool asciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Only text is folded, and only for ASCII, so lowerWord must already be lower case.
bool equalsIgnoringAsciiCase(std::string_view text, size_t at, std::string_view lowerWord) {
  if (at + lowerWord.size() > text.size()) return false;
  for (size_t k = 0; k < lowerWord.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(text[at + k])) != lowerWord[k]) {
      return false;
    }
  }
  return true;
}

// Past a namespace prefix ("xhtml:", as XMind 8 notes write their tags) at
// `at`, or `at` when there is none.
size_t afterTagPrefix(std::string_view text, size_t at) {
  size_t k = at;
  while (k < text.size() && std::isalnum(static_cast<unsigned char>(text[k]))) ++k;
  // A prefix needs at least one letter or digit, and a character after the colon. At "xhtml:br"
  // this returns the position of "b".
  return k > at && k + 1 < text.size() && text[k] == ':' ? k + 1 : at;
}

// Length of a line-break tag ("<br>", "<BR/>", "<br  />", "<xhtml:br/>")
// starting at `at`, or 0 when there is none.
size_t breakTagLength(std::string_view text, size_t at) {
  if (at >= text.size() || text[at] != '<') return 0;
  const size_t name = afterTagPrefix(text, at + 1);
  if (!equalsIgnoringAsciiCase(text, name, "br")) return 0;
  // After "br", blanks and one "/" may come before ">". "<br" with no ">" is not a break tag, and
  // "<br />" at 0 gives 6.
  size_t k = name + 2;
  while (k < text.size() && asciiSpace(text[k])) ++k;
  if (k < text.size() && text[k] == '/') ++k;
  if (k < text.size() && text[k] == '>') return k + 1 - at;
  return 0;
}

std::string replaceLineBreakTags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  for (size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      if (const size_t n = breakTagLength(html, i)) {
        out.push_back('\n');
        i += n;
        continue;
      }
      if (i + 1 < html.size() && html[i + 1] == '/') {
        const size_t name = afterTagPrefix(html, i + 2);
        // Matching "p>" means only a bare closing tag counts, so "</p >" is left for removeTags.
        // Opening <p> tags add no newline.
        if (equalsIgnoringAsciiCase(html, name, "p>")) {
          out.push_back('\n');
          i = name + 2;
          continue;
        }
      }
    }
    out.push_back(html[i++]);
  }
  return out;
}

// Removes every "<" … ">" holding at least one character.
std::string removeTags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      const size_t close = text.find('>', i + 1);
      // A "<" with no later ">" is kept, together with the rest of the text, as written.
      if (close == std::string_view::npos) {
        out.append(text.substr(i));
        break;
      }
      // An empty "<>" stays as text.
      if (close > i + 1) {
        i = close + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

bool isUnicodeSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

std::string collapseSpaces(std::string_view text) {
  const std::u16string units = util::toUtf16(text);
  std::u16string out;
  bool inRun = false;
  for (const char16_t unit : units) {
    // The check runs per UTF-16 unit, and every listed code point fits in one unit, so a surrogate
    // is never taken for space.
    if (isUnicodeSpace(unit)) {
      if (!inRun) out.push_back(u' ');
      inRun = true;
    } else {
      out.push_back(unit);
      inRun = false;
    }
  }
  return util::trim(util::fromUtf16(out));
}

}  // namespace

std::string htmlToPlainText(const std::optional<std::string>& html) {
  if (!html || util::isBlank(*html)) return {};
  std::string text = removeTags(replaceLineBreakTags(*html));
  text = util::replaceAll(text, "&nbsp;", " ");
  text = util::replaceAll(text, "&lt;", "<");
  text = util::replaceAll(text, "&gt;", ">");
  text = util::replaceAll(text, "&quot;", "\"");
  text = util::replaceAll(text, "&#39;", "'");
  // &amp; is decoded last, so "&amp;lt;" ends as "&lt;" and not "<".
  text = util::replaceAll(text, "&amp;", "&");
  return util::trim(text);
}

std::string safeFileStem(std::string_view title) {
  std::string replaced;
  replaced.reserve(title.size());
  for (const char c : title) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        replaced.push_back('-');
        break;
      default:
        replaced.push_back(c);
    }
  }
  // Replacement happens before collapsing, so a title made only of rejected characters still gives
  // dashes rather than "mindmap".
  const std::string stem = collapseSpaces(replaced);
  if (stem.empty()) return "mindmap";
  if (util::utf16Length(stem) <= kMaxStemLength) return stem;
  // Trimming after the cut removes trailing space. A 100-unit title keeps its first 80 units.
  return util::trim(util::utf16Substring(stem, 0, kMaxStemLength));
}

}  // namespace peltrix::exporting
