/*
 * Derives labels, progress text and a time estimate from the embedding-task state, and publishes
 * that state through EmbeddingTaskNotifier. Each report builds a whole new state and hands it to
 * publish, which stamps updatedAt from the injected clock before set replaces the held value.
 * reportStart begins from a default state, so counts, messages and errors from an earlier run are
 * dropped. Every later report copies the current value and changes only its own fields, so
 * startedAt and the node counts carry across reports.
 */
#include "features/embeddings/embedding_task.h"

#include <cmath>

namespace peltrix::embeddings {

bool isActivePhase(EmbeddingTaskPhase phase) {
  return phase == EmbeddingTaskPhase::preparing || phase == EmbeddingTaskPhase::indexing ||
         phase == EmbeddingTaskPhase::ranking;
}

const char* phaseLabel(EmbeddingTaskPhase phase) {
  switch (phase) {
    case EmbeddingTaskPhase::idle:
      return "Idle";
    case EmbeddingTaskPhase::preparing:
      return "Preparing";
    case EmbeddingTaskPhase::indexing:
      return "Indexing";
    case EmbeddingTaskPhase::ranking:
      return "Ranking";
    case EmbeddingTaskPhase::done:
      return "Done";
    case EmbeddingTaskPhase::canceled:
      return "Canceled";
    case EmbeddingTaskPhase::error:
      return "Error";
  }
  // Reached only for a value outside the named enumerators, such as one cast from an integer.
  return "Idle";
}

std::optional<long long> EmbeddingTaskState::etaSeconds(TaskClock::time_point now) const {
  // No estimate without a start time and some progress; requiring processedNodes > 0 also keeps
  // the division below from dividing by zero.
  if (!isActive() || !startedAt || processedNodes <= 0 || totalNodes <= 0) return std::nullopt;
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - *startedAt).count();
  // Zero or negative when now is not after startedAt at millisecond resolution.
  if (elapsed <= 0) return std::nullopt;
  // Example: 4 of 10 nodes done in 2000 ms gives 500 ms per node; the 6 left take 3000 ms, so the
  // estimate is 3 seconds.
  const double perNode = static_cast<double>(elapsed) / processedNodes;
  return std::llround((totalNodes - processedNodes) * perNode / 1000.0);
}

std::string EmbeddingTaskState::etaLabel(TaskClock::time_point now) const {
  const auto seconds = etaSeconds(now);
  if (!seconds) return "";
  // From 60 seconds up the estimate is shown in rounded minutes: 90 s is 1.5, which rounds to "~2m
  // left", and 89 s gives "~1m left".
  if (*seconds > 59) return "~" + std::to_string(std::llround(*seconds / 60.0)) + "m left";
  return "~" + std::to_string(*seconds) + "s left";
}

std::string indexingMessage(int processed, int total) {
  const long long percent =
      total > 0 ? std::llround(static_cast<double>(processed) / total * 100.0) : 0;
  return "Indexing nodes " + std::to_string(processed) + "/" + std::to_string(total) + " (" +
         std::to_string(percent) + "%)";
}

EmbeddingTaskNotifier::EmbeddingTaskNotifier(Clock clock)
    : StateHolder<EmbeddingTaskState>(EmbeddingTaskState{}), clock_(std::move(clock)) {}

void EmbeddingTaskNotifier::publish(EmbeddingTaskState next) {
  // The clock is injected, so updatedAt and startedAt follow whatever clock the notifier was built
  // with.
  next.updatedAt = clock_();
  set(std::move(next));
}

void EmbeddingTaskNotifier::reportStart(int total) {
  // Starts from a default state rather than value(), so a previous error or done message does not
  // survive into the new run.
  EmbeddingTaskState next;
  next.phase = EmbeddingTaskPhase::preparing;
  next.processedNodes = 0;
  next.totalNodes = total;
  next.message = "Preparing semantic index\u2026";
  next.startedAt = clock_();
  next.cancellable = true;
  publish(std::move(next));
}

void EmbeddingTaskNotifier::reportProgress(int processed, int total) {
  // Copying the current value keeps startedAt, so etaSeconds measures the pace over the whole
  // backfill.
  EmbeddingTaskState next = value();
  next.phase = EmbeddingTaskPhase::indexing;
  next.processedNodes = processed;
  next.totalNodes = total;
  next.message = indexingMessage(processed, total);
  next.cancellable = true;
  publish(std::move(next));
}

void EmbeddingTaskNotifier::reportRanking() {
  EmbeddingTaskState next = value();
  next.phase = EmbeddingTaskPhase::ranking;
  next.message = "Ranking results\u2026";
  // Ranking cannot be cancelled, and the flag tells the views so.
  next.cancellable = false;
  publish(std::move(next));
}

void EmbeddingTaskNotifier::reportDone(const std::string& message) {
  EmbeddingTaskState next = value();
  next.phase = EmbeddingTaskPhase::done;
  next.message = message;
  next.cancellable = false;
  publish(std::move(next));
}

void EmbeddingTaskNotifier::reportCanceled() {
  EmbeddingTaskState next = value();
  next.phase = EmbeddingTaskPhase::canceled;
  next.message = "Operation canceled";
  next.cancellable = false;
  publish(std::move(next));
}

void EmbeddingTaskNotifier::reportError(const std::string& text) {
  EmbeddingTaskState next = value();
  next.phase = EmbeddingTaskPhase::error;
  // Only errorMessage is set; the previous message stays as it was.
  next.errorMessage = text;
  next.cancellable = false;
  publish(std::move(next));
}

}  // namespace peltrix::embeddings
