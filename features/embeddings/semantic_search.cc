/*
 * Runs semantic search over one sheet. updateQuery resolves the model and gets or makes its
 * engine, which is initialised on a worker. afterInitialize then collects the nodes that lack
 * embeddings, embedSlice embeds them in time-boxed worker slices and stores each slice, and rank
 * embeds the query and scores the stored vectors. Every worker job goes through onWorker, and the
 * function it returns runs afterwards as its continuation. Each step carries the generation it
 * started with and checks it with current(), so a newer query, a clear or a cancel leaves older
 * runs without effect. Progress shows both in this notifier's state and in the shared
 * EmbeddingTaskNotifier.
 */
#include "features/embeddings/semantic_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "core/storage/sqlite.h"
#include "core/util/date_time.h"
#include "core/util/text.h"
#include "features/embeddings/embedding_codec.h"
#include "features/embeddings/text_canonical.h"

namespace peltrix::embeddings {
namespace {

// How long one worker slice embeds before its results are stored and progress is
// shown: short enough for a live progress bar and a prompt cancel, long enough
// that storing (one transaction per slice) stays a small part of the work.
constexpr std::chrono::milliseconds kSliceBudget{40};
// Passes over nodes that were edited while being embedded, before ranking anyway.
constexpr int kMaxBackfillRounds = 3;

// A failure's text as the search shows it: an engine that is not ready (a
// std::logic_error) is a state error.
std::string describe(const std::exception& e) {
  // For example, OnnxEmbeddingEngine::embedText called before a successful initialize throws
  // std::logic_error, which shows here as "Bad state: ...".
  if (dynamic_cast<const std::logic_error*>(&e)) return std::string("Bad state: ") + e.what();
  return e.what();
}

// A missing detail or note is bound as SQL NULL, so the "IS ?" comparisons in the update match
// NULL columns.
void bindOptText(storage::Statement& statement, int index, const storage::OptText& text) {
  if (text) {
    statement.bindText(index, *text);
  } else {
    statement.bindNull(index);
  }
}

}  // namespace

bool SemanticSearchState::hasQuery() const {
  // A query made only of whitespace counts as no query.
  return !util::trim(query).empty();
}

std::optional<std::string> SemanticSearchState::selectedResultId() const {
  // An unset, negative or past-the-end index gives no selection instead of reading out of range.
  if (!currentIndex || *currentIndex < 0 ||
      *currentIndex >= static_cast<int>(resultNodeIds.size())) {
    return std::nullopt;
  }
  return resultNodeIds[static_cast<std::size_t>(*currentIndex)];
}

std::string nodeEmbeddingText(const std::string& text, const std::optional<std::string>& detailHtml,
                              const std::optional<std::string>& noteHtml) {
  // The three parts are joined by newlines and then trimmed, so a node with only the text "Plan"
  // and no detail or note gives just "Plan".
  return util::trim(text + "\n" + stripHtml(detailHtml.value_or("")) + "\n" +
                    stripHtml(noteHtml.value_or("")));
}

std::vector<std::string> rankEmbeddings(const std::vector<float>& query,
                                        const std::vector<StoredEmbedding>& stored,
                                        double threshold, std::size_t limit) {
  struct Scored {
    const std::string* id;
    double score;
  };
  std::vector<Scored> kept;
  std::vector<float> vector;
  for (const auto& entry : stored) {
    const std::size_t bytes = entry.bytes.size();
    // An entry that is empty, or whose byte count is not a whole number of float32 values, is
    // skipped.
    if (bytes == 0 || bytes % 4 != 0) continue;
    // The stored layout is little-endian float32, the machine's own on every
    // platform this builds for, so the bytes are copied as they are.
    vector.resize(bytes / 4);
    std::memcpy(vector.data(), entry.bytes.data(), bytes);
    const double score = cosineSimilarity(query, vector);
    // Scored keeps pointers into stored, which stays alive for the whole function.
    if (score >= threshold) kept.push_back({&entry.nodeId, score});
  }
  // A stable sort keeps the stored order among equal scores.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
  // The limit is applied before duplicates are removed, so repeated node ids can leave fewer than
  // limit results.
  if (kept.size() > limit) kept.resize(limit);
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const auto& s : kept) {
    // Only the first, and so highest-scoring, occurrence of each node id is kept.
    if (seen.insert(*s.id).second) ids.push_back(*s.id);
  }
  return ids;
}

