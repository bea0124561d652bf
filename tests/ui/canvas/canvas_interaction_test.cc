/*
 * Drives the mind-map canvas with synthetic pointer, wheel and key events. The tests check
 * selection, the view transform, drag to move or re-parent, the context menu's contents, the
 * delete dialog, and undo and redo against what the database stores. Each test works through the
 * CanvasTest fixture's canvas_, undo stack_, db_ and helpers such as centreOf, click, key, stored
 * and reload. Dialogs are stood in for by CanvasHooks set with setHooks; the test hooks answer at
 * once through their done callbacks, so every edit has landed by the time the next line runs.
 */
#include <gtkmm/dialog.h>

#include <cmath>
#include <functional>
#include <map>

#include "ui/canvas/canvas_test_support.h"

namespace peltrix::ui::testing {
namespace {

using painting::Point;
using peltrix::testing::mouseMove;
using peltrix::testing::mousePress;
using peltrix::testing::mouseRelease;
using peltrix::testing::runUntil;
using peltrix::testing::scrollAt;

TEST_F(CanvasTest, OpensCentredOnTheRootAtZoomOne) {
  EXPECT_EQ(canvas_->view().scale, 1.0);
  const Point root = centreOf("root");
  // On open, the root's centre lies within half a pixel of the drawing area's centre at scale 1.
  EXPECT_NEAR(root.x, canvas_->area().get_allocated_width() / 2.0, 0.5);
  EXPECT_NEAR(root.y, canvas_->area().get_allocated_height() / 2.0, 0.5);
  EXPECT_FALSE(canvas_->nodeScreenRect("hidden").has_value());  // under a collapsed node
  EXPECT_FALSE(canvas_->actionBarVisible());
}

TEST_F(CanvasTest, ClickSelectsClickAgainDeselectsEmptyCanvasKeepsTheSelection) {
  std::vector<std::optional<std::string>> changes;
  // Records every emission of the selection signal. The final comparison shows that a click on
  // empty canvas emits nothing.
  canvas_->signalSelectionChanged().connect([&](auto id) { changes.push_back(id); });
  click("design");
  EXPECT_EQ(canvas_->selectedNodeId(), "design");
  EXPECT_TRUE(canvas_->actionBarVisible());
  EXPECT_TRUE(canvas_->renderer().lastDrawnNodes() > 0);

  // Far away from every node.
  peltrix::testing::mouseClick(canvas_->area(), 5, 5);
  EXPECT_EQ(canvas_->selectedNodeId(), "design");

  click("build");
  EXPECT_EQ(canvas_->selectedNodeId(), "build");
  // Clicking the node that is already selected clears the selection and hides the action bar.
  click("build");
  EXPECT_EQ(canvas_->selectedNodeId(), std::nullopt);
  EXPECT_FALSE(canvas_->actionBarVisible());
  EXPECT_EQ(changes, (std::vector<std::optional<std::string>>{"design", "build", std::nullopt}));
}

TEST_F(CanvasTest, DoubleClickRenamesThroughTheTextDialog) {
  std::vector<std::string> opened;
  CanvasHooks hooks;
  // Records the text the dialog was opened with and answers "Design system" straight away.
  hooks.editText = [&](const std::string& text, CanvasHooks::TextDone done) {
    opened.push_back(text);
    done("Design system");
  };
  canvas_->setHooks(hooks);
  // A click count of 2 is a double-click, which opens the text hook on the node's current text.
  click("design", 2);
  EXPECT_EQ(opened, std::vector<std::string>{"Design"});
  EXPECT_EQ(stored("design")->text, "Design system");
  EXPECT_EQ(canvas_->selectedNodeId(), "design");
  EXPECT_EQ(stack_->undoDescription(), "Rename node");

  // The same text again pushes nothing.
  hooks.editText = [&](const std::string& text, CanvasHooks::TextDone done) { done(text); };
  canvas_->setHooks(hooks);
  // Answering with unchanged text leaves the undo count at the single rename.
  click("design", 2);
  EXPECT_EQ(stack_->undoCount(), 1u);
}

TEST_F(CanvasTest, WithoutATextDialogRenameIsNotOffered) {
  click("design", 2);
  EXPECT_EQ(stack_->undoCount(), 0u);
  // With no hooks set, neither double-click nor the menu offers renaming or adding, yet the menu
  // still has items.
  canvas_->showContextMenu("design", nullptr);
  EXPECT_EQ(menuItem("rename"), nullptr);
  EXPECT_EQ(menuItem("add_child"), nullptr);
  EXPECT_FALSE(canvas_->contextMenu()->get_children().empty());
}

// The dragged node's centre ends `gap` units to the right of the target's
// centre: 79 re-parents onto the target, 80 only pins the node where it is.
TEST_F(CanvasTest, DropWithinSeventyNineUnitsReparentsAtEightyOnlyMoves) {
  struct Case {
    double gap;
    bool reparents;
  };
  // Both cases run on one fixture in turn. Each ends with an undo, checked below, so the second
  // case starts from the original layout.
  for (const Case c : {Case{79, true}, Case{80, false}}) {
    SCOPED_TRACE(c.gap);
    const Point from = centreOf("launch");
    const Point target = centreOf("ci");
    // The drop point is `gap` units right of the target's centre, on the same y.
    const Point to{target.x + c.gap, target.y};
    mousePress(canvas_->area(), from.x, from.y);
    // Six equal steps with button 1 held, so a drag is in progress before release and the drop
    // target can be checked.
    for (int i = 1; i <= 6; ++i) {
      mouseMove(canvas_->area(), from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6,
                GDK_BUTTON1_MASK);
    }
    EXPECT_TRUE(canvas_->dragging());
    EXPECT_EQ(canvas_->dropTargetId(),
              c.reparents ? std::optional<std::string>("ci") : std::nullopt);
    mouseRelease(canvas_->area(), to.x, to.y);
    EXPECT_FALSE(canvas_->dragging());

    const auto launch = stored("launch");
    if (c.reparents) {
      EXPECT_EQ(launch->parentId, "ci");
      // Re-parenting leaves no pinned position.
      EXPECT_FALSE(launch->positionX.has_value());
      EXPECT_EQ(stack_->undoDescription(), "Reparent node");
    } else {
      EXPECT_EQ(launch->parentId, "root");
      // Pinned where it was dropped, as an offset from the root's centre.
      const Point root = centreOf("root");
      ASSERT_TRUE(launch->positionX.has_value());
      // The pin is stored relative to the root. For example, a drop 80 units right of ci stores
      // positionX = to.x minus the root's screen x.
      EXPECT_NEAR(*launch->positionX, to.x - root.x, 0.01);
      EXPECT_NEAR(*launch->positionY, to.y - root.y, 0.01);
      EXPECT_NEAR(centreOf("launch").x, to.x, 0.01);
      EXPECT_EQ(stack_->undoDescription(), "Move node");
    }
    canvas_->undo();
    EXPECT_EQ(stored("launch")->parentId, "root");
    EXPECT_FALSE(stored("launch")->positionX.has_value());
  }
}

// Design is dragged onto its own child ui in 20 steps; at no step may ui or api (design's subtree)
// be offered as a target.
TEST_F(CanvasTest, DraggingOverOwnDescendantsOrTheRootNeverHighlights) {
  const Point design = centreOf("design");
  const Point ui = centreOf("ui");
  mousePress(canvas_->area(), design.x, design.y);
  for (int i = 1; i <= 20; ++i) {
    mouseMove(canvas_->area(), design.x + (ui.x - design.x) * i / 20,
              design.y + (ui.y - design.y) * i / 20, GDK_BUTTON1_MASK);
    const auto target = canvas_->dropTargetId();
    EXPECT_NE(target, "ui");
    EXPECT_NE(target, "api");
  }
  // Right on its child: nothing else is in reach.
  EXPECT_EQ(canvas_->dropTargetId(), std::nullopt);
  // The subtree follows the pointer while the drag lasts.
  EXPECT_NEAR(centreOf("design").x, ui.x, 0.01);
  key(GDK_KEY_Escape);  // cancels: nothing is written
  EXPECT_FALSE(canvas_->dragging());
  // Escape has already ended the drag, so this release writes nothing and design returns to its
  // start.
  mouseRelease(canvas_->area(), ui.x, ui.y);
  EXPECT_EQ(stack_->undoCount(), 0u);
  EXPECT_NEAR(centreOf("design").x, design.x, 0.01);

  // The root over each of its children in turn.
  const Point root = centreOf("root");
  mousePress(canvas_->area(), root.x, root.y);
  for (const char* id : {"design", "build", "launch", "notes"}) {
    const Point over = centreOf(id);
    // centreOf is read mid-drag, when the root and its subtree have already moved. Subtracting the
    // root's displacement so far puts the pointer back on the child's position before the drag.
    mouseMove(canvas_->area(), over.x - (centreOf("root").x - root.x),
              over.y - (centreOf("root").y - root.y), GDK_BUTTON1_MASK);
    EXPECT_EQ(canvas_->dropTargetId(), std::nullopt) << id;
  }
  // Releasing 40, 30 away records one "Move node" that gives design a stored position.
  mouseRelease(canvas_->area(), root.x + 40, root.y + 30);
  // Dropping the root pins every placed node, shifted, against the root.
  EXPECT_EQ(stack_->undoDescription(), "Move node");
  EXPECT_TRUE(stored("design")->positionX.has_value());
}

TEST_F(CanvasTest, WheelScrollsControlWheelZoomsAboutThePointerWithinLimits) {
  const auto before = canvas_->view();
  scrollAt(canvas_->area(), 300, 200, 0, 1);
  // One wheel notch down lowers ty by 50; with Shift the same notch moves tx by 50 instead.
  EXPECT_EQ(canvas_->view().ty, before.ty - 50);
  EXPECT_EQ(canvas_->view().tx, before.tx);
  scrollAt(canvas_->area(), 300, 200, 0, 1, GDK_SHIFT_MASK);
  EXPECT_EQ(canvas_->view().tx, before.tx - 50);

  const Point pointer{420, 260};
  // The canvas point under the pointer before zooming must stay under it at every scale.
  const Point under = canvas_->view().toCanvas(pointer);
  for (int i = 0; i < 30; ++i)
    scrollAt(canvas_->area(), pointer.x, pointer.y, 0, -1, GDK_CONTROL_MASK);
  EXPECT_DOUBLE_EQ(canvas_->view().scale, painting::kMaxScale);
  EXPECT_NEAR(canvas_->view().toScreen(under).x, pointer.x, 1e-6);
  EXPECT_NEAR(canvas_->view().toScreen(under).y, pointer.y, 1e-6);
  for (int i = 0; i < 60; ++i)
    scrollAt(canvas_->area(), pointer.x, pointer.y, 0, 1, GDK_CONTROL_MASK);
  EXPECT_DOUBLE_EQ(canvas_->view().scale, painting::kMinScale);
  EXPECT_NEAR(canvas_->view().toScreen(under).x, pointer.x, 1e-6);
  EXPECT_NEAR(canvas_->view().toScreen(under).y, pointer.y, 1e-6);
}

TEST_F(CanvasTest, WheelDuringANodeDragDoesNotMoveTheView) {
  const Point from = centreOf("launch");
  mousePress(canvas_->area(), from.x, from.y);
  mouseMove(canvas_->area(), from.x + 30, from.y + 10, GDK_BUTTON1_MASK);
  ASSERT_TRUE(canvas_->dragging());
  const auto view = canvas_->view();
  // Neither a plain nor a Ctrl wheel may change the view while a node drag is in progress.
  scrollAt(canvas_->area(), from.x + 30, from.y + 10, 0, 3);
  scrollAt(canvas_->area(), from.x + 30, from.y + 10, 0, -3, GDK_CONTROL_MASK);
  EXPECT_EQ(canvas_->view(), view);
  mouseRelease(canvas_->area(), from.x + 30, from.y + 10);
}

TEST_F(CanvasTest, DraggingEmptyCanvasPans) {
  const auto before = canvas_->view();
  // A 100 by 50 pointer drag on empty canvas pans by exactly that amount and adds no undo step.
  peltrix::testing::mouseDrag(canvas_->area(), 20, 20, 120, 70);
  EXPECT_EQ(canvas_->view(), painting::panned(before, 100, 50));
  EXPECT_EQ(stack_->undoCount(), 0u);
}

TEST_F(CanvasTest, KeyboardZoomAndCentre) {
  const auto start = canvas_->view();
  key(GDK_KEY_plus, GDK_CONTROL_MASK);
  // The zoom steps are multiplicative: 1 becomes 1.25 with Ctrl+plus, then 1.0 and 0.8 with two
  // Ctrl+minus presses (1.25 divided by 1.25 twice).
  EXPECT_NEAR(canvas_->view().scale, 1.25, 1e-9);
  key(GDK_KEY_minus, GDK_CONTROL_MASK);
  key(GDK_KEY_minus, GDK_CONTROL_MASK);
  EXPECT_NEAR(canvas_->view().scale, 0.8, 1e-9);
  scrollAt(canvas_->area(), 10, 10, 3, 2);
  // Ctrl+0 resets both the scale and the scroll to the view the canvas opened with.
  key(GDK_KEY_0, GDK_CONTROL_MASK);
  EXPECT_EQ(canvas_->view(), start);
}

TEST_F(CanvasTest, ArrowKeysWalkTheTreeEscapeDeselects) {
  key(GDK_KEY_Right);
  EXPECT_EQ(canvas_->selectedNodeId(), "root");  // the keys start at the root
  struct Step {
    guint key;
    std::string expected;
  };
  // Right from the root leads to the child level with it, the middle one.
  const Step steps[] = {
      {GDK_KEY_Right, "build"}, {GDK_KEY_Up, "design"},   {GDK_KEY_Right, "ui"},
      {GDK_KEY_Down, "api"},    {GDK_KEY_Down, "api"},    {GDK_KEY_Left, "design"},
      {GDK_KEY_Down, "build"},  {GDK_KEY_Down, "launch"}, {GDK_KEY_Left, "root"},
      {GDK_KEY_Left, "notes"},  {GDK_KEY_Left, "old"},    {GDK_KEY_Right, "notes"},
      {GDK_KEY_Right, "root"},
  };
  // Down from api stays on api, since nothing lies below it. Left from the root reaches notes and
  // then old, and Right walks back to the root.
  for (const Step& step : steps) {
    key(step.key);
    EXPECT_EQ(canvas_->selectedNodeId(), step.expected) << gdk_keyval_name(step.key);
  }
  key(GDK_KEY_Escape);
  EXPECT_EQ(canvas_->selectedNodeId(), std::nullopt);
}

TEST_F(CanvasTest, ContextMenuSelectsFirstAndOffersWhatTheHooksAllow) {
  CanvasHooks hooks;
  hooks.editText = [](const std::string&, CanvasHooks::TextDone) {};
  canvas_->setHooks(hooks);

  // Button 3 is a right-click, which selects the node before the menu shows.
  click("ui", 1, 3);
  EXPECT_EQ(canvas_->selectedNodeId(), "ui");
  // A leaf: no "Realign children".
  EXPECT_EQ(menuLabels(),
            (std::vector<std::string>{"Rename", "Add child", "Collapse", "-", "Delete"}));
  // The delete entry carries the canvas-destructive style class.
  EXPECT_TRUE(menuItem("delete")->get_style_context()->has_class("canvas-destructive"));
  canvas_->contextMenu()->popdown();

  click("old", 1, 3);
  EXPECT_EQ(canvas_->selectedNodeId(), "old");
  // old is collapsed and has children, so its menu offers Expand and Realign children.
  EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Rename", "Add child", "Expand",
                                                    "Realign children", "-", "Delete"}));
  canvas_->contextMenu()->popdown();

  // With every dialog and sheet wired, the whole menu in its order.
  auto text = [](const models::MindMapNode&, const std::string&, CanvasHooks::TextDone) {};
  hooks.editStyle = [](const models::MindMapNode&, CanvasHooks::StyleDone) {};
  hooks.editIcons = [](const models::MindMapNode&, CanvasHooks::IconsDone) {};
  hooks.openProperties = [](const models::MindMapNode&, const std::vector<models::MindMapNode>&,
                            bool) {};
  hooks.editNote = [](const models::MindMapNode&, const std::string&, bool, CanvasHooks::TextDone) {
  };
  hooks.editLink = text;
  hooks.editTags = text;
  hooks.editAttributes = text;
  hooks.editDetails = text;
  hooks.openExtend = hooks.openResearch = hooks.openNodeChat =
      [](const models::MindMapNode&, const std::vector<models::MindMapNode>&) {};
  canvas_->setHooks(hooks);
  canvas_->showContextMenu("design", nullptr);
  // "-" marks a separator, so the full menu falls into five groups.
  EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Rename",
                                                    "Add child",
                                                    "Collapse",
                                                    "Realign children",
                                                    "-",
                                                    "Style",
                                                    "Edit icons",
                                                    "Properties",
                                                    "-",
                                                    "Add note",
                                                    "Edit link",
                                                    "Edit tags",
                                                    "Edit attributes",
                                                    "Edit details",
                                                    "-",
                                                    "Extend with AI",
                                                    "Add note with AI",
                                                    "Chat about node with AI",
                                                    "-",
                                                    "Delete"}));
  canvas_->contextMenu()->popdown();
}

