/*
 * Turns an HTML fragment into one line of plain text in three passes. Breaks and block ends become
 * spaces, then every complete tag from '<' to the next '>' is removed, then five named entities
 * are decoded in a fixed order before trimming. The helpers compare case-insensitively against
 * lowercase patterns, so "<BR>" and "</P>" match too.
 */
#include "features/map_view/painting/html_text.h"

#include <array>
#include <utility>

#include "core/util/text.h"

namespace peltrix::painting {

namespace {

// ASCII-only lowering: bytes outside A–Z, including the bytes of multi-byte UTF-8 characters, pass
// through unchanged.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the text side is lowered, so `prefix` must already be lowercase for a match.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Length of a line break or block end starting at `at` ("<br", blanks, an
// optional "/", ">"; or a closing p, div or li tag), 0 when there is none.
std::size_t breakLength(std::string_view html, std::size_t at) {
  for (std::string_view closing : {"</p>", "</div>", "</li>"}) {
    if (startsWithNoCase(html, at, closing)) return closing.size();
  }
  if (!startsWithNoCase(html, at, "<br")) return 0;
  // Skips the three characters of "<br" and then any blanks before the optional '/'.
  std::size_t i = at + 3;
  while (i < html.size() && isSpace(html[i])) ++i;
  if (i < html.size() && html[i] == '/') ++i;
  // For example, "<br />" at 0 moves i from 3 past the blank to 4 and past '/' to 5, finds '>' and
  // returns 6. "<brx>" returns 0 and is removed later as an ordinary tag, with no space.
  return i < html.size() && html[i] == '>' ? i + 1 - at : 0;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t found; (found = text.find(from, start)) != std::string::npos;
       start = found + from.size()) {
    out.append(text, start, found - start);
    out.append(to);
  }
  // When nothing matched, start is still 0 and the string is returned as it came, without being
  // copied into out.
  if (start == 0) return text;
  out.append(text, start, std::string::npos);
  return out;
}

}  // namespace

std::string stripHtmlToText(std::string_view html) {
  // Breaks first, then the remaining tags: a break is never mistaken for a
  // tag to drop.
  std::string spaced;
  spaced.reserve(html.size());
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      if (const std::size_t n = breakLength(html, i)) {
        spaced += ' ';
        i += n;
        continue;
      }
    }
    spaced += html[i++];
  }
  std::string text;
  text.reserve(spaced.size());
  for (std::size_t i = 0; i < spaced.size();) {
    if (spaced[i] == '<') {
      // A '<' with no later '>' is kept as literal text, together with everything after it.
      const std::size_t close = spaced.find('>', i + 1);
      if (close != std::string::npos) {
        i = close + 1;
        continue;
      }
    }
    text += spaced[i++];
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kEntities{{
      {"&nbsp;", " "},
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
  }};
  // The order matters: "&amp;lt;" becomes "&lt;" in the &amp; pass and then "<" in the later &lt;
  // pass.
  for (const auto& [entity, replacement] : kEntities) {
    text = replaceAll(std::move(text), entity, replacement);
  }
  return util::trim(text);
}

}  // namespace peltrix::painting
