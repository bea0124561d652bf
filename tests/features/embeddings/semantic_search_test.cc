#include "features/embeddings/semantic_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "features/embeddings/embedding_codec.h"
#include "features/embeddings/embedding_models.h"
#include "features/embeddings/text_canonical.h"
#include "search_test_support.h"

namespace peltrix::embeddings {
namespace {

using test::GatedEngine;
using test::runUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A search over a real library file with its own main-loop stand-in, progress
// reporter and a record of every published state and reported phase.
class SemanticSearchTest : public ::testing::Test {
 protected:
  void open(const std::vector<std::string>& texts) {
    database_ = test::openLibrary(dir_ / "library.db");
    database_->saveMindMap(test::sheetMap(texts));
  }

  std::unique_ptr<SemanticSearchNotifier> makeSearch(
      SemanticSearchNotifier::EngineFactory factory = {}) {
    if (!factory) factory = [](const std::string&) { return std::make_unique<LocalHashEngine>(); };
    auto search = std::make_unique<SemanticSearchNotifier>(
        SemanticSearchNotifier::Deps{database_, "sheet-1", [this] { return model_; },
                                     [this, factory](const std::string& id) {
                                       ++enginesMade_;
                                       return factory(id);
                                     },
                                     &tasks_, &mainThread_});
    searchSubscription_ =
        search->listen([this](const SemanticSearchState& s) { states_.push_back(s); });
    return search;
  }

  // Runs the search's main-thread steps until the engine has started `count` embeddings.
  bool waitStarted(GatedEngine::Gate& gate, int count) {
    return runUntil(mainThread_, [&] {
      std::lock_guard lock(gate.mutex);
      return gate.started >= count;
    });
  }

