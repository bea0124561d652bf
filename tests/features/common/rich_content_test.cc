// Reading Markdown and stored HTML fragments into the document the views
// draw, and converting Markdown replies into the stored fragment form.
#include "features/common/rich_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/common/html_fragment.h"
#include "features/common/markdown_reader.h"
#include "tests/features/common/document_text.h"

namespace peltrix::common {
namespace {

using testing::describe;

struct Case {
  std::string input;
  std::string expected;
};

TEST(MathMarkdownDocument, Blocks) {
  const Case cases[] = {
      {"# Title\n\nSome *text* and **bold**.", "h1(Title) p(Some [i:text] and [b:bold].)"},
      {"## Two\n### Three", "h2(Two) h3(Three)"},
      {"- one\n- two\n  - nested", "ul[li(p(one)) li(p(two) ul[li(p(nested))])]"},
      {"3. c\n4. d", "ol3[li(p(c)) li(p(d))]"},
      {"- [x] done\n- [ ] open", "ul[li[x](p(done)) li[ ](p(open))]"},
      {"> quoted\n> > deeper", "quote(p(quoted) quote(p(deeper)))"},
      {"```cpp\nint x;\n```", "code{int x;}"},
      {"    indented code", "code{indented code}"},
      {"a\n\n---\n\nb", "p(a) hr p(b)"},
      {"| A | B |\n|:--|--:|\n| 1 | *2* |", "table[A;B|1;[i:2]]"},
      {"~~gone~~ ~kept~", "p([s:gone] ~kept~)"},
      {"line one\nline two", "p(line one line two)"},
      {"hard  \nbreak", "p(hard/break)"},
      {"`$x$` and $y$", "p([code:$x$] and $y$)"},
      {"", ""},
      {"   \n  ", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(mathMarkdownDocument(c.input)), c.expected) << c.input;
}

TEST(MathMarkdownDocument, TableAlignments) {
  const auto document = mathMarkdownDocument("| a | b | c | d |\n|:-|:-:|-:|-|\n|1|2|3|4|");
  ASSERT_EQ(document.blocks.size(), 1u);
  EXPECT_EQ(document.blocks[0].aligns, (std::vector<CellAlign>{CellAlign::left, CellAlign::center,
                                                               CellAlign::right, CellAlign::none}));
}

TEST(MathMarkdownDocument, Math) {
  const Case cases[] = {
      // Text before, the formula, and text after: three blocks.
      {"Before\n$$x^2$$\nafter", "p(Before) $$x^2$$ p(after)"},
      {"\\[ \\frac{a}{b} \\]", "$$\\frac{a}{b}$$"},
      {"Euler: $e^{i\\pi}+1=0$.", "p(Euler: $e^{i\\pi}+1=0$.)"},
      {"Inline \\(a+b\\) here", "p(Inline $a+b$ here)"},
      // Written by a model with doubled backslashes.
      {"Inline \\\\(a+b\\\\) here", "p(Inline $a+b$ here)"},
      // An inline formula across two lines becomes display math.
      {"See \\(a +\nb\\) now", "p(See) $$a +\nb$$ p(now)"},
      // An array with a column layout such as {cc} is read as a matrix.
      {"$$\\begin{array}{cc}1&2\\end{array}$$", "$$\\begin{matrix}1&2\\end{matrix}$$"},
      // A price is not math: a single-dollar formula closes on its line.
      {"It costs $5\nand $6.", "p(It costs $5 and $6.)"},
      {"Costs $5 or $6 today", "p(Costs $5 or$6 today)"},
      // An escaped dollar opens nothing; the next one may.
      {"\\$x$ y$", "p($x$y$)"},
      // A blank formula stays text.
      {"a $ $ b", "p(a $ $ b)"},
      {"$$ $$", ""},
      // Formulas inside emphasis and links keep their style around them.
      {"**bold $x$**", "p([b:bold ]$x$)"},
      {"[see $x$](https://example.com)", "p([link=https://example.com:see ]$x$)"},
      // In code they are text.
      {"```\n$a$ \\(b\\)\n```", "code{$a$ \\(b\\)}"},
      {"    $a$", "code{$a$}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(mathMarkdownDocument(c.input)), c.expected) << c.input;
}

TEST(MathMarkdownDocument, FallbacksOfFormulas) {
  const auto document = mathMarkdownDocument("x $ \\alpha $ y\n\n$$\\beta$$");
  ASSERT_EQ(document.blocks.size(), 2u);
  const Inline& inlineMath = document.blocks[0].inlines[1];
  ASSERT_EQ(inlineMath.kind, InlineKind::math);
  EXPECT_EQ(inlineMath.text, "\\alpha");
  EXPECT_EQ(inlineMath.fallback, "$\\alpha$");
  EXPECT_TRUE(inlineMath.fallbackInCode);
  // A display formula of Markdown falls back to the whole match.
  EXPECT_EQ(document.blocks[1].fallback, "$$\\beta$$");
}

TEST(MathMarkdownDocument, Links) {
  const Case cases[] = {
      {"[site](https://example.com/a?b=1)", "p([link=https://example.com/a?b=1:site])"},
      {"<https://example.com>", "p([link=https://example.com:https://example.com])"},
      {"visit www.example.com now", "p(visit [link=http://www.example.com:www.example.com] now)"},
      {"mail [me](mailto:a@b.c)", "p(mail [link=mailto:a@b.c:me])"},
      // Anything but http(s) and mailto is its text only.
      {"[x](javascript:alert(1))", "p(x)"},
      {"[x](JavaScript:alert(1))", "p(x)"},
      {"[x](data:text/html;base64,AAAA)", "p(x)"},
      {"[x](file:///etc/passwd)", "p(x)"},
      {"[x](/relative/path)", "p(x)"},
      {"<javascript:alert(1)>", "p(javascript:alert(1))"},
      {"![alt text](https://example.com/i.png)", "p(alt text)"},
      // Raw HTML is shown as the text it is; nothing of it runs.
      {"<script>alert(1)</script>", "p(<script>alert(1)</script>)"},
      {"a <b>b</b> c", "p(a <b>b</b> c)"},
      {"cell<br>next", "p(cell/next)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(mathMarkdownDocument(c.input)), c.expected) << c.input;
}

TEST(RichContentDocument, FragmentStyles) {
  const Case cases[] = {
      {"<p>Hello <b>bold</b> <i>it</i> <u>under</u> <s>gone</s> <mark>hl</mark></p>",
       "p(Hello [b:bold] [i:it] [u:under] [s:gone] [hl:hl])"},
      {"<p><strong>s</strong><em>e</em><strike>k</strike><del>d</del></p>", "p([b:s][i:e][s:kd])"},
      {"<p><b><i>both</i></b></p>", "p([b i:both])"},
      // Flags are switches, not counters.
      {"<p><b>a<b>b</b>c</b></p>", "p([b:ab]c)"},
      // Each paragraph is a line; an empty paragraph between keeps a gap.
      {"<p>one</p><p>two</p>", "p(one/two)"},
      {"<p>one</p><p></p><p>two</p>", "p(one) p(two)"},
      {"<p>a<br>b<br/>c</p>", "p(a/b/c)"},
      // A fragment ending in an empty paragraph has no blank last line.
      {"<p>Hello</p><p></p>", "p(Hello)"},
      {"<p>Hello</p><p>   </p><p></p>", "p(Hello)"},
      // Entities.
      {"<p>a &lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;&nbsp;e</p>", "p(a <b> & \"c\" 'd'\u00A0e)"},
      // Markdown inside the text runs.
      {"<p>some **bold** and `code`</p>", "p(some [b:bold] and [code:code])"},
      {"<p># Heading</p><p>- item one</p><p>- item two</p>",
       "h1(Heading) ul[li(p(item one)) li(p(item two))]"},
      // Style switches opening a line leave its block syntax alone.
      {"<p><b>- bold item</b></p><p><i>## Head</i></p>", "ul[li(p([b:bold item]))] h2([i:Head])"},
      {"<p>one</p><p><b></b></p><p>two</p>", "p(one) p(two)"},
      {"<p>x <mark>$a^2$</mark> y</p>", "p(x $a^2$ y)"},
      // XMind 8 notes: tags with a namespace prefix, read by their local name.
      {"<html><xhtml:p>Kit is <xhtml:b>here</xhtml:b></xhtml:p><xhtml:p>Aim</xhtml:p></html>",
       "p(Kit is [b:here]/Aim)"},
      {"", ""},
      {"<p></p>", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(richContentDocument(c.input)), c.expected) << c.input;
}

TEST(RichContentDocument, DisplayMathSplitsTheFragment) {
  const Case cases[] = {
      {"<p>Before</p><p>$$x^2$$</p><p>After</p>", "p(Before) $$x^2$$ p(After)"},
      // Tags and entities inside the formula are removed and decoded.
      {"<p>$$a &lt; <b>b</b>$$</p>", "$$a < b$$"},
      {"<p>\\[\\frac{1}{2}\\]</p>", "$$\\frac{1}{2}$$"},
      {"<p>$$ $$</p>", ""},
      {"<p>x</p><p>$$\\begin{array}{c}1\\end{array}$$</p>",
       "p(x) $$\\begin{matrix}1\\end{matrix}$$"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(richContentDocument(c.input)), c.expected) << c.input;
  const auto document = richContentDocument("<p>$$a &amp; b$$</p>");
  ASSERT_EQ(document.blocks.size(), 1u);
  EXPECT_EQ(document.blocks[0].fallback, "$$a & b$$");
}

TEST(RichContentDocument, InlineFormulaFallsBackToItsSourceBetweenDollars) {
  const auto document = richContentDocument("<p>see $\\unknowncmd{x}$</p>");
  ASSERT_EQ(document.blocks.size(), 1u);
  const Inline& math = document.blocks[0].inlines.back();
  ASSERT_EQ(math.kind, InlineKind::math);
  EXPECT_EQ(math.fallback, "$\\unknowncmd{x}$");
  EXPECT_FALSE(math.fallbackInCode);
}

TEST(RichContentDocument, BlankLinesKeepTheirRoom) {
  const auto document = richContentDocument("<p>a</p><p></p><p></p><p></p><p>b</p>");
  ASSERT_EQ(document.blocks.size(), 2u);
  EXPECT_EQ(document.blocks[1].extraBlankLines, 2);
}

TEST(RichContentDocument, LinksOpenOnlyWhenSafe) {
  const Case cases[] = {
      {"<p><a href=\"https://example.com\">site</a></p>", "p([link=https://example.com:site])"},
      {"<p><a href='HTTP://Example.com/x'>x</a></p>", "p([link=http://Example.com/x:x])"},
      {"<p><a href=mailto:a@b.c>mail</a> after</p>", "p([link=mailto:a@b.c:mail] after)"},
      {"<p><a href=\"javascript:alert(1)\">click</a></p>", "p(click)"},
      {"<p><a href=\" javascript:alert(1)\">click</a></p>", "p(click)"},
      {"<p><a href=\"java&#x09;script:alert(1)\">click</a></p>", "p(click)"},
      {"<p><a href=\"&#106;avascript:alert(1)\">click</a></p>", "p(click)"},
      {"<p><a href=\"jav&#x0A;ascript:alert(1)\">click</a></p>", "p(click)"},
      {"<p><a href=\"vbscript:x\">v</a><a href=\"data:text/html,x\">d</a></p>", "p(vd)"},
      {"<p><a href=\"https://ok.example\" onclick=\"alert(1)\">ok</a></p>",
       "p([link=https://ok.example:ok])"},
      {"<p><a>no target</a></p>", "p(no target)"},
      // An unclosed link ends with the fragment.
      {"<p><a href=\"https://a.example\">open", "p([link=https://a.example:open])"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(richContentDocument(c.input)), c.expected) << c.input;
}

TEST(RichContentDocument, HostileMarkupDegradesToText) {
  const Case cases[] = {
      // Script and style go with their content, whatever their case.
      {"<p>a<script>alert(1)</script>b</p>", "p(ab)"},
      {"<p>a<SCRIPT type=x>alert('</p>')</ScRiPt >b</p>", "p(ab)"},
      {"<p>a<style>p{color:red}</style>b</p>", "p(ab)"},
      {"<p>a<script>never closed</p>", "p(a)"},
      {"<p>a<iframe src=x>inside</iframe>b</p>", "p(ab)"},
      // Comments and doctype vanish.
      {"<!DOCTYPE html><p>a<!-- hidden <b> -->b</p>", "p(ab)"},
      {"<p>a<!-- never closed", "p(a)"},
      // Unknown tags degrade to their text; unbalanced ones do no harm.
      {"<p><blink>x</blink><foo-bar a=1>y</foo-bar></p>", "p(xy)"},
      {"<p><b>unclosed bold", "p([b:unclosed bold])"},
      {"</b></i></p>text", "p(text)"},
      {"<p>a < b and c > d</p>", "p(a < b and c > d)"},
      {"<p>1 <2</p>", "p(1 <2)"},
      // A tag never closed: the rest is text.
      {"<p>x <b never", "p(x <b never)"},
      {"<p>x</p><img src=\"a.png\" onerror=\"alert(1)\">", "p(x)"},
      // Attribute values may hold '>'.
      {"<p><a title=\"a>b\" href=\"https://x.example\">t</a></p>", "p([link=https://x.example:t])"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(richContentDocument(c.input)), c.expected) << c.input;
}

TEST(RichContentDocument, ControlCharactersAndBrokenEncoding) {
  const std::string nul("<p>a\0b</p>", 10);
  EXPECT_EQ(describe(richContentDocument(nul)), "p(a\uFFFDb)");
  EXPECT_EQ(describe(richContentDocument("<p>a\xffz</p>")), "p(a\uFFFDz)");
  EXPECT_EQ(describe(richContentDocument("<p>a\r\nb</p>")), "p(a/b)");
  // The marks the reader uses internally cannot be smuggled in as text.
  EXPECT_EQ(describe(richContentDocument("<p>a\uFDD2b\uFDD3c</p>")), "p(abc)");
}

TEST(RichContentDocument, DeepNestingIsFlattened) {
  std::string quotes(5000, '>');
  const auto document = richContentDocument("<p>" + quotes + " deep</p>");
  int depth = 0;
  const std::vector<Block>* level = &document.blocks;
  while (!level->empty() && level->front().kind == BlockKind::quote) {
    ++depth;
    level = &level->front().children;
  }
  EXPECT_EQ(depth, kMaxNesting);
  EXPECT_EQ(plainText(document), "deep");

  std::string lists;
  for (int i = 0; i < 3000; ++i) lists += std::string(static_cast<size_t>(i) * 2, ' ') + "- x\n";
  EXPECT_NO_THROW(mathMarkdownDocument(lists));
}

TEST(RichContentDocument, LargeHostileInputsFinish) {
  // Each of these would take quadratic time in a backtracking matcher or
  // recurse once per character; the test only needs them to finish.
  const std::vector<std::string> units = {"\\[ ", "\\( ", "$ $$", "<a ",  "<b>",   "`` ` ", "*_",
                                          "[",    "<!--", "&#",   "| a ", "\\\\(", "$a"};
  for (const std::string& unit : units) {
    std::string text;
    while (text.size() < 200'000) text += unit;
    EXPECT_NO_THROW(richContentDocument(text)) << unit;
    EXPECT_NO_THROW(mathMarkdownDocument(text)) << unit;
    EXPECT_NO_THROW(markdownToStyledHtml(text)) << unit;
  }
}

// Long texts are parsed in units of a few kilobytes (the Markdown parser has
// inputs that take quadratic time); the cuts must not change what is shown.
TEST(LongTexts, CutsKeepCodeFencesListsAndStylesWhole) {
  std::string markdown;
  while (markdown.size() < 12'000) markdown += "Some filler sentence for the first part.\n\n";
  markdown += "```\n";
  for (int i = 0; i < 400; ++i) markdown += "code line " + std::to_string(i) + "\n\n";
  markdown += "```\n\nafter the code\n";
  const auto document = mathMarkdownDocument(markdown);
  int codeBlocks = 0;
  for (const Block& block : document.blocks) {
    if (block.kind != BlockKind::codeBlock) continue;
    ++codeBlocks;
    EXPECT_NE(block.text.find("code line 0"), std::string::npos);
    EXPECT_NE(block.text.find("code line 399"), std::string::npos);
  }
  EXPECT_EQ(codeBlocks, 1);
  EXPECT_EQ(describe(std::vector<Block>{document.blocks.back()}), "p(after the code)");

  // A fragment's bold runs on across every unit it spans.
  std::string html = "<p><b>start</p>";
  for (int i = 0; i < 3000; ++i) html += "<p>line " + std::to_string(i) + "</p>";
  html += "<p>end</b> plain</p>";
  const auto note = richContentDocument(html);
  ASSERT_FALSE(note.blocks.empty());
  for (const Block& block : note.blocks) {
    for (const Inline& run : block.inlines) {
      if (run.kind != InlineKind::text) continue;
      EXPECT_EQ(run.style.bold, run.text != " plain") << run.text.substr(0, 40);
    }
  }
  EXPECT_NE(plainText(note).find("line 2999"), std::string::npos);
}

TEST(LongTexts, OneHugeLineIsShownAsPlainText) {
  std::string line;
  while (line.size() < 40'000) line += "**not bold** and $x$ ";
  const auto document = mathMarkdownDocument(line);
  ASSERT_EQ(document.blocks.size(), 1u);
  const Inlines& runs = document.blocks[0].inlines;
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0].text.rfind("**not bold**", 0), 0u);
  EXPECT_FALSE(runs[0].style.bold);
  // Formulas still work inside it.
  EXPECT_EQ(runs[1].kind, InlineKind::math);
}

TEST(MarkdownToStyledHtml, Conversion) {
  const Case cases[] = {
      {"", ""},
      {"  \n ", ""},
      {"Hello", "<p>Hello</p>"},
      // A heading and a numbered list of two items: a bold paragraph and two
      // bullet paragraphs without numbers.
      {"# Plan\n\n1. first\n2. second", "<p><b>Plan</b></p><p>• first</p><p>• second</p>"},
      {"**b** *i* ~~s~~ `c<d>`", "<p><b>b</b> <i>i</i> <s>s</s> c&lt;d&gt;</p>"},
      // A link converts to its text.
      {"see [the site](https://example.com)", "<p>see the site</p>"},
      // Math keeps its dollar signs and backslashes, only HTML-escaped.
      {"area $a<b$ and $$\\frac{1}{2}$$", "<p>area $a&lt;b$ and $$\\frac{1}{2}$$</p>"},
      {"\\(x_1\\) & \\[y\\]", "<p>\\(x_1\\) &amp; \\[y\\]</p>"},
      {"> quoted *text*", "<p>quoted <i>text</i></p>"},
      {"```\na < b\n\n```", "<p>a &lt; b</p>"},
      {"a\n\n---\n\nb", "<p>a</p><p>b</p>"},
      {"line  \nbreak", "<p>line<br>break</p>"},
      {"soft\nbreak", "<p>soft\nbreak</p>"},
      {"- a\n  - b", "<p>• a</p><p>• b</p>"},
      {"- [x] done", "<p>• done</p>"},
      {"| A | B |\n|---|---|\n| 1 | 2 |", "<p>A | B</p><p>1 | 2</p>"},
      {"<div>raw</div>", "<p>&lt;div&gt;raw&lt;/div&gt;</p>"},
      {"quotes \"stay\" 'as' they are", "<p>quotes \"stay\" 'as' they are</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdownToStyledHtml(c.input), c.expected) << c.input;
}

TEST(MarkdownToStyledHtml, ConvertedReplyReadsBackAsTheSameText) {
  const std::string markdown = "# Result\n\nThe **area** is $\\pi r^2$.\n\n- one\n- two";
  const auto document = richContentDocument(markdownToStyledHtml(markdown));
  EXPECT_EQ(describe(document), "p([b:Result]/The [b:area] is $\\pi r^2$./• one/• two)");
}

TEST(InlineFormulas, TheRuleClaimsWhatTheParserWouldReach) {
  const struct {
    std::string markdown;
    std::vector<std::string> formulas;
  } cases[] = {
      {"$a$ and $b$", {"$a$", "$b$"}},
      {"`$a$` then $b$", {"$b$"}},
      {"`` `$a$` `` $b$", {"$b$"}},
      {"\\$a$ b$", {"$ b$"}},
      {"\\\\$a$", {"$a$"}},
      {"\\(x\\) \\\\(y\\)", {"\\(x\\)"}},
      {"unclosed ` code $a$", {"$a$"}},
      {"$ $ and $c$", {"$ and $"}},
  };
  for (const auto& c : cases) EXPECT_EQ(inlineFormulasOf(c.markdown), c.formulas) << c.markdown;
}

TEST(ClickableLinkTarget, Table) {
  const struct {
    std::string url;
    std::optional<std::string> target;
  } cases[] = {
      {"https://example.com", "https://example.com"},
      {"  http://example.com/a b  ", "http://example.com/a%20b"},
      {"HTTPS://EXAMPLE.COM", "https://EXAMPLE.COM"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"mailto:", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"java\nscript:alert(1)", std::nullopt},
      {"https://a.example/\x01x", std::nullopt},
      {"ftp://example.com", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"//example.com", std::nullopt},
      {"example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clickableLinkTarget(c.url), c.target) << c.url;
}

TEST(PlainText, CopiedTextOfADocument) {
  const auto document = mathMarkdownDocument(
      "# T\n\nA *b* $x$\n\n- [x] one\n- two\n\n1. n\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n$$y$$");
  EXPECT_EQ(plainText(document), "T\nA b $x$\n• ☑ one\n• two\n1. n\na\tb\n1\t2\n$$y$$");
}

}  // namespace
}  // namespace peltrix::common
