/*
 * Builds the floating search bar over a mind-map canvas and wires it to a SemanticSearchNotifier
 * it creates from its deps. User actions (Enter, the buttons, Control+F) call into the notifier.
 * The notifier's state, the app-wide embedding task state and reloads of the map come back through
 * subscriptions into render and renderStatus, which set visibility, counter text and progress, and
 * push results to the canvas. Deferred work runs in idle callbacks guarded by the shared alive_
 * flag, which the destructor clears before dropping subscriptions and cancelling the background
 * task.
 */
#include "features/embeddings/ui/semantic_search_bar.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <unordered_set>

#include "core/ui/widgets.h"
#include "features/embeddings/ui/embedding_progress_widgets.h"
#include "features/embeddings/ui/search_css.h"
#include "features/map_view/ui/canvas/mind_map_canvas.h"

namespace peltrix::ui {
namespace {

constexpr int kMaxBarWidth = 680;
constexpr char32_t kSearchIcon = 0xE8B6;
constexpr char32_t kCloseIcon = 0xE5CD;
constexpr char32_t kUpIcon = 0xE316;
constexpr char32_t kDownIcon = 0xE313;

// Shared setup of the icon buttons: a 20-pixel icon child owned by the button through Gtk::manage,
// and one label used as both tooltip and accessible name.
void iconButton(Gtk::Button& button, const char* name, char32_t icon, const std::string& label) {
  button.set_name(name);
  button.set_relief(Gtk::RELIEF_NONE);
  button.set_valign(Gtk::ALIGN_CENTER);
  button.add(*Gtk::manage(makeIcon(icon, 20)));
  button.set_tooltip_text(label);
  setAccessibleName(button, label);
}

}  // namespace

SemanticSearchBar::SemanticSearchBar(SemanticSearchBarDeps deps, MindMapCanvas& canvas)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2), deps_(std::move(deps)), canvas_(canvas) {
  installSearchCss();
  set_name("semantic_search_bar");
  get_style_context()->add_class("semantic-search-bar");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_START);
  set_margin_top(12);
  set_margin_start(16);
  set_margin_end(16);

  // Built from deps_, which the initialiser list has already filled, and not from the moved-from
  // parameter.
  search_ = std::make_unique<embeddings::SemanticSearchNotifier>(
      embeddings::SemanticSearchNotifier::Deps{deps_.database, deps_.sheetId, deps_.resolveModel,
                                               deps_.makeEngine, deps_.tasks, deps_.mainThread});

  row_.set_spacing(4);
  iconButton(searchButton_, "semantic_search_button", kSearchIcon, "Search");
  // Replaces the tooltip that iconButton set so that it names the shortcut.
  searchButton_.set_tooltip_text("Search (Ctrl+F)");
  field_.set_name("semantic_search_field");
  field_.set_placeholder_text("Search nodes");
  field_.set_width_chars(12);
  field_.set_hexpand(true);
  setAccessibleName(field_, "Search nodes");
  hint_.set_text("Press Enter to search");
  hint_.set_name("semantic_search_hint");
  hint_.set_xalign(0);
  hint_.get_style_context()->add_class("search-hint");
  fieldColumn_.set_orientation(Gtk::ORIENTATION_VERTICAL);
  fieldColumn_.set_valign(Gtk::ALIGN_CENTER);
  fieldColumn_.pack_start(field_, Gtk::PACK_SHRINK);
  fieldColumn_.pack_start(hint_, Gtk::PACK_SHRINK);
  iconButton(clear_, "semantic_search_clear", kCloseIcon, "Clear query");
  counter_.set_name("semantic_search_counter");
  counter_.get_style_context()->add_class("search-counter");
  iconButton(previous_, "semantic_search_previous", kUpIcon, "Previous result");
  iconButton(next_, "semantic_search_next", kDownIcon, "Next result");
  row_.pack_start(searchButton_, Gtk::PACK_SHRINK);
  row_.pack_start(fieldColumn_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(clear_, Gtk::PACK_SHRINK);
  row_.pack_start(counter_, Gtk::PACK_SHRINK);
  row_.pack_start(previous_, Gtk::PACK_SHRINK);
  row_.pack_start(next_, Gtk::PACK_SHRINK);

  statusRow_.set_spacing(8);
  statusRow_.set_name("semantic_search_status_row");
  progress_.set_name("semantic_search_progress");
  progress_.set_valign(Gtk::ALIGN_CENTER);
  progress_.set_size_request(120, -1);
  progress_.set_pulse_step(0.1);
  progressSpace_.set_size_request(120, -1);
  status_.set_name("semantic_search_status");
  status_.set_xalign(0);
  status_.set_hexpand(true);
  status_.set_ellipsize(Pango::ELLIPSIZE_END);
  status_.get_style_context()->add_class("search-status");
  details_.set_label("Details");
  details_.set_name("semantic_search_details");
  details_.get_style_context()->add_class("text-button");
  cancel_.set_label("Cancel");
  cancel_.set_name("semantic_search_cancel");
  cancel_.get_style_context()->add_class("text-button");
  statusRow_.pack_start(progress_, Gtk::PACK_SHRINK);
  statusRow_.pack_start(progressSpace_, Gtk::PACK_SHRINK);
  statusRow_.pack_start(status_, Gtk::PACK_EXPAND_WIDGET);
  statusRow_.pack_start(details_, Gtk::PACK_SHRINK);
  statusRow_.pack_start(cancel_, Gtk::PACK_SHRINK);

  pack_start(row_, Gtk::PACK_SHRINK);
  pack_start(statusRow_, Gtk::PACK_SHRINK);
  // show_all makes every child visible first. no_show_all then keeps later show_all calls from
  // revealing the status row and the widgets that render toggles, so only render and renderStatus
  // decide their visibility.
  show_all();
  statusRow_.set_no_show_all(true);
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&clear_, &counter_, &progress_,
                                                            &progressSpace_, &details_, &cancel_}) {
    w->set_no_show_all(true);
  }

  field_.signal_activate().connect([this] { search_->updateQuery(field_.get_text()); });
  searchButton_.signal_clicked().connect([this] {
    // With an empty field, the search button focuses the field instead of running an empty query.
    if (field_.get_text().empty()) {
      focusField();
    } else {
      search_->updateQuery(field_.get_text());
    }
  });
  clear_.signal_clicked().connect([this] {
    // The field is emptied before clearQuery so the text and the notifier's query agree, and focus
    // returns for a new query.
    field_.set_text("");
    search_->clearQuery();
    field_.grab_focus();
  });
  previous_.signal_clicked().connect([this] { search_->previousResult(); });
  next_.signal_clicked().connect([this] { search_->nextResult(); });
  cancel_.signal_clicked().connect([this] { search_->cancelBackgroundTask(); });
  details_.signal_clicked().connect([this] { openDetails(); });

  searchSubscription_ =
      search_->listen([this](const embeddings::SemanticSearchState& s) { render(s); }, true);
  // A change in task progress affects only the status row, so it goes to renderStatus rather than
  // render.
  taskSubscription_ =
      deps_.tasks->listen([this](const embeddings::EmbeddingTaskState&) { renderStatus(); });
  // mapData is optional, and without it a reload never reruns the query.
  if (deps_.mapData) {
    mapSubscription_ =
        (*deps_.mapData)(deps_.mapId)
            .listen([this](const state::AsyncValue<map_view::MapDataProvider::MapPtr>& value) {
              // Only a value that holds data counts as a reload.
              if (value.hasData()) mapReloaded();
            });
  }
  // The key handler must follow the bar into whichever toplevel it lands in. The direct call
  // covers a bar that is already inside one.
  hierarchy_ = signal_hierarchy_changed().connect([this](Gtk::Widget*) { watchShortcut(); });
  watchShortcut();
}

