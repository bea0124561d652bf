/*
 * Cleans text before marks are added to it, and removes marks from text afterwards. Both scan byte
 * by byte and use markAt, which spots a mark by its three-byte UTF-8 encoding.
 */
#include "features/common/inline_markers.h"

#include "core/util/text.h"

namespace peltrix::common::markers {

std::string cleanInput(std::string_view text) {
  const std::string valid = util::isValidUtf8(text) ? std::string(text) : util::sanitizeUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const char c = valid[i];
    if (c == '\0') {
      out += "\uFFFD";
    } else if (c == '\r') {
      out += '\n';
      if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
    } else if (markAt(valid, i) >= 0) {
      // Skips the whole mark, since the loop's ++i covers its last byte.
      i += kMarkLength - 1;
    } else {
      out += c;
    }
  }
  return out;
}

std::string stripMarks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int m = markAt(text, i);
    if (m < 0) {
      out += text[i];
      continue;
    }
    i += kMarkLength;
    if (m == kMathOpen || m == kLinkOpen) {
      // The index and the mark that ends it go too.
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      if (markAt(text, i) >= 0) i += kMarkLength;
    }
    // Undoes the loop's ++i, because i already points past everything removed.
    --i;
  }
  return out;
}

}  // namespace peltrix::common::markers
