// The app-wide report of embedding work (backfilling a sheet's index, then
// ranking): one state, replaced on every report, that the search bar, its
// details sheet and the settings screen's status card all show. The last
// report stays until the next one.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/state/state_holder.h"

namespace peltrix::embeddings {

enum class EmbeddingTaskPhase { idle, preparing, indexing, ranking, done, canceled, error };

// preparing, indexing and ranking.
bool isActivePhase(EmbeddingTaskPhase phase);
// "Idle", "Preparing", "Indexing", "Ranking", "Done", "Canceled", "Error".
const char* phaseLabel(EmbeddingTaskPhase phase);

using TaskClock = std::chrono::system_clock;

struct EmbeddingTaskState {
  EmbeddingTaskPhase phase = EmbeddingTaskPhase::idle;
  int processedNodes = 0;
  int totalNodes = 0;
  std::optional<std::string> message;
  std::optional<std::string> errorMessage;
  // Set when a backfill starts; kept by later reports.
  std::optional<TaskClock::time_point> startedAt;
  // Time of the latest report.
  std::optional<TaskClock::time_point> updatedAt;
  bool cancellable = false;

  bool isActive() const { return isActivePhase(phase); }
  // Seconds still to go at `now`, extrapolated from the pace so far; none unless
  // active with a start time and some nodes done.
  std::optional<long long> etaSeconds(TaskClock::time_point now) const;
  // "~3m left", "~42s left", or "" without an estimate.
  std::string etaLabel(TaskClock::time_point now) const;

  bool operator==(const EmbeddingTaskState&) const = default;
};

// "Indexing nodes 3/10 (30%)": the percentage rounded half away from zero.
std::string indexingMessage(int processed, int total);

class EmbeddingTaskNotifier : public state::StateHolder<EmbeddingTaskState> {
 public:
  using Clock = std::function<TaskClock::time_point()>;
  explicit EmbeddingTaskNotifier(Clock clock = [] { return TaskClock::now(); });

  TaskClock::time_point now() const { return clock_(); }

  void reportStart(int total);
  void reportProgress(int processed, int total);
  void reportRanking();
  void reportDone(const std::string& message);
  void reportCanceled();
  void reportError(const std::string& text);

 private:
  void publish(EmbeddingTaskState next);

  Clock clock_;
};

}  // namespace peltrix::embeddings
