/*
 * Tests that applying a list of AI map edits to the stored biology map turns every usable edit
 * into one undoable batch on the command stack. Each content edit also writes an ai_contributions
 * row, and nothing is changed when no edit matches or any write fails. Each test saves the fixture
 * map into a freshly keyed encrypted database and snapshots it as original_. It then calls
 * applyMapEdits with that snapshot, sheet s1 and an optional extended node, reloads the map, and
 * checks it and the contribution rows. Undo is checked against the snapshot with modification
 * times blanked, and the shared stack_ carries state between the apply, undo and redo calls inside
 * one test.
 */
#include "features/ai_chat/map_edit_applier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ai_test_maps.h"
#include "core/crypto/master_key.h"
#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "core/storage/sqlite.h"
#include "core/util/secure_bytes.h"
#include "features/ai_chat/models/strategies/qwen25_strategy.h"
#include "features/editor/command_stack.h"
#include "features/editor/structural_commands.h"
#include "features/map_view/map_loader.h"
#include "support/temp_dir.h"

namespace peltrix::ai {
namespace {

using models::MindMap;
using models::MindMapNode;

// Full ids of the fixture nodes. The tests also name nodes by the first eight characters of these
// ids, which the applier resolves as a short id.
constexpr const char* kRoot = "11111111-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
constexpr const char* kOrganelles = "22222222-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
constexpr const char* kMito = "33333333-cccc-4ccc-8ccc-cccccccccccc";
constexpr const char* kCristae = "44444444-dddd-4ddd-8ddd-dddddddddddd";
constexpr const char* kMembrane = "55555555-eeee-4eee-8eee-eeeeeeeeeeee";
// Root of the second sheet s2, added in SetUp. Edits applied for sheet s1 must never reach it.
constexpr const char* kOtherSheetNode = "66666666-ffff-4fff-8fff-ffffffffffff";

// Fields go in the order action, nodeId, parentId, text, url, tempId. The helpers below fill only
// the fields their action reads and leave the rest empty.
MapEdit edit(MapEditAction action, std::optional<std::string> nodeId,
             std::optional<std::string> parentId = {}, std::optional<std::string> text = {},
             std::optional<std::string> url = {}, std::optional<std::string> tempId = {}) {
  return {action,          std::move(nodeId), std::move(parentId),
          std::move(text), std::move(url),    std::move(tempId)};
}
// tempId lets later edits in the same batch name the new node, as parent or as target, before it
// has a real id.
MapEdit addChild(const std::string& parent, const std::string& text,
                 std::optional<std::string> tempId = {}) {
  return edit(MapEditAction::addChild, {}, parent, text, {}, std::move(tempId));
}
MapEdit rename(const std::string& node, const std::string& text) {
  return edit(MapEditAction::renameNode, node, {}, text);
}
MapEdit remove(const std::string& node) {
  return edit(MapEditAction::deleteNode, node);
}
MapEdit detail(const std::string& node, const std::string& text) {
  return edit(MapEditAction::appendDetail, node, {}, text);
}
MapEdit note(const std::string& node, const std::string& text) {
  return edit(MapEditAction::appendNote, node, {}, text);
}
// A nullopt url is passed on as it is; a later test shows that such a setLink clears the link.
MapEdit link(const std::string& node, std::optional<std::string> url) {
  return edit(MapEditAction::setLink, node, {}, {}, std::move(url));
}

// One ai_contributions row as read back by contributionRows. Defaulted equality lets whole lists
// of rows be compared in order.
struct ContributionRow {
  std::string nodeId, type, model, preview;
  bool operator==(const ContributionRow&) const = default;
};

// Lets gtest print a readable row when a list comparison fails.
std::ostream& operator<<(std::ostream& out, const ContributionRow& row) {
  return out << row.type << "@" << row.nodeId << " by " << row.model << ": " << row.preview;
}

// The biology map on sheet s1, plus a second sheet, in a real encrypted
// database in a temporary directory.
class MapEditApplierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random master key is installed before the database is opened, and TearDown clears it, so
    // each test runs under its own key.
    crypto::ActiveMasterKey::set(
        std::make_shared<crypto::MasterKey>(util::secureRandomBytes(crypto::MasterKey::kSize)));
    const auto file = dir_.path() / storage::kDatabaseFileName;
    db_ =
        std::make_shared<storage::AppDatabase>([file] { return storage::openAppConnection(file); });
    MindMap map = testing::biologyMap();
    // Sheet s2 with its own root node gives the tests a node that exists in the map but lies
    // outside sheet s1.
    map.sheets.push_back({"s2", "m1", "Other", kOtherSheetNode, 1});
    map.nodes.push_back(testing::node(kOtherSheetNode, std::nullopt, "Elsewhere", "s2"));
    db_->saveMindMap(map);
    // The snapshot is reloaded rather than copied from map, so it has exactly the shape that
    // load() produces for every later comparison.
    original_ = load();
  }

