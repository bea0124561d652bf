// The interactive map canvas: one sheet of a map drawn into one widget, with
// selection, rename on double-click, the context menu and the action bar, node
// drag with move and re-parent, panning, wheel scrolling and zoom, and the
// keyboard. Every edit becomes a command on the map's command stack; after a
// push, an undo or a redo the canvas emits signalEdited() and the screen
// reloads the map and hands it back with setMap().
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/overlay.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/models/mindmap.h"
#include "core/platform/services.h"
#include "core/theme/color_scheme.h"
#include "features/editor/command_stack.h"
#include "features/editor/editor_command.h"
#include "features/map_view/layout/tree_layout.h"
#include "features/map_view/painting/scene.h"
#include "features/map_view/ui/canvas/canvas_hooks.h"
#include "features/map_view/ui/canvas/canvas_renderer.h"
#include "features/map_view/ui/canvas/node_actions.h"
#include "features/map_view/ui/dialogs/detail_hover_card.h"

namespace peltrix::app {
class App;
}

namespace peltrix::ui {

class MindMapCanvas : public Gtk::Overlay {
 public:
  struct Services {
    editor::DatabaseHandle database;
    // The command stack of the map shown (keyed by its id).
    std::shared_ptr<editor::CommandStack> commands;
    // Opens node links; none: the link badge does nothing.
    std::shared_ptr<platform::UrlLauncher> urlLauncher;
  };

  explicit MindMapCanvas(Services services);
  ~MindMapCanvas() override;

  // The map and the index of the sheet to show (clamped to the sheets there
  // are). Another map or sheet starts afresh: no selection, the view centred
  // on the root at zoom 1. The same sheet again (a reload) is laid out anew
  // without moving the view; a selection that no longer names a node of the
  // sheet is dropped. A map handed over while a node is pressed or dragged
  // waits until the press ends.
  void setMap(std::shared_ptr<const models::MindMap> map, int sheetIndex);
  const std::shared_ptr<const models::MindMap>& map() const { return map_; }

  void setHooks(CanvasHooks hooks);
  void setColorScheme(const theme::ColorScheme& scheme);
  // Follows the root screen's theme from now on.
  void followScheme(app::App& app);
  // Whether a node shows the AI badge; by default the database is asked.
  void setAiContributionLookup(std::function<bool(const std::string&)> lookup);
  // Nodes of pending AI changes on this sheet.
  void setPendingNodes(std::unordered_set<std::string> ids);
  // Semantic search results to highlight, and the current one (an index into
  // `resultIds`). Results that are not placed are ignored.
  void setSearchResults(std::vector<std::string> resultIds, std::optional<int> currentIndex);

  std::optional<std::string> selectedNodeId() const { return selected_; }
  void selectNode(std::optional<std::string> id);

  const painting::ViewTransform& view() const { return view_; }
  void setView(const painting::ViewTransform& view);
  // Zoom 1, root in the middle. Nothing happens without a placed root.
  void centerOnRoot();
  // Gives the keyboard to the canvas, so its keys work without a click first
  // (once it is on screen, if it is not yet).
  void takeFocus();
  // Keeps the zoom; nothing happens for a node without a position.
  void centerOnNode(const std::string& id);
  // Zooms (within the zoom limits) and pans so that every placed node of the
  // sheet is on screen, centred. `reservedTop` and `reservedBottom` screen
  // units at the top and bottom are kept clear (something floats over
  // them); the action bar is kept clear of by itself.
  void fitMap(double reservedTop = 0, double reservedBottom = 0);

  // Carries out an action on a node (as the context menu, the action bar and
  // the keyboard do). Unavailable actions do nothing.
  void performAction(NodeAction action, const std::string& nodeId);
  // Both do nothing while busy(): the drop would be built from nodes as they
  // were before the step.
  void undo();
  void redo();
  // A node is pressed or dragged.
  bool busy() const { return press_ == Press::node || drag_.has_value(); }

  // A command was pushed, undone or redone: reload the map.
  sigc::signal<void()>& signalEdited() { return edited_; }
  sigc::signal<void(std::optional<std::string>)>& signalSelectionChanged() {
    return selectionChanged_;
  }
  // The action bar appeared or went (the screen moves its banner).
  sigc::signal<void(bool)>& signalActionBarShown() { return actionBarShown_; }
  // An edit failed to write; the text is the failure's message.
  sigc::signal<void(std::string)>& signalEditFailed() { return editFailed_; }

