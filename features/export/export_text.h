// Text rules of the exporters: plain text of a note's HTML and a file-name
// stem made from a map title.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace peltrix::exporting {

// Plain text of an HTML fragment: line breaks for <br> and </p>, tags
// removed, the common entities decoded, trimmed. None or blank gives "".
std::string htmlToPlainText(const std::optional<std::string>& html);

// A file-name stem from a map title: characters that file systems reject
// become "-", white space is collapsed, at most 80 characters (UTF-16 units),
// "mindmap" when nothing is left.
std::string safeFileStem(std::string_view title);

}  // namespace peltrix::exporting
