/*
 * Builds the two GTK views of the embedding progress reporter: a status card and a details sheet.
 * Each view subscribes to the reporter when it is built and redraws from each reported state. Each
 * also redraws once a second from the reporter's current value, so the time labels move on between
 * reports, and it disconnects that timer in its destructor. percentOf and fractionOf turn the
 * processed and total counts into the shown percentage and bar fraction, and both give zero when
 * the total is zero.
 */
#include "features/embeddings/ui/embedding_progress_widgets.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ui/widgets.h"
#include "features/embeddings/ui/search_css.h"

namespace peltrix::ui {
namespace {

using embeddings::EmbeddingTaskNotifier;
using embeddings::EmbeddingTaskPhase;
using embeddings::EmbeddingTaskState;

constexpr char32_t kSyncIcon = 0xE627;
constexpr char32_t kCheckIcon = 0xE86C;
constexpr char32_t kCancelIcon = 0xE5C9;
constexpr char32_t kCloseIcon = 0xE5CD;

// Rounds to the nearest whole percent and gives 0 when the total is not positive, so it never
// divides by zero. For example, 2 of 3 nodes is 66.67, which rounds to 67.
long long percentOf(const EmbeddingTaskState& s) {
  return s.totalNodes > 0 ? std::llround(static_cast<double>(s.processedNodes) / s.totalNodes * 100)
                          : 0;
}

// Clamped to 0..1, the range a progress bar takes; 5 of 4 nodes gives 1.0.
double fractionOf(const EmbeddingTaskState& s) {
  return s.totalNodes > 0
             ? std::clamp(static_cast<double>(s.processedNodes) / s.totalNodes, 0.0, 1.0)
             : 0.0;
}

// A vertical box that holds a row (phase icon, text, time left, dismiss button), then a progress
// bar and a counts line, all set by render.
class StatusCard : public Gtk::Box {
 public:
  explicit StatusCard(EmbeddingTaskNotifier& tasks)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), tasks_(tasks) {
    installSearchCss();
    set_name("embedding_status_card");
    get_style_context()->add_class("embedding-status-card");
    row_.set_spacing(10);
    text_.set_name("embedding_status_text");
    text_.set_xalign(0);
    text_.set_line_wrap(true);
    text_.set_hexpand(true);
    eta_.set_name("embedding_status_eta");
    eta_.get_style_context()->add_class("dim-label");
    close_.set_name("embedding_status_close");
    close_.set_relief(Gtk::RELIEF_NONE);
    close_.add(*Gtk::manage(makeIcon(kCloseIcon, 18)));
    setAccessibleName(close_, "Dismiss");
    close_.set_tooltip_text("Dismiss");
    // Dismiss only reports cancellation to the reporter; the card holds no other cancel hook.
    close_.signal_clicked().connect([this] { tasks_.reportCanceled(); });
    row_.pack_start(iconHolder_, Gtk::PACK_SHRINK);
    row_.pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
    row_.pack_start(eta_, Gtk::PACK_SHRINK);
    row_.pack_start(close_, Gtk::PACK_SHRINK);
    progress_.set_name("embedding_status_progress");
    progressText_.set_name("embedding_status_counts");
    progressText_.set_xalign(0);
    progressText_.get_style_context()->add_class("dim-label");
    pack_start(row_, Gtk::PACK_SHRINK);
    pack_start(progress_, Gtk::PACK_SHRINK);
    pack_start(progressText_, Gtk::PACK_SHRINK);
    show_all();
    // Shown by the phase alone, also inside a page that shows all its widgets.
    set_no_show_all(true);
    subscription_ = tasks_.listen([this](const EmbeddingTaskState& s) { render(s); }, true);
    // The time left moves on between reports.
    timer_ = Glib::signal_timeout().connect_seconds(
        [this] {
          render(tasks_.value());
          // Returning true keeps the timeout firing every second until it is disconnected.
          return true;
        },
        1);
  }
  // Disconnecting stops the timer from calling render on a destroyed card.
  ~StatusCard() override { timer_.disconnect(); }