  void TearDown() override {
    // Closes the database while the temp directory still exists, since dir_ is declared first and
    // is destroyed last.
    db_->close();
    crypto::ActiveMasterKey::clear();
  }

  MindMap load() { return map_view::loadMindMap(*db_, "m1"); }

  // Linear search. On a miss it records a non-fatal failure and returns a default node, so the
  // test keeps running and reports further mismatches.
  const MindMapNode& find(const MindMap& map, const std::string& id) {
    for (const auto& node : map.nodes) {
      if (node.id == id) return node;
    }
    static const MindMapNode none;
    ADD_FAILURE() << "no node " << id;
    return none;
  }

  // Children come back in the order of map.nodes, which is why tests pick a new node by its
  // position, such as the last of the root's children.
  std::vector<const MindMapNode*> childrenOf(const MindMap& map, const std::string& id) {
    std::vector<const MindMapNode*> out;
    for (const auto& node : map.nodes) {
      if (node.parentId == id) out.push_back(&node);
    }
    return out;
  }

  std::vector<ContributionRow> contributionRows() {
    std::vector<ContributionRow> rows;
    // Rows are read in rowid order so expected lists can follow the order of the edits that
    // created them. A null preview reads as "<null>" to keep it apart from an empty one.
    auto statement = db_->connection().prepare(
        "SELECT node_id, contribution_type, model_name, content_preview FROM ai_contributions "
        "ORDER BY rowid");
    while (statement.step()) {
      rows.push_back({statement.columnText(0), statement.columnText(1), statement.columnText(2),
                      statement.isNull(3) ? "<null>" : statement.columnText(3)});
    }
    return rows;
  }

  std::set<std::string> contributionIds() {
    std::set<std::string> ids;
    // Compared with the outcome's pendingContributionIds to show that the outcome names exactly
    // the rows written.
    auto statement = db_->connection().prepare("SELECT id FROM ai_contributions");
    while (statement.step()) ids.insert(statement.columnText(0));
    return ids;
  }

  MapEditApplyOutcome apply(const std::vector<MapEdit>& edits,
                            const std::optional<MindMapNode>& extended = {}) {
    // Every apply uses original_ as the applier's view of the map, the shared stack_, one model
    // name and sheet s1. A set extended node makes it a request to extend that node; an empty one
    // makes it a whole-map request.
    return applyMapEdits(stack_, db_, edits, original_, "qwen2.5:7b", "s1", extended);
  }

  // Undo writes the old values back, which is a write like any other: the
  // nodes it touches get a new modification time. Everything else must match.
  static MindMap withoutModificationTimes(MindMap map) {
    for (auto& node : map.nodes) node.modifiedAt = util::DateTime();
    return map;
  }

