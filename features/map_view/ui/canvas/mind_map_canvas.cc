/*
 * Turns pointer, wheel and key input on a drawing area into selection, panning, zooming, node
 * drags and edits of one sheet of a mind map, and paints each frame through the shared sheet
 * renderer. setMap lays the chosen sheet out into a scene; while a press or drag is under way a
 * newly arrived map waits in deferred_, and applyDeferred hands it over once the gesture ends.
 * frame() gathers the view, selection, hover, drop target, search and badge state that both
 * painting and hit tests read. Edits become commands pushed on the command service, and each push,
 * undo or redo emits edited_ so the owner can reload and call setMap again. Dialog answers that
 * arrive later check the shared alive_ flag before touching the canvas.
 */
#include "features/map_view/ui/canvas/mind_map_canvas.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separator.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/tooltip.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/app.h"
#include "core/logging/app_log.h"
#include "core/storage/database.h"
#include "core/ui/widgets.h"
#include "core/util/text.h"
#include "features/editor/dialog_results.h"
#include "features/editor/drag_end.h"
#include "features/editor/new_node.h"
#include "features/editor/structural_commands.h"
#include "features/map_view/painting/icon_glyphs.h"
#include "features/map_view/ui/canvas/canvas_css.h"

namespace peltrix::ui {

using painting::Point;
using painting::Rect;

namespace {

// Screen units a pointer must move before a press on a node becomes a drag.
constexpr double kDragThreshold = 3;
// Screen units one wheel step scrolls (and feeds into the zoom rule).
constexpr double kWheelStep = 50;
// Keyboard zoom step.
constexpr double kKeyZoom = 1.25;
// Room kept between a node reached by the keyboard and the canvas edge.
constexpr double kVisibleMargin = 32;
// Room kept around the whole sheet when it is fitted to the canvas.
constexpr double kFitMargin = 24;

// A UTF-8 encoding needs at most four bytes, so five chars leave one spare; the text is copied
// into the returned string before the buffer goes out of scope.
std::string glyphText(char32_t codePoint) {
  char buffer[5];
  return std::string(painting::utf8Of(codePoint, buffer));
}

// `accessibleName` is what the button does, without the shortcut hint the
// tooltip may carry.
void setIcon(Gtk::Button& button, char32_t codePoint, const std::string& name,
             const std::string& tooltip, const std::string& accessibleName) {
  auto* label = Gtk::make_managed<Gtk::Label>(glyphText(codePoint));
  label->get_style_context()->add_class("canvas-icon");
  if (button.get_child()) button.remove();  // a menu button's own arrow
  button.add(*label);
  button.set_name(name);
  button.set_tooltip_text(tooltip);
  setAccessibleName(button, accessibleName);
  button.set_relief(Gtk::RELIEF_NONE);
  button.set_focus_on_click(false);
  // Showing the label now and then setting no_show_all keeps a later show_all on the action bar
  // from revealing the button; updateActionBar alone decides whether it is seen.
  button.show_all();
  button.set_no_show_all(true);
}

// Items are managed, so the menu owns them; each is shown at once because a menu only displays
// visible children.
Gtk::MenuItem* addMenuItem(Gtk::Menu& menu, const std::string& name, const std::string& label) {
  auto* item = Gtk::make_managed<Gtk::MenuItem>(label);
  item->set_name(name);
  menu.append(*item);
  item->show();
  return item;
}

// Single-line editables and multi-line text views both count, so canvas shortcuts such as Delete
// or the arrow keys leave typed keys alone; a null focus widget is not a text entry.
bool isTextEntry(Gtk::Widget* widget) {
  return widget && (GTK_IS_EDITABLE(widget->gobj()) || GTK_IS_TEXT_VIEW(widget->gobj()));
}

// What the canvas tells assistive technologies about the selection.
std::string selectionDescription(const models::MindMapNode* node) {
  // With no node, the description tells how to start moving. Line breaks and tabs become spaces to
  // keep it one line, and text that is blank after trimming reads as "(empty)". Example: text
  // "Plan\nQ3 " on a collapsed node gives "Selected node: Plan Q3, collapsed".
  if (!node) return "No node selected. The arrow keys move between nodes.";
  std::string text;
  for (char c : node->text) text += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  text = util::trim(text);
  std::string description = "Selected node: " + (text.empty() ? std::string("(empty)") : text);
  if (node->collapsed) description += ", collapsed";
  return description;
}

}  // namespace

MindMapCanvas::MindMapCanvas(Services services) : services_(std::move(services)) {
  installCanvasCss();
  set_name("map_canvas");
  area_.set_name("map_canvas_area");
  setAccessibleName(area_, "Map canvas");
  area_.set_can_focus(true);
  area_.set_has_tooltip(true);
  // The drawing area gets none of these events unless asked for; the smooth-scroll mask makes
  // touchpads deliver fractional GDK_SCROLL_SMOOTH deltas that onScroll scales.
  area_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK |
                   Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::KEY_PRESS_MASK |
                   Gdk::LEAVE_NOTIFY_MASK);
  // The lines under the nodes are kept as a picture of the view between frames.
  renderer_.setLineLayerCached(true);
  area_.signal_draw().connect(sigc::mem_fun(*this, &MindMapCanvas::onDraw));
  area_.signal_button_press_event().connect(sigc::mem_fun(*this, &MindMapCanvas::onButtonPress));
  area_.signal_button_release_event().connect(
      sigc::mem_fun(*this, &MindMapCanvas::onButtonRelease));
  area_.signal_motion_notify_event().connect(sigc::mem_fun(*this, &MindMapCanvas::onMotion));
  area_.signal_scroll_event().connect(sigc::mem_fun(*this, &MindMapCanvas::onScroll));
  area_.signal_leave_notify_event().connect(sigc::mem_fun(*this, &MindMapCanvas::onLeave));
  area_.signal_query_tooltip().connect(sigc::mem_fun(*this, &MindMapCanvas::onQueryTooltip));
  // A fit or a centring asked for before the area had a usable size was only stored in fitPending_
  // or centrePending_; the first allocation carries it out.
  area_.signal_size_allocate().connect([this](Gtk::Allocation&) {
    if (fitPending_) {
      fitMap(fitPending_->first, fitPending_->second);
    } else if (centrePending_) {
      centerOnRoot();
    }
  });
  // A press whose release will never come (another window took the pointer,
  // the canvas left the screen) must not hold back reloads for ever.
  pressWatch_[0] = area_.signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
    cancelPress();
    return false;
  });
  // Both connections are kept in pressWatch_ so the destructor can cut them: unmap and grab-broken
  // can still fire while the drawing area is torn down after the state cancelPress touches.
  pressWatch_[1] = area_.signal_unmap().connect([this] { cancelPress(); });
  // A focus request made while the area was unmapped left focusPending_ set; mapping grants it
  // then.
  area_.signal_map().connect([this] {
    if (focusPending_) takeFocus();
  });
  // Listening on the overlay ahead of its default handler lets canvas shortcuts work whichever
  // child of the canvas holds the focus.
  signal_key_press_event().connect(sigc::mem_fun(*this, &MindMapCanvas::onKeyPress), false);
  add(area_);

  buildActionBar();
  add_overlay(actionBar_);

  emptyHint_.set_orientation(Gtk::ORIENTATION_VERTICAL);
  emptyHint_.set_spacing(6);
  emptyHint_.set_name("canvas_empty_hint");
  emptyHint_.get_style_context()->add_class("canvas-empty-hint");
  emptyHint_.set_halign(Gtk::ALIGN_CENTER);
  emptyHint_.set_valign(Gtk::ALIGN_CENTER);
  hintIcon_.set_text(glyphText(painting::glyph::kTouch));
  hintIcon_.get_style_context()->add_class("canvas-icon");
  markDecorative(hintIcon_);
  hintTitle_.set_text("Tap a node to select it");
  hintTitle_.get_style_context()->add_class("canvas-hint-title");
  hintSubtitle_.set_text("Double-tap to rename \u00B7 Drag to reposition");
  hintSubtitle_.get_style_context()->add_class("canvas-hint-subtitle");
  emptyHint_.pack_start(hintIcon_, false, false);
  emptyHint_.pack_start(hintTitle_, false, false);
  emptyHint_.pack_start(hintSubtitle_, false, false);
  emptyHint_.show_all();
  // no_show_all keeps an outer show_all from revealing the hint; updateEmptyHint alone decides
  // when it shows.
  emptyHint_.set_no_show_all(true);
  emptyHint_.hide();
  add_overlay(emptyHint_);
  // Presses over the hint fall through to the drawing area beneath it.
  set_overlay_pass_through(emptyHint_, true);

  // The card asks for its target by node id each time it needs one, so it keeps no node across
  // reloads; a node not in the scene or without a placed slot yields no card. The rectangle is in
  // area coordinates at the current scale, and the preview metrics are told whether the node is
  // the root.
  hoverCard_ = std::make_unique<DetailHoverCard>(
      *this,
      [this](const std::string& id) -> std::optional<DetailHoverCard::Target> {
        const models::MindMapNode* node = nodeById(id);
        const auto rect = node ? nodeScreenRect(id) : std::nullopt;
        if (!node || !rect) return std::nullopt;
        return DetailHoverCard::Target{
            node->detailHtml.value_or(""), *rect, view_.scale,
            map_view::detailPreviewMetrics(*node, scene_ && node->id == scene_->rootNodeId())};
      },
      renderer_.measurer());

  if (services_.database) {
    // A failed lookup counts as "no contributions".
    renderer_.setAiLookup([database = services_.database](const std::string& id) {
      try {
        return database->nodeHasAiContributions(id);
      } catch (const std::exception&) {
        return false;
      }
    });
  }
  area_.show();
}

