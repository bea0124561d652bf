// Plain one-line text of a rich-text HTML fragment, for the detail preview
// under a node (and the hover card that shows the rest).
#pragma once

#include <string>
#include <string_view>

namespace peltrix::painting {

// Line breaks and block ends (<br>, </p>, </div>, </li>) become one space,
// other tags are dropped, the entities &nbsp; &amp; &lt; &gt; &quot; are
// decoded one after another in that order, and the result is trimmed.
std::string stripHtmlToText(std::string_view html);

}  // namespace peltrix::painting
