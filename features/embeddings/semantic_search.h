// Semantic search over one sheet: the search state the canvas shows and the
// state holder that runs a query. A query first embeds and stores every node of
// the sheet that has no embedding yet (backfilling, so the index grows lazily
// and survives restarts in the database), then ranks the stored embeddings
// against the query.
//
// Threads: the holder, the database and the progress reporter live on the main
// thread; embedding runs on a worker, a slice of nodes at a time, and each slice
// is stored on the main thread before the next starts. A newer query, a clear or
// a cancel supersedes a running one (generation counter); a superseded run
// publishes nothing but its "canceled" state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/state/main_thread.h"
#include "core/state/state_holder.h"
#include "core/storage/database.h"
#include "features/embeddings/embedding_engine.h"
#include "features/embeddings/embedding_task.h"

namespace peltrix::embeddings {

inline constexpr double kResultScoreThreshold = 0.22;
inline constexpr std::size_t kMaxResults = 25;

struct SemanticSearchState {
  // As typed (not trimmed).
  std::string query;
  // Best first, no duplicates.
  std::vector<std::string> resultNodeIds;
  std::optional<int> currentIndex;
  bool isSearching = false;
  bool isBackfilling = false;
  double progress = 0.0;
  int processedNodes = 0;
  int totalNodes = 0;
  std::optional<std::string> statusMessage;
  std::optional<std::string> errorMessage;

  bool hasQuery() const;
  bool hasResults() const { return !resultNodeIds.empty(); }
  std::optional<std::string> selectedResultId() const;

  bool operator==(const SemanticSearchState&) const = default;
};

// The text a node is embedded from: its title, its details and its note (markup
// stripped), one per line, trimmed as a whole.
std::string nodeEmbeddingText(const std::string& text, const std::optional<std::string>& detailHtml,
                              const std::optional<std::string>& noteHtml);

// One stored embedding as read for ranking.
struct StoredEmbedding {
  std::string nodeId;
  storage::Blob bytes;
};

// The ids of the best `limit` nodes whose cosine similarity with `query` is at
// least `threshold`, best first (equal scores keep storage order), without
// repeats. Malformed stored bytes are skipped.
std::vector<std::string> rankEmbeddings(const std::vector<float>& query,
                                        const std::vector<StoredEmbedding>& stored,
                                        double threshold = kResultScoreThreshold,
                                        std::size_t limit = kMaxResults);

// A node as it was read for embedding, with the content the embedding is made of.
struct EmbeddingJob {
  std::string nodeId;
  std::string nodeText;
  storage::OptText detailHtml;
  storage::OptText noteHtml;
};

// Stores each embedding (one transaction) only if its node still has the content it
// was computed from; a node edited meanwhile keeps no embedding, so the next pass
// embeds its new content. Returns how many were stored.
std::size_t storeEmbeddingsIfUnchanged(storage::AppDatabase& database,
                                       const std::vector<EmbeddingJob>& jobs,
                                       const std::vector<storage::Blob>& embeddings,
                                       std::size_t first);

class SemanticSearchNotifier : public state::StateHolder<SemanticSearchState> {
 public:
  using EngineFactory = std::function<std::unique_ptr<EmbeddingEngine>(const std::string& modelId)>;

  struct Deps {
    std::shared_ptr<storage::AppDatabase> database;
    std::string sheetId;
    // The embedding-model setting as it stands when a query starts.
    std::function<std::string()> resolveModel;
    EngineFactory makeEngine;
    // The app-wide progress reporter; outlives the holder.
    EmbeddingTaskNotifier* tasks = nullptr;
    // The main thread; outlives every worker the holder starts.
    state::Executor* mainThread = nullptr;
  };

  explicit SemanticSearchNotifier(Deps deps);
  ~SemanticSearchNotifier() override;

  // Runs a search for the trimmed query; a blank query resets the state.
  void updateQuery(const std::string& query);
  // Stops any run and resets the state.
  void clearQuery();
  // Stops a running backfill after the node being embedded (which is still stored).
  void cancelBackgroundTask();
  void nextResult();
  void previousResult();
  // Drops results that are not in `ids`, keeping the selection on the same node.
  void retainOnlyExistingResults(const std::unordered_set<std::string>& ids);

  // A query is being processed (for tests and the screen).
  bool busy() const { return inFlight_ > 0; }

 private:
  struct EngineSlot;

  std::shared_ptr<EngineSlot> engineFor(const std::string& modelId, bool& created);
  void afterInitialize(uint64_t g, std::string query, std::shared_ptr<EngineSlot> slot,
                       std::string model, bool ready, int round);
  void embedSlice(uint64_t g, std::string query, std::shared_ptr<EngineSlot> slot,
                  std::shared_ptr<const std::vector<EmbeddingJob>> jobs, std::size_t first,
                  int round);
  void rank(uint64_t g, std::string query, std::shared_ptr<EngineSlot> slot);
  void publishCanceledRun(uint64_t g, const std::string& query);
  void fail(uint64_t g, const std::string& description);
  bool current(uint64_t g) const { return generation_->load() == g; }
  // Runs `work` on a worker; its continuation runs on the main thread while the
  // holder exists.
  void onWorker(std::function<std::function<void()>()> work);

  Deps deps_;
  std::shared_ptr<EngineSlot> engine_;
  std::string engineModelId_;
  std::shared_ptr<std::atomic<bool>> cancelRequested_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<uint64_t>> generation_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int inFlight_ = 0;
  // The generation of the last reset (clear or blank query): runs older than it
  // stay silent, so a cleared search does not come back as "canceled".
  uint64_t resetGeneration_ = 0;
};

}  // namespace peltrix::embeddings
