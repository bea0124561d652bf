// The interface every embedding engine offers, the model identifiers of the
// embedding-model setting, and the model-free engine behind it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "features/embeddings/local_embedding_engine.h"

namespace peltrix::embeddings {

// Values of the embedding-model setting.
inline constexpr std::string_view kLocalHashModelId = "local-hash-384";
inline constexpr std::string_view kMiniLmModelId = "all-minilm-l6-v2";

enum class EngineKind {
  LocalHash,          // the hashed bag of words; needs no model
  SentenceEmbedding,  // the ONNX sentence encoder
};

// Which engine a model identifier selects. Only the MiniLM identifier selects the
// sentence encoder; every other text, unknown or empty included, selects the local
// engine, so a stale or mistyped setting still leaves search working.
EngineKind engineKindFor(std::string_view modelId);

// An engine turns text into a fixed-length float vector. initialize() and embedText()
// may be slow (model loading, inference) and belong on a worker thread; one engine is
// used by one thread at a time.
class EmbeddingEngine {
 public:
  virtual ~EmbeddingEngine() = default;

  // Prepares the engine; false means it cannot embed. Never throws.
  virtual bool initialize() = 0;
  // Embeds one text. Throws when the engine is not ready or the embedding fails.
  virtual std::vector<float> embedText(std::string_view text) = 0;
  // Releases resources; a later initialize() prepares the engine again.
  virtual void dispose() = 0;
};

// The default engine: ready at once, nothing to release.
class LocalHashEngine final : public EmbeddingEngine {
 public:
  LocalHashEngine() : local_(kLocalEmbeddingDimension) {}

  bool initialize() override { return true; }
  std::vector<float> embedText(std::string_view text) override { return local_.embedText(text); }
  void dispose() override {}

  const LocalEmbeddingEngine& local() const { return local_; }

 private:
  LocalEmbeddingEngine local_;
};

}  // namespace peltrix::embeddings