  // For tests and the screen: the drawing surface, a node's box on it, the
  // context menu last shown, the node drag in progress.
  Gtk::DrawingArea& area() { return area_; }
  std::optional<painting::Rect> nodeScreenRect(const std::string& id);
  Gtk::Menu* contextMenu() { return contextMenu_.get(); }
  void showContextMenu(const std::string& nodeId, const GdkEvent* trigger);
  bool dragging() const { return drag_.has_value(); }
  std::optional<std::string> dropTargetId() const;
  bool actionBarVisible() const { return actionBar_.get_visible(); }
  CanvasRenderer& renderer() { return renderer_; }
  // The detail card shown while the pointer rests on a node.
  DetailHoverCard& hoverCard() { return *hoverCard_; }

 private:
  struct Drag {
    models::MindMapNode node;
    std::vector<std::string> ids;
    std::unordered_map<std::string, layout::Offset> startCentres;
    painting::Point offset;
    std::optional<int> dropTarget;
  };
  enum class Press { none, node, empty, pan };

  void buildLayout(bool centre);
  // Ends a press or drag without its effect (the pointer grab was lost).
  void cancelPress();
  // Shows the map that waited for a press to end.
  void applyDeferred();
  void applySearch();
  CanvasFrame frame() const;
  painting::Size viewport() const;
  void redraw();
  const models::MindMapNode* nodeById(const std::string& id) const;

  bool onDraw(const Cairo::RefPtr<Cairo::Context>& cr);
  bool onButtonPress(GdkEventButton* event);
  bool onButtonRelease(GdkEventButton* event);
  bool onMotion(GdkEventMotion* event);
  bool onScroll(GdkEventScroll* event);
  bool onKeyPress(GdkEventKey* event);
  bool onLeave(GdkEventCrossing* event);
  bool onQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);

  void startDrag(int slot);
  void updateDrag(painting::Point pointer);
  void endDrag(bool cancelled);
  void tapNode(int slot, std::optional<painting::Badge> badge);
  void setHovered(std::optional<int> slot, std::optional<painting::Badge> badge);
  void zoomBy(double factor, painting::Point about);
  void moveSelection(painting::Direction direction);
  void ensureVisible(const std::string& id);

  void push(editor::CommandPtr command);
  void renameNode(const models::MindMapNode& node);
  void addChild(const models::MindMapNode& parent);
  void deleteNode(const models::MindMapNode& node);
  void openLink(const std::string& link);

  void buildActionBar();
  void updateActionBar();
  void updateEmptyHint();

  Services services_;
  CanvasHooks hooks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  Gtk::DrawingArea area_;
  CanvasRenderer renderer_;
  std::shared_ptr<const models::MindMap> map_;
  int sheetIndex_ = 0;
  std::string sheetId_;
  layout::LayoutResult layout_;
  std::shared_ptr<painting::Scene> scene_;
  // A map that arrived during a press or drag.
  std::optional<std::pair<std::shared_ptr<const models::MindMap>, int>> deferred_;

  painting::ViewTransform view_;
  bool centrePending_ = false;
  // A fit asked for before the drawing area had its size.
  // The space to keep clear at the top and at the bottom.
  std::optional<std::pair<double, double>> fitPending_;
  // Focus asked for before the drawing area was on screen.
  bool focusPending_ = false;
  painting::ScaleGesture pan_;

  std::optional<std::string> selected_;
  std::optional<std::string> hovered_;
  std::optional<painting::Badge> hoveredBadge_;
  std::unordered_set<std::string> pending_;
  std::vector<std::string> searchResults_;
  std::optional<int> searchIndex_;
  std::unordered_set<std::string> matches_;
  std::optional<std::string> currentResult_;
  std::optional<std::string> lastCentredResult_;

  Press press_ = Press::none;
  painting::Point pressPoint_;
  // The node pressed; looked up again by id, as the scene may change.
  std::string pressNode_;
  std::optional<painting::Badge> pressBadge_;
  bool doubleClick_ = false;
  std::optional<Drag> drag_;
  // What ends a press early: a lost pointer grab, the canvas leaving the screen.
  sigc::connection pressWatch_[2];

  std::unique_ptr<Gtk::Menu> contextMenu_;
  std::unique_ptr<Gtk::Dialog> deleteDialog_;

  Gtk::Box actionBar_;
  Gtk::Button renameButton_, addChildButton_, collapseButton_, styleButton_, deleteButton_,
      iconsButton_, propertiesButton_, deselectButton_;
  Gtk::MenuButton aiButton_, manualButton_;
  Gtk::Menu aiMenu_, manualMenu_;
  std::vector<std::pair<Gtk::MenuItem*, NodeAction>> barMenuItems_;
  std::unique_ptr<DetailHoverCard> hoverCard_;
  Gtk::Box emptyHint_;
  Gtk::Label hintIcon_, hintTitle_, hintSubtitle_;

  sigc::signal<void()> edited_;
  sigc::signal<void(std::optional<std::string>)> selectionChanged_;
  sigc::signal<void(bool)> actionBarShown_;
  sigc::signal<void(std::string)> editFailed_;
};

}  // namespace peltrix::ui