  // One undo of the AI history leaves the database as it was.
  void expectUndoRestoresEverything() {
    ASSERT_TRUE(stack_.canUndo());
    stack_.undo();
    // The whole map is compared, so any node left behind, missing or changed in anything other
    // than its time fails here.
    EXPECT_EQ(withoutModificationTimes(load()), withoutModificationTimes(original_));
    // Undo must also remove the contribution rows written with the batch.
    EXPECT_TRUE(contributionRows().empty());
  }

  peltrix::testing::TempDir dir_;
  std::shared_ptr<storage::AppDatabase> db_;
  MindMap original_;
  editor::CommandStack stack_;
};

TEST_F(MapEditApplierTest, TempIdsNestNewNodesAndLaterEditsReachThem) {
  // The note and the second addChild reach the new Nucleus node only through t1. The note adds a
  // contribution on an already pending node but no new pending id, giving three rows for two
  // nodes.
  const auto outcome = apply({addChild("11111111", "Nucleus", "t1"), addChild("t1", "Nucleolus"),
                              note("t1", "Holds the DNA.")});
  ASSERT_TRUE(outcome.applied);
  // The count is the number of applied edits, 3. The map title appears because no node is being
  // extended.
  EXPECT_EQ(outcome.description, "Extend map \"Biology\" with AI (3 changes)");
  EXPECT_EQ(stack_.undoDescription(), outcome.description);
  EXPECT_EQ(stack_.undoCount(), 1u);

  const MindMap after = load();
  auto rootKids = childrenOf(after, kRoot);
  ASSERT_EQ(rootKids.size(), 3u);
  // The root had two children before, so the new node is third.
  const MindMapNode& nucleus = *rootKids[2];
  EXPECT_EQ(nucleus.text, "Nucleus");
  // Plain note text is stored wrapped in one paragraph.
  EXPECT_EQ(nucleus.noteHtml, "<p>Holds the DNA.</p>");
  EXPECT_EQ(nucleus.sheetId, "s1");
  EXPECT_EQ(nucleus.positionSide, models::PositionSide::bottomOrRight);
  EXPECT_FALSE(nucleus.collapsed);
  auto nucleusKids = childrenOf(after, nucleus.id);
  ASSERT_EQ(nucleusKids.size(), 1u);
  EXPECT_EQ(nucleusKids[0]->text, "Nucleolus");

  EXPECT_EQ(contributionRows(), (std::vector<ContributionRow>{
                                    {nucleus.id, "child_node", "qwen2.5:7b", "Nucleus"},
                                    {nucleusKids[0]->id, "child_node", "qwen2.5:7b", "Nucleolus"},
                                    {nucleus.id, "note", "qwen2.5:7b", "Holds the DNA."}}));
  EXPECT_EQ(outcome.pendingNodeIds, (std::set<std::string>{nucleus.id, nucleusKids[0]->id}));
  EXPECT_EQ(outcome.touchedNodeIds, outcome.pendingNodeIds);
  EXPECT_EQ(outcome.pendingContributionIds, contributionIds());
  EXPECT_EQ(outcome.pendingContributionIds.size(), 3u);
  expectUndoRestoresEverything();

  // Redo brings nodes and contribution rows back.
  stack_.redo();
  // Three root children again after redo, so the redone batch recreates Nucleus under the root.
  EXPECT_EQ(childrenOf(load(), kRoot).size(), 3u);
  EXPECT_EQ(contributionRows().size(), 3u);
}

TEST_F(MapEditApplierTest, NodesAreFoundByShortIdAndByFullId) {
  const auto outcome = apply({detail("22222222", "By short id."), detail(kMembrane, "By full id."),
                              detail("2222222", "Seven characters name nothing.")});
  // "22222222" resolves to Organelles by its eight-character prefix and kMembrane by its full id.
  // "2222222" matches nothing and is dropped without stopping the batch, so two of the three edits
  // count.
  EXPECT_EQ(outcome.changeCount, 2u);
  const MindMap after = load();
  EXPECT_EQ(find(after, kOrganelles).detailHtml, "<p>By short id.</p>");
  EXPECT_EQ(find(after, kMembrane).detailHtml, "<p>By full id.</p>");
  expectUndoRestoresEverything();
}