  // Waits (without running it) for a step posted to the main thread.
  bool waitPosted() {
    for (int i = 0; i < 20000 && mainThread_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !mainThread_.empty();
  }

  void search(SemanticSearchNotifier& notifier, const std::string& query) {
    notifier.updateQuery(query);
    ASSERT_TRUE(runUntil(mainThread_, [&] { return !notifier.busy(); }));
  }

  // The stored embedding of each node of the sheet that has one.
  std::map<std::string, std::vector<float>> storedEmbeddings(storage::AppDatabase& database) {
    std::map<std::string, std::vector<float>> out;
    for (auto& row : database.nodesWithEmbeddingsForSheet("sheet-1")) {
      out[row.id] = decodeEmbedding(row.embedding).value_or(std::vector<float>{});
    }
    return out;
  }

  std::vector<float> localVector(const std::string& text) {
    return LocalHashEngine().embedText(text);
  }

  testing::TempDir dir_;
  std::shared_ptr<storage::AppDatabase> database_;
  state::QueueExecutor mainThread_;
  EmbeddingTaskNotifier tasks_;
  std::string model_ = "local-hash-384";
  int enginesMade_ = 0;
  std::vector<SemanticSearchState> states_;
  std::vector<EmbeddingTaskPhase> phases_;
  state::Subscription searchSubscription_;
  state::Subscription taskSubscription_ =
      tasks_.listen([this](const EmbeddingTaskState& s) { phases_.push_back(s.phase); });
};

const std::vector<std::string> kTexts = {
    "Apple pie recipe", "Banana bread baking",  "Car engine repair",   "Garden tomatoes",
    "Quarterly budget", "Holiday travel plans", "Apple cider vinegar",
};

TEST_F(SemanticSearchTest, BackfillsTheSheetThenRanksAndTheIndexSurvivesAReopen) {
  open(kTexts);
  auto notifier = makeSearch();
  search(*notifier, "  apple pie ");

  const SemanticSearchState& s = notifier->value();
  EXPECT_EQ(s.query, "  apple pie ");  // kept as typed
  ASSERT_TRUE(s.hasResults());
  EXPECT_EQ(s.resultNodeIds.front(), "n0");
  EXPECT_EQ(s.currentIndex, 0);
  EXPECT_FALSE(s.isSearching);
  EXPECT_FALSE(s.isBackfilling);
  EXPECT_EQ(s.statusMessage, std::nullopt);
  EXPECT_EQ(s.errorMessage, std::nullopt);
  // Every node (root included) was embedded from its text.
  auto stored = storedEmbeddings(*database_);
  ASSERT_EQ(stored.size(), kTexts.size() + 1);
  EXPECT_EQ(stored["n2"], localVector("Car engine repair"));
  EXPECT_EQ(phases_, (std::vector<EmbeddingTaskPhase>{
                         EmbeddingTaskPhase::preparing, EmbeddingTaskPhase::indexing,
                         EmbeddingTaskPhase::ranking, EmbeddingTaskPhase::done}));
  EXPECT_EQ(tasks_.value().processedNodes, 8);
  EXPECT_EQ(tasks_.value().totalNodes, 8);
  EXPECT_EQ(tasks_.value().message, "Found " + std::to_string(s.resultNodeIds.size()) + " results");

  // After a restart the stored index is used as it is: no preparing or indexing.
  database_.reset();
  database_ = test::openLibrary(dir_ / "library.db");
  EXPECT_EQ(storedEmbeddings(*database_), stored);
  phases_.clear();
  auto again = makeSearch();
  search(*again, "apple pie");
  EXPECT_EQ(again->value().resultNodeIds, s.resultNodeIds);
  EXPECT_EQ(phases_, (std::vector<EmbeddingTaskPhase>{EmbeddingTaskPhase::ranking,
                                                      EmbeddingTaskPhase::done}));
}

TEST_F(SemanticSearchTest, ResultCountMessagesAndTheEmptyQuery) {
  open({"Solar panels", "Wind turbines", "Cooking pasta"});
  auto notifier = makeSearch();
  search(*notifier, "pasta");
  EXPECT_THAT(notifier->value().resultNodeIds, ElementsAre("n2"));
  EXPECT_EQ(tasks_.value().message, "Found 1 result");

  search(*notifier, "zzzz qqqq");
  EXPECT_THAT(notifier->value().resultNodeIds, IsEmpty());
  EXPECT_EQ(notifier->value().currentIndex, std::nullopt);
  EXPECT_EQ(notifier->value().statusMessage, "No semantic matches");
  EXPECT_EQ(tasks_.value().message, "No semantic matches");

  // Blanks reset to the initial state without a report.
  const auto reports = phases_.size();
  notifier->updateQuery("   ");
  mainThread_.drain();
  EXPECT_EQ(notifier->value(), SemanticSearchState{});
  EXPECT_EQ(phases_.size(), reports);
}

TEST_F(SemanticSearchTest, MalformedStoredEmbeddingsAreSkipped) {
  open({"Apple orchard", "Apple harvest"});
  auto notifier = makeSearch();
  search(*notifier, "apple");
  ASSERT_THAT(notifier->value().resultNodeIds, ElementsAre("n0", "n1"));
  database_->updateNodeEmbedding("n0", storage::Blob(1535, 0x3f));
  search(*notifier, "apple");
  EXPECT_THAT(notifier->value().resultNodeIds, ElementsAre("n1"));
}

TEST_F(SemanticSearchTest, AFailingModelIsReportedAndNotLoadedAgain) {
  open({"Apple"});
  model_ = "all-minilm-l6-v2";
  auto notifier = makeSearch([this](const std::string& id) {
    return createEmbeddingEngine(id, embeddingModelDirectories(dir_ / "assets", dir_ / "data"));
  });
  search(*notifier, "apple");
  EXPECT_EQ(notifier->value().errorMessage,
            "Semantic search failed: Bad state: Embedding model failed to load: all-minilm-l6-v2");
  EXPECT_FALSE(notifier->value().isSearching);
  EXPECT_EQ(tasks_.value().phase, EmbeddingTaskPhase::error);
  // The same model again: the remembered engine fails at its first embedding with
  // its own load error.
  search(*notifier, "apple");
  EXPECT_THAT(notifier->value().errorMessage.value_or(""),
              ::testing::StartsWith("Semantic search failed: Bad state: Embedding model failed to "
                                    "load: no folder holds both"));
  EXPECT_EQ(enginesMade_, 1);
  // Another model gets a fresh engine, and search works again.
  model_ = "local-hash-384";
  search(*notifier, "apple");
  EXPECT_EQ(enginesMade_, 2);
  EXPECT_THAT(notifier->value().resultNodeIds, ElementsAre("n0"));
  EXPECT_EQ(notifier->value().errorMessage, std::nullopt);
}

TEST_F(SemanticSearchTest, CancelStopsAfterTheNodeBeingEmbedded) {
  open(kTexts);
  auto gate = std::make_shared<GatedEngine::Gate>();
  gate->hold(2);
  auto notifier =
      makeSearch([gate](const std::string&) { return std::make_unique<GatedEngine>(gate); });
  notifier->updateQuery("apple pie");
  ASSERT_TRUE(waitStarted(*gate, 3));  // the third node is being embedded
  notifier->cancelBackgroundTask();
  EXPECT_EQ(notifier->value().statusMessage, "Operation canceled");
  EXPECT_FALSE(notifier->value().isBackfilling);
  EXPECT_EQ(tasks_.value().phase, EmbeddingTaskPhase::canceled);
  gate->release();
  ASSERT_TRUE(runUntil(mainThread_, [&] { return !notifier->busy(); }));
  // The node under way when the cancel came is stored; no later one is.
  EXPECT_EQ(storedEmbeddings(*database_).size(), 3u);
  EXPECT_EQ(notifier->value().query, "apple pie");
  EXPECT_THAT(notifier->value().resultNodeIds, IsEmpty());
  EXPECT_EQ(notifier->value().statusMessage, "Operation canceled");

  // The next search finishes the index.
  search(*notifier, "apple pie");
  EXPECT_EQ(storedEmbeddings(*database_).size(), kTexts.size() + 1);
  EXPECT_EQ(notifier->value().resultNodeIds.front(), "n0");
}

TEST_F(SemanticSearchTest, ANewQuerySupersedesARunningBackfill) {
  open(kTexts);
  auto gate = std::make_shared<GatedEngine::Gate>();
  gate->hold(1);
  auto notifier =
      makeSearch([gate](const std::string&) { return std::make_unique<GatedEngine>(gate); });
  notifier->updateQuery("garden");
  ASSERT_TRUE(waitStarted(*gate, 2));
  notifier->updateQuery("apple pie");
  gate->release();
  ASSERT_TRUE(runUntil(mainThread_, [&] { return !notifier->busy(); }));

  // The first run published its own canceled state, then the second its results.
  bool firstCanceled = false;
  for (const auto& s : states_) {
    if (s.query == "garden" && s.statusMessage == "Operation canceled" && !s.isSearching) {
      firstCanceled = true;
    }
  }
  EXPECT_TRUE(firstCanceled);
  EXPECT_EQ(notifier->value().query, "apple pie");
  EXPECT_EQ(notifier->value().resultNodeIds.front(), "n0");
  EXPECT_EQ(storedEmbeddings(*database_).size(), kTexts.size() + 1);
  // No result of the superseded query was ever published.
  for (const auto& s : states_) {
    if (s.query == "garden") {
      EXPECT_THAT(s.resultNodeIds, IsEmpty());
    }
  }
}

TEST_F(SemanticSearchTest, ClearingDuringABackfillDoesNotBringTheQueryBack) {
  open(kTexts);
  auto gate = std::make_shared<GatedEngine::Gate>();
  gate->hold(1);
  auto notifier =
      makeSearch([gate](const std::string&) { return std::make_unique<GatedEngine>(gate); });
  notifier->updateQuery("garden");
  ASSERT_TRUE(waitStarted(*gate, 2));
  notifier->clearQuery();
  gate->release();
  ASSERT_TRUE(runUntil(mainThread_, [&] { return !notifier->busy(); }));
  EXPECT_EQ(notifier->value(), SemanticSearchState{});
}

// A node edited while the sheet is being indexed keeps neither its old embedding
// nor loses its edit: it is embedded again from its new text.
TEST_F(SemanticSearchTest, EditsDuringIndexingAreEmbeddedFromTheirNewContent) {
  open(kTexts);
  auto gate = std::make_shared<GatedEngine::Gate>();
  gate->hold(2);
  auto notifier =
      makeSearch([gate](const std::string&) { return std::make_unique<GatedEngine>(gate); });
  notifier->updateQuery("rocket");
  // Node n1 (the third row: root, n0, n1) is being embedded from its old text.
  ASSERT_TRUE(waitStarted(*gate, 3));
  ASSERT_EQ(gate->texts.back(), "Banana bread baking");
  // Edit it, and a node not reached yet, the way the editing commands write:
  // the whole row with its embedding cleared.
  auto map = test::sheetMap(kTexts);
  for (auto& node : map.nodes) {
    if (node.id == "n1") node.text = "Rocket launch schedule";
    if (node.id == "n4") node.noteHtml = "<p>Rocket fuel costs</p>";
    if (node.id != "n1" && node.id != "n4") continue;
    auto row = storage::AppDatabase::nodeToCompanion(node);
    row.embedding = std::optional<storage::Blob>();
    database_->upsertNode(row);
  }
  gate->release();
  ASSERT_TRUE(runUntil(mainThread_, [&] { return !notifier->busy(); }));

  auto stored = storedEmbeddings(*database_);
  ASSERT_EQ(stored.size(), kTexts.size() + 1);
  EXPECT_EQ(stored["n1"], localVector("Rocket launch schedule"));
  EXPECT_EQ(stored["n4"], localVector("Quarterly budget\n\nRocket fuel costs"));
  EXPECT_THAT(notifier->value().resultNodeIds, ::testing::Contains("n1"));
}

TEST_F(SemanticSearchTest, DiscardingTheHolderMidRunPublishesNothing) {
  open(kTexts);
  auto gate = std::make_shared<GatedEngine::Gate>();
  gate->hold(1);
  auto notifier =
      makeSearch([gate](const std::string&) { return std::make_unique<GatedEngine>(gate); });
  notifier->updateQuery("apple");
  ASSERT_TRUE(waitStarted(*gate, 2));
  const auto published = states_.size();
  const auto reports = phases_.size();
  searchSubscription_.reset();
  notifier.reset();
  gate->release();
  // The worker ends and its step is dropped.
  ASSERT_TRUE(waitPosted());
  mainThread_.drain();
  EXPECT_EQ(states_.size(), published);
  EXPECT_EQ(phases_.size(), reports);
}

TEST(SemanticSearchState, DerivedValues) {
  SemanticSearchState s;
  EXPECT_FALSE(s.hasQuery());
  s.query = " \t ";
  EXPECT_FALSE(s.hasQuery());
  s.query = " a ";
  EXPECT_TRUE(s.hasQuery());
  s.resultNodeIds = {"a", "b"};
  EXPECT_EQ(s.selectedResultId(), std::nullopt);
  s.currentIndex = 1;
  EXPECT_EQ(s.selectedResultId(), "b");
  s.currentIndex = 2;
  EXPECT_EQ(s.selectedResultId(), std::nullopt);
}

// Stepping through results and dropping results whose node went, on a holder given
// results by a real search.
TEST_F(SemanticSearchTest, StepsThroughResultsAndKeepsTheSelectionOnItsNode) {
  open({"apple one", "apple two", "apple three", "unrelated"});
  auto notifier = makeSearch();
  search(*notifier, "apple");
  const auto results = notifier->value().resultNodeIds;
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(notifier->value().currentIndex, 0);
  notifier->previousResult();
  EXPECT_EQ(notifier->value().currentIndex, 2);  // wraps to the last
  notifier->nextResult();
  EXPECT_EQ(notifier->value().currentIndex, 0);  // and back to the first
  notifier->nextResult();
  EXPECT_EQ(notifier->value().currentIndex, 1);

  // Another result goes: the selection stays on its node, at its new place.
  notifier->retainOnlyExistingResults({results[1], results[2]});
  EXPECT_EQ(notifier->value().resultNodeIds, (std::vector<std::string>{results[1], results[2]}));
  EXPECT_EQ(notifier->value().selectedResultId(), results[1]);
  // Nothing dropped: nothing published.
  const auto published = states_.size();
  notifier->retainOnlyExistingResults({results[0], results[1], results[2]});
  EXPECT_EQ(states_.size(), published);
  // The selected one goes: no selection; previous then selects the last, next the first.
  notifier->nextResult();
  ASSERT_EQ(notifier->value().selectedResultId(), results[2]);
  notifier->retainOnlyExistingResults({results[1]});
  EXPECT_EQ(notifier->value().currentIndex, std::nullopt);
  notifier->retainOnlyExistingResults({results[0], results[1]});  // none to drop
  EXPECT_EQ(notifier->value().currentIndex, std::nullopt);
  notifier->previousResult();
  EXPECT_EQ(notifier->value().currentIndex, 0);
  notifier->retainOnlyExistingResults({});
  EXPECT_FALSE(notifier->value().hasResults());
  notifier->nextResult();  // no results: nothing
  notifier->previousResult();
  EXPECT_EQ(notifier->value().currentIndex, std::nullopt);
}

TEST(NodeEmbeddingText, TitleDetailsAndNoteInThatOrder) {
  struct Case {
    std::string text;
    std::optional<std::string> detail, note;
    std::string expected;
  } cases[] = {
      {"Title", std::nullopt, std::nullopt, "Title"},
      {"Title", "<p>Detail&amp;more</p>", "<b>Note</b>", "Title\nDetail&more\nNote"},
      {"Title", std::nullopt, "Note", "Title\n\nNote"},
      {"", "Detail", std::nullopt, "Detail"},
      {"  Title  ", "", "  ", "Title"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nodeEmbeddingText(c.text, c.detail, c.note), c.expected) << c.text;
  }
}

TEST(RankEmbeddings, ThresholdLimitOrderAndMalformedBytes) {
  const std::vector<float> query{1, 0};
  auto at = [](double degrees) {
    const double r = degrees * M_PI / 180.0;
    return encodeEmbedding({static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r))});
  };
  const storage::Blob edge = at(77.29);
  const double edgeScore = cosineSimilarity(query, *decodeEmbedding(edge));
  std::vector<StoredEmbedding> stored{
      {"far", at(80)},    {"edge", edge},    {"best", at(1)},   {"bad", {1, 2, 3}}, {"empty", {}},
      {"second", at(20)}, {"tie-a", at(40)}, {"tie-b", at(40)}, {"best", at(1)},  // repeated id
  };
  // A score exactly at the threshold is kept; equal scores keep storage order; an id
  // is listed once.
  EXPECT_EQ(rankEmbeddings(query, stored, edgeScore, 25),
            (std::vector<std::string>{"best", "second", "tie-a", "tie-b", "edge"}));
  EXPECT_EQ(rankEmbeddings(query, stored, std::nextafter(edgeScore, 1.0), 25),
            (std::vector<std::string>{"best", "second", "tie-a", "tie-b"}));
  // The limit applies before repeats are dropped.
  EXPECT_EQ(rankEmbeddings(query, stored, 0.22, 2), (std::vector<std::string>{"best"}));
  // A vector of another length never matches.
  EXPECT_THAT(rankEmbeddings({1, 0, 0}, stored), IsEmpty());
}

TEST(RankEmbeddings, AtMostTwentyFiveResults) {
  std::vector<StoredEmbedding> stored;
  for (int i = 0; i < 40; ++i) stored.push_back({"n" + std::to_string(i), encodeEmbedding({1, 0})});
  const auto ids = rankEmbeddings({1, 0}, stored);
  ASSERT_EQ(ids.size(), 25u);
  EXPECT_EQ(ids.front(), "n0");
  EXPECT_EQ(ids.back(), "n24");
}

}  // namespace
}  // namespace peltrix::embeddings
