// A Freeplane file imported into a real library, exported to .mm, imported
// again and compared field by field with the first import; and a map of
// several sheets exported as one file per sheet.
#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "features/export/export_text.h"
#include "features/export/freeplane_exporter.h"
#include "features/library/import_store.h"
#include "features/library/library_test_support.h"
#include "features/library/map_library.h"
#include "features/map_view/map_loader.h"
#include "parsers/parser_registry.h"
#include "parsers/shared/icon_normalizer.h"
#include "support/temp_dir.h"

namespace peltrix::library {
namespace {

namespace fs = std::filesystem;

std::string readFixture(const std::string& relative) {
  return testing::readTextFile(fs::path(PELTRIX_SOURCE_DIR) / "tests/fixtures" / relative);
}

class FreeplaneRoundTripTest : public ::testing::Test {
 protected:
  FreeplaneRoundTripTest()
      : database_(testsupport::openTestDatabase(temp_.path() / "peltrix.db")),
        library_([this] { return database_; }) {}

  // Stores the file as the library screen does and loads the stored map.
  models::MindMap importAndLoad(const std::string& name, const std::string& bytes) {
    const fs::path databaseFile = temp_.path() / "peltrix.db";
    const ImportOutcome outcome = storeImport(
        parseImport({name, bytes}, parsers_),
        [databaseFile] {
          return storage::AppDatabase::openEncrypted(databaseFile, testsupport::kKeyHex);
        },
        state::makeCancelFlag());
    EXPECT_TRUE(outcome.succeeded) << outcome.message;
    if (outcome.saved.empty()) throw std::runtime_error(outcome.message);
    return map_view::loadMindMap(*database_, outcome.saved.front().id);
  }

  testing::TempDir temp_;
  std::shared_ptr<storage::AppDatabase> database_;
  MapLibrary library_;
  parsers::ParserRegistry parsers_;
  exporting::FreeplaneExporter exporter_;
};

// Position of every node in the map's list, by id.
std::map<std::string, size_t> positions(const models::MindMap& map) {
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < map.nodes.size(); ++i) index[map.nodes[i].id] = i;
  return index;
}

// Where an id points: "#n" for the n-th node, the raw text otherwise.
std::string target(const std::map<std::string, size_t>& index,
                   const std::optional<std::string>& id) {
  if (!id) return "(none)";
  const auto found = index.find(*id);
  return found == index.end() ? *id : "#" + std::to_string(found->second);
}

bool isHtmlDocument(const std::optional<std::string>& html) {
  return html && html->rfind("<html", 0) == 0;
}

// Notes and details keep their markup when they are html documents (what
// Freeplane holds); plain ones come back inside one, with the same text.
void expectSameRich(const std::optional<std::string>& before,
                    const std::optional<std::string>& after, const std::string& where) {
  ASSERT_EQ(before.has_value(), after.has_value()) << where;
  if (!before) return;
  if (isHtmlDocument(before)) {
    EXPECT_EQ(*after, *before) << where;
  } else {
    EXPECT_TRUE(isHtmlDocument(after)) << where << ": " << *after;
    EXPECT_EQ(exporting::htmlToPlainText(after), exporting::htmlToPlainText(before)) << where;
  }
}

// Everything both formats hold, node by node in map order.
void expectSameMap(const models::MindMap& a, const models::MindMap& b, bool richExact) {
  EXPECT_EQ(b.title, a.title);
  EXPECT_EQ(b.properties, a.properties);
  ASSERT_EQ(b.sheets.size(), 1u);
  const auto indexA = positions(a);
  const auto indexB = positions(b);
  EXPECT_EQ(target(indexB, b.sheets[0].rootNodeId), target(indexA, a.sheets[0].rootNodeId));
  ASSERT_EQ(b.nodes.size(), a.nodes.size());
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    const models::MindMapNode& x = a.nodes[i];
    const models::MindMapNode& y = b.nodes[i];
    const std::string where = "node " + std::to_string(i) + " \"" + x.text + "\"";
    EXPECT_EQ(target(indexB, y.parentId), target(indexA, x.parentId)) << where;
    EXPECT_EQ(y.text, x.text) << where;
    if (richExact) {
      EXPECT_EQ(y.noteHtml, x.noteHtml) << where;
      EXPECT_EQ(y.detailHtml, x.detailHtml) << where;
    } else {
      expectSameRich(x.noteHtml, y.noteHtml, where + " note");
      expectSameRich(x.detailHtml, y.detailHtml, where + " details");
    }
    EXPECT_EQ(y.link, x.link) << where;
    EXPECT_EQ(y.imageRef, x.imageRef) << where;
    EXPECT_EQ(y.collapsed, x.collapsed) << where;
    EXPECT_EQ(y.positionSide, x.positionSide) << where;
    EXPECT_EQ(y.nodeType, x.nodeType) << where;
    EXPECT_EQ(y.createdAt, x.createdAt) << where;
    EXPECT_EQ(y.modifiedAt, x.modifiedAt) << where;
    EXPECT_EQ(y.style, x.style) << where;
    EXPECT_EQ(y.edgeStyle, x.edgeStyle) << where;
    EXPECT_EQ(y.cloud, x.cloud) << where;
    EXPECT_EQ(y.icons, x.icons) << where;
    EXPECT_EQ(y.tags, x.tags) << where;
    EXPECT_EQ(y.attributes, x.attributes) << where;
    EXPECT_EQ(y.localisedStyleRef, x.localisedStyleRef) << where;
  }
  ASSERT_EQ(b.edges.size(), a.edges.size());
  for (size_t i = 0; i < a.edges.size(); ++i) {
    const std::string where = "arrow link " + std::to_string(i);
    EXPECT_EQ(target(indexB, b.edges[i].sourceId), target(indexA, a.edges[i].sourceId)) << where;
    EXPECT_EQ(target(indexB, b.edges[i].targetId), target(indexA, a.edges[i].targetId)) << where;
    EXPECT_EQ(b.edges[i].style, a.edges[i].style) << where;
  }
  // Named styles by name: Freeplane nests them in its own order.
  std::map<std::string, models::NodeStyle> stylesA, stylesB;
  for (const auto& style : a.namedStyles) stylesA[style.name] = style.style;
  for (const auto& style : b.namedStyles) stylesB[style.name] = style.style;
  EXPECT_EQ(stylesB, stylesA);
}

