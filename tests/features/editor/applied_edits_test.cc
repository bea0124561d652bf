// Edits applied to the loaded map from what each command wrote must leave
// exactly the map a fresh load from the encrypted database gives, through
// every kind of edit, their undos and their redos.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor_test_support.h"
#include "features/editor/command_stack.h"
#include "features/editor/content_commands.h"
#include "features/editor/structural_commands.h"
#include "features/map_view/map_loader.h"
#include "support/map_generator.h"

namespace peltrix::editor {
namespace {

using models::MindMap;
using models::MindMapNode;

class AppliedEditsTest : public testing::EditorDatabaseTest {
 protected:
  void SetUp() override {
    EditorDatabaseTest::SetUp();
    generated_ = peltrix::testing::generateMap(400, 5);
    db_->saveMindMap(generated_);
    provider_ = std::make_unique<map_view::MapDataProvider>([this] { return db_; });
    ASSERT_TRUE(shown().sheets.size() >= 1);
    ASSERT_GE(sheetNodes().size(), 100u);
  }

  void TearDown() override {
    provider_.reset();
    EditorDatabaseTest::TearDown();
  }

  const std::string& mapId() const { return generated_.id; }
  const MindMap& shown() { return *(*provider_)(mapId()).value().value(); }
  // The sheet with the most nodes.
  const models::Sheet& sheet() {
    const MindMap& map = shown();
    const models::Sheet* largest = &map.sheets.front();
    std::size_t most = 0;
    for (const auto& candidate : map.sheets) {
      const std::size_t count = map.nodesForSheet(candidate.id).size();
      if (count > most) {
        most = count;
        largest = &candidate;
      }
    }
    return *largest;
  }
  std::vector<MindMapNode> sheetNodes() { return shown().nodesForSheet(sheet().id); }

  MindMapNode nodeAt(std::size_t index) { return sheetNodes().at(index); }
  std::size_t childCount(const std::string& id) {
    std::size_t count = 0;
    for (const auto& node : sheetNodes()) count += node.parentId == id ? 1 : 0;
    return count;
  }
  // The first node of the sheet, from `from` on, that is not the root and
  // has at least `children` children.
  MindMapNode withChildren(std::size_t children, std::size_t from = 1) {
    const auto nodes = sheetNodes();
    for (std::size_t i = from; i < nodes.size(); ++i) {
      if (nodes[i].parentId && childCount(nodes[i].id) >= children) return nodes[i];
    }
    ADD_FAILURE() << "no node with " << children << " children from " << from;
    return nodes.front();
  }

  // What the map screen does after a step: apply what was written. It must
  // be applied in memory (not read again) and equal a fresh load.
  void follow(const std::string& what) {
    ASSERT_TRUE(stack_.lastWrite().has_value()) << what << ": the command told nothing";
    EXPECT_TRUE(provider_->applyNodeRows(mapId(), stack_.lastWrite()->upserted,
                                         stack_.lastWrite()->removed))
        << what << ": read again instead of applied";
    const MindMap fresh = map_view::loadMindMap(*db_, mapId());
    const MindMap& applied = shown();
    ASSERT_EQ(applied.nodes.size(), fresh.nodes.size()) << what;
    for (std::size_t i = 0; i < fresh.nodes.size(); ++i) {
      ASSERT_EQ(applied.nodes[i], fresh.nodes[i]) << what << ": node " << i;
    }
    EXPECT_EQ(applied, fresh) << what;
  }

  void push(const std::string& what, CommandPtr command) {
    stack_.push(std::move(command));
    follow(what);
  }