 private:
  void render(const EmbeddingTaskState& s) {
    set_visible(s.phase != EmbeddingTaskPhase::idle);
    char32_t icon = kSyncIcon;
    if (s.phase == EmbeddingTaskPhase::error) icon = 0xE000;
    if (s.phase == EmbeddingTaskPhase::done) icon = kCheckIcon;
    if (s.phase == EmbeddingTaskPhase::canceled) icon = kCancelIcon;
    // The glyph is rebuilt only when the icon changes, so the per-second redraws keep the same
    // widget, and the phase's style class is applied only then.
    if (icon != shownIcon_) {
      // The old glyph is taken out of the holder before reset destroys it.
      if (glyph_) iconHolder_.remove(*glyph_);
      glyph_.reset(makeIcon(icon, 22));
      Gtk::Label* glyph = glyph_.get();
      glyph->get_style_context()->add_class(s.phase == EmbeddingTaskPhase::error ? "search-error"
                                                                                 : "search-icon");
      iconHolder_.add(*glyph);
      iconHolder_.show_all();
      shownIcon_ = icon;
    }
    auto textStyle = text_.get_style_context();
    // The error style class is added or removed on every redraw, so text leaving the error phase
    // loses that style.
    if (s.phase == EmbeddingTaskPhase::error) {
      text_.set_text(s.errorMessage.value_or("Error"));
      textStyle->add_class("search-error");
    } else {
      text_.set_text(s.message.value_or(""));
      textStyle->remove_class("search-error");
    }
    const std::string eta = s.etaLabel(tasks_.now());
    eta_.set_text(eta);
    eta_.set_visible(!eta.empty());
    close_.set_visible(s.cancellable);
    // The bar and counts show only in an active phase with a known total, because without a total
    // there is nothing to measure against.
    const bool bar = s.isActive() && s.totalNodes > 0;
    progress_.set_visible(bar);
    progressText_.set_visible(bar);
    if (bar) {
      progress_.set_fraction(fractionOf(s));
      // For example, 3 of 8 nodes gives 0.375 for the bar and "3/8 nodes · 38%", since 37.5 rounds
      // up.
      progressText_.set_text(std::to_string(s.processedNodes) + "/" + std::to_string(s.totalNodes) +
                             " nodes \u00b7 " + std::to_string(percentOf(s)) + "%");
    }
  }

  EmbeddingTaskNotifier& tasks_;
  Gtk::Box row_;
  Gtk::Box iconHolder_;
  std::unique_ptr<Gtk::Label> glyph_;
  char32_t shownIcon_ = 0;
  Gtk::Label text_;
  Gtk::Label eta_;
  Gtk::Button close_;
  Gtk::ProgressBar progress_;
  Gtk::Label progressText_;
  state::Subscription subscription_;
  sigc::connection timer_;
};

// The rows of the details sheet, rebuilt on every report.
class DetailsView : public Gtk::Box {
 public:
  // Both callbacks may be empty; the button calls whichever is set, cancel first, then close.
  DetailsView(EmbeddingTaskNotifier& tasks, std::function<void()> cancel,
              std::function<void()> close)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12),
        tasks_(tasks),
        cancel_(std::move(cancel)),
        close_(std::move(close)) {
    grid_.set_row_spacing(8);
    grid_.set_column_spacing(24);
    grid_.set_name("embedding_details_rows");
    cancelButton_.set_label("Cancel indexing");
    cancelButton_.set_name("embedding_details_cancel");
    cancelButton_.set_halign(Gtk::ALIGN_END);
    cancelButton_.signal_clicked().connect([this] {
      if (cancel_) cancel_();
      if (close_) close_();
    });
    pack_start(grid_, Gtk::PACK_SHRINK);
    pack_start(cancelButton_, Gtk::PACK_SHRINK);
    show_all();
    subscription_ = tasks_.listen([this](const EmbeddingTaskState& s) { render(s); }, true);
    timer_ = Glib::signal_timeout().connect_seconds(
        [this] {
          render(tasks_.value());
          return true;
        },
        1);
  }
  ~DetailsView() override { timer_.disconnect(); }

 private:
  // Keeps each cell owned in cells_ and returns a raw pointer for the grid, so the next render can
  // detach and free them all.
  template <typename W>
  W* own(std::unique_ptr<W> widget) {
    W* raw = widget.get();
    cells_.push_back(std::move(widget));
    return raw;
  }