TEST_F(MapEditApplierTest, NodeSheetFallsBackToTheExtendedNodeForContentOnly) {
  const MindMapNode mito = find(original_, kMito);
  const auto outcome =
      apply({detail("nothere1", "Lands on the extended node."), rename("nothere1", "Never"),
             remove("nothere1"), addChild("nothere1", "Child of the extended node")},
            mito);
  // Two changes: the detail and the addChild fall back to Mitochondria. The rename and the delete
  // of the unknown id are dropped, so its text stays and its subtree survives.
  ASSERT_TRUE(outcome.applied);
  EXPECT_EQ(outcome.description, "Extend \"Mitochondria\" with AI (2 changes)");
  const MindMap after = load();
  // The new detail is appended as a further paragraph after the detail HTML already stored.
  EXPECT_EQ(find(after, kMito).detailHtml,
            "<p>Power<br/>house</p><p>of the cell</p><p>Lands on the extended node.</p>");
  EXPECT_EQ(find(after, kMito).text, "Mitochondria");
  EXPECT_EQ(childrenOf(after, kMito).size(), 2u);
  expectUndoRestoresEverything();

  // A map request has no fallback: the same edits match nothing.
  const auto none = apply({detail("nothere1", "x"), rename("nothere1", "y")});
  EXPECT_FALSE(none.applied);
  EXPECT_EQ(none.message, "No matching nodes found — check node IDs");
}

TEST_F(MapEditApplierTest, DescriptionCountsOneChangeInTheSingular) {
  const auto outcome = apply({note(kMembrane, "One.")}, find(original_, kMembrane));
  // The singular "change" is used only for a count of 1; zero takes the plural like larger counts.
  EXPECT_EQ(outcome.description, "Extend \"Membrane\" with AI (1 change)");
  EXPECT_EQ(mapExtendDescription("Biology", 1), "Extend map \"Biology\" with AI (1 change)");
  EXPECT_EQ(mapExtendDescription("Biology", 0), "Extend map \"Biology\" with AI (0 changes)");
}

TEST_F(MapEditApplierTest, LongContentIsPreviewedButStoredWhole) {
  const std::string text(150, 'n');
  apply({note(kMembrane, text)});
  EXPECT_EQ(find(load(), kMembrane).noteHtml, "   <p>" + text + "</p>");
  ASSERT_EQ(contributionRows().size(), 1u);
  // 150 characters preview as the first 100 followed by an ellipsis, while exactly 100 stay
  // unchanged, so cutting starts only above 100. The note itself keeps all 150.
  EXPECT_EQ(contributionRows()[0].preview, std::string(100, 'n') + "…");
  EXPECT_EQ(contributionPreview(std::string(100, 'x')), std::string(100, 'x'));
}

TEST_F(MapEditApplierTest, DeletesTakeTheSubtreeWithoutContributionOrPendingMark) {
  // Deleting Organelles also removes Mitochondria and Cristae. The delete adds neither a
  // contribution row nor a pending id, so only the link on Membrane shows up in both.
  const auto outcome = apply({remove("22222222"), link(kMembrane, "https://example.org/m")});
  ASSERT_TRUE(outcome.applied);
  const MindMap after = load();
  for (const char* gone : {kOrganelles, kMito, kCristae}) {
    for (const auto& node : after.nodes) EXPECT_NE(node.id, gone);
  }
  EXPECT_EQ(outcome.pendingNodeIds, (std::set<std::string>{kMembrane}));
  EXPECT_EQ(
      contributionRows(),
      (std::vector<ContributionRow>{{kMembrane, "link", "qwen2.5:7b", "https://example.org/m"}}));
  stack_.undo();
  MindMap restored = load();
  // Restored rows come back with every field; their storage order is the
  // delete command's own business.
  auto byId = [](MindMap map) {
    map = withoutModificationTimes(std::move(map));
    std::sort(map.nodes.begin(), map.nodes.end(),
              [](const MindMapNode& a, const MindMapNode& b) { return a.id < b.id; });
    return map;
  };
  EXPECT_EQ(byId(restored), byId(original_));
  EXPECT_TRUE(contributionRows().empty());
}