TEST_F(FreeplaneRoundTripTest, FixtureKeepsEveryFieldThroughExportAndImport) {
  const models::MindMap first =
      importAndLoad("project_plan.mm", readFixture("freeplane/project_plan.mm"));
  // The fixture exercises what is compared: nothing here may be vacuous.
  ASSERT_GE(first.nodes.size(), 10u);
  ASSERT_GE(first.edges.size(), 2u);
  ASSERT_FALSE(first.namedStyles.empty());

  const ExportedFile exported = library_.exportMap(first.id, exporter_);
  EXPECT_EQ(exported.extension, "mm");
  const models::MindMap second = importAndLoad(exported.suggestedName(), exported.bytes);
  expectSameMap(first, second, false);

  // From the second import on, the file is a fixed point: every field, notes
  // included, comes back exactly.
  const models::MindMap third =
      importAndLoad("again.mm", library_.exportMap(second.id, exporter_).bytes);
  expectSameMap(second, third, true);
}

TEST_F(FreeplaneRoundTripTest, WritesWhatFreeplaneReads) {
  const models::MindMap map =
      importAndLoad("project_plan.mm", readFixture("freeplane/project_plan.mm"));
  const std::string bytes = library_.exportMap(map.id, exporter_).bytes;
  pugi::xml_document document;
  ASSERT_TRUE(document.load_buffer(bytes.data(), bytes.size()));
  const pugi::xml_node root = document.child("map").child("node");
  ASSERT_TRUE(root);
  // Ids are unique and arrow links and internal links point at them.
  std::map<std::string, int> ids;
  for (const auto& found : document.select_nodes("//node"))
    ++ids[found.node().attribute("ID").value()];
  for (const auto& [id, count] : ids) EXPECT_EQ(count, 1) << id;
  EXPECT_EQ(
      ids.count(
          root.select_node(".//arrowlink[@SHAPE='LINE']").node().attribute("DESTINATION").value()),
      1u);
  // Root children carry their side; icons are Freeplane's built-in names.
  for (const pugi::xml_node& child : root.children("node")) {
    const std::string side = child.attribute("POSITION").value();
    EXPECT_TRUE(side == "left" || side == "right") << side;
  }
  std::vector<std::string> icons;
  for (const auto& icon : document.select_nodes("//node/icon"))
    icons.push_back(icon.node().attribute("BUILTIN").value());
  EXPECT_EQ(icons, (std::vector<std::string>{"full-3", "button_ok"}));
  // Notes are html documents Freeplane renders.
  for (const auto& note : document.select_nodes("//richcontent")) {
    EXPECT_STREQ(note.node().first_child().name(), "html");
  }
}