TEST_F(CanvasTest, DeleteAsksFirstAndTakesTheWholeSubtree) {
  click("design");
  key(GDK_KEY_Delete);
  Gtk::Window* dialog = nullptr;
  ASSERT_TRUE(runUntil([&] { return (dialog = toplevel("delete_node_dialog")) != nullptr; }));
  EXPECT_EQ(dialog->get_title(), "Delete node?");
  const auto texts = peltrix::testing::visibleTexts(*dialog);
  // The dialog names the node by its text and warns that its children are deleted too.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Delete \"Design\" and all children?"),
            texts.end());
  // Cancel leaves everything.
  ASSERT_TRUE(
      peltrix::testing::click(*peltrix::testing::findByName(*dialog, "delete_node_cancel")));
  EXPECT_TRUE(stored("design").has_value());
  EXPECT_EQ(canvas_->selectedNodeId(), "design");

  key(GDK_KEY_Delete);
  ASSERT_TRUE(runUntil([&] { return (dialog = toplevel("delete_node_dialog")) != nullptr; }));
  ASSERT_TRUE(
      peltrix::testing::click(*peltrix::testing::findByName(*dialog, "delete_node_confirm")));
  // Confirming removes design together with ui and api, clears the selection, and one Ctrl+Z
  // brings all three back.
  for (const char* id : {"design", "ui", "api"}) EXPECT_FALSE(stored(id).has_value()) << id;
  EXPECT_FALSE(canvas_->nodeScreenRect("ui").has_value());
  EXPECT_EQ(canvas_->selectedNodeId(), std::nullopt);
  key(GDK_KEY_z, GDK_CONTROL_MASK);
  for (const char* id : {"design", "ui", "api"}) EXPECT_TRUE(stored(id).has_value()) << id;
  EXPECT_TRUE(canvas_->nodeScreenRect("ui").has_value());
}