TEST_F(MapEditApplierTest, EditsOfOneNodeAccumulateAndOneUndoRestoresIt) {
  // "33333333" and kMito name the same node, so all six edits pile onto Mitochondria in order, and
  // the second setLink undoes the first.
  apply({rename("33333333", "Powerhouse"), detail("33333333", "First."), detail(kMito, "Second."),
         link("33333333", "https://example.org/a"), link("33333333", std::nullopt),
         note("33333333", "N")});
  const MindMapNode mito = find(load(), kMito);
  EXPECT_EQ(mito.text, "Powerhouse");
  // Both details are appended in edit order, whether the node was named by short or by full id.
  EXPECT_EQ(mito.detailHtml, "<p>Power<br/>house</p><p>of the cell</p><p>First.</p><p>Second.</p>");
  EXPECT_EQ(mito.noteHtml, "<p>N</p>");
  // A setLink without a url clears the link (and records an empty preview).
  EXPECT_EQ(mito.link, std::nullopt);
  EXPECT_EQ(contributionRows().back().preview, "N");
  // The row before the note is the clearing setLink, whose preview is empty rather than null.
  EXPECT_EQ(contributionRows()[contributionRows().size() - 2].preview, "");
  expectUndoRestoresEverything();
}

TEST_F(MapEditApplierTest, UnusableEditsProduceNothing) {
  // Missing or empty references and texts (unvalidated envelope edits) are
  // skipped before any lookup, so not even the extended node takes them.
  const std::vector<MapEdit> incomplete{
      edit(MapEditAction::addChild, {}, std::nullopt, "No parent"),
      edit(MapEditAction::addChild, {}, "", "Empty parent"),
      edit(MapEditAction::addChild, {}, kRoot, std::nullopt),
      edit(MapEditAction::appendNote, std::nullopt, {}, "No node"),
      edit(MapEditAction::appendDetail, "", {}, "Empty node"),
      edit(MapEditAction::setLink, std::nullopt, {}, {}, "https://x.org"),
      edit(MapEditAction::renameNode, kMembrane, {}, std::nullopt),
  };
  // Nodes of another sheet, and the sheet's root (deleting it would leave
  // the sheet without a tree).
  const std::vector<MapEdit> unreachable{note(kOtherSheetNode, "Wrong sheet"),
                                         detail("66666666", "Wrong sheet"), remove(kRoot),
                                         remove("11111111")};
  // The incomplete edits run with Membrane as the extended node, to show that the fallback does
  // not rescue them. The unreachable ones run as a whole-map request.
  for (const auto& [edits, extended] :
       {std::pair{incomplete, std::optional<MindMapNode>(find(original_, kMembrane))},
        std::pair{unreachable, std::optional<MindMapNode>()}}) {
    const auto outcome = apply(edits, extended);
    EXPECT_FALSE(outcome.applied);
    EXPECT_EQ(outcome.message, kNoMatchingNodesMessage);
    // Nothing applied means no stack entry, and the map must equal the snapshot exactly,
    // modification times included.
    EXPECT_FALSE(stack_.canUndo());
    EXPECT_EQ(load(), original_);
    EXPECT_TRUE(contributionRows().empty());
  }

  // An empty edit list is also not applied, but it carries no message, unlike a list whose edits
  // all fail to match.
  const auto empty = apply({});
  EXPECT_FALSE(empty.applied);
  EXPECT_EQ(empty.message, std::nullopt);
}