std::size_t storeEmbeddingsIfUnchanged(storage::AppDatabase& database,
                                       const std::vector<EmbeddingJob>& jobs,
                                       const std::vector<storage::Blob>& embeddings,
                                       std::size_t first) {
  // When nothing was embedded, no transaction is opened.
  if (embeddings.empty()) return 0;
  storage::Connection& connection = database.connection();
  storage::Transaction transaction(connection);
  // The WHERE clause compares the text, detail and note as they were when the job was read. A node
  // edited or deleted meanwhile updates no row and stays without an embedding, ready for the next
  // round.
  auto statement = connection.cached(
      "UPDATE nodes SET embedding = ?, modified_at = ? WHERE id = ? AND node_text = ? AND "
      "detail_html IS ? AND note_html IS ?");
  const int64_t now = util::DateTime::now().epochSeconds();
  std::size_t stored = 0;
  for (std::size_t k = 0; k < embeddings.size(); ++k) {
    // The slice embeds consecutive jobs starting at first, so embeddings[k] belongs to jobs[first
    // + k].
    const EmbeddingJob& job = jobs[first + k];
    statement->reset();
    statement->bindBlob(1, embeddings[k]);
    statement->bindInt64(2, now);
    statement->bindText(3, job.nodeId);
    statement->bindText(4, job.nodeText);
    bindOptText(*statement, 5, job.detailHtml);
    bindOptText(*statement, 6, job.noteHtml);
    statement->run();
    // changes() is 1 for each row that matched and 0 for each node that changed, so the result
    // counts what was actually stored.
    stored += static_cast<std::size_t>(connection.changes());
  }
  transaction.commit();
  return stored;
}

// The engine of one model identifier, shared with the worker using it. One
// worker at a time embeds with it; the last owner disposes it.
struct SemanticSearchNotifier::EngineSlot {
  // The mutex makes initialize, slice embedding and query embedding use the engine one worker at a
  // time.
  std::mutex mutex;
  std::unique_ptr<EmbeddingEngine> engine;
  ~EngineSlot() {
    // Runs when the last shared_ptr goes away: either the notifier replaced the slot, or the last
    // worker closure holding it finished.
    if (engine) engine->dispose();
  }
};

SemanticSearchNotifier::SemanticSearchNotifier(Deps deps) : deps_(std::move(deps)) {}

// Setting alive to false stops continuations that are already queued. The generation bump and the
// cancel flag stop worker loops in the middle of a slice, because those loops read the shared
// atomics.
SemanticSearchNotifier::~SemanticSearchNotifier() {
  *alive_ = false;
  generation_->fetch_add(1);
  cancelRequested_->store(true);
}

void SemanticSearchNotifier::onWorker(std::function<std::function<void()>()> work) {
  // inFlight_ is decremented only when the continuation runs for a notifier that still exists.
  ++inFlight_;
  state::runOnWorker(*deps_.mainThread,
                     [this, alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
                       // work runs on the worker, and what it returns is the continuation.
                       std::function<void()> continuation = work();
                       return std::function<void()>([this, alive, continuation] {
                         auto a = alive.lock();
                         // If the notifier is gone, the continuation is dropped without touching
                         // this.
                         if (!a || !*a) return;
                         --inFlight_;
                         continuation();
                       });
                     });
}

std::shared_ptr<SemanticSearchNotifier::EngineSlot> SemanticSearchNotifier::engineFor(
    const std::string& modelId, bool& created) {
  created = false;
  // The same model reuses the same slot, so its engine is not made or initialised again.
  if (engine_ && engineModelId_ == modelId) return engine_;
  // The old engine goes once the worker still using it (if any) lets go.
  engine_ = std::make_shared<EngineSlot>();
  engine_->engine = deps_.makeEngine(modelId);
  engineModelId_ = modelId;
  created = true;
  return engine_;
}

