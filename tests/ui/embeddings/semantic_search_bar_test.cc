/*
 * Checks the semantic search bar inside a real map screen. The fixture plugs the bar into the
 * screen through the searchBar seam. It supplies the fixture's database, its own task notifier and
 * main-thread executor, a model id and an engine factory. Tests may replace the model id and the
 * factory before opening the map. Searches start on Enter or on the search button and are awaited
 * until the bar's search is no longer busy. The tests then read the search state, the bar's named
 * widgets, and whether the canvas has centred the selected node.
 */
#include "features/embeddings/ui/semantic_search_bar.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/progressbar.h>

#include <algorithm>
#include <cmath>

#include "core/state/main_thread.h"
#include "features/embeddings/embedding_models.h"
#include "features/embeddings/ui/embedding_progress_widgets.h"
#include "features/map_view/ui/canvas/mind_map_canvas.h"
#include "tests/features/embeddings/search_test_support.h"
#include "tests/ui/map_screen/map_screen_test_support.h"

namespace peltrix::ui::testing {
namespace {

using embeddings::test::GatedEngine;
using peltrix::testing::click;
using peltrix::testing::findAs;
using peltrix::testing::findByName;
using peltrix::testing::runUntil;
using peltrix::testing::visibleTexts;

// True when the text appears among the visible texts under root; the match must be exact.
bool showsText(Gtk::Widget& root, const std::string& text) {
  const auto texts = visibleTexts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class SearchBarTest : public MapScreenTest {
 protected:
  MapViewScreen& openWithBar(const models::MindMap& map) {
    db_->saveMindMap(map);
    MapScreenSeams seams;
    // The seam runs while the screen builds itself. It keeps a raw pointer to the bar, and the
    // screen takes ownership of the bar through the returned unique_ptr.
    seams.searchBar = [this](MapViewScreen& screen, MindMapCanvas& canvas) {
      SemanticSearchBarDeps deps;
      deps.database = db_;
      deps.mapId = screen.mapId();
      // A screen without a current sheet gives the bar an empty sheet id.
      deps.sheetId = screen.sheetId().value_or("");
      // model_ is read each time the bar resolves its model, but factory_ is copied at this point.
      // A test must therefore set factory_ before calling openWithBar.
      deps.resolveModel = [this] { return model_; };
      deps.makeEngine = factory_;
      deps.tasks = &tasks_;
      deps.mainThread = &mainThread_;
      deps.mapData = mapData_.get();
      auto bar = std::make_unique<SemanticSearchBar>(std::move(deps), canvas);
      bar_ = bar.get();
      return bar;
    };
    MapViewScreen& screen = open(map.id, map.title, std::move(seams));
    EXPECT_NE(bar_, nullptr);
    // Waits until the canvas exists and its view has a nonzero translation. Centring checks made
    // before the first layout would otherwise compare against an unplaced view.
    EXPECT_TRUE(runUntil([&] { return screen.canvas() && screen.canvas()->view().tx != 0; }));
    return screen;
  }

  // Enter in the field, then the search's work to its end.
  void search(const std::string& text) {
    bar_->field().set_text(text);
    bar_->field().activate();
    // Searches may index nodes first, hence the long timeout; drainEvents then lets the widgets
    // show the final state.
    EXPECT_TRUE(runUntil([&] { return !bar_->search().busy(); }, std::chrono::seconds(20)));
    peltrix::testing::drainEvents();
  }

  Gtk::Widget& widget(const std::string& name) {
    Gtk::Widget* w = findByName(*bar_, name);
    EXPECT_NE(w, nullptr) << name;
    return *w;
  }
  std::string labelText(const std::string& name) {
    return static_cast<Gtk::Label&>(widget(name)).get_text();
  }

  // The node's box is in the middle of the drawing area.
  static bool centred(MindMapCanvas& canvas, const std::string& id) {
    const auto rect = canvas.nodeScreenRect(id);
    // A node the canvas does not place (for example under a collapsed branch) has no screen rect
    // and never counts as centred.
    if (!rect) return false;
    const auto c = rect->centre();
    return std::abs(c.x - canvas.area().get_allocated_width() / 2.0) < 2 &&
           std::abs(c.y - canvas.area().get_allocated_height() / 2.0) < 2;
  }

  state::MainContextExecutor mainThread_;
  embeddings::EmbeddingTaskNotifier tasks_;
  std::string model_ = "local-hash-384";
  // The default engine is built in-process and needs no model files; the model id passed in is
  // ignored.
  embeddings::SemanticSearchNotifier::EngineFactory factory_ = [](const std::string&) {
    return std::make_unique<embeddings::LocalHashEngine>();
  };
  SemanticSearchBar* bar_ = nullptr;
};

TEST_F(SearchBarTest, SearchesOnEnterStepsThroughResultsAndCentresTheSelectedOne) {
  MapViewScreen& screen = openWithBar(richMap());
  MindMapCanvas& canvas = *screen.canvas();
  EXPECT_EQ(bar_->field().get_placeholder_text(), "Search nodes");
  EXPECT_TRUE(showsText(*bar_, "Press Enter to search"));
  EXPECT_FALSE(widget("semantic_search_clear").get_visible());
  EXPECT_FALSE(widget("semantic_search_next").get_sensitive());

  // Typing alone does not search.
  peltrix::testing::typeText(bar_->field(), "onboarding flow");
  // Runs the loop briefly to show that typing queues no search: the query stays empty.
  peltrix::testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(bar_->search().value().query, "");

  search("onboarding flow");
  const auto results = bar_->search().value().resultNodeIds;
  ASSERT_GE(results.size(), 2u);
  EXPECT_EQ(results.front(), "onboarding");
  // The counter is 1-based: the first of N results reads "1/N".
  EXPECT_EQ(labelText("semantic_search_counter"), "1/" + std::to_string(results.size()));
  EXPECT_TRUE(widget("semantic_search_clear").get_visible());
  EXPECT_FALSE(widget("semantic_search_status_row").get_visible());
  EXPECT_TRUE(runUntil([&] { return centred(canvas, "onboarding"); }));
  window_.screenshot("search-bar-results");

  click(widget("semantic_search_next"));
  EXPECT_EQ(labelText("semantic_search_counter"), "2/" + std::to_string(results.size()));
  EXPECT_TRUE(runUntil([&] { return centred(canvas, results[1]); }));
  click(widget("semantic_search_previous"));
  // From result 2, the first previous goes to 1 and the second wraps around to N.
  click(widget("semantic_search_previous"));  // wraps to the last
  EXPECT_EQ(labelText("semantic_search_counter"),
            std::to_string(results.size()) + "/" + std::to_string(results.size()));
  EXPECT_TRUE(runUntil([&] { return centred(canvas, results.back()); }));

  click(widget("semantic_search_clear"));
  peltrix::testing::drainEvents();
  EXPECT_EQ(bar_->field().get_text(), "");
  // Clear resets the whole search state to its default value as well as the field.
  EXPECT_EQ(bar_->search().value(), embeddings::SemanticSearchState{});
  EXPECT_FALSE(widget("semantic_search_counter").get_visible());
  EXPECT_FALSE(widget("semantic_search_clear").get_visible());
}

TEST_F(SearchBarTest, ControlFGivesTheFieldTheKeyboardAndTheButtonSearches) {
  MapViewScreen& screen = openWithBar(richMap());
  screen.canvas()->takeFocus();
  EXPECT_TRUE(runUntil([&] { return screen.canvas()->area().has_focus(); }));
  // Ctrl+F is sent to the canvas, not to the bar, so the shortcut must move focus across widgets.
  peltrix::testing::pressKey(screen.canvas()->area(), GDK_KEY_f, GDK_CONTROL_MASK);
  EXPECT_TRUE(runUntil([&] { return bar_->field().has_focus(); }));

  bar_->field().set_text("press kit");
  click(widget("semantic_search_button"));
  EXPECT_TRUE(runUntil([&] { return bar_->search().value().hasResults(); }));
  EXPECT_EQ(bar_->search().value().resultNodeIds.front(), "press");
}

TEST_F(SearchBarTest, ResultsUnderACollapsedBranchLeaveTheList) {
  auto map = richMap();
  for (auto& node : map.nodes) {
    if (node.id == "research") node.collapsed = true;  // hides the survey and competitors
  }
  openWithBar(map);
  std::vector<std::vector<std::string>> published;
  // Records every result list the search publishes, so the test can see results that were later
  // removed.
  auto listening = bar_->search().listen(
      [&](const embeddings::SemanticSearchState& s) { published.push_back(s.resultNodeIds); });
  search("competitor analysis");
  EXPECT_TRUE(runUntil([&] {
    const auto& ids = bar_->search().value().resultNodeIds;
    return std::find(ids.begin(), ids.end(), "competitors") == ids.end();
  }));
  // The search found it; the canvas, which does not place it, dropped it.
  const auto found = std::find_if(published.begin(), published.end(),
                                  [](const auto& ids) { return !ids.empty(); });
  ASSERT_NE(found, published.end());
  EXPECT_EQ(found->front(), "competitors");
  for (const auto& id : bar_->search().value().resultNodeIds) {
    EXPECT_NE(id, "survey");
  }
}

TEST_F(SearchBarTest, ShowsProgressWhileIndexingAndTheDetailsSheetCancels) {
  auto gate = std::make_shared<GatedEngine::Gate>();
  gate->hold(3);
  // Each engine the bar creates shares one gate, so the test can hold the indexing work and
  // release it later.
  factory_ = [gate](const std::string&) { return std::make_unique<GatedEngine>(gate); };
  openWithBar(richMap());
  bar_->field().set_text("launch day");
  bar_->field().activate();
  EXPECT_TRUE(runUntil([&] {
    // started is read under the gate's mutex because the gated engine updates it during its work.
    std::lock_guard lock(gate->mutex);
    return gate->started >= 4;
  }));
  peltrix::testing::drainEvents();
  EXPECT_TRUE(widget("semantic_search_status_row").get_visible());
  EXPECT_TRUE(widget("semantic_search_progress").get_visible());
  EXPECT_EQ(labelText("semantic_search_status"), "Preparing semantic index\u2026");
  EXPECT_TRUE(widget("semantic_search_cancel").get_visible());
  EXPECT_TRUE(widget("semantic_search_details").get_visible());
  window_.screenshot("search-bar-indexing");

  click(widget("semantic_search_details"));
  Gtk::Window* sheet = waitForDialog("embedding_details_sheet");
  ASSERT_NE(sheet, nullptr);
  // Indexing covers only the open sheet, so totalNodes is that sheet's node count.
  const int total = tasks_.value().totalNodes;
  EXPECT_EQ(total, 10);  // the sheet "plan"
  EXPECT_TRUE(showsText(*sheet, "Embedding progress"));
  EXPECT_TRUE(showsText(*sheet, "Preparing"));
  EXPECT_TRUE(showsText(*sheet, "0/10 nodes (0%)"));
  EXPECT_TRUE(showsText(*sheet, "Elapsed"));
  EXPECT_TRUE(showsText(*sheet, "Preparing semantic index\u2026"));
  peltrix::testing::screenshotWindow(*sheet, "embedding-details-sheet");

  click(*findByName(*sheet, "embedding_details_cancel"));
  EXPECT_TRUE(runUntil([&] { return dialog("embedding_details_sheet") == nullptr; }));
  // The cancel shows in the status at once, while the gated work is still held.
  EXPECT_EQ(bar_->search().value().statusMessage, "Operation canceled");
  EXPECT_EQ(tasks_.value().phase, embeddings::EmbeddingTaskPhase::canceled);
  // Releasing the gate lets the held engine calls return, so the canceled search can finish and
  // busy() becomes false.
  gate->release();
  EXPECT_TRUE(runUntil([&] { return !bar_->search().busy(); }, std::chrono::seconds(20)));
  peltrix::testing::drainEvents();
  EXPECT_EQ(labelText("semantic_search_status"), "Operation canceled");
  EXPECT_FALSE(widget("semantic_search_cancel").get_visible());
  EXPECT_FALSE(widget("semantic_search_details").get_visible());
  window_.screenshot("search-bar-canceled");
}

TEST_F(SearchBarTest, AModelThatFailsToLoadShowsTheErrorLine) {
  model_ = "all-minilm-l6-v2";
  // A real engine is built from model directories under the temporary path, which hold no model
  // files. Loading all-minilm-l6-v2 therefore fails.
  factory_ = [this](const std::string& id) {
    return embeddings::createEmbeddingEngine(
        id, embeddings::embeddingModelDirectories(dir_.path() / "assets", dir_.path() / "data"));
  };
  openWithBar(richMap());
  search("launch");
  EXPECT_TRUE(widget("semantic_search_status_row").get_visible());
  EXPECT_EQ(labelText("semantic_search_status"),
            "Semantic search failed: Bad state: Embedding model failed to load: all-minilm-l6-v2");
  EXPECT_TRUE(widget("semantic_search_status").get_style_context()->has_class("search-error"));
  EXPECT_FALSE(widget("semantic_search_cancel").get_visible());
  window_.screenshot("search-bar-error");
}

TEST_F(SearchBarTest, AnEditedMapRunsTheQueryAgainOnItsNewContent) {
  openWithBar(richMap());
  search("rocket fuel");
  // The first search finds nothing, so the test can tell when the re-run after the edit matches.
  EXPECT_EQ(labelText("semantic_search_status"), "No semantic matches");

  // An edit as the commands write it: the row with its embedding cleared; then
  // the map is read again.
  auto map = richMap();
  for (auto& node : map.nodes) {
    if (node.id != "press") continue;
    node.text = "Rocket fuel supplier";
    // The edit is written straight to the database. The row is built from the node, and its
    // embedding is cleared so the node must be indexed again.
    auto row = storage::AppDatabase::nodeToCompanion(node);
    row.embedding = std::optional<storage::Blob>();
    db_->upsertNode(row);
  }
  // Invalidating the map's data is what makes the bar re-run the last query; nothing here types or
  // presses Enter again.
  mapData_->invalidate("launch-map");
  EXPECT_TRUE(
      runUntil([&] { return bar_->search().value().hasResults(); }, std::chrono::seconds(20)));
  EXPECT_EQ(bar_->search().value().resultNodeIds.front(), "press");
  EXPECT_EQ(bar_->search().value().query, "rocket fuel");
}

TEST_F(SearchBarTest, EveryControlHasAnAccessibleName) {
  openWithBar(richMap());
  for (const char* name :
       {"semantic_search_button", "semantic_search_field", "semantic_search_clear",
        "semantic_search_previous", "semantic_search_next"}) {
    auto accessible = widget(name).get_accessible();
    ASSERT_TRUE(accessible) << name;
    EXPECT_FALSE(accessible->get_name().empty()) << name;
  }
  // Beyond being non-empty, the next button's name is checked word for word.
  EXPECT_EQ(widget("semantic_search_next").get_accessible()->get_name(), "Next result");
}

TEST(ElapsedLabel, SecondsThenMinutes) {
  EXPECT_EQ(elapsedLabel(0), "0s");
  EXPECT_EQ(elapsedLabel(59), "59s");
  // Seconds alone up to 59; from 60 the label switches to minutes and seconds, so 185 = 3×60 + 5
  // reads "3m 5s".
  EXPECT_EQ(elapsedLabel(60), "1m 0s");
  EXPECT_EQ(elapsedLabel(185), "3m 5s");
}

}  // namespace
}  // namespace peltrix::ui::testing
