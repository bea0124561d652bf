/*
 * Tests how an engine kind is chosen from a model identifier, and the local hash engine.
 * engineKindFor maps only the exact string "all-minilm-l6-v2" to SentenceEmbedding. Every other
 * identifier, including empty, differently cased, padded or extended ones, maps to LocalHash.
 * LocalHashEngine is used through the EmbeddingEngine interface and must match
 * LocalEmbeddingEngine on text that differs only in tags and case, both before and after dispose.
 */
#include "features/embeddings/embedding_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace peltrix::embeddings {
namespace {

TEST(EngineChoice, OnlyTheMiniLmIdentifierSelectsTheSentenceEncoder) {
  struct Case {
    std::string id;
    EngineKind kind;
  } cases[] = {
      {"all-minilm-l6-v2", EngineKind::SentenceEmbedding},
      {"local-hash-384", EngineKind::LocalHash},
      {"", EngineKind::LocalHash},
      {"ALL-MINILM-L6-V2", EngineKind::LocalHash},  // identifiers are exact
      {" all-minilm-l6-v2", EngineKind::LocalHash},
      {"all-minilm-l6-v2-extra", EngineKind::LocalHash},
      {"some-future-model", EngineKind::LocalHash},
  };
  for (const auto& c : cases) {
    // Quotes make empty and space-padded identifiers visible in a failure message.
    EXPECT_EQ(engineKindFor(c.id), c.kind) << "'" << c.id << "'";
  }
}

TEST(LocalHashEngine, ReadyAtOnceAndEmbedsWithTheLocalEngine) {
  // Held through the base interface, so the checks go through the virtual calls.
  std::unique_ptr<EmbeddingEngine> engine = std::make_unique<LocalHashEngine>();
  EXPECT_TRUE(engine->initialize());
  const LocalEmbeddingEngine local;
  const auto v = engine->embedText("Semantic <b>search</b> works");
  EXPECT_EQ(v.size(), 384u);
  // Its output equals the local engine's output for the same words written without the tag and in
  // lower case.
  EXPECT_EQ(v, local.embedText("semantic search works"));
  // Disposing releases nothing and leaves the engine usable after re-initialising.
  engine->dispose();
  EXPECT_TRUE(engine->initialize());
  // Different input text from the first call (no tag, capital S) gives the same 384 values after
  // dispose and initialize.
  EXPECT_EQ(engine->embedText("Semantic search works"), v);
}

}  // namespace
}  // namespace peltrix::embeddings
