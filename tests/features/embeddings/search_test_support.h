// Shared pieces of the semantic-search tests: a real SQLCipher library holding one
// sheet, an engine whose embedding can be held at a chosen node, and a main loop
// stand-in to run the search's steps.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/models/mindmap.h"
#include "core/state/main_thread.h"
#include "core/storage/database.h"
#include "core/util/date_time.h"
#include "features/embeddings/embedding_engine.h"
#include "features/embeddings/semantic_search.h"
#include "support/temp_dir.h"

namespace peltrix::embeddings::test {

inline const std::string kKey(64, 'c');

// One map ("map-1") with one sheet ("sheet-1"): a root and the given child texts
// (node ids "n0", "n1", ...; the root is "root").
inline models::MindMap sheetMap(const std::vector<std::string>& texts,
                                const std::string& rootText = "Ideas") {
  models::MindMap map;
  map.id = "map-1";
  map.title = "Map";
  map.createdAt = util::DateTime::fromEpochSeconds(1'700'000'000);
  map.modifiedAt = map.createdAt;
  map.sheets = {{"sheet-1", map.id, "Sheet", "root", 0}};
  auto node = [&](const std::string& id, std::optional<std::string> parent,
                  const std::string& text) {
    models::MindMapNode n = models::MindMapNode::create(map.id, "sheet-1", parent, text);
    n.id = id;
    n.createdAt = map.createdAt;
    n.modifiedAt = map.createdAt;
    return n;
  };
  map.nodes.push_back(node("root", std::nullopt, rootText));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    map.nodes.push_back(node("n" + std::to_string(i), std::string("root"), texts[i]));
  }
  return map;
}

inline std::shared_ptr<storage::AppDatabase> openLibrary(const std::filesystem::path& file) {
  return std::make_shared<storage::AppDatabase>(storage::AppDatabase::openEncrypted(file, kKey));
}

// Delegates to the local engine, but can hold every embedding after the first
// `allowed` ones until released; records what it was asked to embed.
class GatedEngine : public EmbeddingEngine {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int allowed = INT_MAX;
    int started = 0;
    std::vector<std::string> texts;

    void hold(int count) {
      std::lock_guard lock(mutex);
      allowed = count;
    }
    void release() {
      {
        std::lock_guard lock(mutex);
        allowed = INT_MAX;
      }
      changed.notify_all();
    }
    // Waits until the engine has started `count` embeddings.
    bool waitStarted(int count) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(20), [&] { return started >= count; });
    }
  };

  explicit GatedEngine(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  bool initialize() override { return true; }
  std::vector<float> embedText(std::string_view text) override {
    {
      std::unique_lock lock(gate_->mutex);
      ++gate_->started;
      gate_->texts.emplace_back(text);
      gate_->changed.notify_all();
      gate_->changed.wait(lock, [&] { return gate_->started <= gate_->allowed; });
    }
    return local_.embedText(text);
  }
  void dispose() override {}

 private:
  std::shared_ptr<Gate> gate_;
  LocalHashEngine local_;
};

// Runs the main-thread steps until `done` holds (a guard against a hang, not a
// time limit on the work).
inline bool runUntil(state::QueueExecutor& mainThread, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    mainThread.drain();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace peltrix::embeddings::test