// Callbacks test both that the weak flag still locks and that it is true; clearing it first stops
// any of them from acting while the canvas's members are being destroyed.
MindMapCanvas::~MindMapCanvas() {
  *alive_ = false;
  // The drawing area goes after the state its handlers use.
  for (auto& connection : pressWatch_) connection.disconnect();
}

// --- Input from the screen -------------------------------------------------

void MindMapCanvas::setMap(std::shared_ptr<const models::MindMap> map, int sheetIndex) {
  // The press or drag works on the scene it started on; the new map follows
  // when it ends.
  if (busy()) {
    deferred_.emplace(std::move(map), sheetIndex);
    return;
  }
  // The index is clamped here only to find the sheet's id; sheetIndex_ keeps the given value and
  // buildLayout clamps it again. Example: index 7 on a three-sheet map picks the sheet at index 2.
  std::string newSheetId;
  if (map && !map->sheets.empty()) {
    const int clamped = std::clamp(sheetIndex, 0, static_cast<int>(map->sheets.size()) - 1);
    newSheetId = map->sheets[static_cast<std::size_t>(clamped)].id;
  }
  // Fresh means another map, another sheet, or a map appearing or going: only then is the view
  // re-centred and the selection dropped. A reload of the same sheet keeps both.
  const bool fresh = !map_ || !map || map->id != map_->id || newSheetId != sheetId_;
  std::optional<Point> rootBefore;
  // The root's canvas position before the relayout, used below to cancel the sheet's shift.
  if (scene_ && scene_->rootSlot()) rootBefore = scene_->placed()[*scene_->rootSlot()].centre;
  map_ = std::move(map);
  sheetIndex_ = sheetIndex;
  hovered_.reset();
  // The node under the card may have moved or gone; the pointer's next
  // move over a node starts its delay again.
  hoverCard_->dismiss();
  hoveredBadge_.reset();
  buildLayout(fresh);
  // The layout shifts the whole sheet when its extent changes; moving the view
  // by the same amount keeps the root, and all that did not change, in place.
  if (!fresh && rootBefore && scene_ && scene_->rootSlot()) {
    // Example: the root moving from (100, 50) to (140, 50) in canvas units at scale 2 pans the
    // view by -80 screen units in x, so the root stays on the same screen spot.
    const Point moved = scene_->placed()[*scene_->rootSlot()].centre - *rootBefore;
    view_ = painting::panned(view_, -moved.x * view_.scale, -moved.y * view_.scale);
  }
  if (fresh) {
    selectNode(std::nullopt);
    lastCentredResult_.reset();
  } else if (selected_ && (!scene_ || !scene_->findNode(*selected_))) {
    selectNode(std::nullopt);
  }
  updateActionBar();
  updateEmptyHint();
  redraw();
}

// Rebuilds layout_ and scene_ from map_ and sheetIndex_; with no map or no sheets both stay empty
// and the renderer gets an empty scene pointer. The search is applied again because which results
// count depends on what the new scene places. centre is true only for a fresh map.
void MindMapCanvas::buildLayout(bool centre) {
  scene_.reset();
  layout_ = {};
  sheetId_.clear();
  if (map_ && !map_->sheets.empty()) {
    sheetIndex_ = std::clamp(sheetIndex_, 0, static_cast<int>(map_->sheets.size()) - 1);
    const models::Sheet& sheet = map_->sheets[static_cast<std::size_t>(sheetIndex_)];
    sheetId_ = sheet.id;
    // Laid out where the nodes stand: copying a big sheet's nodes would cost
    // more than the layout itself.
    std::vector<const models::MindMapNode*> sheetNodes;
    for (const auto& node : map_->nodes) {
      if (node.sheetId == sheet.id) sheetNodes.push_back(&node);
    }
    // Positions are keyed by node id; the scene draws from them and startDrag reads them back as
    // start centres.
    layout_ = layout::TreeLayout::computeOver(sheetNodes, sheet.rootNodeId);
    scene_ = std::make_shared<painting::Scene>(map_, sheet.id, layout_.positions, sheet.rootNodeId);
  }
  renderer_.setScene(scene_);
  applySearch();
  if (centre) centerOnRoot();
}

// Which buttons, menu entries and badges are offered depends on which hooks are set, so the bar is
// refreshed and the badges repainted.
void MindMapCanvas::setHooks(CanvasHooks hooks) {
  hooks_ = std::move(hooks);
  updateActionBar();
  redraw();
}

void MindMapCanvas::setColorScheme(const theme::ColorScheme& scheme) {
  renderer_.setScheme(scheme);
  redraw();
}

void MindMapCanvas::followScheme(app::App& app) {
  setColorScheme(app.colorScheme());
  // The root screen keeps its listeners for its whole life; the canvas may go
  // first.
  app.onSchemeChanged([this, alive = std::weak_ptr<bool>(alive_)](const theme::ColorScheme& s) {
    // The listener outlives the canvas in the App; once the canvas is gone the weak flag no longer
    // locks and the call does nothing.
    if (auto a = alive.lock(); a && *a) setColorScheme(s);
  });
}

void MindMapCanvas::setAiContributionLookup(std::function<bool(const std::string&)> lookup) {
  renderer_.setAiLookup(std::move(lookup));
  redraw();
}

// frame() hands the renderer a pointer to this member set, so it is only replaced, never moved
// elsewhere.
void MindMapCanvas::setPendingNodes(std::unordered_set<std::string> ids) {
  pending_ = std::move(ids);
  redraw();
}

// currentIndex indexes resultIds, not only the placed results; applySearch maps it onto those.
void MindMapCanvas::setSearchResults(std::vector<std::string> resultIds,
                                     std::optional<int> currentIndex) {
  searchResults_ = std::move(resultIds);
  searchIndex_ = currentIndex;
  applySearch();
  redraw();
}

