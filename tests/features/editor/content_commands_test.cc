/*
 * Checks the single-node content commands against a real database supplied by EditorDatabaseTest.
 * Each command is built from a snapshot of a stored node: execute writes a whole row derived from
 * that snapshot, and undo writes the snapshot back. A parameterised suite runs every command kind
 * through push, undo and redo, with one ContentCase per kind and the expected row produced by that
 * case's apply function. The remaining tests cover behaviour that depends on the snapshot or the
 * input. These are the collapse description, paragraph appending onto absent or empty HTML, and
 * dialog helpers that build nothing for an unchanged rename. They also cover commands from one
 * snapshot overwriting each other, and batches whose commands are chained through nodeAfter().
 */
#include "features/editor/content_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "editor_test_support.h"
#include "features/editor/batch_command.h"
#include "features/editor/command_stack.h"
#include "features/editor/dialog_results.h"

namespace peltrix::editor {
namespace {

using models::MindMapNode;
using testing::EditorDatabaseTest;

// One row of the parameterised suite. name becomes the test's suffix, build makes the command from
// a handle and a snapshot, description is the expected text of description(), and clearsEmbedding
// is checked against the stored row after execute.
struct ContentCase {
  const char* name;
  std::function<CommandPtr(DatabaseHandle, const MindMapNode&)> build;
  // The node as execute leaves it.
  std::function<MindMapNode(MindMapNode)> apply;
  std::string description;
  // True means the row must have no embedding after execute; false means the embedding given
  // before the push must survive.
  bool clearsEmbedding;
};

class ContentCommandTest : public EditorDatabaseTest,
                           public ::testing::WithParamInterface<ContentCase> {};

// Every content command, pushed, undone and redone against the real file:
// the whole row follows the snapshot with one field replaced, stamped with
// the time of the write; the embedding is cleared only by text, note and
// detail changes.
TEST_P(ContentCommandTest, RoundTripsExecuteUndoRedo) {
  const ContentCase& c = GetParam();
  const MindMapNode snapshot = stored("a");
  // Puts an embedding on row a, so the check after the push can tell whether the command's write
  // removed it.
  giveEmbedding("a");
  CommandStack stack;
  CommandPtr command = c.build(db_, snapshot);
  EXPECT_EQ(command->description(), c.description);

  stack.push(command);
  const MindMapNode expected = c.apply(snapshot);
  // Guards against a case whose apply leaves the node unchanged, since such a case would make the
  // round trip pass without testing anything.
  ASSERT_NE(expected, snapshot) << "the case changes nothing";
  EXPECT_EQ(writtenNow("a", expected), expected);
  // rawRow is used here because the embedding is checked on the stored row itself.
  EXPECT_EQ(rawRow("a")->embedding.has_value(), !c.clearsEmbedding);

  stack.undo();
  // Undo restores every field of the row from the snapshot, not just the one field the command
  // changed.
  EXPECT_EQ(writtenNow("a", snapshot), snapshot);

  // Redo runs the same command object again and must produce the same row as the first execute.
  stack.redo();
  EXPECT_EQ(writtenNow("a", expected), expected);
  // Other rows are never touched.
  EXPECT_EQ(stored("b").modifiedAt, testing::kModified);
}

// Called by both lambdas of the restyle case, so build and apply see equal styles; ASSERT_NE in
// the round trip confirms the result differs from the stored style.
models::NodeStyle restyled() {
  models::NodeStyle style;
  style.shape = models::NodeShape::hexagon;
  style.color = "#00FF00";
  style.fontSize = 18;
  return style;
}

// The last argument names each instance after ContentCase::name, so names must be unique and made
// only of letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    AllCommands, ContentCommandTest,
    ::testing::Values(
        ContentCase{"rename",
                    [](DatabaseHandle db, const MindMapNode& n) {
                      return std::make_shared<RenameNodeCommand>(db, n, "Renamed");
                    },
                    [](MindMapNode n) {
                      n.text = "Renamed";
                      return n;
                    },
                    "Rename node", true},
        ContentCase{"note",
                    [](DatabaseHandle db, const MindMapNode& n) {
                      return std::make_shared<UpdateNoteCommand>(db, n, "<p>new note</p>");
                    },
                    [](MindMapNode n) {
                      n.noteHtml = "<p>new note</p>";
                      return n;
                    },
                    "Update note", true},
        ContentCase{"detailCleared",
                    [](DatabaseHandle db, const MindMapNode& n) {
                      return std::make_shared<UpdateDetailCommand>(db, n, std::nullopt);
                    },
                    [](MindMapNode n) {
                      n.detailHtml.reset();
                      return n;
                    },
                    "Update detail", true},
        ContentCase{"appendDetail",
                    [](DatabaseHandle db, const MindMapNode& n) {
                      return std::make_shared<AppendDetailCommand>(db, n, "more");
                    },
                    [](MindMapNode n) {
                      // Appending wraps the new text in a paragraph after the existing detail, so
                      // the stored "<p>detail</p>" gains "<p>more</p>".
                      n.detailHtml = "<p>detail</p><p>more</p>";
                      return n;
                    },
                    "Append AI detail", true},
        ContentCase{"appendNote",
                    [](DatabaseHandle db, const MindMapNode& n) {
                      return std::make_shared<AppendNoteCommand>(db, n, "<b>x</b>");
                    },
                    [](MindMapNode n) {
                      // The appended text is wrapped as given, with its HTML tags inside the new
                      // paragraph.
                      n.noteHtml = "<p>note</p><p><b>x</b></p>";
                      return n;
                    },
                    "Append AI note", true},
        ContentCase{"linkRemoved",
                    [](DatabaseHandle db, const MindMapNode& n) {
                      return std::make_shared<SetLinkCommand>(db, n, std::nullopt);
                    },
                    [](MindMapNode n) {
                      n.link.reset();
                      return n;
                    },
                    "Set link", false},
        ContentCase{
            "tags",
            [](DatabaseHandle db, const MindMapNode& n) {
              return std::make_shared<UpdateTagsCommand>(db, n, std::vector<std::string>{"y", "z"});
            },
            [](MindMapNode n) {
              n.tags = {"y", "z"};
              return n;
            },
            "Update tags", false},
        ContentCase{"attributes",
                    [](DatabaseHandle db, const MindMapNode& n) {
                      return std::make_shared<UpdateAttributesCommand>(
                          db, n, std::vector<models::NodeAttribute>{{"colour", "red"}});
                    },
                    [](MindMapNode n) {
                      n.attributes = {{"colour", "red"}};
                      return n;
                    },
                    "Update attributes", false},
        ContentCase{"icons",
                    [](DatabaseHandle db, const MindMapNode& n) {
                      // An empty list is a real value here and removes every icon.
                      return std::make_shared<UpdateIconsCommand>(db, n,
                                                                  std::vector<std::string>{});
                    },
                    [](MindMapNode n) {
                      n.icons.clear();
                      return n;
                    },
                    "Update icons", false},
        ContentCase{"collapse",
                    [](DatabaseHandle db, const MindMapNode& n) {
                      // The snapshot of a is expanded, so the toggle collapses it and is described
                      // as "Collapse node".
                      return std::make_shared<ToggleCollapseCommand>(db, n);
                    },
                    [](MindMapNode n) {
                      n.collapsed = true;
                      return n;
                    },
                    "Collapse node", false},
        ContentCase{"restyle",
                    [](DatabaseHandle db, const MindMapNode& n) {
                      return std::make_shared<RestyleNodeCommand>(db, n, restyled());
                    },
                    [](MindMapNode n) {
                      n.style = restyled();
                      return n;
                    },
                    "Restyle node", false}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

class ContentEditTest : public EditorDatabaseTest {};

// The description depends on the snapshot's collapsed flag: a1x is stored collapsed, so the toggle
// is described as an expand and execute clears the flag.
TEST_F(ContentEditTest, ExpandingACollapsedNodeIsDescribedAsSuch) {
  const MindMapNode collapsed = stored("a1x");
  ToggleCollapseCommand command(db_, collapsed);
  EXPECT_EQ(command.description(), "Expand node");
  command.execute();
  EXPECT_FALSE(stored("a1x").collapsed);
  command.undo();
  EXPECT_TRUE(stored("a1x").collapsed);
}

TEST_F(ContentEditTest, ClearingANoteStoresNoneAndUndoBringsItBack) {
  const MindMapNode node = stored("a");
  // An empty dialog text stores no note at all rather than an empty string.
  CommandPtr command = noteFromDialog(db_, node, "");
  command->execute();
  EXPECT_EQ(rawRow("a")->noteHtml, std::nullopt);
  command->undo();
  EXPECT_EQ(rawRow("a")->noteHtml, "<p>note</p>");
}

TEST_F(ContentEditTest, AppendsStackParagraphsInOrder) {
  MindMapNode bare = stored("b");
  ASSERT_FALSE(bare.detailHtml.has_value());
  // b has no detail, so the first append stores just the new paragraph.
  AppendDetailCommand first(db_, bare, "x");
  first.execute();
  EXPECT_EQ(stored("b").detailHtml, "<p>x</p>");
  // Built from first.nodeAfter(), so its row already holds x; building it from bare instead would
  // drop x.
  AppendDetailCommand second(db_, first.nodeAfter(), "y");
  second.execute();
  EXPECT_EQ(stored("b").detailHtml, "<p>x</p><p>y</p>");
  // Undone in reverse order, each undo writes back its own snapshot, ending with the absent
  // detail.
  second.undo();
  first.undo();
  EXPECT_EQ(stored("b").detailHtml, std::nullopt);
  // An empty (not absent) detail gets no leading empty text either.
  EXPECT_EQ(appendParagraph(std::string(), "z"), "<p>z</p>");
}

TEST_F(ContentEditTest, RenamingToTheSameTextBuildsNothing) {
  const MindMapNode node = stored("a");
  // The text equals the snapshot's, so no command is built.
  EXPECT_EQ(renameFromDialog(db_, node, "Alpha"), nullptr);
  // The text is used as entered, surrounding space included.
  CommandPtr command = renameFromDialog(db_, node, " Alpha ");
  ASSERT_NE(command, nullptr);
  command->execute();
  EXPECT_EQ(stored("a").text, " Alpha ");
}

TEST_F(ContentEditTest, CommandsFromOneSnapshotEachRewriteTheWholeRow) {
  const MindMapNode snapshot = stored("a");
  RenameNodeCommand rename(db_, snapshot, "Renamed");
  UpdateTagsCommand tags(db_, snapshot, {"only"});
  // Both commands start from the same snapshot, and each writes a whole row.
  rename.execute();
  // The tags command writes the snapshot's text back, undoing the rename's effect.
  tags.execute();
  MindMapNode now = stored("a");
  EXPECT_EQ(now.text, "Alpha");  // the later write replaced the rename
  EXPECT_EQ(now.tags, std::vector<std::string>{"only"});
  // Each undo writes its snapshot, and both snapshots are the same, so the row returns to its
  // original state.
  tags.undo();
  rename.undo();
  EXPECT_EQ(writtenNow("a", snapshot), snapshot);
}

TEST_F(ContentEditTest, BatchBuiltFromSuccessiveNodeStatesKeepsEveryChangeAndUndoesThemAll) {
  const MindMapNode snapshot = stored("a");
  auto rename = std::make_shared<RenameNodeCommand>(db_, snapshot, "Renamed");
  // Each command starts from the previous command's nodeAfter(), so the row written last contains
  // all three changes.
  auto detail = std::make_shared<AppendDetailCommand>(db_, rename->nodeAfter(), "ai");
  auto note = std::make_shared<AppendNoteCommand>(db_, detail->nodeAfter(), "ai note");
  CommandStack stack;
  stack.push(std::make_shared<BatchCommand>(std::vector<CommandPtr>{rename, detail, note},
                                            "Extend \"Alpha\" with AI (3 changes)"));
  MindMapNode after = stored("a");
  EXPECT_EQ(after.text, "Renamed");
  EXPECT_EQ(after.detailHtml, "<p>detail</p><p>ai</p>");
  EXPECT_EQ(after.noteHtml, "<p>note</p><p>ai note</p>");
  // A single undo reverts the batch in reverse order, and the first member's snapshot is written
  // last.
  stack.undo();
  EXPECT_EQ(writtenNow("a", snapshot), snapshot);
}

TEST_F(ContentEditTest, UndoDescriptionNamesTheLastCommand) {
  CommandStack stack;
  // The text differs from b's, so a command is returned and pushed.
  stack.push(renameFromDialog(db_, stored("b"), "Gamma"));
  EXPECT_EQ(stack.undoDescription(), "Rename node");
  EXPECT_EQ(stack.redoDescription(), std::nullopt);
}

}  // namespace
}  // namespace peltrix::editor