void SemanticSearchNotifier::updateQuery(const std::string& query) {
  const std::string trimmed = util::trim(query);
  // Each call takes a fresh generation g, which every later step of this run passes to current()
  // and fail().
  const uint64_t g = generation_->fetch_add(1) + 1;
  // The cancel flag is cleared so the new run does not inherit a cancel meant for the previous
  // one.
  cancelRequested_->store(false);
  if (trimmed.empty()) {
    // Recording the reset generation stops older runs from replacing the empty state with
    // "Operation canceled". For example, if run 4 is in flight and an empty query takes g=5, then
    // resetGeneration_ is 5, which is greater than 4, so run 4's cancel report is skipped.
    resetGeneration_ = g;
    set(SemanticSearchState{});
    return;
  }
  std::string model;
  std::shared_ptr<EngineSlot> slot;
  bool created = false;
  try {
    model = deps_.resolveModel();
    SemanticSearchState next = value();
    // The untrimmed query is stored; the trimmed copy is used only for the emptiness test.
    next.query = query;
    next.isSearching = true;
    next.statusMessage = "Preparing semantic index (" + model + ")...";
    next.errorMessage.reset();
    set(std::move(next));
    slot = engineFor(model, created);
  } catch (const std::exception& e) {
    // g is still current here, so the error is shown.
    fail(g, describe(e));
    return;
  }
  // A new engine is initialised once, on the worker (loading a model is slow). One
  // whose initialisation failed is kept and not tried again: later queries fail at
  // their first embedding with its load error.
  onWorker([this, g, query, slot, model, created]() -> std::function<void()> {
    bool ready = true;
    if (created) {
      std::lock_guard lock(slot->mutex);
      ready = slot->engine->initialize();
    }
    return
        [this, g, query, slot, model, ready] { afterInitialize(g, query, slot, model, ready, 0); };
  });
}

void SemanticSearchNotifier::afterInitialize(uint64_t g, std::string query,
                                             std::shared_ptr<EngineSlot> slot, std::string model,
                                             bool ready, int round) {
  // A superseded run stops here without showing anything.
  if (!current(g)) return;
  if (!ready) {
    // The message names the model identifier; the engine's lastLoadError is not read here.
    fail(g, "Bad state: Embedding model failed to load: " + model);
    return;
  }
  auto jobs = std::make_shared<std::vector<EmbeddingJob>>();
  try {
    for (auto& row : deps_.database->nodesWithMissingEmbeddingsForSheet(deps_.sheetId)) {
      jobs->push_back({std::move(row.id), std::move(row.nodeText), std::move(row.detailHtml),
                       std::move(row.noteHtml)});
    }
  } catch (const std::exception& e) {
    fail(g, describe(e));
    return;
  }
  // After kMaxBackfillRounds rounds, ranking goes ahead even if some nodes still lack embeddings,
  // for example because they keep being edited.
  if (jobs->empty() || round >= kMaxBackfillRounds) {
    rank(g, std::move(query), std::move(slot));
    return;
  }
  const int total = static_cast<int>(jobs->size());
  deps_.tasks->reportStart(total);
  SemanticSearchState next = value();
  next.isBackfilling = true;
  next.totalNodes = total;
  next.processedNodes = 0;
  next.progress = 0.0;
  next.statusMessage = "Indexing nodes 0/" + std::to_string(total) + "...";
  set(std::move(next));
  // The first slice starts at job 0.
  embedSlice(g, std::move(query), std::move(slot), std::move(jobs), 0, round);
}