// Only placed results count; the current one is re-found among them, the
// first one standing in when it is gone. Nothing is highlighted without a
// current result.
void MindMapCanvas::applySearch() {
  matches_.clear();
  currentResult_.reset();
  if (!scene_) return;
  std::vector<std::string> visible;
  for (const auto& id : searchResults_) {
    if (scene_->slotOf(id)) visible.push_back(id);
  }
  // Forgetting the last centred result lets the same result centre again when it later reappears.
  if (visible.empty()) {
    lastCentredResult_.reset();
    return;
  }
  // Example: results [a, b, c], index 2, b not placed: visible is [a, c] and c sits at position 1.
  // If c were not placed either, position 0 (a) would be current.
  std::size_t current = 0;
  if (searchIndex_ && *searchIndex_ >= 0 &&
      *searchIndex_ < static_cast<int>(searchResults_.size())) {
    const auto it = std::find(visible.begin(), visible.end(),
                              searchResults_[static_cast<std::size_t>(*searchIndex_)]);
    if (it != visible.end()) current = static_cast<std::size_t>(it - visible.begin());
  }
  matches_.insert(visible.begin(), visible.end());
  currentResult_ = visible[current];
  // Centres only when the current result changes, so a reload with the same search does not pull
  // back a view the user has moved.
  if (currentResult_ != lastCentredResult_) {
    lastCentredResult_ = currentResult_;
    centerOnNode(*currentResult_);
  }
}

// --- Selection and view ----------------------------------------------------

void MindMapCanvas::selectNode(std::optional<std::string> id) {
  // Selecting the selected id again emits nothing and repaints nothing.
  if (id == selected_) return;
  selected_ = std::move(id);
  updateActionBar();
  selectionChanged_.emit(selected_);
  redraw();
}

// An explicit view cancels any pending fit or centring, which would otherwise replace it at the
// next allocation or draw.
void MindMapCanvas::setView(const painting::ViewTransform& view) {
  view_ = view;
  centrePending_ = false;
  fitPending_.reset();
  redraw();
}

// Allocated size of the drawing area in screen units; before the first allocation it can be one
// pixel or less, which is why fitting and centring wait for more.
painting::Size MindMapCanvas::viewport() const {
  return {static_cast<double>(area_.get_allocated_width()),
          static_cast<double>(area_.get_allocated_height())};
}

// Centring on the root also resets the zoom to 1. With no placed root the request is dropped
// rather than kept pending.
void MindMapCanvas::centerOnRoot() {
  fitPending_.reset();
  if (!scene_ || !scene_->rootSlot()) {
    centrePending_ = false;
    return;
  }
  const painting::Size size = viewport();
  if (!area_.get_realized() || size.width <= 1 || size.height <= 1) {
    centrePending_ = true;
    return;
  }
  centrePending_ = false;
  view_ = painting::centredOn(
      scene_->placed()[static_cast<std::size_t>(*scene_->rootSlot())].centre, size, 1.0);
  redraw();
}

// Keeps the current scale; an id with no placed slot leaves the view as it is.
void MindMapCanvas::centerOnNode(const std::string& id) {
  if (!scene_) return;
  const auto slot = scene_->slotOf(id);
  if (!slot) return;
  view_ = painting::centredOn(scene_->placed()[static_cast<std::size_t>(*slot)].centre, viewport(),
                              view_.scale);
  redraw();
}

void MindMapCanvas::fitMap(double reservedTop, double reservedBottom) {
  if (!scene_ || scene_->placed().empty()) {
    fitPending_.reset();
    return;
  }
  const painting::Size size = viewport();
  if (!area_.get_realized() || size.width <= 1 || size.height <= 1) {
    fitPending_ = std::make_pair(reservedTop, reservedBottom);
    return;
  }
  fitPending_.reset();
  centrePending_ = false;
  // Node rectangles include the drag offset, so a fit during a drag frames the nodes where they
  // are drawn.
  const Point offset = drag_ ? drag_->offset : Point{};
  double left = 0, top = 0, right = 0, bottom = 0;
  // The bounding box starts from slot 0's rectangle and grows over every placed slot, all in
  // canvas units.
  for (int slot = 0; slot < static_cast<int>(scene_->placed().size()); ++slot) {
    const Rect box = renderer_.nodeRect(slot, offset);
    if (slot == 0) {
      left = box.left();
      top = box.top();
      right = box.right();
      bottom = box.bottom();
      continue;
    }
    left = std::min(left, box.left());
    top = std::min(top, box.top());
    right = std::max(right, box.right());
    bottom = std::max(bottom, box.bottom());
  }
  // The area that nothing floats over.
  int x = 0, barTop = 0;
  // While the action bar is shown, everything from its top edge down counts as reserved at the
  // bottom. Example: a 600-high area with the bar's top at 540 reserves at least 60.
  if (actionBar_.get_mapped() && actionBar_.translate_coordinates(area_, 0, 0, x, barTop)) {
    reservedBottom = std::max(reservedBottom, size.height - barTop);
  }
  // Each reserve is capped at half the height, so the reserves alone never leave a negative band.
  reservedTop = std::clamp(reservedTop, 0.0, size.height / 2);
  reservedBottom = std::clamp(reservedBottom, 0.0, size.height / 2);
  const double freeWidth = std::max(size.width - 2 * kFitMargin, 1.0);
  const double freeHeight =
      std::max(size.height - reservedTop - reservedBottom - 2 * kFitMargin, 1.0);
  // The tighter axis wins. Example: an 800x600 area with no reserves leaves 752x552; a box
  // 1504x276 gives min(0.5, 2.0) = 0.5, which clampScale then keeps inside the allowed zoom range.
  const double scale = painting::clampScale(
      std::min(freeWidth / std::max(right - left, 1.0), freeHeight / std::max(bottom - top, 1.0)));
  // Centring within the free band's size and then shifting down by reservedTop puts the box's
  // centre in the middle of the unreserved band.
  view_ = painting::centredOn({(left + right) / 2, (top + bottom) / 2},
                              {size.width, size.height - reservedTop - reservedBottom}, scale);
  view_.ty += reservedTop;
  redraw();
}

// about is a screen point that stays fixed under the zoom; the hover card goes because its node's
// screen rectangle changes.
void MindMapCanvas::zoomBy(double factor, Point about) {
  hoverCard_->dismiss();
  view_ = painting::zoomedAbout(view_, about, factor);
  redraw();
}

// Pans just enough to bring the node's screen rectangle kVisibleMargin inside every edge; on an
// axis where the node plus both margins does not fit, the node is centred instead. Example:
// viewport 800 wide, rectangle left at 10: dx = 32 - 10 = 22. It does not repaint; callers do.
void MindMapCanvas::ensureVisible(const std::string& id) {
  const auto rect = nodeScreenRect(id);
  if (!rect) return;
  const painting::Size size = viewport();
  double dx = 0, dy = 0;
  if (rect->width + 2 * kVisibleMargin > size.width) {
    dx = size.width / 2 - rect->centre().x;
  } else if (rect->left() < kVisibleMargin) {
    dx = kVisibleMargin - rect->left();
  } else if (rect->right() > size.width - kVisibleMargin) {
    dx = size.width - kVisibleMargin - rect->right();
  }
  if (rect->height + 2 * kVisibleMargin > size.height) {
    dy = size.height / 2 - rect->centre().y;
  } else if (rect->top() < kVisibleMargin) {
    dy = kVisibleMargin - rect->top();
  } else if (rect->bottom() > size.height - kVisibleMargin) {
    dy = size.height - kVisibleMargin - rect->bottom();
  }
  if (dx != 0 || dy != 0) view_ = painting::panned(view_, dx, dy);
}

