#include "core/util/rich_html.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace peltrix::util {

// Readable failures: each run as its text and attribute letters.
void PrintTo(const RichDocument& document, std::ostream* out) {
  for (const RichRun& run : document.runs()) {
    const InlineAttributes& a = run.attributes;
    *out << "[" << (run.embed ? "<embed>" : run.text) << "|" << (a.bold ? "b" : "")
         << (a.italic ? "i" : "") << (a.underline ? "u" : "") << (a.strike ? "s" : "")
         << a.background << "]";
  }
}

namespace {

InlineAttributes bold() {
  InlineAttributes a;
  a.bold = true;
  return a;
}
InlineAttributes italic() {
  InlineAttributes a;
  a.italic = true;
  return a;
}
InlineAttributes highlighted(InlineAttributes a = {}) {
  a.background = std::string(kHighlightBackground);
  return a;
}

// A run of the tables below: text, with attributes or without.
struct Piece {
  Piece(const char* text, InlineAttributes attributes = {})
      : text(text), attributes(std::move(attributes)) {}
  std::string text;
  InlineAttributes attributes;
};

// A document written run by run.
RichDocument doc(const std::vector<Piece>& runs) {
  RichDocument d;
  for (const Piece& run : runs) d.insert(run.text, run.attributes);
  return d;
}

TEST(HtmlToDelta, ReadsTheStoredFormAndTheTagsOthersWrite) {
  struct Case {
    const char* html;
    RichDocument expected;
  };
  InlineAttributes boldItalic = bold();
  boldItalic.italic = true;
  InlineAttributes underlineStrike;
  underlineStrike.underline = true;
  underlineStrike.strike = true;
  const Case cases[] = {
      {"<p>a</p><p>b</p>", doc({{"a\nb\n\n"}})},
      // A break inside a paragraph is a new line; the paragraph end after it
      // adds no empty one.
      {"<p>one<br>two</p>", doc({{"one\ntwo\n\n"}})},
      {"<p>one<br/>two<BR />three</p>", doc({{"one\ntwo\nthree\n\n"}})},
      // XMind 8 notes write their tags with a namespace prefix.
      {"<xhtml:p><xhtml:b>one</xhtml:b></xhtml:p><xhtml:p>two</xhtml:p>",
       doc({{"one", bold()}, {"\ntwo\n\n"}})},
      {"<p><strong>x</strong> <em>y</em></p>",
       doc({{"x", bold()}, {" "}, {"y", italic()}, {"\n\n"}})},
      {"<p><mark><i><b>all</b></i></mark></p>", doc({{"all", highlighted(boldItalic)}, {"\n\n"}})},
      {"<p><u><del>gone</del></u><strike>x</strike><s>y</s></p>", doc({{"gone", underlineStrike},
                                                                       {"xy",
                                                                        [] {
                                                                          InlineAttributes a;
                                                                          a.strike = true;
                                                                          return a;
                                                                        }()},
                                                                       {"\n\n"}})},
      // Empty paragraphs and block ends in a row make no empty lines, and
      // nothing makes a leading one. After the last block end comes the
      // document's own closing line break.
      {"<p></p><p></p><p>x</p><div></div></li>", doc({{"x\n\n"}})},
      {"<br><br>x", doc({{"x\n"}})},
      // A heading keeps its text and loses the heading.
      {"<h1>Title</h1><p>body</p>", doc({{"Titlebody\n\n"}})},
      {"<ul><li>one</li><li>two</li></ul>", doc({{"one\ntwo\n\n"}})},
      // Entities: the six known ones, one after another; "&amp;lt;" is a
      // literal "&lt;" and stays one.
      {"<p>a &lt; b &amp;&amp; c&nbsp;&gt; d &quot;q&quot; it&#39;s</p>",
       doc({{"a < b && c > d \"q\" it's\n\n"}})},
      {"<p>&amp;lt;</p>", doc({{"&lt;\n\n"}})},
      {"<p>&eacute;&#x41;</p>", doc({{"&eacute;&#x41;\n\n"}})},
      // Line breaks inside text are kept as they are.
      {"first\nsecond", doc({{"first\nsecond\n"}})},
      {"", doc({{"\n"}})},
      {"plain", doc({{"plain\n"}})},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlToDelta(c.html), c.expected) << c.html;
}

TEST(HtmlToDelta, HostileMarkupDegradesToText) {
  struct Case {
    std::string html;
    std::string text;
  };
  const Case cases[] = {
      // Unknown elements lose their tags, never their text; attributes are
      // never read.
      {"<p onclick=\"steal()\">hi</p>", "hi\n\n"},
      {"<script>alert(1)</script>", "alert(1)\n"},
      {"<a href=\"javascript:alert(1)\">click</a>", "click\n"},
      {"<style>p{color:red}</style>x", "p{color:red}x\n"},
      {"<img src=x onerror=alert(1)>", "\n"},
      // Unbalanced and broken markup.
      {"<b>never closed", "never closed\n"},
      {"</b></i></p>text", "text\n"},
      {"a < b", "a < b\n"},
      {"1 <2 and 3> 4", "1  4\n"},
      {"<>x<   >y< / >", "xy\n"},
      {"<!-- note -->z", "z\n"},
      {"<<b>>x", ">x\n"},
      {std::string("nul\0byte", 8),
       "nul\xEF\xBF\xBD"
       "byte\n"},
      {"bad \xFF utf8", "bad \xEF\xBF\xBD utf8\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlToDelta(c.html).text(), c.text) << c.html;
  // A closing tag ends the style even when it was never opened.
  EXPECT_EQ(htmlToDelta("<b>a</b>b</b>"), doc({{"a", bold()}, {"b\n"}}));
}

TEST(HtmlToDelta, LargeAndDeeplyNestedInputIsReadInOnePass) {
  std::string nested;
  for (int i = 0; i < 100'000; ++i) nested += "<b><i>";
  nested += "deep";
  EXPECT_EQ(htmlToDelta(nested).text(), "deep\n");
  std::string big;
  while (big.size() < 1'000'000) big += "<p>a &amp; <b>b</b> <mark>c</mark></p>";
  const RichDocument d = htmlToDelta(big);
  EXPECT_EQ(deltaToHtml(d), big);
  // Many "<" without a ">" after them.
  EXPECT_EQ(htmlToDelta(std::string(200'000, '<')).text(), std::string(200'000, '<') + "\n");
}

TEST(DeltaToHtml, WritesOneParagraphPerLineWithFixedTagOrder) {
  InlineAttributes all = highlighted(bold());
  all.italic = true;
  all.underline = true;
  all.strike = true;
  struct Case {
    RichDocument document;
    const char* html;
  };
  const Case cases[] = {
      {doc({{"a\nb\n"}}), "<p>a</p><p>b</p>"},
      {doc({{"x", highlighted([] {
               InlineAttributes a = bold();
               a.italic = true;
               return a;
             }())},
            {"\n"}}),
       "<p><mark><i><b>x</b></i></mark></p>"},
      {doc({{"x", all}, {"\n"}}), "<p><mark><s><u><i><b>x</b></i></u></s></mark></p>"},
      // A style running over a line end is closed and reopened per paragraph.
      {doc({{"one\ntwo", bold()}, {"\n"}}), "<p><b>one</b></p><p><b>two</b></p>"},
      // Text is escaped; apostrophes stay.
      {doc({{"a<b & \"c\" 'd'>\n"}}), "<p>a&lt;b &amp; &quot;c&quot; 'd'&gt;</p>"},
      // Empty lines inside stay, trailing ones go.
      {doc({{"a\n\nb\n\n\n"}}), "<p>a</p><p></p><p>b</p>"},
      {doc({{"\n\na\n"}}), "<p></p><p></p><p>a</p>"},
      // The empty document and one of empty lines give the empty text.
      {doc({{"\n"}}), ""},
      {doc({{"\n\n\n"}}), ""},
      {RichDocument(), ""},
      // A paragraph of blanks is content.
      {doc({{"  \n"}}), "<p>  </p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(deltaToHtml(c.document), c.html) << c.html;

  RichDocument withEmbed;
  withEmbed.insert("a");
  withEmbed.insertEmbed();
  withEmbed.insert("b\n");
  EXPECT_EQ(deltaToHtml(withEmbed), "<p>ab</p>");
}

TEST(RichHtml, StoredFragmentsSurviveTheRoundTrip) {
  const char* fragments[] = {
      "<p>a</p><p>b</p>",
      "<p>x &lt; y &amp; z</p>",
      "<p><b>bold</b> and <i>italic</i> and <u>under</u> and <s>struck</s></p>",
      "<p><mark><i><b>all three</b></i></mark></p>",
      "<p>caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80</p>",
  };
  for (const char* html : fragments) EXPECT_EQ(deltaToHtml(htmlToDelta(html)), html) << html;
  // Other writers' forms come back in ours.
  const std::pair<const char*, const char*> normalised[] = {
      {"<p><strong>b</strong></p>", "<p><b>b</b></p>"},
      {"<p>one<br>two</p>", "<p>one</p><p>two</p>"},
      {"<h2>Head</h2>", "<p>Head</p>"},
      {"<p><b><i>x</b></i></p>", "<p><i><b>x</b></i></p>"},
      {"<p>it&#39;s</p>", "<p>it's</p>"},
      // Empty paragraphs make no lines when read (an editor stores none).
      {"<p>first</p><p></p><p>third</p>", "<p>first</p><p>third</p>"},
  };
  for (const auto& [in, out] : normalised) EXPECT_EQ(deltaToHtml(htmlToDelta(in)), out) << in;
}

TEST(RichHtml, EditorsOpenBlankAsEmptyAndStoreEmptyAsNone) {
  EXPECT_EQ(documentFromHtml(std::nullopt), doc({{"\n"}}));
  EXPECT_EQ(documentFromHtml(std::string(" \n\t")), doc({{"\n"}}));
  EXPECT_EQ(documentFromHtml(std::string("<p>x</p>")), doc({{"x\n\n"}}));
  EXPECT_EQ(htmlOrNone(doc({{"\n"}})), std::nullopt);
  EXPECT_EQ(htmlOrNone(doc({{"\n\n"}})), std::nullopt);
  EXPECT_EQ(htmlOrNone(doc({{"x\n"}})), std::optional<std::string>("<p>x</p>"));
  EXPECT_TRUE(doc({{"\n\n"}}).emptyOfText());
  EXPECT_FALSE(doc({{" \n"}}).emptyOfText());
}

}  // namespace
}  // namespace peltrix::util