TEST_F(MapEditApplierTest, NodesDeletedByAnEarlierEditAreNotWrittenBack) {
  const auto outcome =
      apply({addChild("22222222", "Ribosome", "t1"), remove("22222222"), note("t1", "Orphan?"),
             rename("33333333", "Gone"), addChild("t1", "Below a deleted node"),
             note(kMito, "Falls back to nothing"), detail(kMembrane, "Kept.")},
            find(original_, kMito));
  // The extended node went with its ancestor: no fallback either.
  EXPECT_EQ(outcome.changeCount, 3u);
  const MindMap after = load();
  // Organelles, Mitochondria and Cristae are gone, and Ribosome was created and deleted inside the
  // batch, so the map has three fewer nodes.
  EXPECT_EQ(after.nodes.size(), original_.nodes.size() - 3);
  for (const auto& node : after.nodes) {
    EXPECT_NE(node.text, "Ribosome");
    EXPECT_NE(node.parentId, kOrganelles);
  }
  EXPECT_EQ(find(after, kMembrane).detailHtml, "<p>Kept.</p>");
  stack_.undo();
  // One undo restores every node and removes the contribution row of the Ribosome addChild as
  // well.
  EXPECT_EQ(load().nodes.size(), original_.nodes.size());
  EXPECT_TRUE(contributionRows().empty());
}

TEST_F(MapEditApplierTest, ThousandsOfEditsBecomeOneBatchThatOneUndoRemoves) {
  std::vector<MapEdit> edits;
  for (int i = 0; i < 1500; ++i) {
    const std::string temp = "t" + std::to_string(i);
    // Every other node nests under the one before it.
    edits.push_back(addChild(i % 2 ? "t" + std::to_string(i - 1) : "22222222", "N" + temp, temp));
    // These notes name ids that match nothing and are dropped. Of 4500 edits, 3000 apply: one
    // addChild and one detail per iteration, each with its own contribution row.
    edits.push_back(note("unknown" + std::to_string(i), "dropped"));
    edits.push_back(detail(temp, "D" + temp));
  }
  const auto outcome = apply(edits);
  EXPECT_EQ(outcome.changeCount, 3000u);
  // All 3000 changes sit in a single stack entry.
  EXPECT_EQ(stack_.undoCount(), 1u);
  EXPECT_EQ(load().nodes.size(), original_.nodes.size() + 1500);
  EXPECT_EQ(contributionRows().size(), 3000u);
  expectUndoRestoresEverything();
}

// A trigger makes one write of the batch fail, the way a full disk or a
// constraint would.
TEST_F(MapEditApplierTest, AFailingWriteLeavesNothingBehind) {
  // Each trigger aborts one insert midway, after earlier edits of the same batch have already been
  // written. The whole batch must then disappear.
  const std::vector<std::pair<std::string, std::vector<MapEdit>>> cases{
      {"CREATE TRIGGER refuse BEFORE INSERT ON nodes WHEN NEW.node_text = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {detail(kMembrane, "before"), addChild("11111111", "ok", "t1"), note("t1", "x"),
        addChild("11111111", "boom"), rename(kMito, "after")}},
      {"CREATE TRIGGER refuse BEFORE INSERT ON ai_contributions WHEN NEW.content_preview = "
       "'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {rename(kMito, "renamed"), addChild("11111111", "ok"), note(kMembrane, "boom")}},
  };
  for (const auto& [trigger, edits] : cases) {
    db_->connection().exec(trigger);
    // The failure escapes apply as an exception, and no entry reaches the stack.
    EXPECT_THROW(apply(edits), std::exception) << trigger;
    EXPECT_FALSE(stack_.canUndo());
    EXPECT_EQ(load(), original_) << trigger;
    EXPECT_TRUE(contributionRows().empty()) << trigger;
    // Dropped so that the next case starts without a trigger.
    db_->connection().exec("DROP TRIGGER refuse");
  }
}