// The rectangle as drawn, drag offset included; none without a scene or without a placed slot for
// the id.
std::optional<Rect> MindMapCanvas::nodeScreenRect(const std::string& id) {
  if (!scene_) return std::nullopt;
  const auto slot = scene_->slotOf(id);
  if (!slot) return std::nullopt;
  return view_.toScreenRect(renderer_.nodeRect(*slot, drag_ ? drag_->offset : Point{}));
}

std::optional<std::string> MindMapCanvas::dropTargetId() const {
  if (!drag_ || !drag_->dropTarget || !scene_) return std::nullopt;
  return scene_->node(*drag_->dropTarget).id;
}

const models::MindMapNode* MindMapCanvas::nodeById(const std::string& id) const {
  return scene_ ? scene_->findNode(id) : nullptr;
}

// Hover is hidden during a drag. pending and matches point into the canvas's own members. A badge
// counts as active only when tapping it does something, and hit tests, tooltips and setHovered all
// read that from here.
CanvasFrame MindMapCanvas::frame() const {
  CanvasFrame f;
  f.view = view_;
  f.viewport = viewport();
  f.selectedId = selected_;
  f.dropTargetId = dropTargetId();
  f.hoveredId = drag_ ? std::nullopt : hovered_;
  f.currentResultId = currentResult_;
  f.pending = &pending_;
  f.matches = &matches_;
  f.dragOffset = drag_ ? drag_->offset : Point{};
  // Until AI research is there, the note badge shows the note in the
  // properties sheet.
  f.noteBadgeActive = static_cast<bool>(hooks_.openResearch || hooks_.openProperties);
  f.linkBadgeActive = static_cast<bool>(services_.urlLauncher);
  f.aiBadgeActive = static_cast<bool>(hooks_.openProperties);
  return f;
}

void MindMapCanvas::redraw() {
  area_.queue_draw();
}

// A pending fit or centring is tried again on every draw; if the area is still too small it only
// stays pending. Returning true ends the draw signal here.
bool MindMapCanvas::onDraw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (fitPending_) {
    fitMap(fitPending_->first, fitPending_->second);
  } else if (centrePending_) {
    centerOnRoot();
  }
  renderer_.paint(cr->cobj(), frame());
  return true;
}

// Focusing an unmapped widget does nothing, so the request waits for the map signal.
void MindMapCanvas::takeFocus() {
  focusPending_ = !area_.get_mapped();
  if (!focusPending_) area_.grab_focus();
}

// --- Pointer -----------------------------------------------------------------

bool MindMapCanvas::onButtonPress(GdkEventButton* event) {
  hoverCard_->dismiss();
  if (!area_.has_focus()) area_.grab_focus();
  const Point p{event->x, event->y};
  // The second press of a double click arrives as GDK_2BUTTON_PRESS after a normal press; only the
  // flag is set here, and the release of the running node press turns it into a rename.
  if (event->type == GDK_2BUTTON_PRESS) {
    if (event->button == 1 && press_ == Press::node) doubleClick_ = true;
    return true;
  }
  // Triple clicks, and any press while another press or drag runs, are swallowed so one gesture
  // owns the pointer at a time.
  if (event->type != GDK_BUTTON_PRESS || press_ != Press::none || drag_) return true;
  const auto hit = renderer_.hitTest(view_.toCanvas(p), frame());
  // A right click opens the node's menu and starts no press; on empty canvas it does nothing.
  if (event->button == 3) {
    if (hit) showContextMenu(scene_->node(hit->slot).id, reinterpret_cast<GdkEvent*>(event));
    return true;
  }
  // pressPoint_ is the origin for both the drag threshold and the drag offset.
  pressPoint_ = p;
  if (event->button == 1 && hit) {
    press_ = Press::node;
    pressNode_ = scene_->node(hit->slot).id;
    pressBadge_ = hit->badge;
    doubleClick_ = false;
    return true;
  }
  if (event->button == 1 || event->button == 2) {
    // A drag on empty canvas (or with the middle button anywhere) pans.
    press_ = event->button == 1 ? Press::empty : Press::pan;
    pan_.start(view_, p);
    return true;
  }
  // Other buttons are left to other handlers.
  return false;
}

bool MindMapCanvas::onMotion(GdkEventMotion* event) {
  const Point p{event->x, event->y};
  switch (press_) {
    case Press::node:
      if (!drag_) {
        // A node press becomes a drag only after the pointer has moved kDragThreshold screen
        // units; smaller moves still end as a tap.
        if (painting::distance(p, pressPoint_) < kDragThreshold) return true;
        const auto slot = scene_ ? scene_->slotOf(pressNode_) : std::nullopt;
        if (!slot) return true;
        startDrag(*slot);
      }
      updateDrag(p);
      return true;
    case Press::empty:
    case Press::pan:
      // The grabbing cursor appears only once the pan has actually moved the view.
      if (const auto moved = pan_.update(p, 1.0)) {
        view_ = *moved;
        if (auto window = area_.get_window()) {
          window->set_cursor(Gdk::Cursor::create(area_.get_display(), "grabbing"));
        }
        redraw();
      }
      return true;
    case Press::none: {
      // With no button held, motion tracks which node and badge lie under the pointer.
      const auto hit = renderer_.hitTest(view_.toCanvas(p), frame());
      setHovered(hit ? std::optional<int>(hit->slot) : std::nullopt,
                 hit ? hit->badge : std::nullopt);
      return true;
    }
  }
  return true;
}

bool MindMapCanvas::onButtonRelease(GdkEventButton* event) {
  // The press state is cleared before anything acts on it, so the rename, tap and waiting map
  // below run with no press under way.
  const Press press = press_;
  press_ = Press::none;
  const std::string pressed = std::exchange(pressNode_, {});
  const std::optional<painting::Badge> badge = std::exchange(pressBadge_, std::nullopt);
  switch (press) {
    case Press::node:
      if (drag_) {
        endDrag(false);
      } else if (doubleClick_) {
        doubleClick_ = false;
        applyDeferred();
        if (nodeById(pressed)) {
          selectNode(pressed);
          performAction(NodeAction::rename, pressed);
        }
      } else {
        // The tap belongs to the scene it was pressed on; the map that
        // arrived meanwhile follows.
        if (scene_) {
          if (const auto slot = scene_->slotOf(pressed)) tapNode(*slot, badge);
        }
        applyDeferred();
      }
      break;
    case Press::empty:
    case Press::pan:
      pan_.end();
      if (auto window = area_.get_window()) window->set_cursor();
      break;
    case Press::none:
      break;
  }
  (void)event;
  return true;
}

// Ends the running press or drag without acting on it: a drag goes back in place with no command,
// a pan simply stops. It runs on grab loss, on unmap and for Escape during a drag.
void MindMapCanvas::cancelPress() {
  if (press_ == Press::none && !drag_) return;
  const Press press = std::exchange(press_, Press::none);
  pressNode_.clear();
  pressBadge_.reset();
  doubleClick_ = false;
  if (drag_) {
    endDrag(true);
  } else if (press == Press::empty || press == Press::pan) {
    pan_.end();
    if (auto window = area_.get_window()) window->set_cursor();
  }
  applyDeferred();
}

// The pair is moved out and the slot reset before setMap, which may store a map in the same slot
// again.
void MindMapCanvas::applyDeferred() {
  if (!deferred_ || busy()) return;
  auto [map, index] = std::move(*deferred_);
  deferred_.reset();
  setMap(std::move(map), index);
}

bool MindMapCanvas::onLeave(GdkEventCrossing* event) {
  // The hover card floats over the canvas and lets the pointer through:
  // crossing onto it is not leaving the node.
  if (hoverCard_->covers(area_, event->x, event->y)) return false;
  // During a press the hover is left alone; the release and later motion settle it.
  if (press_ == Press::none) setHovered(std::nullopt, std::nullopt);
  return false;
}

