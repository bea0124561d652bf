// A press or drag on a node works on the sheet as it was when it started:
// undo and redo wait until it ends, a map reloaded meanwhile is shown after
// it, and the drop writes the newest version of the nodes it moves.
#include "features/editor/dialog_results.h"
#include "ui/canvas/canvas_test_support.h"

namespace peltrix::ui::testing {
namespace {

using painting::Point;
using peltrix::testing::mouseMove;
using peltrix::testing::mousePress;
using peltrix::testing::mouseRelease;

class CanvasPressTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    hooks_.editText = [this](const std::string&, CanvasHooks::TextDone done) { done(answer_); };
    canvas_->setHooks(hooks_);
  }

  void rename(const std::string& id, const std::string& text) {
    answer_ = text;
    canvas_->performAction(NodeAction::rename, id);
  }

  // Every way the canvas is asked to step through its history, more undos
  // than redos, so that steps taken would show in the lists.
  void tryEveryStep() {
    key(GDK_KEY_z, GDK_CONTROL_MASK);
    key(GDK_KEY_z, GDK_CONTROL_MASK);
    canvas_->undo();
    key(GDK_KEY_y, GDK_CONTROL_MASK);
    key(GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    canvas_->redo();
  }

  // One edit to undo and one to redo.
  void twoEditsOneUndone(const std::string& kept, const std::string& undone) {
    rename(kept, "Kept " + kept);
    rename(undone, "Undone " + undone);
    canvas_->undo();
    ASSERT_EQ(stack_->undoCount(), 1u);
    ASSERT_EQ(stack_->redoCount(), 1u);
  }

  CanvasHooks hooks_;
  std::optional<std::string> answer_;
};

// The fault: an undo during the drag restored the old text, then the drop
// wrote the dragged node back from its snapshot, text and all, and the
// history lost the rename. Now the steps wait: the drop is one more step on
// top of the rename, and both undo in order.
TEST_F(CanvasPressTest, UndoAndRedoWaitWhileANodeIsDragged) {
  twoEditsOneUndone("launch", "api");

  const Point from = centreOf("launch");
  const Point to{from.x + 60, from.y + 90};
  mousePress(canvas_->area(), from.x, from.y);
  for (int i = 1; i <= 5; ++i) {
    mouseMove(canvas_->area(), from.x + (to.x - from.x) * i / 5, from.y + (to.y - from.y) * i / 5,
              GDK_BUTTON1_MASK);
  }
  ASSERT_TRUE(canvas_->dragging());
  EXPECT_TRUE(canvas_->busy());
  tryEveryStep();
  EXPECT_EQ(stack_->undoCount(), 1u);
  EXPECT_EQ(stack_->redoCount(), 1u);
  EXPECT_EQ(stored("launch")->text, "Kept launch");
  EXPECT_EQ(stored("api")->text, "API");

  mouseRelease(canvas_->area(), to.x, to.y);
  EXPECT_FALSE(canvas_->busy());
  const auto dropped = stored("launch");
  EXPECT_EQ(dropped->text, "Kept launch");
  ASSERT_TRUE(dropped->positionX.has_value());
  ASSERT_EQ(stack_->undoCount(), 2u);
  EXPECT_EQ(stack_->undoDescription(), "Move node");

  canvas_->undo();
  EXPECT_FALSE(stored("launch")->positionX.has_value());
  EXPECT_EQ(stored("launch")->text, "Kept launch");
  canvas_->undo();
  EXPECT_EQ(stored("launch")->text, "Launch");
  EXPECT_EQ(stack_->redoCount(), 2u);
}

// A press that never becomes a drag holds the steps back too, and the tap
// still selects the node pressed.
TEST_F(CanvasPressTest, UndoWaitsWhileANodeIsPressed) {
  twoEditsOneUndone("api", "ui");
  const Point at = centreOf("api");
  mousePress(canvas_->area(), at.x, at.y);
  EXPECT_TRUE(canvas_->busy());
  tryEveryStep();
  mouseRelease(canvas_->area(), at.x, at.y);
  EXPECT_FALSE(canvas_->busy());
  EXPECT_EQ(canvas_->selectedNodeId(), "api");
  EXPECT_EQ(stack_->undoCount(), 1u);
  EXPECT_EQ(stack_->redoCount(), 1u);
  EXPECT_EQ(stored("api")->text, "Kept api");
  EXPECT_EQ(stored("ui")->text, "User interface");

  // Afterwards the keys work again.
  key(GDK_KEY_z, GDK_CONTROL_MASK);
  EXPECT_EQ(stored("api")->text, "API");
}

// A map reloaded while the last placed node is pressed (here it lost the
// nodes before it) waits for the release: the tap goes to the node that was
// pressed, not to whatever sits at its old index, and then the new map is
// shown.
TEST_F(CanvasPressTest, AMapReloadedDuringAPressIsShownAfterTheRelease) {
  const Point at = centreOf("old");
  mousePress(canvas_->area(), at.x, at.y);
  db_->deleteNode("ui");
  db_->deleteNode("api");
  db_->deleteNode("ci");
  reload();
  EXPECT_TRUE(canvas_->nodeScreenRect("ui").has_value());  // still the pressed-on sheet
  mouseRelease(canvas_->area(), at.x, at.y);

  EXPECT_EQ(canvas_->selectedNodeId(), "old");
  EXPECT_FALSE(canvas_->nodeScreenRect("ui").has_value());
  EXPECT_FALSE(canvas_->nodeScreenRect("ci").has_value());
  EXPECT_TRUE(canvas_->nodeScreenRect("old").has_value());
}

// Something else changed the dragged node while it was dragged (another
// edit, reloaded): the drop moves the node as it is now instead of writing
// its old text back.
TEST_F(CanvasPressTest, TheDropWritesTheNewestVersionOfTheDraggedNodes) {
  struct Case {
    const char* name;
    double gap;  // from the drop target's centre: 40 re-parents, 300 only moves
    const char* expectedParent;
  };
  for (const Case c : {Case{"move", 300, "root"}, Case{"reparent", 40, "ci"}}) {
    SCOPED_TRACE(c.name);
    const Point from = centreOf("launch");
    const Point target = centreOf("ci");
    const Point to{target.x + c.gap, target.y};
    mousePress(canvas_->area(), from.x, from.y);
    mouseMove(canvas_->area(), (from.x + to.x) / 2, (from.y + to.y) / 2, GDK_BUTTON1_MASK);
    mouseMove(canvas_->area(), to.x, to.y, GDK_BUTTON1_MASK);
    ASSERT_TRUE(canvas_->dragging());

    // Written elsewhere (another stack, as an AI batch would be) and
    // reloaded while the drag goes on.
    auto renamed = *stored("launch");
    editor::CommandStack elsewhere;
    elsewhere.push(editor::renameFromDialog(db_, renamed, "Launch party"));
    reload();

    mouseRelease(canvas_->area(), to.x, to.y);
    const auto dropped = stored("launch");
    EXPECT_EQ(dropped->text, "Launch party");
    EXPECT_EQ(dropped->parentId, c.expectedParent);
    EXPECT_EQ(canvas_->map()->nodesForSheet(kSheetId).size(), 10u);

    // Back to the start for the next case.
    canvas_->undo();
    elsewhere.undo();
    reload();
    ASSERT_EQ(stored("launch")->text, "Launch");
    ASSERT_EQ(stored("launch")->parentId, "root");
    ASSERT_FALSE(stored("launch")->positionX.has_value());
  }
}

}  // namespace
}  // namespace peltrix::ui::testing