void SemanticSearchNotifier::embedSlice(uint64_t g, std::string query,
                                        std::shared_ptr<EngineSlot> slot,
                                        std::shared_ptr<const std::vector<EmbeddingJob>> jobs,
                                        std::size_t first, int round) {
  // Checked on the main thread before the next slice is queued.
  if (!current(g) || cancelRequested_->load()) {
    publishCanceledRun(g, query);
    return;
  }
  // The worker reads the generation and the cancel flag through copies of their shared pointers,
  // not through this.
  onWorker([this, g, query, slot, jobs, first, round, generation = generation_,
            cancel = cancelRequested_]() -> std::function<void()> {
    auto embeddings = std::make_shared<std::vector<storage::Blob>>();
    std::optional<std::string> error;
    {
      std::lock_guard lock(slot->mutex);
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t i = first; i < jobs->size(); ++i) {
        // The test is skipped for the first job, so each slice embeds at least one job and the run
        // always advances. With 15 ms per job and the 40 ms budget, a slice embeds 3 jobs: the
        // check before the fourth job sees 45 ms.
        if (i > first && (generation->load() != g || cancel->load() ||
                          std::chrono::steady_clock::now() - start >= kSliceBudget)) {
          break;
        }
        const EmbeddingJob& job = (*jobs)[i];
        try {
          embeddings->push_back(encodeEmbedding(slot->engine->embedText(
              nodeEmbeddingText(job.nodeText, job.detailHtml, job.noteHtml))));
        } catch (const std::exception& e) {
          // An error ends the slice; the embeddings made before it are still stored below.
          error = describe(e);
          break;
        }
      }
    }
    return [this, g, query, slot, jobs, first, round, embeddings, error] {
      // What was embedded is stored even when the run was superseded meanwhile.
      try {
        // The store happens before the error and cancel checks, so finished work is not lost.
        storeEmbeddingsIfUnchanged(*deps_.database, *jobs, *embeddings, first);
      } catch (const std::exception& e) {
        fail(g, describe(e));
        return;
      }
      if (error) {
        fail(g, *error);
        return;
      }
      // Checked again after storing, because the worker ran while newer calls could arrive.
      if (!current(g) || cancelRequested_->load()) {
        publishCanceledRun(g, query);
        return;
      }
      // done is the index of the first job not yet embedded.
      const std::size_t done = first + embeddings->size();
      const int total = static_cast<int>(jobs->size());
      const int processed = static_cast<int>(done);
      deps_.tasks->reportProgress(processed, total);
      SemanticSearchState next = value();
      // total is at least 1 here, since afterInitialize never starts a backfill with no jobs. For
      // example, 3 of 10 gives a progress of 0.3.
      next.progress = static_cast<double>(processed) / total;
      next.processedNodes = processed;
      next.totalNodes = total;
      next.statusMessage = indexingMessage(processed, total);
      set(std::move(next));
      if (done < jobs->size()) {
        // The next slice checks for cancellation again before it is queued.
        embedSlice(g, query, slot, jobs, done, round);
        return;
      }
      SemanticSearchState finished = value();
      finished.isBackfilling = false;
      finished.progress = 1.0;
      finished.statusMessage = "Semantic index updated";
      set(std::move(finished));
      // Nodes edited while they were embedded were not stored: embed their new
      // content before ranking.
      afterInitialize(g, query, slot, engineModelId_, true, round + 1);
    };
  });
}

void SemanticSearchNotifier::rank(uint64_t g, std::string query, std::shared_ptr<EngineSlot> slot) {
  if (!current(g) || cancelRequested_->load()) {
    publishCanceledRun(g, query);
    return;
  }
  SemanticSearchState next = value();
  next.statusMessage = "Ranking results...";
  set(std::move(next));
  deps_.tasks->reportRanking();
  auto stored = std::make_shared<std::vector<StoredEmbedding>>();
  try {
    for (auto& row : deps_.database->nodesWithEmbeddingsForSheet(deps_.sheetId)) {
      if (row.embedding) stored->push_back({std::move(row.id), std::move(*row.embedding)});
    }
  } catch (const std::exception& e) {
    fail(g, describe(e));
    return;
  }
  // The query is trimmed and canonicalised on the main thread before the worker embeds it.
  const std::string text = canonicalQueryText(util::trim(query));
  onWorker([this, g, query, slot, stored, text]() -> std::function<void()> {
    std::vector<std::string> results;
    std::optional<std::string> error;
    try {
      std::vector<float> q;
      {
        std::lock_guard lock(slot->mutex);
        // The lock is held only while embedding; ranking runs without it.
        q = slot->engine->embedText(text);
      }
      results = rankEmbeddings(q, *stored);
    } catch (const std::exception& e) {
      error = describe(e);
    }
    return [this, g, query, results = std::move(results), error] {
      // Results from a superseded run are discarded.
      if (!current(g)) return;
      if (error) {
        fail(g, *error);
        return;
      }
      const std::size_t n = results.size();
      const std::string message =
          n > 0 ? "Found " + std::to_string(n) + " result" + (n == 1 ? "" : "s")
                : "No semantic matches";
      deps_.tasks->reportDone(message);
      // A fresh state clears the searching and backfilling flags and the progress; the first
      // result is selected when there is one.
      SemanticSearchState done;
      done.query = query;
      done.resultNodeIds = results;
      if (n > 0) done.currentIndex = 0;
      if (n == 0) done.statusMessage = "No semantic matches";
      set(std::move(done));
    };
  });
}

