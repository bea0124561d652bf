/*
 * Shows one mind map: an app bar of map actions, a sheet tab bar, and a stack with loading, error,
 * empty and map pages that render() switches between as the map provider reports. The canvas is
 * built per map, sheet index and database. Dialogs it opens through hooks answer back into the
 * canvas, and edits made through the command stack come back via refreshAfterEdit. That method
 * applies the changed rows of a single step, or otherwise has the whole map read again. Pending AI
 * changes are watched per sheet and drive the banner's keep and undo buttons. Keyboard shortcuts
 * live in an accel group that is attached to the window only while the screen is mapped.
 */
#include "features/map_view/ui/map_screen.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <algorithm>
#include <vector>

#include "core/app.h"
#include "core/logging/app_log.h"
#include "core/models/enums.h"
#include "core/ui/widgets.h"
#include "features/editor/structural_commands.h"
#include "features/editor/ui/style_panel.h"
#include "features/export/ui/sheet_print.h"
#include "features/map_view/ui/canvas/mind_map_canvas.h"
#include "features/map_view/ui/dialogs/icon_picker_dialog.h"
#include "features/map_view/ui/dialogs/node_edit_dialogs.h"
#include "features/map_view/ui/dialogs/node_properties_sheet.h"
#include "features/map_view/ui/dialogs/rich_text_dialogs.h"
#include "features/map_view/ui/map_screen_css.h"

