/*
 * Tests the export pipeline for mind maps: buildExportTree turns a map's flat node list into a
 * forest, and the Markdown and HTML exporters are compared byte for byte against fixture files
 * under the source tree. The shared tripMap fixture feeds both the tree tests and the exporter
 * tests, so changing any of its nodes means updating trip.md and trip.html too. The text helpers
 * escapeHtml, htmlToPlainText and safeFileStem are checked case by case, and the registry test
 * pins the exporters' order, texts and lookups.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/util/text.h"
#include "features/export/export_text.h"
#include "features/export/export_tree.h"
#include "features/export/exporter_registry.h"
#include "features/export/html_exporter.h"
#include "features/export/markdown_exporter.h"

namespace peltrix::exporting {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reads the file in binary mode so line endings reach the comparison unchanged; a fixture that
// cannot be opened reads as an empty string, so the comparing test fails instead of crashing.
std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(PELTRIX_SOURCE_DIR) + "/tests/fixtures/export/" + name,
                   std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Only id, sheet, parent and text are set; every other field keeps its default, and every node
// belongs to map "map".
models::MindMapNode node(const std::string& id, const std::string& sheetId,
                         std::optional<std::string> parentId, const std::string& text) {
  models::MindMapNode n;
  n.id = id;
  n.mapId = "map";
  n.sheetId = sheetId;
  n.parentId = std::move(parentId);
  n.text = text;
  return n;
}

// Two sheets; the first holds a small tree, an orphan and a node whose parent
// is on the second sheet.
models::MindMap tripMap() {
  models::MindMap map;
  map.id = "map";
  map.title = "Trip <2025> & more";
  map.sheets = {{"s1", "map", "Main", "r", 0}, {"s2", "map", "Other", "x", 1}};
  auto root = node("r", "s1", std::nullopt, "Trip");
  // The title, link and notes carry ampersands, angle brackets and quotes so the fixtures show how
  // each exporter escapes them.
  root.link = "https://example.com/a?b=1&c=\"2\"";
  root.noteHtml = "<p>Pack <b>light</b></p><p>Leave &amp; enjoy</p>";
  // A title of only spaces shows how a blank title is rendered.
  auto untitled = node("a", "s1", "r", "   ");
  untitled.link = "node:abc";
  auto hotel = node("a1", "s1", "a", "Book <hotel>");
  hotel.noteHtml = "one<br/>two";
  auto budget = node("b", "s1", "r", " Budget ");
  budget.link = "   ";
  budget.detailHtml = "<p>details are not exported</p>";
  budget.tags = {"not exported"};
  // The order of this list matters: the expected roots and children below follow it.
  map.nodes = {root,
               untitled,
               hotel,
               node("x", "s2", std::nullopt, "Other sheet"),
               budget,
               node("o", "s1", "missing", "Orphan"),
               node("c", "s1", "x", "Cross")};
  return map;
}

// Only the first sheet's nodes are kept. A node whose parent is absent from that sheet becomes a
// root after "r", in list order: "o" because its parent does not exist, and "c" because its parent
// "x" is on the second sheet.
TEST(ExportTree, FirstSheetOnlyWithOrphansAsRoots) {
  const models::MindMap map = tripMap();
  const auto roots = buildExportTree(map);
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0].node.id, "r");
  EXPECT_EQ(roots[1].node.id, "o");
  EXPECT_EQ(roots[2].node.id, "c");
  ASSERT_EQ(roots[0].children.size(), 2u);
  EXPECT_EQ(roots[0].children[0].node.id, "a");
  EXPECT_EQ(roots[0].children[1].node.id, "b");
  ASSERT_EQ(roots[0].children[0].children.size(), 1u);
  EXPECT_EQ(roots[0].children[0].children[0].node.id, "a1");
}

// With no sheets every node is taken, so "x" becomes a root between "r" and "o", and "c" now finds
// its parent.
TEST(ExportTree, MapWithoutSheetsTakesAllNodes) {
  auto map = tripMap();
  map.sheets.clear();
  std::vector<std::string> rootIds;
  for (const auto& root : buildExportTree(map)) rootIds.push_back(root.node.id);
  EXPECT_THAT(rootIds, ElementsAre("r", "x", "o"));  // "c" is under "x" now
}

// "p" and "q" name each other as parent, so no root leads to them; building must still end, and it
// leaves both out.
TEST(ExportTree, NodesInAParentCycleAreNotReachedAndDoNotLoop) {
  models::MindMap map;
  map.nodes = {node("p", "s", "q", "P"), node("q", "s", "p", "Q"), node("r", "s", {}, "R")};
  const auto roots = buildExportTree(map);
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].node.id, "r");
}

TEST(MarkdownExporter, WritesTheExpectedDocument) {
  EXPECT_EQ(MarkdownExporter().exportMap(tripMap()), readFixture("trip.md"));
}

TEST(HtmlExporter, WritesTheExpectedDocument) {
  EXPECT_EQ(HtmlExporter().exportMap(tripMap()), readFixture("trip.html"));
}

// Even with no nodes and an empty title, the HTML keeps its title element and an empty list, and
// the Markdown keeps the heading marker and the footer.
TEST(HtmlExporter, EmptyMapStillWritesAWholePage) {
  models::MindMap map;
  map.title = "";
  const std::string html = HtmlExporter().exportMap(map);
  EXPECT_NE(html.find("<title></title>\n"), std::string::npos);
  EXPECT_NE(html.find("<ul>\n</ul>\n</main>\n"), std::string::npos);
  EXPECT_EQ(MarkdownExporter().exportMap(map),
            "# \n\n\n---\n\n*Made with Peltrix — [https://peltrix.app](https://peltrix.app)*\n");
}

// The input "&amp;" becomes "&amp;amp;", so existing entities are not recognised and the ampersand
// is escaped before the other characters add new ones.
TEST(EscapeHtml, EscapesAmpersandFirstAndLeavesSingleQuotes) {
  EXPECT_EQ(escapeHtml("a & <b> \"c\" 'd' &amp;"), "a &amp; &lt;b&gt; &quot;c&quot; 'd' &amp;amp;");
}

TEST(HtmlToPlainText, Cases) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, ""},
      {"   \n ", ""},
      {"<p>one</p><p>two</p>", "one\ntwo"},
      {"a<BR>b<br />c<br\t/>d", "a\nb\nc\nd"},
      {"<P>x</P>y", "x\ny"},
      {"<p>x</p >y", "xy"},  // "</p >" is no paragraph end, only a tag
      {"1 &lt; 2 &amp;&amp; 3 &gt; 2 &quot;q&quot; &#39;s&#39;&nbsp;end",
       "1 < 2 && 3 > 2 \"q\" 's' end"},
      {"&amp;lt;", "&lt;"},  // decoded once, "&amp;" last
      {"a <> b", "a <> b"},  // "<>" holds no character, so it is no tag
      {"tail < no close", "tail < no close"},
      {"<<b>bold</b>", "bold"},
      {"<html><body><p>\n  Note\n</p></body></html>", "Note"},
      // XMind 8 notes keep their namespace prefix.
      {"<html><xhtml:p>Kit</xhtml:p><xhtml:p>Aim<xhtml:br/>high</xhtml:p></html>",
       "Kit\nAim\nhigh"},
      {"<a:b>x</a:b>y", "xy"},
  };
  // value_or labels the nullopt case in the failure message.
  for (const auto& [html, text] : cases) {
    EXPECT_EQ(htmlToPlainText(html), text) << html.value_or("(none)");
  }
}

// Characters not allowed in file names become "-", runs of white space collapse to one space and
// are trimmed, and an empty result falls back to "mindmap".
TEST(SafeFileStem, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Plan: Q1/Q2", "Plan- Q1-Q2"},
      {"a\\b*c?d\"e<f>g|h", "a-b-c-d-e-f-g-h"},
      {"  many   \t spaces\n", "many spaces"},
      {"", "mindmap"},
      {"   ", "mindmap"},
      {"Ünïcödé \xe3\x80\x80 ok", "Ünïcödé ok"},  // an ideographic space is white space
  };
  for (const auto& [title, stem] : cases) EXPECT_EQ(safeFileStem(title), stem) << title;
}

// The limit counts UTF-16 units. For 79 "x" plus " tail", the cut at 80 ends on the space, which
// trimming then removes.
TEST(SafeFileStem, LongTitlesAreCutAt80UnitsWithoutSplittingCharactersAndTrimmed) {
  EXPECT_EQ(safeFileStem(std::string(100, 'x')), std::string(80, 'x'));
  EXPECT_EQ(safeFileStem(std::string(79, 'x') + " tail"), std::string(79, 'x'));
  // 79 units, then a character of two units: the cut may not split it.
  const std::string emoji = "\xf0\x9f\x98\x80";
  const std::string stem = safeFileStem(std::string(79, 'y') + emoji + "zzz");
  EXPECT_TRUE(util::isValidUtf8(stem));
  // The emoji takes two units, and 79 + 2 = 81 would exceed the limit, so it must be dropped
  // whole.
  EXPECT_LE(util::utf16Length(stem), 80u);
  EXPECT_EQ(stem.substr(0, 79), std::string(79, 'y'));
}

// The registry holds seven exporters, but only the first four are checked by position. Extension
// lookup ignores case, and an unknown extension gives nullptr.
TEST(ExporterRegistry, HtmlMarkdownOpmlThenFreeplaneWithTheirTexts) {
  const ExporterRegistry registry;
  ASSERT_EQ(registry.exporters().size(), 7u);
  const auto& html = *registry.exporters()[0];
  const auto& markdown = *registry.exporters()[1];
  const auto& opml = *registry.exporters()[2];
  const auto& freeplane = *registry.exporters()[3];
  EXPECT_EQ(html.id(), "html");
  EXPECT_EQ(html.displayName(), "HTML");
  EXPECT_EQ(html.description(), "One self-contained file — opens anywhere, works offline");
  EXPECT_EQ(html.extension(), "html");
  EXPECT_EQ(markdown.id(), "markdown");
  EXPECT_EQ(markdown.displayName(), "Markdown");
  EXPECT_EQ(markdown.description(), "Nested list — opens in Obsidian, GitHub, any editor");
  EXPECT_EQ(markdown.extension(), "md");
  EXPECT_EQ(opml.id(), "opml");
  EXPECT_EQ(opml.displayName(), "OPML");
  EXPECT_EQ(opml.description(), "Outline — opens in outliners");
  EXPECT_EQ(opml.extension(), "opml");
  EXPECT_EQ(freeplane.id(), "mm");
  EXPECT_EQ(freeplane.displayName(), "Freeplane");
  EXPECT_EQ(freeplane.extension(), "mm");
  EXPECT_TRUE(freeplane.choices().sheets);
  EXPECT_FALSE(html.choices().sheets);
  EXPECT_EQ(registry.byExtension("MD"), &markdown);
  EXPECT_EQ(registry.byExtension("Mm"), &freeplane);
  EXPECT_EQ(registry.byExtension("OPML"), &opml);
  EXPECT_EQ(registry.byId("opml"), &opml);
  EXPECT_EQ(registry.byId("html"), &html);
  EXPECT_EQ(registry.byExtension("txt"), nullptr);
}

}  // namespace
}  // namespace peltrix::exporting