TEST_F(FreeplaneRoundTripTest, EverySheetBecomesAFileOfItsOwn) {
  const std::string file = testsupport::xmindWithSheets({"Alpha", "Beta", "Gamma"});
  const fs::path databaseFile = temp_.path() / "peltrix.db";
  const ImportOutcome outcome = storeImport(
      parseImport({"three.xmind", file}, parsers_),
      [databaseFile] {
        return storage::AppDatabase::openEncrypted(databaseFile, testsupport::kKeyHex);
      },
      state::makeCancelFlag());
  ASSERT_EQ(outcome.saved.size(), 3u) << outcome.message;
  // The XMind importer makes one map per sheet; put the three sheets into one map.
  models::MindMap combined = map_view::loadMindMap(*database_, outcome.saved[0].id);
  for (size_t i = 1; i < 3; ++i) {
    models::MindMap other = map_view::loadMindMap(*database_, outcome.saved[i].id);
    for (auto sheet : other.sheets) {
      sheet.displayOrder = static_cast<int>(i);
      combined.sheets.push_back(sheet);
    }
    combined.nodes.insert(combined.nodes.end(), other.nodes.begin(), other.nodes.end());
  }

  exporting::ExportOptions options;
  options.sheets = exporting::SheetSelection::every;
  const auto parts = exporter_.exportParts(combined, options);
  ASSERT_EQ(parts.size(), 3u);
  const std::vector<std::string> roots{"Alpha root", "Beta root", "Gamma root"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i].sheetTitle, combined.sheets[i].title);
    const models::MindMap back = parsers_.parserFor("x.mm")->parse(parts[i].bytes, "x.mm");
    ASSERT_EQ(back.nodes.size(), 3u);
    EXPECT_EQ(back.nodes[0].text, roots[i]);
    EXPECT_EQ(back.nodes[1].text, "First");
    EXPECT_EQ(back.nodes[2].text, "Second");
  }
  // The first sheet only unless every sheet is asked for.
  const auto first = exporter_.exportParts(combined, {});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FALSE(first[0].sheetTitle.has_value());
  EXPECT_EQ(parsers_.parserFor("x.mm")->parse(first[0].bytes, "x.mm").nodes.size(), 3u);
}

TEST(FreeplaneExportTest, EveryIconWithAFreeplaneNameComesBackAsItself) {
  for (const std::string icon :
       {"checkmark", "warning", "help", "idea", "flag", "link", "stop", "bookmark", "thumbs_up",
        "thumbs_down", "star", "important", "coffee", "priority_1", "priority_9"}) {
    const auto name = exporting::freeplaneIconName(icon);
    ASSERT_TRUE(name.has_value()) << icon;
    EXPECT_EQ(parsers::IconNormalizer::fromFreeplane(*name), icon) << *name;
  }
  EXPECT_FALSE(exporting::freeplaneIconName("priority_10").has_value());
  EXPECT_FALSE(exporting::freeplaneIconName("rocket").has_value());
}

// Notes as the editor and other importers leave them, and hostile text: the
// file stays well-formed and each note keeps its text.
TEST(FreeplaneExportTest, NotesThatAreNotXmlKeepTheirText) {
  struct Case {
    std::string note;
    std::string text;
  };
  const std::vector<Case> cases{
      {"<p>One</p><p>Two &amp; three</p>", "One\nTwo & three"},
      {"line<br>break &nbsp;and <b>unclosed", "line\nbreak  and unclosed"},
      {"plain text with < and &", "plain text with < and &"},
      {std::string("bell\x07 and \xC3\x28 bad"), "bell and \xEF\xBF\xBD( bad"},
  };
  const parsers::ParserRegistry parsers;
  for (const Case& c : cases) {
    models::MindMap map;
    map.title = "Notes";
    map.sheets = {{"s", "m", "Notes", "r", 0}};
    models::MindMapNode root = models::MindMapNode::create("m", "s", std::nullopt, "Root");
    root.id = "r";
    root.noteHtml = c.note;
    root.text = std::string("Title \x01<&>\"");
    map.nodes = {root};
    const std::string bytes = exporting::FreeplaneExporter().exportMap(map);
    const models::MindMap back = parsers.parserFor("x.mm")->parse(bytes, "x.mm");
    ASSERT_EQ(back.nodes.size(), 1u) << bytes;
    EXPECT_EQ(back.nodes[0].text, "Title <&>\"");
    EXPECT_TRUE(isHtmlDocument(back.nodes[0].noteHtml)) << c.note;
    EXPECT_EQ(exporting::htmlToPlainText(back.nodes[0].noteHtml), c.text) << c.note;
  }
}

}  // namespace
}  // namespace peltrix::library