TEST_F(CanvasTest, KeysRenameAndAddChildrenOnlyWithASelection) {
  std::vector<std::string> opened;
  CanvasHooks hooks;
  hooks.editText = [&](const std::string& text, CanvasHooks::TextDone done) {
    opened.push_back(text);
    // Empty input stays empty and other text gets "!", so the rename of launch is visible and new
    // children get "".
    done(text.empty() ? "" : text + "!");
  };
  canvas_->setHooks(hooks);
  key(GDK_KEY_F2);
  // F2 with nothing selected opens no dialog.
  EXPECT_TRUE(opened.empty());

  click("launch");
  key(GDK_KEY_F2);
  EXPECT_EQ(stored("launch")->text, "Launch!");
  key(GDK_KEY_Insert);
  key(GDK_KEY_Tab);
  // Insert and Tab each open the dialog on "" and each leave a new node whose parent is launch.
  EXPECT_EQ(opened, (std::vector<std::string>{"Launch", "", ""}));
  int children = 0;
  for (const auto& node : map_->nodes) {
    if (node.parentId == "launch") {
      ++children;
      EXPECT_EQ(node.text, "New node");  // an empty answer names the child
      EXPECT_TRUE(canvas_->nodeScreenRect(node.id).has_value());
    }
  }
  EXPECT_EQ(children, 2);
}

