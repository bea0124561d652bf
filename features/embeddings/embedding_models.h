// Which embedding engines this installation can offer, and making one for the
// embedding-model setting. The sentence encoder needs two files
// (embedding_model.onnx and bert_vocab.txt) in one of the model folders: the
// application's own assets/models beside the executable first, then models/ in
// the user's data directory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "features/embeddings/embedding_engine.h"
#include "features/embeddings/onnx_session.h"

namespace peltrix::embeddings {

// The folders searched for the model files, in order: `assetsDirectory`/models,
// then `dataDirectory`/models (skipped when the data directory is empty).
std::vector<std::filesystem::path> embeddingModelDirectories(
    const std::filesystem::path& assetsDirectory, const std::filesystem::path& dataDirectory);

// One choice of the embedding-model setting, as the settings screen lists it.
struct EmbeddingModelOption {
  std::string id;
  std::string label;
  // False when the engine cannot run here; `reason` then says why (shown with
  // the disabled choice).
  bool available = true;
  std::string reason;
};

// The local engine (always available), then the sentence encoder, available only
// when a folder of `modelDirectories` holds both of its files.
std::vector<EmbeddingModelOption> embeddingModelOptions(
    const std::vector<std::filesystem::path>& modelDirectories);

// The engine for a model identifier, not yet initialised. The MiniLM identifier
// gives the sentence encoder over `modelDirectories` (its initialize() fails with a
// clear message when the files are missing); every other identifier gives the
// local engine.
std::unique_ptr<EmbeddingEngine> createEmbeddingEngine(
    std::string_view modelId, const std::vector<std::filesystem::path>& modelDirectories,
    OnnxSessionOptions options = {});

}  // namespace peltrix::embeddings