void SemanticSearchNotifier::publishCanceledRun(uint64_t g, const std::string& query) {
  // Skipped for runs started before the last clear or empty query.
  if (resetGeneration_ > g) return;
  deps_.tasks->reportCanceled();
  SemanticSearchState next = value();
  next.query = query;
  next.isSearching = false;
  next.isBackfilling = false;
  next.statusMessage = "Operation canceled";
  set(std::move(next));
}

void SemanticSearchNotifier::fail(uint64_t g, const std::string& description) {
  // Failures from superseded runs are dropped.
  if (!current(g)) return;
  deps_.tasks->reportError(description);
  SemanticSearchState next = value();
  next.isSearching = false;
  next.isBackfilling = false;
  next.statusMessage.reset();
  next.errorMessage = "Semantic search failed: " + description;
  set(std::move(next));
}

void SemanticSearchNotifier::clearQuery() {
  cancelBackgroundTask();
  // This is read after cancelBackgroundTask has bumped the generation, so it is greater than the
  // generation of any run still going.
  resetGeneration_ = generation_->load();
  set(SemanticSearchState{});
}

void SemanticSearchNotifier::cancelBackgroundTask() {
  cancelRequested_->store(true);
  generation_->fetch_add(1);
  const SemanticSearchState& now = value();
  // When nothing is running, no cancel is reported and the state is left unchanged.
  if (!now.isSearching && !now.isBackfilling) return;
  deps_.tasks->reportCanceled();
  SemanticSearchState next = now;
  next.isSearching = false;
  next.isBackfilling = false;
  next.statusMessage = "Operation canceled";
  set(std::move(next));
}

void SemanticSearchNotifier::nextResult() {
  const auto count = static_cast<int>(value().resultNodeIds.size());
  if (count == 0) return;
  SemanticSearchState next = value();
  // The index wraps from the last result to 0; an unset index moves to 0.
  next.currentIndex = (value().currentIndex.value_or(-1) + 1) % count;
  set(std::move(next));
}

void SemanticSearchNotifier::previousResult() {
  const auto count = static_cast<int>(value().resultNodeIds.size());
  if (count == 0) return;
  SemanticSearchState next = value();
  // The index wraps backwards; an unset index moves to the last result. For example, with 3
  // results, index 0 moves to 2.
  next.currentIndex = (value().currentIndex.value_or(0) + count - 1) % count;
  set(std::move(next));
}

void SemanticSearchNotifier::retainOnlyExistingResults(const std::unordered_set<std::string>& ids) {
  const SemanticSearchState& now = value();
  if (!now.hasResults()) return;
  std::vector<std::string> kept;
  for (const auto& id : now.resultNodeIds) {
    if (ids.count(id)) kept.push_back(id);
  }
  // When no result was removed, the state is left unchanged.
  if (kept.size() == now.resultNodeIds.size()) return;
  const auto selected = now.selectedResultId();
  SemanticSearchState next = now;
  next.currentIndex.reset();
  if (selected) {
    const auto it = std::find(kept.begin(), kept.end(), *selected);
    // The selection follows the same node to its new position; if that node was removed, nothing
    // is selected.
    if (it != kept.end()) next.currentIndex = static_cast<int>(it - kept.begin());
  }
  next.resultNodeIds = std::move(kept);
  set(std::move(next));
}

}  // namespace peltrix::embeddings