// alive_ is cleared first so that idle tasks and the details sheet's cancel callback, which hold
// only weak pointers, do nothing afterwards. The timer, signals and subscriptions are cut before
// the cancel so that no callback reaches a bar that is being destroyed.
SemanticSearchBar::~SemanticSearchBar() {
  *alive_ = false;
  pulse_.disconnect();
  hierarchy_.disconnect();
  shortcut_.disconnect();
  searchSubscription_.reset();
  taskSubscription_.reset();
  mapSubscription_.reset();
  // The sheet is left: its search stops (a running backfill ends after its node).
  search_->cancelBackgroundTask();
}

void SemanticSearchBar::get_preferred_width_vfunc(int& minimum, int& natural) const {
  Gtk::Box::get_preferred_width_vfunc(minimum, natural);
  // A minimum of 300 gives a natural width of 680, and a minimum of 700 gives 700.
  natural = std::max(minimum, kMaxBarWidth);
}

void SemanticSearchBar::focusField() {
  field_.grab_focus();
  // Selecting the whole text means typing replaces the previous query.
  field_.select_region(0, -1);
}

void SemanticSearchBar::runAfterFrame(std::function<void()> task) {
  Glib::signal_idle().connect_once([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
    // The weak copy of alive_ lets the task check whether the bar still exists, since this may
    // already be destroyed by idle time.
    if (auto a = alive.lock(); a && *a) task();
  });
}

void SemanticSearchBar::render(const embeddings::SemanticSearchState& s) {
  clear_.set_visible(s.hasQuery());
  const bool results = s.hasResults();
  counter_.set_visible(results);
  if (results) {
    // currentIndex is 0-based and is shown 1-based. With 3 results and no selection the counter
    // reads 0/3, and index 1 reads 2/3.
    counter_.set_text(std::to_string(s.currentIndex ? *s.currentIndex + 1 : 0) + "/" +
                      std::to_string(s.resultNodeIds.size()));
  }
  previous_.set_sensitive(results);
  next_.set_sensitive(results);
  renderStatus();
  showResultsOnCanvas(s);
}