// Only a badge whose tap does something counts and turns the cursor into a pointer; an inactive
// badge is treated as bare node. Entering another node restarts the hover card on it, and a repeat
// with the same node and badge returns early, so plain motion does not repaint.
void MindMapCanvas::setHovered(std::optional<int> slot, std::optional<painting::Badge> badge) {
  std::optional<std::string> id;
  if (slot && scene_) id = scene_->node(*slot).id;
  const auto frameNow = frame();
  const bool active = badge && ((*badge == painting::Badge::link && frameNow.linkBadgeActive) ||
                                (*badge == painting::Badge::note && frameNow.noteBadgeActive) ||
                                (*badge == painting::Badge::ai && frameNow.aiBadgeActive));
  const std::optional<painting::Badge> activeBadge = active ? badge : std::nullopt;
  if (id == hovered_ && activeBadge == hoveredBadge_) return;
  if (id != hovered_) {
    hoverCard_->dismiss();
    if (id) hoverCard_->enter(*id);
  }
  hovered_ = id;
  hoveredBadge_ = activeBadge;
  if (auto window = area_.get_window()) {
    if (activeBadge) {
      window->set_cursor(Gdk::Cursor::create(area_.get_display(), "pointer"));
    } else {
      window->set_cursor();
    }
  }
  redraw();
}

// Badge taps open things and leave the selection as it is; a badge whose service, hook or link is
// missing falls through to a plain tap. Example: a link badge with no launcher selects or
// deselects the node.
void MindMapCanvas::tapNode(int slot, std::optional<painting::Badge> badge) {
  if (!scene_ || slot < 0) return;
  const models::MindMapNode& node = scene_->node(slot);
  if (badge) {
    switch (*badge) {
      case painting::Badge::link:
        if (services_.urlLauncher && node.link) {
          openLink(*node.link);
          return;
        }
        break;
      case painting::Badge::note:
        if (hooks_.openResearch) {
          hooks_.openResearch(node, scene_->copySheetNodes());
          return;
        }
        if (hooks_.openProperties) {
          hooks_.openProperties(node, scene_->copySheetNodes(), false);
          return;
        }
        break;
      case painting::Badge::ai:
        if (hooks_.openProperties) {
          hooks_.openProperties(node, scene_->copySheetNodes(), true);
          return;
        }
        break;
    }
  }
  // A tap selects the node, or deselects it when it already is.
  if (selected_ == node.id) {
    selectNode(std::nullopt);
  } else {
    selectNode(node.id);
  }
}

bool MindMapCanvas::onScroll(GdkEventScroll* event) {
  // The view holds still while a node is dragged or the canvas is panned.
  if (drag_ || press_ != Press::none) return true;
  hoverCard_->dismiss();
  double dx = 0, dy = 0;
  // A wheel click counts as one unit and smooth scrolling gives fractional deltas; both are turned
  // into screen units by kWheelStep, so a delta of 0.4 pans 20 units.
  switch (event->direction) {
    case GDK_SCROLL_UP:
      dy = -1;
      break;
    case GDK_SCROLL_DOWN:
      dy = 1;
      break;
    case GDK_SCROLL_LEFT:
      dx = -1;
      break;
    case GDK_SCROLL_RIGHT:
      dx = 1;
      break;
    case GDK_SCROLL_SMOOTH:
      dx = event->delta_x;
      dy = event->delta_y;
      break;
  }
  dx *= kWheelStep;
  dy *= kWheelStep;
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers & GDK_CONTROL_MASK) {
    // With Control the vertical amount picks the zoom factor, about the pointer.
    zoomBy(painting::wheelZoomFactor(dy), {event->x, event->y});
    return true;
  }
  // Shift turns a vertical wheel into a horizontal one, as elsewhere on the desktop.
  if ((modifiers & GDK_SHIFT_MASK) && dx == 0) std::swap(dx, dy);
  // Panning against the delta shows more of the sheet in the scrolled direction: scrolling down
  // moves the content up.
  view_ = painting::panned(view_, -dx, -dy);
  redraw();
  return true;
}

// Only active badges get a tooltip; keyboard tooltip queries and drags get none, and returning
// false shows nothing.
bool MindMapCanvas::onQueryTooltip(int x, int y, bool keyboard,
                                   const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
  if (keyboard || drag_) return false;
  const auto hit =
      renderer_.hitTest(view_.toCanvas({static_cast<double>(x), static_cast<double>(y)}), frame());
  if (!hit || !hit->badge) return false;
  const CanvasFrame f = frame();
  switch (*hit->badge) {
    case painting::Badge::note:
      if (!f.noteBadgeActive) return false;
      tooltip->set_text("Has note \u2014 tap to view");
      return true;
    case painting::Badge::link:
      if (!f.linkBadgeActive) return false;
      tooltip->set_text("Has link \u2014 tap to open");
      return true;
    case painting::Badge::ai:
      if (!f.aiBadgeActive) return false;
      tooltip->set_text("Has AI contributions \u2014 tap to view");
      return true;
  }
  return false;
}

// --- Node drag -----------------------------------------------------------------

void MindMapCanvas::startDrag(int slot) {
  if (!scene_) return;
  Drag drag;
  drag.node = scene_->node(slot);
  const std::vector<models::MindMapNode> sheetNodes = scene_->copySheetNodes();
  drag.ids = editor::collectDraggedIds(drag.node, sheetNodes);
  for (const auto& id : drag.ids) {
    if (auto it = layout_.positions.find(id); it != layout_.positions.end()) {
      drag.startCentres.emplace(id, it->second);
    }
  }
  scene_->markDragged({drag.ids.begin(), drag.ids.end()});
  renderer_.draggedChanged();
  drag_ = std::move(drag);
  setHovered(std::nullopt, std::nullopt);
  selectNode(std::nullopt);
  if (auto window = area_.get_window()) {
    window->set_cursor(Gdk::Cursor::create(area_.get_display(), "grabbing"));
  }
}

// Example: the pointer 60 screen units right of the press at scale 2 gives an offset of 30 canvas
// units, and the drop target is found again for that offset on each move.
void MindMapCanvas::updateDrag(Point pointer) {
  if (!drag_ || !scene_) return;
  // The drag offset is the pointer's movement in canvas units.
  drag_->offset = (pointer - pressPoint_) * (1.0 / view_.scale);
  drag_->dropTarget = scene_->dropTarget(drag_->node.id, drag_->offset);
  redraw();
}

// Drag state and its visuals are cleared first; then, unless cancelled or without a scene or
// database, the end of the drag is planned into a command.
void MindMapCanvas::endDrag(bool cancelled) {
  if (!drag_) return;
  // Moved out and reset at once so the reload that push triggers finds no drag under way.
  Drag drag = std::move(*drag_);
  drag_.reset();
  if (scene_) scene_->clearDragged();
  renderer_.draggedChanged();
  if (auto window = area_.get_window()) window->set_cursor();
  redraw();
  editor::CommandPtr command;
  if (!cancelled && scene_ && services_.database) {
    editor::DragEnd end;
    end.draggedNode = drag.node;
    end.draggedIds = drag.ids;
    end.startCentres = drag.startCentres;
    end.offset = {drag.offset.x, drag.offset.y};
    // The drop target's slot is turned into an id while the scene that produced it is still
    // current.
    if (drag.dropTarget) end.dropTargetId = scene_->node(*drag.dropTarget).id;
    // Commands write whole rows: they are built from the newest nodes, so a
    // map that changed during the drag is not written back as it was. The
    // places still come from the layout the user dragged on.
    std::vector<models::MindMapNode> nodes;
    if (deferred_ && deferred_->first) {
      nodes = deferred_->first->nodesForSheet(sheetId_);
    } else {
      nodes = scene_->copySheetNodes();
    }
    command = editor::planDragEnd(end, nodes, scene_->rootNodeId(), layout_.positions)
                  .toCommand(services_.database);
  }
  if (command && services_.commands) {
    // The push reloads the map, which replaces the one that waited.
    deferred_.reset();
    push(std::move(command));
  }
  // Without a pushed command, a map that waited during the drag is applied now.
  applyDeferred();
}