  MindMap generated_;
  std::unique_ptr<map_view::MapDataProvider> provider_;
  CommandStack stack_;
};

TEST_F(AppliedEditsTest, EveryEditUndoAndRedoLeavesTheMapAFreshLoadGives) {
  // Each step builds its command from the map as shown, as the canvas does.
  const std::vector<std::pair<std::string, std::function<CommandPtr()>>> steps{
      {"rename",
       [&] { return std::make_shared<RenameNodeCommand>(db_, nodeAt(3), "Renamed — ünïcode"); }},
      {"restyle",
       [&] {
         MindMapNode node = withChildren(1);
         models::NodeStyle style = node.style;
         style.bold = !style.bold;
         style.backgroundColor = "#123456";
         style.fontSize = 17.5;
         return std::make_shared<RestyleNodeCommand>(db_, node, style);
       }},
      {"note", [&] { return std::make_shared<UpdateNoteCommand>(db_, nodeAt(5), "<p>n</p>"); }},
      {"tags",
       [&] {
         return std::make_shared<UpdateTagsCommand>(db_, nodeAt(6),
                                                    std::vector<std::string>{"t1", "t2"});
       }},
      {"icons",
       [&] {
         return std::make_shared<UpdateIconsCommand>(db_, nodeAt(7),
                                                     std::vector<std::string>{"idea"});
       }},
      {"collapse", [&] { return std::make_shared<ToggleCollapseCommand>(db_, withChildren(2)); }},
      {"add child",
       [&] {
         const MindMapNode parent = nodeAt(10);
         return std::make_shared<AddChildNodeCommand>(
             db_, MindMapNode::create(mapId(), sheet().id, parent.id, "Fresh"));
       }},
      {"move",
       [&] {
         return std::make_shared<MoveNodeSubtreeCommand>(
             db_, std::vector{MovedNodeEntry::of(nodeAt(12), 321.25, -87.5)});
       }},
      {"reparent",
       [&] {
         // A subtree from further down the list under the root.
         const MindMapNode moved = withChildren(1, 40);
         std::vector<MindMapNode> nodes{moved};
         for (auto& below : collectDescendants(moved.id, sheetNodes())) nodes.push_back(below);
         return std::make_shared<ReparentNodeCommand>(db_, sheet().rootNodeId, nodes);
       }},
      {"realign children",
       [&] {
         return std::make_shared<RealignChildrenCommand>(db_, withChildren(2), sheetNodes());
       }},
      {"delete subtree",
       [&] {
         // From inside the list, so undo has to put rows back between others.
         return std::make_shared<DeleteNodeCommand>(db_, withChildren(2, 20), sheetNodes());
       }},
      {"delete leaf",
       [&] { return std::make_shared<DeleteNodeCommand>(db_, nodeAt(2), sheetNodes()); }},
      {"auto-align",
       [&] {
         return std::make_shared<RealignLayoutCommand>(db_, sheetNodes(), sheet().rootNodeId);
       }},
  };
  for (const auto& [what, make] : steps) {
    push(what, make());
    if (HasFatalFailure()) return;
  }
  for (std::size_t i = steps.size(); i-- > 0;) {
    stack_.undo();
    follow("undo " + steps[i].first);
    if (HasFatalFailure()) return;
  }
  for (const auto& step : steps) {
    stack_.redo();
    follow("redo " + step.first);
    if (HasFatalFailure()) return;
  }
  // Back half way, then a new edit drops the rest of the redo list.
  for (std::size_t i = 0; i < steps.size() / 2; ++i) {
    stack_.undo();
    follow("undo again");
    if (HasFatalFailure()) return;
  }
  push("add after undo",
       std::make_shared<AddChildNodeCommand>(
           db_, MindMapNode::create(mapId(), sheet().id, sheet().rootNodeId, "After")));
  stack_.undo();
  follow("undo add after undo");
}

TEST_F(AppliedEditsTest, RowsThatCannotBeAppliedReadTheMapAgain) {
  const MindMapNode node = nodeAt(4);
  RenameNodeCommand rename(db_, node, "Written");
  rename.execute();
  ASSERT_TRUE(rename.lastWrite().has_value());
  const auto written = *rename.lastWrite();

  struct Case {
    std::string what;
    std::function<void(std::vector<storage::NodesCompanion>&)> spoil;
    std::function<void()> before;
  };
  const std::vector<Case> cases{
      // An upsert that leaves a column alone cannot say what the row holds.
      {"partial row", [](auto& rows) { rows.front().styleJson = {}; }, [] {}},
      {"row of another map", [](auto& rows) { rows.front().mapId = std::string("other"); }, [] {}},
      // A new row the database does not have.
      {"unstored row", [](auto& rows) { rows.front().id = std::string("not-there"); }, [] {}},
      // The connection changed underneath: the entry is stale.
      {"stale entry", [](auto&) {}, [this] { provider_->markAllStale(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The loaded map from before the write.
    provider_->invalidate(mapId());
    db_->upsertNode(editor::nodeRow(node, node.modifiedAt, EmbeddingWrite::keep));
    provider_->invalidate(mapId());
    rename.execute();
    ASSERT_NE(shown(), map_view::loadMindMap(*db_, mapId()));
    auto rows = written.upserted;
    c.spoil(rows);
    c.before();
    EXPECT_FALSE(provider_->applyNodeRows(mapId(), rows, {}));
    EXPECT_EQ(shown(), map_view::loadMindMap(*db_, mapId()));
  }
}

TEST_F(AppliedEditsTest, AFailedStepTellsNothing) {
  const MindMapNode node = nodeAt(4);
  stack_.push(std::make_shared<RenameNodeCommand>(db_, node, "Before the failure"));
  ASSERT_TRUE(stack_.lastWrite().has_value());
  const auto revision = stack_.revision();
  db_->close();
  EXPECT_ANY_THROW(stack_.push(std::make_shared<RenameNodeCommand>(db_, node, "Never written")));
  EXPECT_FALSE(stack_.lastWrite().has_value());
  EXPECT_EQ(stack_.revision(), revision + 1);
  EXPECT_ANY_THROW(stack_.undo());
  EXPECT_FALSE(stack_.lastWrite().has_value());
  EXPECT_EQ(stack_.revision(), revision + 2);
}

}  // namespace
}  // namespace peltrix::editor
