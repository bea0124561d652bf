// Reading a reply as it streams in: after every piece, the document the
// streaming reader gives must be the one a fresh read of the same text gives,
// whatever the pieces cut through (formulas, code fences, tables, lists,
// headings underlined later, emphasis marks, line ends) and however long the
// text grows (several parse units, a line too long to parse).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/common/markdown_reader.h"
#include "features/common/rich_content.h"
#include "tests/features/common/document_text.h"

namespace peltrix::common {
namespace {

using testing::describe;

struct Stream {
  const char* name;
  std::string text;
};

// Short replies whose meaning changes as they grow; fed one byte at a time,
// so every awkward cut is taken.
const std::vector<Stream>& shortStreams() {
  static const std::vector<Stream> streams = {
      {"display math opened in one piece and closed later",
       "Intro $x$ text.\n\n$$\\frac{a}{b}$$\n\nAfter $$ open math that closes\nlater $$ and "
       "text.\n\\[ y = 2 \\]\nend"},
      {"fenced code with a blank line and dollars inside",
       "Text\n\n```python\ndef f():\n\n    return '$$'\n```\n\nafter **bold** text"},
      {"paragraph that becomes a table when its delimiter row arrives",
       "Name | Size\n---|---\nA | 1\nB | $2^3$\n\nAfter."},
      {"list going on after a blank line",
       "- one\n- two\n\n  continued para\n- three\n\n1. a\n2. b\n\nText"},
      {"headings underlined later", "Title line\n===\n\nSub\n---\n\npara"},
      {"emphasis marks split", "Some **bold words** and *it* ~~strike~~ `code $x$` end"},
      {"CRLF line ends", "Line one\r\nline two\r\n\r\n# Head\r\n\r\n- a\r\n- b\r\n"},
      {"link reference defined after its use",
       "See [the docs] here.\n\nMore text.\n\n[the docs]: https://example.com\n"},
      {"inline formulas in both notations", "Area $\\frac{A}{V}$ and \\(x^2\\) done."},
      {"HTML comment across blank lines", "Before\n\n<!--\n\nhidden\n\n-->\nafter"},
      {"parenthesised formula spanning lines", "Text \\(a\n+ b\\) more\n\nnext"},
      {"indented code after a paragraph ends", "para\n\n    code line\n    more\n\nend"},
      {"quote continued lazily", "> quoted\nlazy line\n\n> second\n\nout"},
  };
  return streams;
}

// A long reply: sections with formulas, lists and tables, then a line too
// long to be parsed as Markdown, then more prose without display formulas so
// that the last stretch is one long piece of Markdown cut into units.
std::string longReply() {
  static const char* words[] = {"cells",   "exchange", "matter", "through", "their",
                                "surface", "and",      "the",    "ratio",   "of"};
  std::string out;
  int word = 0;
  for (int section = 1; out.size() < 6000; ++section) {
    out += "## Part " + std::to_string(section) + "\n\n";
    for (int w = 0; w < 80; ++w, ++word) {
      if (w == 40) out += "$x_" + std::to_string(w) + "$ ";
      out += w % 11 == 3 ? "**" + std::string(words[word % 10]) + "** "
                         : words[word % 10] + std::string(" ");
    }
    out += "\n\n$$\\sum_{i=1}^{" + std::to_string(section) + "} i$$\n\n";
    out += "- point\n- point with $y$\n\n";
    if (section % 3 == 0) out += "| A | B |\n|---|---|\n| 1 | 2 |\n\n";
  }
  out += std::string(17000, 'w') + "\n\n";
  for (int paragraph = 0; out.size() < 42000; ++paragraph) {
    for (int w = 0; w < 70; ++w, ++word) out += words[word % 10] + std::string(" ");
    out += paragraph % 5 == 4 ? "\n- item\n- item\n\n" : "\n\n";
  }
  return out;
}

void expectSameAsFreshRead(MathMarkdownReader& reader, const std::string& text,
                           const std::string& what) {
  const RichDocument streamed = reader.read(text);
  const RichDocument fresh = mathMarkdownDocument(text);
  ASSERT_EQ(streamed, fresh) << what << " after " << text.size()
                             << " bytes\nstreamed: " << describe(streamed.blocks)
                             << "\nfresh:    " << describe(fresh.blocks);
}

TEST(MathMarkdownReader, EveryPrefixOfAShortReplyReadsAsAFreshRead) {
  for (const Stream& stream : shortStreams()) {
    MathMarkdownReader reader;
    for (size_t end = 1; end <= stream.text.size(); ++end) {
      expectSameAsFreshRead(reader, stream.text.substr(0, end), stream.name);
    }
  }
}

TEST(MathMarkdownReader, LongReplyInPiecesReadsAsAFreshReadAndReusesItsUnits) {
  const std::string reply = longReply();
  MathMarkdownReader reader;
  size_t reusedNearTheEnd = 0;
  // Pieces of 500 bytes; a window update brings about 160.
  for (size_t end = 500; end < reply.size() + 500; end += 500) {
    const std::string text = reply.substr(0, std::min(end, reply.size()));
    expectSameAsFreshRead(reader, text, "long reply");
    reusedNearTheEnd = reader.reusedUnits();
  }
  // Everything before the last unit came from the read before.
  EXPECT_GE(reusedNearTheEnd, 8u);
}

TEST(MathMarkdownReader, TextThatDoesNotContinueTheLastOneIsReadAfresh) {
  MathMarkdownReader reader;
  const std::string texts[] = {
      "# Heading\n\nSome text\n\n$$a$$\n\nmore",
      "Heading\n\nSome text\n\n$$a$$\n\nmore",         // first block changed
      "# Heading\n\nSome text\n\n$$a$$\n\nmore",       // and back
      "# Heading\n\nSome text\n---\n\n$$a$$\n\nmore",  // a paragraph became a heading
      "",
      "Line",
  };
  for (const std::string& text : texts) expectSameAsFreshRead(reader, text, "edited text");
}

// A fragment's style switches carry from one unit to the next: the reader
// reads fragments whole, and gives what a plain read gives.
TEST(MarkdownBlockReader, FragmentTextReadsAsAPlainRead) {
  MarkdownReadOptions options;
  options.fragment = true;
  MarkdownBlockReader reader(options);
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of a long note\n\n";
  for (size_t end = 4000; end <= text.size(); end += 4000) {
    const std::string piece = text.substr(0, end);
    EXPECT_EQ(describe(reader.read(piece)), describe(readMarkdownBlocks(piece, options)));
    reader.forgetUnused();
    EXPECT_EQ(reader.reusedUnits(), 0u);
  }
}

}  // namespace
}  // namespace peltrix::common