// --- Keyboard --------------------------------------------------------------

bool MindMapCanvas::onKeyPress(GdkEventKey* event) {
  // Keys typed into a text field belong to it.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
      window && isTextEntry(window->get_focus())) {
    return false;
  }
  // Only modifiers such as Control, Shift and Alt remain; lock keys like Caps Lock and Num Lock
  // are masked out.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool control = modifiers & GDK_CONTROL_MASK;
  const bool shift = modifiers & GDK_SHIFT_MASK;
  // Lower-casing lets Shift+Control+Z arrive as z.
  const guint key = gdk_keyval_to_lower(event->keyval);
  const Point middle{viewport().width / 2, viewport().height / 2};

  // Control together with Alt is not handled here.
  if (control && !(modifiers & GDK_MOD1_MASK)) {
    switch (key) {
      case GDK_KEY_z:
        if (shift) {
          redo();
        } else {
          undo();
        }
        return true;
      case GDK_KEY_y:
        redo();
        return true;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
        centerOnRoot();
        return true;
      case GDK_KEY_1:
      case GDK_KEY_KP_1:
        fitMap();
        return true;
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        zoomBy(kKeyZoom, middle);
        return true;
      case GDK_KEY_minus:
      case GDK_KEY_underscore:
      case GDK_KEY_KP_Subtract:
        zoomBy(1 / kKeyZoom, middle);
        return true;
      default:
        return false;
    }
  }
  // Past this point only Shift may be held; any other modifier passes the key on.
  if (modifiers & ~GDK_SHIFT_MASK) return false;

  switch (key) {
    case GDK_KEY_Escape:
      if (drag_) {
        cancelPress();
      } else {
        selectNode(std::nullopt);
      }
      return true;
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_Up:
    case GDK_KEY_Down: {
      const painting::Direction direction = key == GDK_KEY_Left    ? painting::Direction::left
                                            : key == GDK_KEY_Right ? painting::Direction::right
                                            : key == GDK_KEY_Up    ? painting::Direction::up
                                                                   : painting::Direction::down;
      moveSelection(direction);
      return true;
    }
    default:
      break;
  }
  // Node shortcuts need a selection and no drag.
  if (!selected_ || drag_) return false;
  const std::string id = *selected_;
  switch (key) {
    case GDK_KEY_F2:
      performAction(NodeAction::rename, id);
      return true;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
    case GDK_KEY_Tab:
      // Shift+Tab and Shift+Insert pass through to other handlers.
      if (shift) return false;
      performAction(NodeAction::addChild, id);
      return true;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      performAction(NodeAction::deleteNode, id);
      return true;
    case GDK_KEY_Menu:
      showContextMenu(id, nullptr);
      return true;
    case GDK_KEY_F10:
      // Shift+F10 opens the menu as the Menu key does; plain F10 passes on.
      if (!shift) return false;
      showContextMenu(id, nullptr);
      return true;
    default:
      return false;
  }
}

// An arrow key moves to the scene's neighbour of the selected slot in that direction; a selection
// not on the sheet counts as none. The node reached is scrolled into view, and since ensureVisible
// does not repaint, redraw follows.
void MindMapCanvas::moveSelection(painting::Direction direction) {
  if (!scene_) return;
  std::optional<int> from;
  if (selected_) from = scene_->slotOf(*selected_);
  if (!from) {
    // Nothing selected yet: the arrow keys start at the root.
    if (scene_->rootSlot()) {
      selectNode(scene_->node(*scene_->rootSlot()).id);
      ensureVisible(*selected_);
      redraw();
    }
    return;
  }
  if (const auto to = scene_->neighbour(*from, direction)) {
    selectNode(scene_->node(*to).id);
    ensureVisible(*selected_);
    redraw();
  }
}

// --- Edits -----------------------------------------------------------------

void MindMapCanvas::push(editor::CommandPtr command) {
  // Failures are logged and reported through editFailed_ rather than thrown to the caller.
  if (!command || !services_.commands) return;
  try {
    services_.commands->push(std::move(command));
  } catch (const std::exception& e) {
    logging::log(std::string("canvas   : edit failed: ") + e.what());
    editFailed_.emit(e.what());
  }
  // Even a failed write reloads, so the canvas shows what the database holds.
  edited_.emit();
}

// Does nothing while busy() holds, while there is no command service, or with nothing to undo;
// failures are reported as for push.
void MindMapCanvas::undo() {
  if (busy() || !services_.commands || !services_.commands->canUndo()) return;
  try {
    services_.commands->undo();
  } catch (const std::exception& e) {
    logging::log(std::string("canvas   : undo failed: ") + e.what());
    editFailed_.emit(e.what());
  }
  edited_.emit();
}

void MindMapCanvas::redo() {
  if (busy() || !services_.commands || !services_.commands->canRedo()) return;
  try {
    services_.commands->redo();
  } catch (const std::exception& e) {
    logging::log(std::string("canvas   : redo failed: ") + e.what());
    editFailed_.emit(e.what());
  }
  edited_.emit();
}

// An action actionAvailable rejects for the current hooks does nothing, whatever asked for it; the
// cases below call hooks without checking them again.
void MindMapCanvas::performAction(NodeAction action, const std::string& nodeId) {
  if (!actionAvailable(action, hooks_)) return;
  const models::MindMapNode* found = nodeById(nodeId);
  if (!found) return;
  // Dialogs answer later, after reloads: work from a copy of the node as shown.
  const models::MindMapNode node = *found;
  const auto database = services_.database;
  std::weak_ptr<bool> alive = alive_;
  // Runs `make` on the dialog's answer unless it was cancelled or the canvas
  // has gone meanwhile.
  auto answer = [this, alive](auto make) {
    // result is the dialog's optional answer; make gets the value inside it and returns the
    // command handed to push.
    return [this, alive, make](auto result) {
      const auto a = alive.lock();
      if (!a || !*a || !result) return;
      push(make(*result));
    };
  };

  switch (action) {
    case NodeAction::rename:
      renameNode(node);
      break;
    case NodeAction::addChild:
      addChild(node);
      break;
    case NodeAction::toggleCollapse:
      // Collapse and realign need no dialog and are pushed at once.
      push(editor::collapseToggle(database, node));
      break;
    case NodeAction::realignChildren:
      // Realign is given a copy of the whole sheet's nodes.
      push(std::make_shared<editor::RealignChildrenCommand>(database, node,
                                                            scene_->copySheetNodes()));
      break;
    case NodeAction::style:
      hooks_.editStyle(node, answer([database, node](const models::NodeStyle& style) {
                         return editor::styleFromPanel(database, node, style);
                       }));
      break;
    case NodeAction::icons:
      hooks_.editIcons(node, answer([database, node](const std::vector<std::string>& icons) {
                         return editor::iconsFromPicker(database, node, icons);
                       }));
      break;
    case NodeAction::note: {
      // A note that is missing or only whitespace opens as new.
      const bool isNew = !node.noteHtml || util::isBlank(*node.noteHtml);
      hooks_.editNote(node, node.noteHtml.value_or(""), isNew,
                      answer([database, node](const std::string& html) {
                        return editor::noteFromDialog(database, node, html);
                      }));
      break;
    }
    case NodeAction::details:
      hooks_.editDetails(node, node.detailHtml.value_or(""),
                         answer([database, node](const std::string& html) {
                           return editor::detailsFromDialog(database, node, html);
                         }));
      break;
    case NodeAction::link:
      hooks_.editLink(node, node.link.value_or(""),
                      answer([database, node](const std::string& text) {
                        return editor::linkFromDialog(database, node, text);
                      }));
      break;
    case NodeAction::tags:
      hooks_.editTags(node, editor::tagsDialogText(node.tags),
                      answer([database, node](const std::string& text) {
                        return editor::tagsFromDialog(database, node, text);
                      }));
      break;
    case NodeAction::attributes:
      hooks_.editAttributes(node, editor::attributesDialogText(node.attributes),
                            answer([database, node](const std::string& text) {
                              return editor::attributesFromDialog(database, node, text);
                            }));
      break;
    case NodeAction::properties:
      hooks_.openProperties(node, scene_->copySheetNodes(), false);
      break;
    case NodeAction::aiExtend:
      hooks_.openExtend(node, scene_->copySheetNodes());
      break;
    case NodeAction::aiNote:
      hooks_.openResearch(node, scene_->copySheetNodes());
      break;
    case NodeAction::aiChat:
      hooks_.openNodeChat(node, scene_->copySheetNodes());
      break;
    case NodeAction::deleteNode:
      deleteNode(node);
      break;
    case NodeAction::deselect:
      selectNode(std::nullopt);
      break;
  }
}

