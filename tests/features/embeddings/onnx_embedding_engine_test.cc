#include "features/embeddings/onnx_embedding_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace peltrix::embeddings {
namespace {

namespace fs = std::filesystem;
using ::testing::FloatEq;
using ::testing::HasSubstr;
using ::testing::Pointwise;
using ::testing::StartsWith;

// The test models (tests/fixtures/embeddings/make_tiny_encoder.py) look up row
// [i, 1, -i, i/2] for id i; one gives the masked mean as "sentence_embedding", the other
// only the per-token rows as "last_hidden_state".
fs::path fixture(const std::string& name) {
  return fs::path(PELTRIX_SOURCE_DIR) / "tests/fixtures/embeddings" / name;
}

// [PAD] 0, [UNK] 1, [CLS] 2, [SEP] 3, hello 4, world 5, ##s 6.
const char* const kVocabulary = "[PAD]\n[UNK]\n[CLS]\n[SEP]\nhello\nworld\n##s\n";

// Puts a model (by fixture name, or none) and optionally the vocabulary into dir.
void install(const fs::path& dir, const char* model, bool vocabulary) {
  fs::create_directories(dir);
  if (model) fs::copy_file(fixture(model), dir / kEmbeddingModelFileName);
  if (vocabulary) testing::writeTextFile(dir / kEmbeddingVocabularyFileName, kVocabulary);
}

std::string errorOf(OnnxEmbeddingEngine& engine, std::string_view text) {
  try {
    engine.embedText(text);
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(OnnxEmbeddingEngine, EmbedsWithEitherOutputForm) {
  // "hello worlds" -> [CLS] hello world ##s [SEP] = ids 2 4 5 6 3, then [PAD]s that the
  // attention mask leaves out: the mean row is id 4, [4, 1, -4, 2].
  const double norm = std::sqrt(16.0 + 1 + 16 + 4);
  struct Case {
    const char* model;
    std::vector<float> expected;
  } cases[] = {
      {"tiny_encoder.onnx", {4, 1, -4, 2}},  // taken as it is
      {"tiny_encoder_hidden.onnx",
       {float(4 / norm), float(1 / norm), float(-4 / norm), float(2 / norm)}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    install(dir.path(), c.model, true);
    OnnxEmbeddingEngine engine({dir.path()});
    ASSERT_TRUE(engine.initialize()) << engine.lastLoadError().value_or("");
    EXPECT_THAT(engine.embedText("hello worlds"), Pointwise(FloatEq(), c.expected)) << c.model;
    EXPECT_THAT(engine.embedText("  HELLO   Worlds "), Pointwise(FloatEq(), c.expected));
  }
}

TEST(OnnxEmbeddingEngine, UsesTheFirstFolderHoldingBothFiles) {
  testing::TempDir root;
  install(root / "model-only", "tiny_encoder_hidden.onnx", false);
  install(root / "vocabulary-only", nullptr, true);
  install(root / "complete", "tiny_encoder.onnx", true);
  install(root / "later", "tiny_encoder_hidden.onnx", true);
  const std::vector<fs::path> dirs{root / "absent", root / "model-only", root / "vocabulary-only",
                                   root / "complete", root / "later"};
  EXPECT_EQ(findEmbeddingModelDirectory(dirs), root / "complete");
  EXPECT_EQ(findEmbeddingModelDirectory({root / "model-only", root / "vocabulary-only"}),
            std::nullopt);

  OnnxEmbeddingEngine engine(dirs);
  ASSERT_TRUE(engine.initialize());
  // "hello" alone: ids 2 4 3, mean row 3, unnormalised as the pooled model gives it.
  EXPECT_THAT(engine.embedText("hello"), Pointwise(FloatEq(), std::vector<float>{3, 1, -3, 1.5f}));
}

TEST(OnnxEmbeddingEngine, LoadFailuresAreKeptForEmbedText) {
  testing::TempDir root;
  install(root / "broken", nullptr, true);
  testing::writeTextFile(root / "broken" / std::string(kEmbeddingModelFileName), "not a model");
  struct Case {
    const char* what;
    std::vector<fs::path> dirs;
  } cases[] = {
      {"no folders", {}},
      {"missing files", {root / "absent"}},
      {"broken model", {root / "broken"}},
  };
  for (const auto& c : cases) {
    OnnxEmbeddingEngine engine(c.dirs);
    EXPECT_EQ(errorOf(engine, "hello"), "OnnxEmbeddingEngine not initialised") << c.what;
    EXPECT_FALSE(engine.initialize()) << c.what;
    EXPECT_FALSE(engine.initialized());
    ASSERT_TRUE(engine.lastLoadError().has_value()) << c.what;
    EXPECT_THAT(*engine.lastLoadError(), StartsWith("Embedding model failed to load: "));
    EXPECT_EQ(errorOf(engine, "hello"), *engine.lastLoadError()) << c.what;
  }
}

TEST(OnnxEmbeddingEngine, DisposeUnloadsAndInitializeLoadsAgain) {
  testing::TempDir dir;
  install(dir.path(), "tiny_encoder.onnx", true);
  OnnxEmbeddingEngine engine({dir.path()});
  ASSERT_TRUE(engine.initialize());
  ASSERT_TRUE(engine.initialize());  // already loaded
  const std::vector<float> before = engine.embedText("world");
  engine.dispose();
  EXPECT_FALSE(engine.initialized());
  EXPECT_EQ(errorOf(engine, "world"), "OnnxEmbeddingEngine not initialised");

  // The files are read again, not kept from the first load.
  fs::remove(dir / std::string(kEmbeddingVocabularyFileName));
  EXPECT_FALSE(engine.initialize());
  EXPECT_THAT(*engine.lastLoadError(), HasSubstr(std::string(kEmbeddingVocabularyFileName)));
  testing::writeTextFile(dir / std::string(kEmbeddingVocabularyFileName), kVocabulary);
  ASSERT_TRUE(engine.initialize());
  EXPECT_FALSE(engine.lastLoadError().has_value());
  EXPECT_EQ(engine.embedText("world"), before);
}

}  // namespace
}  // namespace peltrix::embeddings
