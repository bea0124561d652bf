/*
 * Checks the progress record of the semantic indexing task and its formatting helpers.
 * EmbeddingTaskNotifier turns report calls into an EmbeddingTaskState, stamping times from the
 * clock function it is given. Each call changes only the fields it concerns, so later reports see
 * earlier counters, messages and start time until reportStart begins a fresh state. The free
 * functions build the indexing message, the time-left label and the phase names from those fields.
 */
#include "features/embeddings/embedding_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace peltrix::embeddings {
namespace {

using namespace std::chrono_literals;

class EmbeddingTaskTest : public ::testing::Test {
 protected:
  TaskClock::time_point now_ = TaskClock::time_point{} + 1000h;
  // The notifier reads now_ through this lambda at each report, so a test sets the time of a
  // report by moving now_ first.
  EmbeddingTaskNotifier tasks_{[this] { return now_; }};
};

TEST_F(EmbeddingTaskTest, ReportsKeepWhatTheyDoNotChange) {
  tasks_.reportStart(10);
  const auto started = now_;
  EXPECT_EQ(tasks_.value().phase, EmbeddingTaskPhase::preparing);
  EXPECT_EQ(tasks_.value().message, "Preparing semantic index\u2026");
  EXPECT_EQ(tasks_.value().startedAt, started);
  EXPECT_TRUE(tasks_.value().cancellable);

  // Two seconds on, progress keeps startedAt from reportStart but moves updatedAt; 5 of 10 is 50%.
  now_ += 2s;
  tasks_.reportProgress(5, 10);
  EXPECT_EQ(tasks_.value().phase, EmbeddingTaskPhase::indexing);
  EXPECT_EQ(tasks_.value().message, "Indexing nodes 5/10 (50%)");
  EXPECT_EQ(tasks_.value().startedAt, started);
  EXPECT_EQ(tasks_.value().updatedAt, now_);

  now_ += 1s;
  tasks_.reportRanking();
  EXPECT_EQ(tasks_.value().message, "Ranking results\u2026");
  // Ranking, unlike preparing, cannot be cancelled.
  EXPECT_FALSE(tasks_.value().cancellable);
  EXPECT_EQ(tasks_.value().processedNodes, 5);  // counters kept
  EXPECT_EQ(tasks_.value().totalNodes, 10);

  tasks_.reportError("disk full");
  EXPECT_EQ(tasks_.value().phase, EmbeddingTaskPhase::error);
  EXPECT_EQ(tasks_.value().errorMessage, "disk full");
  // reportError changes the phase and errorMessage only, so the ranking text is still shown.
  EXPECT_EQ(tasks_.value().message, "Ranking results\u2026");  // message kept

  // A new start is a fresh state: no error, counters reset.
  tasks_.reportStart(3);
  EXPECT_EQ(tasks_.value().errorMessage, std::nullopt);
  EXPECT_EQ(tasks_.value().processedNodes, 0);
  tasks_.reportCanceled();
  EXPECT_EQ(tasks_.value().message, "Operation canceled");
  EXPECT_FALSE(tasks_.value().cancellable);
  tasks_.reportDone("Found 2 results");
  EXPECT_EQ(tasks_.value().phase, EmbeddingTaskPhase::done);
  EXPECT_EQ(tasks_.value().message, "Found 2 results");
}

TEST(IndexingMessage, RoundsHalvesAwayFromZero) {
  // 1/8 is 12.5%, rounded up to 13; 1/3 is 33.3 and 2/3 is 66.7, giving 33 and 67.
  EXPECT_EQ(indexingMessage(1, 8), "Indexing nodes 1/8 (13%)");  // 12.5
  EXPECT_EQ(indexingMessage(1, 3), "Indexing nodes 1/3 (33%)");
  EXPECT_EQ(indexingMessage(2, 3), "Indexing nodes 2/3 (67%)");
  EXPECT_EQ(indexingMessage(10, 10), "Indexing nodes 10/10 (100%)");
}

// Time left is elapsed divided by processed, times the nodes still to do: 1 s for 1 of 61 gives 60
// s, shown as ~1m, and 1 of 151 gives 150 s, which is 2.5 minutes rounded to ~3m. Zero processed,
// zero total, zero elapsed, no start time or an inactive phase each give an empty label.
TEST(EmbeddingTaskState, EtaOnlyWhileActiveWithProgress) {
  const TaskClock::time_point start = TaskClock::time_point{} + 1000h;
  struct Case {
    const char* name;
    EmbeddingTaskPhase phase;
    int processed, total;
    std::chrono::milliseconds elapsed;
    bool started;
    std::string label;
  } cases[] = {
      {"half done after 10 s", EmbeddingTaskPhase::indexing, 50, 100, 10s, true, "~10s left"},
      {"59 s is still seconds", EmbeddingTaskPhase::indexing, 1, 60, 1s, true, "~59s left"},
      {"60 s is a minute", EmbeddingTaskPhase::indexing, 1, 61, 1s, true, "~1m left"},
      {"150 s rounds to 3 m", EmbeddingTaskPhase::indexing, 1, 151, 1s, true, "~3m left"},
      {"nothing processed", EmbeddingTaskPhase::indexing, 0, 100, 10s, true, ""},
      {"no total", EmbeddingTaskPhase::preparing, 0, 0, 10s, true, ""},
      {"no start time", EmbeddingTaskPhase::indexing, 50, 100, 10s, false, ""},
      {"no time passed", EmbeddingTaskPhase::indexing, 50, 100, 0s, true, ""},
      {"done", EmbeddingTaskPhase::done, 50, 100, 10s, true, ""},
      {"ranking is active", EmbeddingTaskPhase::ranking, 100, 100, 10s, true, "~0s left"},
  };
  for (const auto& c : cases) {
    EmbeddingTaskState s;
    s.phase = c.phase;
    s.processedNodes = c.processed;
    s.totalNodes = c.total;
    if (c.started) s.startedAt = start;
    EXPECT_EQ(s.etaLabel(start + c.elapsed), c.label) << c.name;
  }
}

TEST(PhaseLabel, OneWordPerPhaseAndTheActiveOnes) {
  const EmbeddingTaskPhase phases[] = {EmbeddingTaskPhase::idle,     EmbeddingTaskPhase::preparing,
                                       EmbeddingTaskPhase::indexing, EmbeddingTaskPhase::ranking,
                                       EmbeddingTaskPhase::done,     EmbeddingTaskPhase::canceled,
                                       EmbeddingTaskPhase::error};
  const char* labels[] = {"Idle", "Preparing", "Indexing", "Ranking", "Done", "Canceled", "Error"};
  // Only preparing, indexing and ranking count as active.
  const bool active[] = {false, true, true, true, false, false, false};
  for (int i = 0; i < 7; ++i) {
    EXPECT_STREQ(phaseLabel(phases[i]), labels[i]);
    EXPECT_EQ(isActivePhase(phases[i]), active[i]) << labels[i];
  }
}

}  // namespace
}  // namespace peltrix::embeddings