TEST_F(MapEditApplierTest, AFailingUndoKeepsTheReplyWholeAndUndoable) {
  apply({addChild("11111111", "Kept", "t1"), note("t1", "n"), rename(kMito, "Renamed")});
  const MindMap applied = load();
  // Refusing every delete on nodes makes undo fail when it tries to remove the node it added.
  db_->connection().exec(
      "CREATE TRIGGER refuse BEFORE DELETE ON nodes BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(stack_.undo(), std::exception);
  // The failed undo leaves the map and both contribution rows as they were after apply, and the
  // entry stays on the stack. Once the trigger is gone, a later undo succeeds. The rename wrote no
  // contribution row, hence two rows.
  EXPECT_EQ(load(), applied);
  EXPECT_EQ(contributionRows().size(), 2u);
  EXPECT_TRUE(stack_.canUndo());
  db_->connection().exec("DROP TRIGGER refuse");
  expectUndoRestoresEverything();
}

TEST_F(MapEditApplierTest, ARepairedReplyBecomesOneBatchThatOneUndoReverts) {
  // Numbered actions, a missing comma between edits and a new node's own id
  // as "nodeId": the Qwen reader repairs all three.
  const auto edits = Qwen25Strategy::instance().parseMapEdits(peltrix::testing::readTextFile(
      std::string(PELTRIX_SOURCE_DIR) + "/tests/fixtures/ai_replies/qwen_numbered.txt"));
  ASSERT_TRUE(edits);
  const auto outcome = apply(*edits);
  EXPECT_EQ(outcome.description, "Extend map \"Biology\" with AI (3 changes)");
  const MindMap after = load();
  // Mitochondria already has Cristae, so Matrix from the reply is its second child.
  auto matrix = childrenOf(after, kMito);
  ASSERT_EQ(matrix.size(), 2u);
  EXPECT_EQ(matrix[1]->text, "Matrix");
  EXPECT_EQ(matrix[1]->detailHtml, "<p>The space inside the inner membrane.</p>");
  EXPECT_EQ(find(after, kMembrane).text, "Cell membrane");
  // The renamed Membrane is pending beside the new node, yet three changes leave only two
  // contribution rows because the rename records none.
  EXPECT_EQ(outcome.pendingNodeIds, (std::set<std::string>{matrix[1]->id, kMembrane}));
  EXPECT_EQ(contributionRows().size(), 2u);
  expectUndoRestoresEverything();
}

TEST_F(MapEditApplierTest, BuildCommandsWritesNothing) {
  const auto result = MapEditApplier::buildCommands(
      db_,
      {addChild("11111111", "A", "t1"), note("t1", "N"), link(kMembrane, "https://x.org"),
       rename(kMembrane, "M"), remove(kCristae)},
      original_, "mistral:7b", "s1");
  // One command per edit, in edit order: the first is the addChild and the last is the delete of
  // Cristae.
  ASSERT_EQ(result.commands.size(), 5u);
  EXPECT_NE(dynamic_cast<editor::AddChildNodeCommand*>(result.commands[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<editor::DeleteNodeCommand*>(result.commands[4].get()), nullptr);
  // Three contributions, from the addChild, the note and the link, which share one addedAt and
  // have distinct ids. The touched ids are the new node and Membrane.
  ASSERT_EQ(result.contributions.size(), 3u);
  EXPECT_EQ(result.contributions[0].addedAt, result.contributions[2].addedAt);
  EXPECT_EQ(result.contributions[0].mapId, "m1");
  EXPECT_EQ(result.contributions[0].modelName, "mistral:7b");
  EXPECT_NE(result.contributions[0].id, result.contributions[1].id);
  EXPECT_EQ(result.touchedNodeIds.size(), 2u);
  // Building writes nothing; the map and the rows stay as they were until the commands are
  // executed.
  EXPECT_EQ(load(), original_);
  EXPECT_TRUE(contributionRows().empty());
}

}  // namespace
}  // namespace peltrix::ai