  // Adds a label and value pair at row rows_ and advances rows_. The name goes on the value label,
  // and error gives it the error style.
  void row(const std::string& name, const std::string& label, const std::string& value,
           bool error = false) {
    auto* key = own(std::make_unique<Gtk::Label>(label));
    key->set_xalign(0);
    key->get_style_context()->add_class("dim-label");
    auto* text = own(std::make_unique<Gtk::Label>(value));
    text->set_name(name);
    text->set_xalign(0);
    text->set_line_wrap(true);
    text->set_max_width_chars(48);
    if (error) text->get_style_context()->add_class("search-error");
    grid_.attach(*key, 0, rows_);
    grid_.attach(*text, 1, rows_);
    ++rows_;
  }

  void render(const EmbeddingTaskState& s) {
    // Every cell is detached from the grid before the unique_ptrs are cleared, so the grid never
    // holds a destroyed widget. The grid is rebuilt from nothing on each report and on each timer
    // tick.
    for (auto& child : cells_) grid_.remove(*child);
    cells_.clear();
    rows_ = 0;
    row("embedding_details_phase", "Phase", embeddings::phaseLabel(s.phase));
    if (s.totalNodes > 0) {
      row("embedding_details_progress", "Progress",
          std::to_string(s.processedNodes) + "/" + std::to_string(s.totalNodes) + " nodes (" +
              std::to_string(percentOf(s)) + "%)");
      // The bar takes a row of its own in the value column, with no key label.
      auto* bar = own(std::make_unique<Gtk::ProgressBar>());
      bar->set_name("embedding_details_bar");
      bar->set_fraction(fractionOf(s));
      grid_.attach(*bar, 1, rows_);
      ++rows_;
    }
    const auto now = tasks_.now();
    if (s.startedAt) {
      const long long seconds =
          std::chrono::duration_cast<std::chrono::seconds>(now - *s.startedAt).count();
      // A start time later than the reporter's clock would give a negative count, so it is shown
      // as "0s".
      row("embedding_details_elapsed", "Elapsed", elapsedLabel(std::max(0LL, seconds)));
    }
    if (const std::string eta = s.etaLabel(now); !eta.empty()) {
      row("embedding_details_remaining", "Remaining", eta);
    }
    if (s.message) row("embedding_details_status", "Status", *s.message);
    if (s.errorMessage) row("embedding_details_error", "Error", *s.errorMessage, true);
    grid_.show_all();
    cancelButton_.set_visible(s.cancellable);
  }

  EmbeddingTaskNotifier& tasks_;
  std::function<void()> cancel_;
  std::function<void()> close_;
  Gtk::Grid grid_;
  std::vector<std::unique_ptr<Gtk::Widget>> cells_;
  int rows_ = 0;
  Gtk::Button cancelButton_;
  state::Subscription subscription_;
  sigc::connection timer_;
};

}  // namespace

// A count of 59 gives "59s". A count of 185 gives 185 / 60 = 3 and 185 % 60 = 5, so "3m 5s".
std::string elapsedLabel(long long seconds) {
  if (seconds <= 59) return std::to_string(seconds) + "s";
  return std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s";
}

std::unique_ptr<Gtk::Widget> makeEmbeddingStatusCard(EmbeddingTaskNotifier& tasks) {
  return std::make_unique<StatusCard>(tasks);
}

MaterialDialog* showEmbeddingDetailsSheet(Gtk::Window* parent, EmbeddingTaskNotifier& tasks,
                                          std::function<void()> cancel) {
  installSearchCss();
  auto* dialog = new MaterialDialog(parent, "embedding_details_sheet", "Embedding progress");
  // The view's close callback captures the dialog pointer and sends the same close response as the
  // Close action. Gtk::manage leaves the view to be freed with its container.
  auto* view = Gtk::manage(new DetailsView(tasks, std::move(cancel),
                                           [dialog] { dialog->response(Gtk::RESPONSE_CLOSE); }));
  dialog->body().pack_start(*view, Gtk::PACK_SHRINK);
  dialog->addAction("Close", Gtk::RESPONSE_CLOSE, "embedding_details_close");
  dialog->onResponse([](int) { return true; });
  dialog->present();
  return dialog;
}

}  // namespace peltrix::ui
