/*
 * Checks the embedding status card against a task notifier whose clock the test sets. The fixture
 * installs the application's light theme on the default screen, builds the card from the notifier
 * and shows it in a test window. Each test then pushes a report or a whole state into the
 * notifier, drains pending events so the card can redraw, and reads the card's named parts. The
 * names used are embedding_status_text, _close, _progress, _counts and _eta.
 */
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <algorithm>
#include <chrono>

#include "core/theme/color_scheme.h"
#include "core/theme/gtk_css.h"
#include "features/embeddings/ui/embedding_progress_widgets.h"
#include "support/ui/ui_harness.h"

namespace peltrix::ui {
namespace {

using namespace std::chrono_literals;
using embeddings::EmbeddingTaskPhase;
using peltrix::testing::findByName;

class StatusCardTest : public ::testing::Test {
 protected:
  // The CSS provider has to be on the screen before the card is built and shown, so that the first
  // draw and the screenshots already use the theme's named colours.
  StatusCardTest() {
    // The application's colours, as the settings screen shows the card with them.
    auto theme = Gtk::CssProvider::create();
    theme->load_from_data(theme::gtkCss(
        theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::light), 1.0));
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), theme,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The card observes tasks_, so tasks_ must already exist here; members are built before this
    // body runs.
    card_ = makeEmbeddingStatusCard(tasks_);
    card_->set_valign(Gtk::ALIGN_START);
    card_->set_hexpand(true);
    page_.set_border_width(24);
    page_.pack_start(*card_, Gtk::PACK_SHRINK);
    window_.setContent(page_);
    // Lets the window map and lay out the card before any test reads its visibility.
    peltrix::testing::drainEvents();
  }

  // A missing part is reported as a test failure with its name, but the null pointer is still
  // dereferenced, so the name must exist.
  Gtk::Widget& part(const std::string& name) {
    Gtk::Widget* w = findByName(*card_, name);
    EXPECT_NE(w, nullptr) << name;
    return *w;
  }
  std::string text(const std::string& name) {
    return static_cast<Gtk::Label&>(part(name)).get_text();
  }
  void settle() { peltrix::testing::drainEvents(); }

  peltrix::testing::TestWindow window_{520, 200};
  // The notifier reads time only through the lambda below, so a test moves the clock by adding to
  // now_. The ETA and elapsed values then follow from those steps and not from wall time.
  embeddings::TaskClock::time_point now_ = embeddings::TaskClock::time_point{} + 1000h;
  embeddings::EmbeddingTaskNotifier tasks_{[this] { return now_; }};
  Gtk::Box page_;
  std::unique_ptr<Gtk::Widget> card_;
};

TEST_F(StatusCardTest, FollowsTheReporterThroughItsPhases) {
  // Before any report the notifier is idle and the card hides itself completely.
  EXPECT_FALSE(card_->get_visible());  // idle: no card

  tasks_.reportStart(10);
  settle();
  EXPECT_TRUE(card_->get_visible());
  EXPECT_EQ(text("embedding_status_text"), "Preparing semantic index\u2026");
  EXPECT_TRUE(part("embedding_status_close").get_visible());
  EXPECT_TRUE(part("embedding_status_progress").get_visible());
  // Counts follow done/total and the percentage: 0 of 10 gives "0/10 nodes · 0%". The ETA row
  // stays hidden until there is progress to estimate from.
  EXPECT_EQ(text("embedding_status_counts"), "0/10 nodes \u00b7 0%");
  EXPECT_FALSE(part("embedding_status_eta").get_visible());

  now_ += 10s;
  // Worked example: 5 of 10 nodes in 10 s means the remaining 5 take about 10 s more, which gives
  // "~10s left" and a fraction of 0.5.
  tasks_.reportProgress(5, 10);
  settle();
  EXPECT_EQ(text("embedding_status_text"), "Indexing nodes 5/10 (50%)");
  EXPECT_EQ(text("embedding_status_eta"), "~10s left");
  EXPECT_EQ(text("embedding_status_counts"), "5/10 nodes \u00b7 50%");
  EXPECT_DOUBLE_EQ(static_cast<Gtk::ProgressBar&>(part("embedding_status_progress")).get_fraction(),
                   0.5);
  window_.screenshot("embedding-status-card-indexing");

  // The close control marks the report canceled.
  peltrix::testing::click(part("embedding_status_close"));
  settle();
  EXPECT_EQ(tasks_.value().phase, EmbeddingTaskPhase::canceled);
  EXPECT_EQ(text("embedding_status_text"), "Operation canceled");
  EXPECT_FALSE(part("embedding_status_close").get_visible());
  EXPECT_FALSE(part("embedding_status_progress").get_visible());

  // An error arriving after a cancel replaces the text. It also adds the search-error style class,
  // which the done state below must remove again.
  tasks_.reportError("Semantic index could not be written");
  settle();
  EXPECT_EQ(text("embedding_status_text"), "Semantic index could not be written");
  EXPECT_TRUE(part("embedding_status_text").get_style_context()->has_class("search-error"));
  window_.screenshot("embedding-status-card-error");

  tasks_.reportStart(4);
  // Both reports land before one settle, so only the final done state is drawn.
  tasks_.reportDone("Found 3 results");
  settle();
  EXPECT_EQ(text("embedding_status_text"), "Found 3 results");
  EXPECT_FALSE(part("embedding_status_text").get_style_context()->has_class("search-error"));
  EXPECT_FALSE(part("embedding_status_progress").get_visible());
  window_.screenshot("embedding-status-card-done");
}

TEST_F(StatusCardTest, AnErrorWithoutTextReadsError) {
  embeddings::EmbeddingTaskState failed;
  failed.phase = EmbeddingTaskPhase::error;
  // set replaces the whole state; here the phase is error and the message is left at its default.
  tasks_.set(failed);
  settle();
  // An error state whose message has no text falls back to the generic word "Error".
  EXPECT_EQ(text("embedding_status_text"), "Error");
}

}  // namespace
}  // namespace peltrix::ui
