/*
 * Checks the conversion between research-note HTML and plain text in both directions, the prompt
 * and message list built for a research request, and two small message formatters. The
 * HTML-to-text cases cover p and div breaks, br in any case and form, entity decoding and
 * stripping of other tags. The text-to-HTML cases show blank-line paragraph splitting and the
 * escaping of markup characters. A round trip then shows the two conversions undo each other for
 * an answer with a line break, a paragraph break and characters that need escaping.
 */
#include "features/ai_chat/research_note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/features/ai_chat/ai_test_maps.h"

namespace peltrix::ai {
namespace {

TEST(ResearchNoteTest, NoteHtmlBecomesReadablePlainText) {
  // Runs of blank lines between blocks collapse to one blank line, and &nbsp; turns into an
  // ordinary space, as in the third and fourth cases.
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>One</p><p>Two</p>", "One\n\nTwo"},
      {"<p>Line<BR>next<br/>last<br />end</p>", "Line\nnext\nlast\nend"},
      {"<div>A</div>\n\n\n\n<DIV>B</DIV>", "A\n\nB"},
      {"<p>&lt;b&gt; &amp; &quot;q&quot;&nbsp;x</p>", "<b> & \"q\" x"},
      {"<ul><li><strong>Bold</strong> item</li></ul>", "Bold item"},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(researchNoteToPlainText(c.html), c.text) << c.html;
  }
}

TEST(ResearchNoteTest, AnswerParagraphsBecomeOneElementEach) {
  // Single newlines stay inside a paragraph, while blank or whitespace-only lines separate
  // paragraphs. Each paragraph is trimmed, paragraphs are joined by one newline, and an answer
  // with no text gives an empty string.
  const struct {
    const char* answer;
    const char* html;
  } cases[] = {
      {"First para\nstill first\n\nSecond", "<p>First para\nstill first</p>\n<p>Second</p>"},
      {"  A  \n\n\n\n   \n\nB\n", "<p>A</p>\n<p>B</p>"},
      {"Only one", "<p>Only one</p>"},
      {"\n\n  \n\n", ""},
      // Markup in an answer is text, not structure.
      {"Use <script>x</script> & more", "<p>Use &lt;script&gt;x&lt;/script&gt; &amp; more</p>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(researchAnswerToNoteHtml(c.answer), c.html) << c.answer;
  }
}

TEST(ResearchNoteTest, AnswerSurvivesTheRoundTripThroughTheNote) {
  const std::string answer = "Cells divide.\nOften.\n\nDNA <copies> & more.";
  // Going answer to HTML to text must give back the exact answer, so the newline, the paragraph
  // break, the angle brackets and the ampersand all survive.
  EXPECT_EQ(researchNoteToPlainText(researchAnswerToNoteHtml(answer)), answer);
}

TEST(ResearchNoteTest, RequestCarriesContextAndTrimmedQuestion) {
  const models::MindMap map = testing::biologyMap();
  // nodes.at throws if the test map has fewer than two nodes.
  const models::MindMapNode& node = map.nodes.at(1);
  EXPECT_EQ(researchQuestionFor(node.text), "Tell me about \"" + node.text + "\"");
  const std::string prompt = researchUserPrompt(map.nodes, node, "  Why?\n ");
  // rfind with a start position of 0 is a starts-with test.
  EXPECT_EQ(prompt.rfind("Node context (root -> selected)", 0), 0u) << prompt;
  EXPECT_NE(prompt.find(node.text), std::string::npos);
  // The question is trimmed of its surrounding spaces and newlines before it is appended after a
  // blank line.
  EXPECT_TRUE(prompt.ends_with("\n\nQuestion: Why?")) << prompt;

  // The result is a system message carrying the given id and prompt, followed by one user message
  // holding the prompt.
  const auto messages = sheetMessages(kResearchSystemMessageId, kResearchSystemPrompt, prompt);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].id, "sys-research");
  EXPECT_EQ(messages[0].role, models::MessageRole::system);
  EXPECT_EQ(messages[1].role, models::MessageRole::user);
  EXPECT_EQ(messages[1].content, prompt);
}

TEST(ResearchNoteTest, ModelMissingFromANonEmptyListIsReported) {
  // An empty model list gives no message, so a provider that lists nothing is never reported as
  // lacking the model.
  EXPECT_EQ(missingModelMessage("m", {}), std::nullopt);
  EXPECT_EQ(missingModelMessage("m", {"a", "m"}), std::nullopt);
  // Exact match only.
  EXPECT_EQ(missingModelMessage("m", {"M", "m:latest"}),
            "Model \"m\" not found on provider. Available models: M, m:latest. Update Settings "
            "-> Model and try again.");
  // Only a count of exactly 1 takes the singular; 0 and 12 take the plural.
  EXPECT_EQ(changeCountText(1), "1 change");
  EXPECT_EQ(changeCountText(0), "0 changes");
  EXPECT_EQ(changeCountText(12), "12 changes");
}

}  // namespace
}  // namespace peltrix::ai
