/*
 * Lists the embedding-model choices for the settings screen and builds the engine for a chosen
 * identifier. embeddingModelDirectories fixes the order in which model folders are searched.
 * embeddingModelOptions and createEmbeddingEngine both take that same list, so the availability
 * check and the engine's own file lookup search the same folders in the same order.
 */
#include "features/embeddings/embedding_models.h"

#include "features/embeddings/onnx_embedding_engine.h"

namespace peltrix::embeddings {

std::vector<std::filesystem::path> embeddingModelDirectories(
    const std::filesystem::path& assetsDirectory, const std::filesystem::path& dataDirectory) {
  std::vector<std::filesystem::path> out{assetsDirectory / "models"};
  // An empty data directory adds nothing, so the list then holds only the assets folder.
  if (!dataDirectory.empty()) out.push_back(dataDirectory / "models");
  return out;
}

std::vector<EmbeddingModelOption> embeddingModelOptions(
    const std::vector<std::filesystem::path>& modelDirectories) {
  std::vector<EmbeddingModelOption> out;
  out.push_back({std::string(kLocalHashModelId), "Local (no model, works offline)", true, {}});
  EmbeddingModelOption minilm{std::string(kMiniLmModelId), "MiniLM sentence encoder", true, {}};
  if (!findEmbeddingModelDirectory(modelDirectories)) {
    minilm.available = false;
    minilm.reason = "Model files not installed: put " + std::string(kEmbeddingModelFileName) +
                    " and " + std::string(kEmbeddingVocabularyFileName) + " into ";
    for (size_t i = 0; i < modelDirectories.size(); ++i) {
      // Separators give a readable list: one folder gives "into A", two give "into A or B", three
      // give "into A, B or C" (i=1 adds ", ", i=2 adds " or ").
      if (i > 0) minilm.reason += i + 1 == modelDirectories.size() ? " or " : ", ";
      minilm.reason += modelDirectories[i].string();
    }
  }
  out.push_back(std::move(minilm));
  return out;
}

std::unique_ptr<EmbeddingEngine> createEmbeddingEngine(
    std::string_view modelId, const std::vector<std::filesystem::path>& modelDirectories,
    OnnxSessionOptions options) {
  // Any identifier that engineKindFor does not map to SentenceEmbedding gets a LocalHashEngine,
  // unknown identifiers included.
  if (engineKindFor(modelId) == EngineKind::SentenceEmbedding) {
    return std::make_unique<OnnxEmbeddingEngine>(modelDirectories, options);
  }
  return std::make_unique<LocalHashEngine>();
}

}  // namespace peltrix::embeddings
