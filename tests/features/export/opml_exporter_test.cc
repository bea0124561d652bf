// The OPML export read back with a real XML parser.
#include "features/export/opml_exporter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "core/util/date_time.h"

namespace peltrix::exporting {
namespace {

using ::testing::ElementsAre;

// Only id, sheet, parent and text are set; every other field keeps its default.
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

// Two sheets; the first holds a tree with notes, links and hostile text.
models::MindMap hostileMap() {
  models::MindMap map;
  map.id = "map";
  map.title = "Plans \"A\" & <B>\x01 東京";
  map.sheets = {{"s1", "map", "Main", "r", 0}, {"s2", "map", "Other", "x", 1}};
  auto root = node("r", "s1", std::nullopt, "Root & \"quoted\" 'single'");
  root.link = "https://example.com/?a=1&b=<2>";
  root.noteHtml = "<p>First &amp; line</p><p>Second\tline</p>";
  // The NUL is appended on its own because a string literal would end there. With the BEL, NUL and
  // VT removed, this reads back as "bell nulvt end".
  auto controls = node("a", "s1", "r", std::string("bell\x07 nul") + '\0' + "vt\x0B end");
  auto cjk = node("a1", "s1", "a", "東京タワー 🗼");
  cjk.noteHtml = "注意 <b>夜</b>";
  // An invalid byte pair and a noncharacter. The expected title shows the first replaced by the
  // replacement character and the second dropped, which leaves two spaces.
  auto brokenUtf8 = node("b", "s1", "r", "bad \xC3\x28 byte \xEF\xBF\xBE nonchar");
  auto internal = node("c", "s1", "r", "   ");
  internal.link = "node:elsewhere";
  map.nodes = {root,       controls, cjk, node("x", "s2", std::nullopt, "Other sheet"),
               brokenUtf8, internal};
  return map;
}

// The result is kept beside the document because pugi::xml_document cannot be copied, so parse
// fills both in place.
struct Parsed {
  pugi::xml_document doc;
  pugi::xml_parse_result result;
};

void parse(const std::string& xml, Parsed& parsed) {
  // The encoding is given explicitly so the parser does not try to detect it.
  parsed.result =
      parsed.doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
}

// Titles in document order with their depth, as "depth:text".
void collect(const pugi::xml_node& parent, int depth, std::vector<std::string>& out) {
  for (const auto& outline : parent.children("outline")) {
    out.push_back(std::to_string(depth) + ":" + outline.attribute("text").value());
    collect(outline, depth + 1, out);
  }
}

// "x" is on the second sheet and is absent. The blank-titled node "c" reads back as "(untitled)".
TEST(OpmlExporter, WritesWellFormedOutlineOfTheFirstSheetInTreeOrder) {
  const std::string xml = OpmlExporter().exportMap(hostileMap());
  Parsed parsed;
  parse(xml, parsed);
  ASSERT_TRUE(parsed.result) << parsed.result.description() << "\n" << xml;
  const auto opml = parsed.doc.child("opml");
  EXPECT_STREQ(opml.attribute("version").value(), "2.0");
  EXPECT_EQ(std::string(opml.child("head").child("title").text().get()), "Plans \"A\" & <B> 東京");
  std::vector<std::string> titles;
  collect(opml.child("body"), 0, titles);
  EXPECT_THAT(titles,
              ElementsAre("0:Root & \"quoted\" 'single'", "1:bell nulvt end", "2:東京タワー 🗼",
                          "1:bad \xEF\xBF\xBD( byte  nonchar", "1:(untitled)"));
}

TEST(OpmlExporter, NotesAreKeptAsPlainTextWithTheirLineBreaks) {
  Parsed parsed;
  parse(OpmlExporter().exportMap(hostileMap()), parsed);
  ASSERT_TRUE(parsed.result);
  const auto root = parsed.doc.child("opml").child("body").child("outline");
  EXPECT_STREQ(root.attribute("_note").value(), "First & line\nSecond\tline");
  // The first child of the first child of the root: the CJK node "a1", whose note tags are
  // stripped.
  const auto cjk = root.child("outline").child("outline");
  EXPECT_STREQ(cjk.attribute("_note").value(), "注意 夜");
  // A node without a note carries no empty attribute.
  EXPECT_TRUE(root.child("outline").attribute("_note").empty());
}

// The root's web link gives type "link" with the url read back unescaped. The "node:" link on "c",
// the root's last child, gives neither attribute.
TEST(OpmlExporter, OnlyUsableLinksBecomeLinkOutlines) {
  Parsed parsed;
  parse(OpmlExporter().exportMap(hostileMap()), parsed);
  ASSERT_TRUE(parsed.result);
  const auto root = parsed.doc.child("opml").child("body").child("outline");
  EXPECT_STREQ(root.attribute("type").value(), "link");
  EXPECT_STREQ(root.attribute("url").value(), "https://example.com/?a=1&b=<2>");
  const auto internal = root.last_child();
  EXPECT_STREQ(internal.attribute("text").value(), "(untitled)");
  EXPECT_TRUE(internal.attribute("url").empty());
  EXPECT_TRUE(internal.attribute("type").empty());
}

TEST(OpmlExporter, HeadCarriesTheMapDatesOnlyWhenSet) {
  auto map = hostileMap();
  map.createdAt = util::DateTime::fromEpochSeconds(1'765'805'502);  // a Monday
  map.modifiedAt = util::DateTime::fromEpochSeconds(951'782'400);   // leap day 2000
  Parsed parsed;
  parse(OpmlExporter().exportMap(map), parsed);
  ASSERT_TRUE(parsed.result);
  const auto head = parsed.doc.child("opml").child("head");
  // Both dates are written as weekday, day, month, year and time in GMT.
  EXPECT_STREQ(head.child("dateCreated").text().get(), "Mon, 15 Dec 2025 13:31:42 GMT");
  EXPECT_STREQ(head.child("dateModified").text().get(), "Tue, 29 Feb 2000 00:00:00 GMT");

  // hostileMap sets no dates, so both head elements must be absent.
  Parsed undated;
  parse(OpmlExporter().exportMap(hostileMap()), undated);
  ASSERT_TRUE(undated.result);
  EXPECT_TRUE(undated.doc.child("opml").child("head").child("dateCreated").empty());
  EXPECT_TRUE(undated.doc.child("opml").child("head").child("dateModified").empty());
}

TEST(OpmlExporter, EmptyMapIsStillAWholeDocument) {
  Parsed parsed;
  parse(OpmlExporter().exportMap(models::MindMap{}), parsed);
  ASSERT_TRUE(parsed.result);
  // The body element exists even though it has no outlines.
  EXPECT_TRUE(parsed.doc.child("opml").child("body"));
  EXPECT_TRUE(parsed.doc.child("opml").child("body").child("outline").empty());
}

TEST(EscapeXml, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},
      {"<x y=\"1\" z='2'>", "&lt;x y=&quot;1&quot; z=&apos;2&apos;&gt;"},
      {"tab\tlf\ncr\r", "tab&#9;lf&#10;cr&#13;"},
      {std::string("nul\0esc\x1B", 8), "nulesc"},
      {"\xEF\xBF\xBF\xEF\xBF\xBE", ""},
      {"\xFF", "\xEF\xBF\xBD"},
      {"中文 😀", "中文 😀"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(escapeXml(input), expected) << input;
}

}  // namespace
}  // namespace peltrix::exporting