// The node is captured by value, so the answer works on the node as it was when the dialog opened,
// even after reloads.
void MindMapCanvas::renameNode(const models::MindMapNode& node) {
  const auto database = services_.database;
  std::weak_ptr<bool> alive = alive_;
  hooks_.editText(node.text, [this, alive, database, node](std::optional<std::string> text) {
    const auto a = alive.lock();
    if (!a || !*a || !text) return;
    // The same text again changes nothing.
    push(editor::renameFromDialog(database, node, *text));
  });
}

// The dialog opens with empty text; the child is built from the captured parent and the confirmed
// text.
void MindMapCanvas::addChild(const models::MindMapNode& parent) {
  const auto database = services_.database;
  std::weak_ptr<bool> alive = alive_;
  hooks_.editText("", [this, alive, database, parent](std::optional<std::string> text) {
    const auto a = alive.lock();
    if (!a || !*a || !text) return;
    push(std::make_shared<editor::AddChildNodeCommand>(database,
                                                       editor::newChildNode(parent, *text)));
  });
}

// The command is built from the sheet as it stands when the user confirms, and the selection is
// cleared before the push that reloads the map.
void MindMapCanvas::deleteNode(const models::MindMapNode& node) {
  std::weak_ptr<bool> alive = alive_;
  auto confirmed = [this, alive, node](bool yes) {
    const auto a = alive.lock();
    if (!a || !*a || !yes || !scene_) return;
    auto command = std::make_shared<editor::DeleteNodeCommand>(services_.database, node,
                                                               scene_->copySheetNodes());
    selectNode(std::nullopt);
    push(std::move(command));
  };
  if (hooks_.confirmDelete) {
    hooks_.confirmDelete(node, std::move(confirmed));
    return;
  }
  // One canvas-made confirmation is open at a time: an earlier one is hidden here and freed when
  // deleteDialog_ is replaced below.
  if (deleteDialog_) deleteDialog_->hide();
  auto dialog = std::make_unique<Gtk::Dialog>("Delete node?", true);
  dialog->set_name("delete_node_dialog");
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
    dialog->set_transient_for(*window);
  }
  dialog->set_default_size(400, -1);
  dialog->set_resizable(false);
  auto* message = Gtk::make_managed<Gtk::Label>("Delete \"" + node.text + "\" and all children?");
  message->set_line_wrap(true);
  message->set_xalign(0);
  message->set_max_width_chars(48);
  message->set_margin_start(24);
  message->set_margin_end(24);
  message->set_margin_top(8);
  message->set_margin_bottom(16);
  message->set_name("delete_node_message");
  dialog->get_content_area()->pack_start(*message, true, true);
  Gtk::Button* cancel = dialog->add_button("Cancel", Gtk::RESPONSE_CANCEL);
  cancel->set_name("delete_node_cancel");
  Gtk::Button* confirm = dialog->add_button("Delete", Gtk::RESPONSE_OK);
  confirm->set_name("delete_node_confirm");
  confirm->get_style_context()->add_class("destructive-action");
  // Cancel is the default, so pressing Enter does not delete.
  dialog->set_default_response(Gtk::RESPONSE_CANCEL);
  dialog->signal_response().connect([this, confirmed](int response) {
    // Free the dialog after its handler has returned.
    if (deleteDialog_) {
      deleteDialog_->hide();
      // The shared pointer lives in the idle callback and dies with it after this handler returns,
      // so the dialog is destroyed outside its own signal emission.
      Glib::signal_idle().connect_once(
          [gone = std::shared_ptr<Gtk::Dialog>(std::move(deleteDialog_))] {});
    }
    // Any response but Delete, closing the window included, counts as no.
    confirmed(response == Gtk::RESPONSE_OK);
  });
  dialog->show_all();
  deleteDialog_ = std::move(dialog);
}

void MindMapCanvas::openLink(const std::string& link) {
  // Whatever the launcher makes of a link it cannot open is ignored.
  const std::string url = util::trim(link);
  const auto colon = url.find(':');
  // A scheme is required: text without a colon, or starting with one, is not launched. Example:
  // "abc" is dropped, "x:abc" goes on.
  if (url.empty() || colon == std::string::npos || colon == 0) return;
  try {
    services_.urlLauncher->launch(url);
  } catch (const std::exception&) {
  }
}

// --- Context menu and action bar -------------------------------------------

void MindMapCanvas::showContextMenu(const std::string& nodeId, const GdkEvent* trigger) {
  // Opening the menu selects its node. Whether any sheet node has this one as parent, whether it
  // is collapsed and whether its note is blank pick the entries; empty entries become separators.
  const models::MindMapNode* node = nodeById(nodeId);
  if (!node) return;
  selectNode(nodeId);
  bool hasChildren = false;
  for (const auto* other : scene_->sheetNodes()) {
    if (other->parentId && *other->parentId == nodeId) {
      hasChildren = true;
      break;
    }
  }
  const bool noteBlank = !node->noteHtml || util::isBlank(*node->noteHtml);
  auto menu = std::make_unique<Gtk::Menu>();
  menu->set_name("canvas_context_menu");
  for (const auto& entry : contextMenuEntries(node->collapsed, hasChildren, noteBlank, hooks_)) {
    if (!entry) {
      auto* separator = Gtk::make_managed<Gtk::SeparatorMenuItem>();
      menu->append(*separator);
      separator->show();
      continue;
    }
    Gtk::MenuItem* item = addMenuItem(*menu, "canvas_menu_" + entry->value, entry->label);
    if (entry->destructive) item->get_style_context()->add_class("canvas-destructive");
    item->signal_activate().connect(
        [this, action = entry->action, nodeId] { performAction(action, nodeId); });
  }
  // The menu is attached to the area and kept in contextMenu_ while shown; the next menu replaces
  // it.
  menu->attach_to_widget(area_);
  // From a mouse press the menu opens at the pointer; from the keyboard it drops below the node's
  // screen rectangle with left edges aligned, and only when the area has a window.
  if (trigger) {
    menu->popup_at_pointer(trigger);
  } else if (const auto rect = nodeScreenRect(nodeId); rect && area_.get_window()) {
    const Gdk::Rectangle anchor(static_cast<int>(rect->x), static_cast<int>(rect->y),
                                static_cast<int>(rect->width), static_cast<int>(rect->height));
    menu->popup_at_rect(area_.get_window(), anchor, Gdk::GRAVITY_SOUTH_WEST,
                        Gdk::GRAVITY_NORTH_WEST, nullptr);
  }
  contextMenu_ = std::move(menu);
}