namespace peltrix::ui {

namespace {

// Code points drawn by makeIcon at size 22 for the app bar buttons.
constexpr char32_t kTreeGlyph = 0xE97A;     // account_tree
constexpr char32_t kSparkleGlyph = 0xE65F;  // auto_awesome
constexpr char32_t kSettingsGlyph = 0xE8B8;
constexpr char32_t kInfoGlyph = 0xE88E;   // info_outline
constexpr char32_t kPrintGlyph = 0xE8AD;  // print
constexpr char32_t kBackGlyph = 0xE5C4;   // arrow_back
constexpr char32_t kFitGlyph = 0xEA10;    // fit_screen

// The banner floats this far above the bottom, and clears the node action
// bar while that is showing.
constexpr int kBannerInset = 16;
constexpr int kBannerInsetOverActionBar = 72;

// The tooltip doubles as the name a screen reader announces: the icon is a
// font glyph that means nothing read out.
void setupIconButton(Gtk::Button& button, const std::string& name, char32_t glyph,
                     const std::string& tooltip) {
  button.set_name(name);
  button.set_tooltip_text(tooltip);
  setAccessibleName(button, tooltip);
  button.set_relief(Gtk::RELIEF_NONE);
  button.get_style_context()->add_class("image-button");
  button.add(*makeIcon(glyph, 22));
}

// Returns the label so it can be handed straight to the body stack when adding a page.
Gtk::Label* centredText(Gtk::Label& label, const std::string& name) {
  label.set_name(name);
  label.set_justify(Gtk::JUSTIFY_CENTER);
  label.set_line_wrap(true);
  label.set_max_width_chars(60);
  label.set_halign(Gtk::ALIGN_CENTER);
  label.set_valign(Gtk::ALIGN_CENTER);
  label.set_selectable(false);
  label.get_style_context()->add_class("map-state-text");
  return &label;
}

// A null focus counts as no text entry, so shortcuts still run when nothing has focus.
bool isTextEntry(GtkWidget* widget) {
  return widget && (GTK_IS_EDITABLE(widget) || GTK_IS_TEXT_VIEW(widget));
}

using Shortcut = std::function<bool()>;

// Trampoline for the accel closure: data is the heap Shortcut owned by the closure. TRUE tells GTK
// the key was handled.
gboolean runShortcut(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  return (*static_cast<Shortcut*>(data))() ? TRUE : FALSE;
}

// A shortcut that answers false leaves the key to the focused widget.
void addShortcut(GtkAccelGroup* group, guint key, GdkModifierType modifiers, Shortcut run) {
  // The closure owns the Shortcut; the destroy notifier deletes it when the closure is finalised.
  GClosure* closure =
      g_cclosure_new(G_CALLBACK(runShortcut), new Shortcut(std::move(run)),
                     [](gpointer data, GClosure*) { delete static_cast<Shortcut*>(data); });
  gtk_accel_group_connect(group, key, modifiers, GtkAccelFlags(0), closure);
}

}  // namespace

// The map subscription is made last, after every widget that render() touches exists.
MapViewScreen::MapViewScreen(MapScreenDeps deps, std::string mapId, std::string title,
                             MapScreenSeams seams)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      deps_(std::move(deps)),
      mapId_(std::move(mapId)),
      title_(std::move(title)),
      seams_(std::move(seams)),
      appBar_(Gtk::ORIENTATION_HORIZONTAL, 2),
      loading_(Gtk::ORIENTATION_VERTICAL, 0) {
  installMapScreenCss();
  set_name("map_screen");
  get_style_context()->add_class("map-screen");

  // App bar: back, title, then the map actions in their fixed order.
  appBar_.set_name("map_app_bar");
  appBar_.get_style_context()->add_class("map-app-bar");
  setupIconButton(back_, "map_screen_back", kBackGlyph, "Back");
  back_.signal_clicked().connect([this] { deps_.app.pop(); });
  appBar_.pack_start(back_, false, false);
  titleLabel_.set_name("map_title");
  titleLabel_.set_text(title_);
  titleLabel_.set_ellipsize(Pango::ELLIPSIZE_END);
  titleLabel_.set_xalign(0);
  titleLabel_.get_style_context()->add_class("map-title");
  appBar_.pack_start(titleLabel_, true, true);

  setupIconButton(fit_, "map_fit", kFitGlyph, "Fit map");
  fit_.signal_clicked().connect([this] { fitMap(); });
  appBar_.pack_start(fit_, false, false);
  setupIconButton(autoAlign_, "map_auto_align", kTreeGlyph, "Auto-align layout");
  autoAlign_.signal_clicked().connect([this] { autoAlign(); });
  appBar_.pack_start(autoAlign_, false, false);
  // Undo and redo act on this map's command stack. followedRevision_ starts at the stack's current
  // revision, so the first edit made here is seen by refreshAfterEdit as a one-step advance.
  undoRedo_.setStack(deps_.state.commandStackProvider()(mapId_));
  followedRevision_ = deps_.state.commandStackProvider()(mapId_)->revision();
  undoRedo_.onStep([this] { refreshAfterEdit(); });
  undoRedo_.onFailure([this](const std::string& message) { reportFailure("undo", message); });
  // A drop after an undo would write the nodes back as they were before it.
  undoRedo_.setGate([this] { return !canvasBusy(); });
  appBar_.pack_start(undoRedo_, false, false);

  aiMenuButton_.set_name("map_ai_menu");
  aiMenuButton_.set_tooltip_text("Map AI actions");
  aiMenuButton_.set_relief(Gtk::RELIEF_NONE);
  aiMenuButton_.get_style_context()->add_class("image-button");
  // The button comes with an arrow image of its own; the sparkle replaces it.
  aiMenuButton_.remove();
  aiMenuButton_.add(*makeIcon(kSparkleGlyph, 22));
  setAccessibleName(aiMenuButton_, "Map AI actions");
  // Each item passes its value ("extend" or "chat") to the seam. A choice made before the map has
  // loaded does nothing.
  for (const auto& [value, label] : std::vector<std::pair<std::string, std::string>>{
           {"extend", "Extend map with AI"}, {"chat", "Chat about map with AI"}}) {
    auto* item = Gtk::manage(new Gtk::MenuItem(label));
    item->set_name("map_ai_" + value);
    item->signal_activate().connect([this, value] {
      if (seams_.aiAction && map_) seams_.aiAction(*this, value);
    });
    aiMenu_.append(*item);
  }
  // The items must be shown before the menu is attached, or the popup opens empty.
  aiMenu_.show_all();
  aiMenuButton_.set_popup(aiMenu_);
  appBar_.pack_start(aiMenuButton_, false, false);

  setupIconButton(settings_, "map_settings", kSettingsGlyph, "AI Settings");
  settings_.signal_clicked().connect([this] {
    if (seams_.openSettings) seams_.openSettings(*this);
  });
  appBar_.pack_start(settings_, false, false);
  // The print button is owned by the box rather than held as a member, since nothing refers to it
  // afterwards.
  auto* print = Gtk::manage(new Gtk::Button());
  setupIconButton(*print, "map_print", kPrintGlyph, "Print map");
  print->signal_clicked().connect([this] { printSheet(); });
  appBar_.pack_start(*print, false, false);
  setupIconButton(info_, "map_info", kInfoGlyph, "Map info");
  info_.signal_clicked().connect([this] { showMapInfo(); });
  appBar_.pack_start(info_, false, false);
  pack_start(appBar_, false, false);

  tabBar_.onSelect([this](int index) { selectSheet(index); });
  pack_start(tabBar_, false, false);

  // Body: one page per state of the load.
  spinner_.set_name("map_loading");
  spinner_.set_size_request(40, 40);
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.set_valign(Gtk::ALIGN_CENTER);
  loading_.pack_start(spinner_, true, true);
  // Pages are chosen by these names; printSheet and fitMap act only while "map" is the visible
  // child.
  body_.add(loading_, "loading");
  body_.add(*centredText(error_, "map_error"), "error");
  body_.add(*centredText(empty_, "map_empty"), "empty");
  empty_.set_text("No sheets in this map");
  canvasOverlay_.set_name("map_canvas_area");
  banner_.set_margin_bottom(kBannerInset);
  banner_.keepButton().signal_clicked().connect([this] { keepAiChanges(); });
  banner_.undoButton().signal_clicked().connect([this] { undoAiChanges(); });
  canvasOverlay_.add_overlay(banner_);
  body_.add(canvasOverlay_, "map");
  body_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  body_.set_transition_duration(120);
  pack_start(body_, true, true);

  // show_all() reveals every child, so the hiding that follows must come after it.
  show_all();
  // Controls whose seam is empty stay hidden.
  aiMenuButton_.set_visible(static_cast<bool>(seams_.aiAction));
  settings_.set_visible(static_cast<bool>(seams_.openSettings));
  tabBar_.set_visible(false);
  banner_.setCount(0);

  shortcuts_ = Gtk::AccelGroup::create();
  GtkAccelGroup* group = shortcuts_->gobj();
  const auto control = GDK_CONTROL_MASK;
  const auto controlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  // Wraps a member action so it runs only when shortcutsAllowed(). Bindings: Ctrl+Z undoes;
  // Ctrl+Shift+Z and Ctrl+Y redo; Ctrl+1 and keypad 1 fit the map; Ctrl+P prints.
  auto shortcut = [this](void (MapViewScreen::*action)()) {
    return [this, action] {
      if (!shortcutsAllowed()) return false;
      (this->*action)();
      return true;
    };
  };
  addShortcut(group, GDK_KEY_z, control, shortcut(&MapViewScreen::undo));
  addShortcut(group, GDK_KEY_z, controlShift, shortcut(&MapViewScreen::redo));
  addShortcut(group, GDK_KEY_y, control, shortcut(&MapViewScreen::redo));
  addShortcut(group, GDK_KEY_1, control, shortcut(&MapViewScreen::fitMap));
  addShortcut(group, GDK_KEY_KP_1, control, shortcut(&MapViewScreen::fitMap));
  addShortcut(group, GDK_KEY_p, control, shortcut(&MapViewScreen::printSheet));
  // Only the screen on top owns the keys: attached while shown.
  mapped_ = signal_map().connect([this] {
    attachShortcuts();
    // Back on screen after the connection changed (a new passphrase set
    // from a screen above): show the map as it is stored now.
    deps_.mapData.refreshIfStale(mapId_);
  });
  unmapped_ = signal_unmap().connect([this] { detachShortcuts(); });

  mapSubscription_ = deps_.mapData(mapId_).listen(
      [this](const state::AsyncValue<map_view::MapDataProvider::MapPtr>& value) { render(value); },
      true);
}

// alive_ is cleared first, so canvas signal handlers that still run, for a canvas left to
// destroyLater, see the screen as gone. Signal connections, shortcuts and subscriptions go before
// the widgets they refer to. The search bar is freed before the canvas it was built against.
MapViewScreen::~MapViewScreen() {
  *alive_ = false;
  mapped_.disconnect();
  unmapped_.disconnect();
  detachShortcuts();
  mapSubscription_.reset();
  pendingSubscription_.reset();
  // The sheet being left is reported only if a canvas was ever built and a sheet was being
  // watched.
  if (seams_.sheetLeft && !canvasKey_.empty() && !pendingSheet_.empty()) {
    seams_.sheetLeft(mapId_, pendingSheet_);
  }
  searchBar_.reset();
  canvas_.reset();
}

Gtk::Window* MapViewScreen::window() {
  return windowOf(*this);
}

// Does nothing before the screen is in a window, or when it is already attached to the same
// window, so the group is never added twice.
void MapViewScreen::attachShortcuts() {
  Gtk::Window* toplevel = window();
  if (!toplevel) return;
  GtkWindow* target = toplevel->gobj();
  if (shortcutWindow_ == target) return;
  detachShortcuts();
  gtk_window_add_accel_group(target, shortcuts_->gobj());
  shortcutWindow_ = target;
  // The weak pointer nulls shortcutWindow_ if the window is destroyed, so detachShortcuts never
  // touches a freed window.
  g_object_add_weak_pointer(G_OBJECT(target), reinterpret_cast<gpointer*>(&shortcutWindow_));
}

void MapViewScreen::detachShortcuts() {
  if (!shortcutWindow_) return;
  GtkWindow* target = shortcutWindow_;
  // The weak pointer is removed before the field is cleared, so GObject will not write to it
  // later.
  g_object_remove_weak_pointer(G_OBJECT(target), reinterpret_cast<gpointer*>(&shortcutWindow_));
  shortcutWindow_ = nullptr;
  gtk_window_remove_accel_group(target, shortcuts_->gobj());
}

bool MapViewScreen::shortcutsAllowed() {
  // A screen pushed on top takes the keys at once, while this one may still
  // be on screen for the slide.
  if (!get_mapped() || deps_.app.currentScreen() != this) return false;
  // Keys typed into a text field (the search bar, a field on the screen)
  // belong to it.
  Gtk::Window* toplevel = window();
  return !(toplevel && isTextEntry(gtk_window_get_focus(toplevel->gobj())));
}

bool MapViewScreen::canvasBusy() const {
  return canvas_ && canvas_->busy();
}

void MapViewScreen::undo() {
  undoRedo_.undo();
}

void MapViewScreen::redo() {
  undoRedo_.redo();
}

// Acts only with a loaded map on the visible map page. A returned failure text is shown in a snack
// bar.
void MapViewScreen::printSheet() {
  if (!map_ || body_.get_visible_child_name() != "map") return;
  if (auto failure = exporting::printSheet(window(), map_, sheetId())) {
    deps_.app.showSnackBar("Print failed: " + *failure);
  }
}

// Example: a search bar 48 pixels tall whose top sits 8 pixels into the canvas gives barBottom 56,
// so reservedTop is 56. A banner whose top is at 500 in a 600-pixel canvas gives reservedBottom
// 100.
void MapViewScreen::fitMap() {
  if (!canvas_ || body_.get_visible_child_name() != "map") return;
  // Keep the map clear of the search bar floating over the canvas's top.
  double reservedTop = 0;
  int x = 0, barBottom = 0;
  if (searchBar_ && searchBar_->get_mapped() &&
      searchBar_->translate_coordinates(canvas_->area(), 0, searchBar_->get_allocated_height(), x,
                                        barBottom)) {
    // max(0, …) keeps a bar that sits above the canvas area from giving a negative reserve.
    reservedTop = std::max(0, barBottom);
  }
  // ... and of the AI changes banner floating over its bottom.
  double reservedBottom = 0;
  int bannerTop = 0;
  if (banner_.get_mapped() && banner_.translate_coordinates(canvas_->area(), 0, 0, x, bannerTop)) {
    reservedBottom = std::max(0, canvas_->area().get_allocated_height() - bannerTop);
  }
  canvas_->fitMap(reservedTop, reservedBottom);
}

// With 3 sheets, selectedSheet_ 5 gives 2 and −1 gives 0. With no map or no sheets the result is
// 0.
int MapViewScreen::sheetIndex() const {
  if (!map_ || map_->sheets.empty()) return 0;
  return std::clamp(selectedSheet_, 0, static_cast<int>(map_->sheets.size()) - 1);
}

std::optional<std::string> MapViewScreen::sheetId() const {
  if (!map_ || map_->sheets.empty()) return std::nullopt;
  return map_->sheets[sheetIndex()].id;
}

// An error replaces the page even when a map is already loaded. The title goes back to the one the
// screen was opened with.
void MapViewScreen::render(const state::AsyncValue<map_view::MapDataProvider::MapPtr>& value) {
  if (value.hasData()) {
    std::shared_ptr<const models::MindMap> previous = std::move(map_);
    map_ = value.value();
    showMap();
    // Freeing a big map takes about as long as copying it; it waits until
    // the frame showing the new one is drawn (idle runs after redraws).
    if (previous) Glib::signal_idle().connect_once([previous = std::move(previous)] {});
    return;
  }
  if (value.hasError()) {
    titleLabel_.set_text(title_);
    tabBar_.set_visible(false);
    error_.set_text("Error loading map:\n" + value.errorText());
    body_.set_visible_child("error");
    return;
  }
  // A reload keeps the map on screen until the new one arrives.
  if (map_) return;
  titleLabel_.set_text(title_);
  spinner_.start();
  body_.set_visible_child("loading");
}

// Requires map_ to be set. The tab bar shows only with two or more sheets. The pending watch is
// set after the canvas exists, so its first banner update reaches the new canvas.
void MapViewScreen::showMap() {
  spinner_.stop();
  if (map_->sheets.empty()) {
    titleLabel_.set_text(title_);
    tabBar_.set_visible(false);
    body_.set_visible_child("empty");
    return;
  }
  titleLabel_.set_text(map_->title);
  const int index = sheetIndex();
  tabBar_.setSheets(map_->sheets, index);
  tabBar_.set_visible(map_->sheets.size() >= 2);
  ensureCanvas(index);
  canvas_->setMap(map_, index);
  watchPending(map_->sheets[index].id);
  body_.set_visible_child("map");
}

// The canvas belongs to one (map, sheet index): another sheet gets a fresh
// one, with no selection, its own search and the view on the new root.
void MapViewScreen::ensureCanvas(int index) {
  // Map "m1" on its first sheet gives the key "m1_0". The database is compared as well, so a new
  // connection builds a fresh canvas even for the same sheet.
  const std::string key = mapId_ + "_" + std::to_string(index);
  const auto database = deps_.database();
  if (canvas_ && key == canvasKey_ && database == canvasDatabase_) return;
  if (canvas_) {
    // The old sheet's departure is reported before watchPending moves to the new sheet.
    if (seams_.sheetLeft && !pendingSheet_.empty()) seams_.sheetLeft(mapId_, pendingSheet_);
    // The qualification is needed because the overlay's no-argument remove() hides
    // Container::remove(Widget&). That overload takes off the search bar overlay, while the next
    // call takes off the main child, the canvas.
    if (searchBar_) canvasOverlay_.Gtk::Container::remove(*searchBar_);
    searchBar_.reset();
    canvasOverlay_.remove();
    // The old canvas may be the one whose signal led here.
    destroyLater(std::move(canvas_));
  }
  canvasKey_ = key;
  canvasDatabase_ = database;
  canvas_ = std::make_unique<MindMapCanvas>(MindMapCanvas::Services{
      database, deps_.state.commandStackProvider()(mapId_), deps_.urlLauncher});
  canvas_->set_name("map_canvas");
  canvas_->followScheme(deps_.app);
  canvas_->setHooks(makeHooks());
  // The weak flag lets a late edited signal do nothing once the screen is destroyed.
  std::weak_ptr<bool> alive = alive_;
  canvas_->signalEdited().connect([this, alive] {
    if (auto a = alive.lock(); a && *a) refreshAfterEdit();
  });
  canvas_->signalEditFailed().connect(
      [this](const std::string& message) { reportFailure("edit", message); });
  canvas_->signalActionBarShown().connect([this](bool shown) {
    banner_.set_margin_bottom(shown ? kBannerInsetOverActionBar : kBannerInset);
  });
  canvasOverlay_.add(*canvas_);
  canvas_->show_all();
  canvas_->takeFocus();
  if (seams_.searchBar) {
    searchBar_ = seams_.searchBar(*this, *canvas_);
    if (searchBar_) {
      canvasOverlay_.add_overlay(*searchBar_);
      searchBar_->show_all();
    }
  }
  // The banner stays above everything else.
  canvasOverlay_.reorder_overlay(banner_, -1);
}

// The default hooks open each editor over this screen's window. extendHooks may add or replace
// hooks before the default properties sheet is chosen.
CanvasHooks MapViewScreen::makeHooks() {
  CanvasHooks hooks;
  hooks.editText = [this](const std::string& text, CanvasHooks::TextDone done) {
    showNodeTextDialog(window(), text, std::move(done));
  };
  hooks.editLink = [this](const models::MindMapNode&, const std::string& text,
                          CanvasHooks::TextDone done) {
    showLinkDialog(window(), text, std::move(done));
  };
  hooks.editTags = [this](const models::MindMapNode&, const std::string& text,
                          CanvasHooks::TextDone done) {
    showTagsDialog(window(), text, std::move(done));
  };
  hooks.editAttributes = [this](const models::MindMapNode&, const std::string& text,
                                CanvasHooks::TextDone done) {
    showAttributesDialog(window(), text, std::move(done));
  };
  hooks.editIcons = [this](const models::MindMapNode& node, CanvasHooks::IconsDone done) {
    showIconPickerDialog(window(), node.icons, std::move(done));
  };
  hooks.editNote = [this](const models::MindMapNode&, const std::string& html, bool isNew,
                          CanvasHooks::TextDone done) {
    showNoteDialog(window(), html, isNew, std::move(done));
  };
  hooks.editDetails = [this](const models::MindMapNode&, const std::string& html,
                             CanvasHooks::TextDone done) {
    showDetailsDialog(window(), html, std::move(done));
  };
  hooks.editStyle = [this](const models::MindMapNode& node, CanvasHooks::StyleDone done) {
    editor::StylePanel::show(window(), node, std::move(done));
  };
  if (seams_.extendHooks) seams_.extendHooks(*this, hooks);
  // The sheet offers AI research only when the AI sheets are there.
  if (!hooks.openProperties) {
    // openResearch is read after extendHooks has run, so the sheet offers research only when an
    // extension provided it.
    hooks.openProperties = [this, research = hooks.openResearch](
                               const models::MindMapNode& node,
                               const std::vector<models::MindMapNode>& sheetNodes,
                               bool focusAiSection) {
      PropertiesSheetSeams sheetSeams;
      sheetSeams.openResearch = research;
      sheetSeams.urlLauncher = deps_.urlLauncher;
      if (seams_.aiContributions) {
        // Contributions are looked up by this map's id and the shown node's id.
        sheetSeams.contributions = [lookup = seams_.aiContributions,
                                    mapId = mapId_](const models::MindMapNode& shown) {
          return lookup(mapId, shown.id);
        };
      }
      NodePropertiesSheet::show(window(), node, sheetNodes, focusAiSection, std::move(sheetSeams));
    };
  }
  return hooks;
}

// Without a loaded map the raw index is stored, and sheetIndex() clamps it once sheets exist.
// Choosing the sheet already shown does nothing.
void MapViewScreen::selectSheet(int index) {
  if (!map_ || map_->sheets.empty()) {
    selectedSheet_ = index;
    return;
  }
  const int clamped = std::clamp(index, 0, static_cast<int>(map_->sheets.size()) - 1);
  if (clamped == sheetIndex()) return;
  selectedSheet_ = clamped;
  showMap();
}

// The same sheet with a live subscription only refreshes the banner. Another sheet replaces the
// subscription, so only one sheet's pending set is followed.
void MapViewScreen::watchPending(const std::string& sheetId) {
  if (sheetId == pendingSheet_ && pendingSubscription_) {
    updateBanner();
    return;
  }
  pendingSheet_ = sheetId;
  pendingSubscription_ = deps_.state.pendingNodes(sheetId).listen(
      [this](const MapViewState::IdSet&) { updateBanner(); });
  updateBanner();
}

// The banner count and the canvas highlights both come from the same pending set.
void MapViewScreen::updateBanner() {
  if (pendingSheet_.empty()) return;
  const auto& ids = deps_.state.pendingNodes(pendingSheet_).value();
  banner_.setCount(ids.size());
  if (canvas_) canvas_->setPendingNodes({ids.begin(), ids.end()});
}

// Keeping clears the sheet's pending contributions and nodes. The subscription then updates the
// banner and the highlights.
void MapViewScreen::keepAiChanges() {
  if (pendingSheet_.empty()) return;
  deps_.state.pendingContributions(pendingSheet_).set({});
  deps_.state.pendingNodes(pendingSheet_).set({});
}

// Ignored while the canvas is busy. Stored contributions are deleted first; if that throws,
// nothing else changes. A failed undo is only reported: both pending sets are still cleared and
// the map is read again.
void MapViewScreen::undoAiChanges() {
  if (pendingSheet_.empty() || canvasBusy()) return;
  const std::string sheetId = pendingSheet_;
  const auto contributions = deps_.state.pendingContributions(sheetId).value();
  if (!contributions.empty()) {
    try {
      deps_.database()->deleteAiContributions({contributions.begin(), contributions.end()});
    } catch (const std::exception& e) {
      // Nothing else is undone; the banner stays for another try.
      reportFailure("undo", e.what());
      return;
    }
  }
  try {
    deps_.state.commandStackProvider()(sheetId)->undo();
  } catch (const std::exception& e) {
    reportFailure("undo", e.what());
  }
  deps_.state.pendingContributions(sheetId).set({});
  deps_.state.pendingNodes(sheetId).set({});
  reload();
}

// On a failed push the revision usually stays where it was, so refreshAfterEdit sees no single
// step and reloads the map as stored.
void MapViewScreen::autoAlign() {
  if (!map_ || map_->sheets.empty()) return;
  const models::Sheet& sheet = map_->sheets[sheetIndex()];
  try {
    deps_.state.commandStackProvider()(mapId_)->push(std::make_shared<editor::RealignLayoutCommand>(
        deps_.database(), map_->nodesForSheet(sheet.id), sheet.rootNodeId));
  } catch (const std::exception& e) {
    reportFailure("edit", e.what());
    refreshAfterEdit();
    return;
  }
  refreshAfterEdit();
  deps_.app.showSnackBar("Layout reset");
}

// Also works before the map loads, showing the opening title, format native and zero counts.
void MapViewScreen::showMapInfo() {
  const std::string heading = map_ ? map_->title : title_;
  auto* dialog = new MaterialDialog(window(), "map_info_dialog", heading);
  const std::vector<std::string> lines{
      "Format: " +
          std::string(models::toName(map_ ? map_->sourceFormat : models::SourceFormat::native)),
      "Sheets: " + std::to_string(map_ ? map_->sheets.size() : 0),
      "Nodes: " + std::to_string(map_ ? map_->nodes.size() : 0)};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto* line = Gtk::manage(new Gtk::Label(lines[i]));
    line->set_name("map_info_line");
    line->set_xalign(0);
    line->get_style_context()->add_class("map-info-line");
    dialog->body().pack_start(*line, false, false);
  }
  dialog->addAction("Close", Gtk::RESPONSE_CLOSE, "map_info_close");
  // Every response, including Close, is accepted the same way.
  dialog->onResponse([](int) { return true; });
  dialog->present();
}

void MapViewScreen::reload() {
  deps_.mapData.invalidate(mapId_);
}

// Example: followedRevision_ 7 and a stack at 8 with a last write applies those rows. A stack at 9
// (an undo and redo not seen here) or still at 7 (a failed edit) reads the map again.
void MapViewScreen::refreshAfterEdit() {
  const auto stack = deps_.state.commandStackProvider()(mapId_);
  const std::uint64_t revision = stack->revision();
  // Only the one step since the map was last brought up to date can be
  // applied; after a failure, or steps this screen was not told of, the map
  // is read again.
  const bool oneStep = revision == followedRevision_ + 1;
  followedRevision_ = revision;
  const auto& written = stack->lastWrite();
  if (oneStep && written) {
    // Reads the map again itself when the rows cannot be applied.
    deps_.mapData.applyNodeRows(mapId_, written->upserted, written->removed);
    return;
  }
  reload();
}

// Every failure is written to the log with its kind and also shown to the user.
void MapViewScreen::reportFailure(const std::string& what, const std::string& message) {
  logging::log("map      : " + what + " failed: " + message);
  deps_.app.showSnackBar("Could not save the change: " + message);
}

}  // namespace peltrix::ui
