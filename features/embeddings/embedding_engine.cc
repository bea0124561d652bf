/*
 * Chooses the engine kind by exact comparison with the MiniLM model id.
 */
#include "features/embeddings/embedding_engine.h"

namespace peltrix::embeddings {

EngineKind engineKindFor(std::string_view modelId) {
  return modelId == kMiniLmModelId ? EngineKind::SentenceEmbedding : EngineKind::LocalHash;
}

}  // namespace peltrix::embeddings