// Every button and menu item is built once here and hidden; updateActionBar decides per selection
// what shows. Each acts on whatever is selected when it is activated.
void MindMapCanvas::buildActionBar() {
  actionBar_.set_name("canvas_action_bar");
  actionBar_.get_style_context()->add_class("canvas-action-bar");
  actionBar_.set_spacing(2);
  actionBar_.set_halign(Gtk::ALIGN_CENTER);
  actionBar_.set_valign(Gtk::ALIGN_END);

  struct ButtonSpec {
    Gtk::Button& button;
    char32_t glyph;
    const char* name;
    NodeAction action;
    const char* tooltip;
  };
  const ButtonSpec buttons[] = {
      {renameButton_, 0xE3C9, "canvas_action_rename", NodeAction::rename, "Rename"},
      {addChildButton_, 0xE145, "canvas_action_add_child", NodeAction::addChild, "Add child"},
      {collapseButton_, 0xE5D6, "canvas_action_collapse", NodeAction::toggleCollapse, "Collapse"},
      {styleButton_, 0xE40A, "canvas_action_style", NodeAction::style, "Style"},
      {deleteButton_, 0xE872, "canvas_action_delete", NodeAction::deleteNode, "Delete"},
  };
  for (const ButtonSpec& entry : buttons) {
    // The tooltip carries the shortcut hint; the accessible name is the bare label.
    setIcon(entry.button, entry.glyph, entry.name, entry.tooltip + shortcutSuffix(entry.action),
            entry.tooltip);
    entry.button.signal_clicked().connect([this, action = entry.action] {
      if (selected_) performAction(action, *selected_);
    });
    actionBar_.pack_start(entry.button, false, false);
  }
  deleteButton_.get_style_context()->add_class("canvas-destructive");

  auto menuButton = [this](Gtk::MenuButton& button, Gtk::Menu& menu, char32_t glyph,
                           const char* name, const char* tooltip) {
    // The menu buttons take no shortcut hint: the same text serves as tooltip and accessible name.
    setIcon(button, glyph, name, tooltip, tooltip);
    button.set_popup(menu);
    actionBar_.pack_start(button, false, false);
  };
  menuButton(aiButton_, aiMenu_, 0xE65F, "canvas_action_ai", "AI actions");
  menuButton(manualButton_, manualMenu_, 0xE745, "canvas_action_manual", "Manual edits");

  struct MenuSpec {
    Gtk::Menu& menu;
    const char* prefix;
    NodeAction action;
    const char* value;
    const char* label;
  };
  const MenuSpec items[] = {
      {aiMenu_, "canvas_ai_", NodeAction::aiExtend, "research", "Extend with AI"},
      {aiMenu_, "canvas_ai_", NodeAction::aiNote, "add_note_ai", "Add note with AI"},
      {aiMenu_, "canvas_ai_", NodeAction::aiChat, "chat", "Chat about node with AI"},
      {manualMenu_, "canvas_manual_", NodeAction::note, "note", "Add note manually"},
      {manualMenu_, "canvas_manual_", NodeAction::link, "link", "Edit link"},
      {manualMenu_, "canvas_manual_", NodeAction::tags, "tags", "Edit tags"},
      {manualMenu_, "canvas_manual_", NodeAction::attributes, "attributes", "Edit attributes"},
      {manualMenu_, "canvas_manual_", NodeAction::details, "details", "Edit details"},
  };
  for (const MenuSpec& entry : items) {
    Gtk::MenuItem* item =
        addMenuItem(entry.menu, std::string(entry.prefix) + entry.value, entry.label);
    // no_show_all leaves each item hidden until updateActionBar shows it; barMenuItems_ pairs each
    // item with its action for that.
    item->set_no_show_all(true);
    barMenuItems_.emplace_back(item, entry.action);
    item->signal_activate().connect([this, action = entry.action] {
      if (selected_) performAction(action, *selected_);
    });
  }

  const ButtonSpec tail[] = {
      {iconsButton_, 0xE24E, "canvas_action_icons", NodeAction::icons, "Edit icons"},
      {propertiesButton_, 0xE88E, "canvas_action_properties", NodeAction::properties, "Properties"},
      {deselectButton_, 0xE5CD, "canvas_action_deselect", NodeAction::deselect, "Deselect"},
  };
  for (const ButtonSpec& entry : tail) {
    setIcon(entry.button, entry.glyph, entry.name, entry.tooltip + shortcutSuffix(entry.action),
            entry.tooltip);
    entry.button.signal_clicked().connect([this, action = entry.action] {
      if (selected_) performAction(action, *selected_);
    });
    actionBar_.pack_start(entry.button, false, false);
  }
  actionBar_.set_no_show_all(true);
  actionBar_.hide();
}

// Each button and menu item shows only when actionAvailable allows its action, and the two menu
// buttons only when at least one of their items shows. actionBarShown_ fires only when the bar's
// own visibility changes.
void MindMapCanvas::updateActionBar() {
  const models::MindMapNode* node = selected_ ? nodeById(*selected_) : nullptr;
  const bool show = node != nullptr;
  // Screen readers learn which node the arrow keys reached from the canvas's
  // description.
  area_.get_accessible()->set_description(selectionDescription(node));
  if (node) {
    const std::pair<Gtk::Button*, NodeAction> buttons[] = {
        {&renameButton_, NodeAction::rename},           {&addChildButton_, NodeAction::addChild},
        {&collapseButton_, NodeAction::toggleCollapse}, {&styleButton_, NodeAction::style},
        {&deleteButton_, NodeAction::deleteNode},       {&iconsButton_, NodeAction::icons},
        {&propertiesButton_, NodeAction::properties},   {&deselectButton_, NodeAction::deselect},
    };
    for (const auto& [button, action] : buttons) {
      button->set_visible(actionAvailable(action, hooks_));
    }
    auto* collapseIcon = dynamic_cast<Gtk::Label*>(collapseButton_.get_child());
    // The collapse button's glyph, tooltip and accessible name follow the node's collapsed state.
    if (collapseIcon) collapseIcon->set_text(glyphText(node->collapsed ? 0xE5D7 : 0xE5D6));
    collapseButton_.set_tooltip_text(node->collapsed ? "Expand" : "Collapse");
    setAccessibleName(collapseButton_, node->collapsed ? "Expand" : "Collapse");

    bool anyAi = false;
    bool anyManual = false;
    const bool noteBlank = !node->noteHtml || util::isBlank(*node->noteHtml);
    for (const auto& [item, action] : barMenuItems_) {
      const bool available = actionAvailable(action, hooks_);
      item->set_visible(available);
      const bool ai = action == NodeAction::aiExtend || action == NodeAction::aiNote ||
                      action == NodeAction::aiChat;
      (ai ? anyAi : anyManual) |= available;
      if (action == NodeAction::note) {
        // The note entry's label follows whether the node already has a non-blank note.
        item->set_label(noteBlank ? "Add note manually" : "Edit note manually");
      }
    }
    aiButton_.set_visible(anyAi);
    manualButton_.set_visible(anyManual);
  }
  if (show == actionBar_.get_visible()) return;
  actionBar_.set_visible(show);
  actionBarShown_.emit(show);
}

// The hint shows only when there is a map and a scene with nothing in it; with no map or no scene
// it stays hidden.
void MindMapCanvas::updateEmptyHint() {
  emptyHint_.set_visible(map_ && scene_ && scene_->empty());
}

}  // namespace peltrix::ui
