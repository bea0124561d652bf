/*
 * Checks stripHtmlToText against pairs of HTML and expected text. Paragraph, list and div tags and
 * every form of line break become single spaces, and inline tags vanish without one. Entities are
 * decoded, a "<" with no closing ">" stays as text, and the result is trimmed.
 */
#include "features/map_view/painting/html_text.h"

#include <gtest/gtest.h>

namespace peltrix::painting {
namespace {

TEST(StripHtmlToText, BreaksTagsAndEntities) {
  const std::pair<std::string, std::string> cases[] = {
      {"<p>a</p><p>b</p>", "a b"},
      {"<p><b>bold</b> and <i>it</i></p>", "bold and it"},
      {"one<br>two<BR/>three<br />four", "one two three four"},
      {"<ul><li>x</li><li>y</li></ul>", "x y"},
      {"<div>a</DIV><div>b</div>", "a b"},
      {"<p><br></p>", ""},
      {"<p></p><b></b>", ""},
      {"Tom &amp; Jerry &quot;quoted&quot;", "Tom & Jerry \"quoted\""},
      {"a&nbsp;b", "a b"},
      {"1 &lt; 2 &gt; 0", "1 < 2 > 0"},
      // "&amp;" is decoded before "&lt;": a doubly escaped less-than becomes "<".
      {"&amp;lt;tag&amp;gt;", "<tag>"},
      {"a < b", "a < b"},    // no closing ">": kept
      {"x <y z", "x <y z"},  // the same
      {"  <p>  spaced  </p>  ", "spaced"},
      {"<p>é <mark>ü</mark></p>", "é ü"},
  };
  // The failure message prints the HTML input, so a failing case can be told apart from the
  // others.
  for (const auto& [html, text] : cases) EXPECT_EQ(stripHtmlToText(html), text) << html;
}

}  // namespace
}  // namespace peltrix::painting