void SemanticSearchBar::renderStatus() {
  // Both states are read fresh because this runs from render and also from task-state changes.
  const embeddings::SemanticSearchState& s = search_->value();
  const embeddings::EmbeddingTaskState& task = deps_.tasks->value();
  const bool running = s.isSearching || s.isBackfilling;
  const bool active = running || task.isActive();
  const std::optional<std::string> text =
      s.errorMessage ? s.errorMessage : (task.message ? task.message : s.statusMessage);
  statusRow_.set_visible(active || s.statusMessage || s.errorMessage);
  progress_.set_visible(active);
  // progressSpace_ takes the progress bar's 120 pixels while idle, so the status text does not
  // shift.
  progressSpace_.set_visible(!active);
  // A total below 1 means pulsing instead of a fraction, which also avoids dividing by zero. 30 of
  // 120 nodes gives 0.25, and the clamp caps an overshoot at 1.
  const bool indeterminate = task.totalNodes < 1;
  if (active && !indeterminate) {
    progress_.set_fraction(
        std::clamp(static_cast<double>(task.processedNodes) / task.totalNodes, 0.0, 1.0));
  }
  if (active && indeterminate) {
    // At most one pulse timer runs, stepping every 100 ms until an inactive or determinate state
    // disconnects it.
    if (!pulse_.connected()) {
      pulse_ = Glib::signal_timeout().connect(
          [this] {
            progress_.pulse();
            return true;
          },
          100);
    }
  } else {
    pulse_.disconnect();
  }
  status_.set_text(text.value_or(""));
  if (s.errorMessage) {
    status_.get_style_context()->add_class("search-error");
  } else {
    status_.get_style_context()->remove_class("search-error");
  }
  // Details follows app-wide task activity, while Cancel follows only this bar's own searching or
  // backfilling.
  details_.set_visible(task.isActive());
  cancel_.set_visible(running);
}

// The canvas marks the results it places and centres the selected one; a result
// it does not place (under a collapsed branch, or gone) leaves the list after the
// frame, keeping the selection on its node.
void SemanticSearchBar::showResultsOnCanvas(const embeddings::SemanticSearchState& s) {
  // The canvas is updated only when the list or the selection changed, so repeated renders do not
  // reset it.
  if (s.resultNodeIds != shownResults_ || s.currentIndex != shownIndex_) {
    shownResults_ = s.resultNodeIds;
    shownIndex_ = s.currentIndex;
    canvas_.setSearchResults(s.resultNodeIds, s.currentIndex);
  }
  if (s.resultNodeIds.empty()) return;
  std::unordered_set<std::string> placed;
  for (const auto& id : s.resultNodeIds) {
    if (canvas_.nodeScreenRect(id)) placed.insert(id);
  }
  if (placed.size() == s.resultNodeIds.size()) return;
  // Pruning is deferred because this can run inside the notifier's listener. placed is copied into
  // the task.
  runAfterFrame([this, placed] { search_->retainOnlyExistingResults(placed); });
}

// The map was read again (an edit, an undo, AI changes): results are checked
// against the new layout and a set query runs again on the new content.
void SemanticSearchBar::mapReloaded() {
  // Deferred so the canvas holds the new map before results are checked against it. The same query
  // text is rerun only when one is set.
  runAfterFrame([this] {
    showResultsOnCanvas(search_->value());
    if (search_->value().hasQuery()) search_->updateQuery(search_->value().query);
  });
}

void SemanticSearchBar::openDetails() {
  showEmbeddingDetailsSheet(windowOf(*this), *deps_.tasks,
                            [this, alive = std::weak_ptr<bool>(alive_)] {
                              // The sheet may outlive the bar, so its callback checks alive_
                              // before touching the notifier.
                              if (auto a = alive.lock(); a && *a) search_->cancelBackgroundTask();
                            });
}

// Control+F anywhere in the window, while the bar is on screen.
void SemanticSearchBar::watchShortcut() {
  // Drops any handler on a previous window, so a moved bar never listens on two windows.
  shortcut_.disconnect();
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  // Before the bar is inside a real toplevel, no shortcut is attached until the hierarchy changes
  // again.
  if (!window || !window->get_is_toplevel()) return;
  shortcut_ = window->signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        // The mask drops lock bits, so Caps Lock does not block the match. Any extra modifier such
        // as Shift makes it fail.
        const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
        if ((event->keyval == GDK_KEY_f || event->keyval == GDK_KEY_F) &&
            modifiers == GDK_CONTROL_MASK && get_mapped()) {
          focusField();
          return true;
        }
        return false;
      },
      false);
}

std::unique_ptr<Gtk::Widget> makeSemanticSearchBar(SemanticSearchBarDeps deps,
                                                   MindMapCanvas& canvas) {
  return std::make_unique<SemanticSearchBar>(std::move(deps), canvas);
}

}  // namespace peltrix::ui