TEST_F(CanvasTest, LinkBadgeOpensTheLink) {
  auto node = *stored("launch");
  node.link = "https://example.org/launch plan";
  // The link is written to the database directly, and reload makes the canvas draw the new badge.
  db_->upsertNode(storage::AppDatabase::nodeToCompanion(node));
  reload();
  const auto& box = canvas_->renderer().boxLayout(*canvas_->renderer().scene()->slotOf("launch"));
  ASSERT_EQ(box.badges.size(), 1u);
  const auto rect = *canvas_->nodeScreenRect("launch");
  const auto badge = box.badges[0];
  // A badge's centre is relative to the node box, so the node's screen origin is added to it.
  peltrix::testing::mouseClick(canvas_->area(), rect.x + badge.centre().x,
                               rect.y + badge.centre().y);
  // The link is handed to the launcher unchanged, space included, and the click selects nothing.
  EXPECT_EQ(launcher_->launched, std::vector<std::string>{"https://example.org/launch plan"});
  EXPECT_EQ(canvas_->selectedNodeId(), std::nullopt);  // the badge took the tap
}

TEST_F(CanvasTest, SwitchingSheetsStartsAfreshAndShowsTheEmptyHint) {
  click("design");
  scrollAt(canvas_->area(), 10, 10, 2, 2);
  // Switching to sheet 1 drops the selection and shows the empty-sheet hint.
  sheetIndex_ = 1;
  reload();
  EXPECT_EQ(canvas_->selectedNodeId(), std::nullopt);
  auto* hint = peltrix::testing::findByName(*canvas_, "canvas_empty_hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->get_visible());
  const auto texts = peltrix::testing::visibleTexts(*hint);
  EXPECT_EQ(texts[1], "Tap a node to select it");
  EXPECT_EQ(texts[2], "Double-tap to rename \u00B7 Drag to reposition");
  window_.screenshot("canvas-empty-sheet-light");

  // Back on sheet 0 the hint hides and the view starts afresh at scale 1 with the root centred,
  // even though the view was scrolled before the switch.
  sheetIndex_ = 0;
  reload();
  EXPECT_FALSE(hint->get_visible());
  EXPECT_EQ(canvas_->view().scale, 1.0);
  EXPECT_NEAR(centreOf("root").x, canvas_->area().get_allocated_width() / 2.0, 0.5);
}

TEST_F(CanvasTest, ReloadKeepsTheViewAndDropsAStaleSelection) {
  click("launch");
  scrollAt(canvas_->area(), 10, 10, 1, 1);
  const auto view = canvas_->view();
  reload();
  // Reloading the same sheet keeps the scroll and zoom and keeps a selection whose node still
  // exists.
  EXPECT_EQ(canvas_->view(), view);
  EXPECT_EQ(canvas_->selectedNodeId(), "launch");
  db_->deleteNode("launch");
  reload();
  // Once the selected node is gone from storage, reload clears the selection and hides the action
  // bar.
  EXPECT_EQ(canvas_->selectedNodeId(), std::nullopt);
  EXPECT_FALSE(canvas_->actionBarVisible());
}

// Every kind of edit the canvas makes is one undo step: undo restores what
// was stored before, redo (both shortcuts) brings the edit back.
TEST_F(CanvasTest, EveryKindOfEditUndoesAndRedoes) {
  CanvasHooks hooks;
  // Every text-like hook answers with whatever `answer` holds when it is called; act sets it just
  // before the action.
  std::optional<std::string> answer;
  auto text = [&](const models::MindMapNode&, const std::string&, CanvasHooks::TextDone done) {
    done(answer);
  };
  hooks.editText = [&](const std::string&, CanvasHooks::TextDone done) { done(answer); };
  hooks.editLink = text;
  hooks.editTags = text;
  hooks.editAttributes = text;
  hooks.editDetails = text;
  hooks.editNote = [&](const models::MindMapNode&, const std::string&, bool,
                       CanvasHooks::TextDone done) { done(answer); };
  // The icon and style hooks ignore `answer` and always return fixed changes.
  hooks.editIcons = [](const models::MindMapNode&, CanvasHooks::IconsDone done) {
    done(std::vector<std::string>{"idea", "priority_2"});
  };
  hooks.editStyle = [](const models::MindMapNode& node, CanvasHooks::StyleDone done) {
    models::NodeStyle style = node.style;
    style.backgroundColor = "#FFCC80";
    style.bold = true;
    done(style);
  };
  canvas_->setHooks(hooks);

  // What the database holds, node by node in id order (rows brought back by
  // an undo come last in storage order), modification times aside.
  auto snapshot = [&] {
    std::map<std::string, std::string> rows;
    for (auto node : map_view::loadMindMap(*db_, kMapId).nodes) {
      node.modifiedAt = {};
      rows[node.id] = node.toJson().dump();
    }
    std::string s;
    for (const auto& [id, row] : rows) s += row + "\n";
    return s;
  };
  auto act = [&](NodeAction action, const std::string& id, std::optional<std::string> a = {}) {
    // action, id and a are copied into the closure. Only `answer` and the fixture are shared by
    // reference, as the hooks read them when they run.
    return [&, action, id, a] {
      answer = a;
      canvas_->performAction(action, id);
    };
  };
  // The drop lands `gap` units right of the target's centre: 330 from the root only moves launch,
  // and 40 from ui re-parents it under ui.
  auto drag = [&](const std::string& id, const std::string& onto, double gap) {
    return [&, id, onto, gap] {
      const Point from = centreOf(id);
      const Point target = centreOf(onto);
      peltrix::testing::mouseDrag(canvas_->area(), from.x, from.y, target.x + gap, target.y);
    };
  };
  auto confirmDelete = [&](const std::string& id) {
    return [&, id] {
      canvas_->performAction(NodeAction::deleteNode, id);
      Gtk::Window* dialog = nullptr;
      ASSERT_TRUE(runUntil([&] { return (dialog = toplevel("delete_node_dialog")) != nullptr; }));
      peltrix::testing::click(*peltrix::testing::findByName(*dialog, "delete_node_confirm"));
    };
  };
  struct Edit {
    const char* name;
    std::function<void()> perform;
  };
  // The edits run in order on one map, each starting from the state the previous one left behind.
  const Edit edits[] = {
      {"Rename node", act(NodeAction::rename, "api", "REST API")},
      {"Add child node", act(NodeAction::addChild, "api", "Endpoints")},
      {"Move node", drag("launch", "root", 330)},
      {"Realign children", act(NodeAction::realignChildren, "root")},
      {"Reparent node", drag("launch", "ui", 40)},
      {"Set link", act(NodeAction::link, "ui", " https://example.org ")},
      {"Update tags", act(NodeAction::tags, "ui", "a, b,,a\n")},
      {"Update attributes", act(NodeAction::attributes, "ui", "owner: me\nsize")},
      {"Update note", act(NodeAction::note, "ui", "<p>Note</p>")},
      {"Update detail", act(NodeAction::details, "ui", "<p>Detail</p>")},
      {"Update icons", act(NodeAction::icons, "ui")},
      {"Restyle node", act(NodeAction::style, "ui")},
      {"Collapse node", act(NodeAction::toggleCollapse, "design")},
      {"Expand node", act(NodeAction::toggleCollapse, "old")},
      {"Delete node", confirmDelete("build")},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const std::string before = snapshot();
    const std::size_t depth = stack_->undoCount();
    edit.perform();
    // Each edit must add exactly one undo entry carrying its own description.
    ASSERT_EQ(stack_->undoCount(), depth + 1);
    EXPECT_EQ(stack_->undoDescription(), edit.name);
    const std::string after = snapshot();
    EXPECT_NE(after, before);
    key(GDK_KEY_z, GDK_CONTROL_MASK);
    EXPECT_EQ(snapshot(), before);
    // Ctrl+Shift+Z redoes; then undo again and Ctrl+Y must reach the same state, which stays
    // applied for the next edit.
    key(GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    EXPECT_EQ(snapshot(), after);
    key(GDK_KEY_z, GDK_CONTROL_MASK);
    key(GDK_KEY_y, GDK_CONTROL_MASK);
    EXPECT_EQ(snapshot(), after);
  }
  // A cancelled dialog changes nothing.
  const std::size_t depth = stack_->undoCount();
  // The last act, "Expand node", passed no answer, so `answer` is empty and the tags hook reports
  // a cancel.
  canvas_->performAction(NodeAction::tags, "ui");
  EXPECT_EQ(stack_->undoCount(), depth);
}

}  // namespace
}  // namespace peltrix::ui::testing
