// The search bar as the application makes it for a map opened from the
// library: its database, the embedding-model setting and the app-wide progress
// reporter come from the application's context.
#include "features/embeddings/ui/semantic_search_bar.h"
#include "features/library/ui/map_screen_seam.h"
#include "tests/ui/library/app_harness.h"
#include "tests/ui/map_screen/map_screen_test_support.h"

namespace peltrix::ui::testing {
namespace {

using peltrix::testing::runUntil;

class SearchInAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.createPassphrase();
    app_.context().databaseProvider().get()->saveMindMap(richMap());
  }

  SemanticSearchBar* openMap() {
    library::openMapScreen(app_.context(), {"launch-map", "Product launch"});
    SemanticSearchBar* bar = nullptr;
    runUntil(
        [&] { return (bar = app_.findAs<SemanticSearchBar>("semantic_search_bar")) != nullptr; });
    return bar;
  }

  void search(SemanticSearchBar& bar, const std::string& text) {
    bar.field().set_text(text);
    bar.field().activate();
    EXPECT_TRUE(runUntil([&] { return !bar.search().busy(); }, std::chrono::seconds(20)));
  }

  uitest::AppHarness app_;
};

TEST_F(SearchInAppTest, SearchesTheOpenSheetWithTheChosenModel) {
  SemanticSearchBar* bar = openMap();
  ASSERT_NE(bar, nullptr);
  search(*bar, "social campaign");
  ASSERT_TRUE(bar->search().value().hasResults());
  EXPECT_EQ(bar->search().value().resultNodeIds.front(), "social");
  const auto& tasks = app_.context().embeddingTasks().value();
  EXPECT_EQ(tasks.phase, embeddings::EmbeddingTaskPhase::done);
  EXPECT_EQ(tasks.totalNodes, 10);  // the first sheet's nodes were indexed
  const auto database = app_.context().databaseProvider().get();
  EXPECT_EQ(database->nodesWithMissingEmbeddingsForSheet("plan").size(), 0u);
  EXPECT_EQ(database->nodesWithMissingEmbeddingsForSheet("risks").size(), 2u);

  // Choosing the sentence encoder (whose files are not installed here) clears the
  // index, and the next search names the model that failed to load.
  ai::AiSettings settings = app_.context().aiSettings().value();
  settings.embeddingModel = "all-minilm-l6-v2";
  app_.context().aiSettings().save(settings);
  EXPECT_EQ(database->nodesWithMissingEmbeddingsForSheet("plan").size(), 10u);
  search(*bar, "social campaign");
  EXPECT_EQ(bar->search().value().errorMessage,
            "Semantic search failed: Bad state: Embedding model failed to load: all-minilm-l6-v2");
}

}  // namespace
}  // namespace peltrix::ui::testing
