/*
 * Checks how embedding models are found and chosen. embeddingModelDirectories turns an assets root
 * and a data root into an ordered list of model folders, embeddingModelOptions says for each model
 * id whether it can be offered from them, and createEmbeddingEngine maps an id to an engine. Every
 * test builds that folder list first and installs files into one entry of it, so the other calls
 * search exactly the folders it returns.
 */
#include "features/embeddings/embedding_models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "features/embeddings/onnx_embedding_engine.h"
#include "support/temp_dir.h"

namespace peltrix::embeddings {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fs::path fixture(const std::string& name) {
  return fs::path(PELTRIX_SOURCE_DIR) / "tests/fixtures/embeddings" / name;
}

// Writes either, both or neither of the sentence encoder's two files into dir; the five-line
// vocabulary holds the special tokens plus "hello", the one word the tests embed.
void installModel(const fs::path& dir, bool model, bool vocabulary) {
  fs::create_directories(dir);
  if (model) fs::copy_file(fixture("tiny_encoder.onnx"), dir / kEmbeddingModelFileName);
  if (vocabulary) {
    testing::writeTextFile(dir / kEmbeddingVocabularyFileName,
                           "[PAD]\n[UNK]\n[CLS]\n[SEP]\nhello\n");
  }
}

TEST(EmbeddingModelDirectories, ApplicationAssetsFirstThenTheDataDirectory) {
  EXPECT_EQ(embeddingModelDirectories("/opt/peltrix/assets", "/home/u/data"),
            (std::vector<fs::path>{"/opt/peltrix/assets/models", "/home/u/data/models"}));
  // An empty data root adds no folder, leaving only the assets one.
  EXPECT_EQ(embeddingModelDirectories("/opt/peltrix/assets", ""),
            (std::vector<fs::path>{"/opt/peltrix/assets/models"}));
}

TEST(EmbeddingModelOptions, TheSentenceEncoderIsOfferedOnlyWithBothFiles) {
  struct Case {
    const char* name;
    bool model;
    bool vocabulary;
    bool available;
  } cases[] = {
      {"none", false, false, false},
      {"model only", true, false, false},
      {"vocabulary only", false, true, false},
      {"both", true, true, true},
  };
  for (const auto& c : cases) {
    testing::TempDir root;
    const auto dirs = embeddingModelDirectories(root / "assets", root / "data");
    // Files go only into the data folder, so availability here shows that folder is searched too.
    installModel(dirs[1], c.model, c.vocabulary);
    const auto options = embeddingModelOptions(dirs);
    ASSERT_EQ(options.size(), 2u) << c.name;
    // The hash model needs no files and is offered in every case; the two ids always come in this
    // order.
    EXPECT_EQ(options[0].id, "local-hash-384");
    EXPECT_TRUE(options[0].available) << c.name;
    EXPECT_EQ(options[1].id, "all-minilm-l6-v2");
    EXPECT_EQ(options[1].available, c.available) << c.name;
    if (c.available) {
      EXPECT_EQ(options[1].reason, "") << c.name;
    } else {
      // The reason names the files and both folders, so a user knows what to install where.
      EXPECT_THAT(options[1].reason, HasSubstr("embedding_model.onnx")) << c.name;
      EXPECT_THAT(options[1].reason, HasSubstr("bert_vocab.txt")) << c.name;
      EXPECT_THAT(options[1].reason, HasSubstr(dirs[0].string())) << c.name;
      EXPECT_THAT(options[1].reason, HasSubstr(dirs[1].string())) << c.name;
    }
  }
}

TEST(CreateEmbeddingEngine, MiniLmGivesTheSentenceEncoderOverTheModelFolders) {
  testing::TempDir root;
  const auto dirs = embeddingModelDirectories(root / "assets", root / "data");
  installModel(dirs[0], true, true);
  auto engine = createEmbeddingEngine("all-minilm-l6-v2", dirs);
  auto* onnx = dynamic_cast<OnnxEmbeddingEngine*>(engine.get());
  ASSERT_NE(onnx, nullptr);
  EXPECT_FALSE(onnx->initialized());  // made, not loaded
  ASSERT_TRUE(engine->initialize());
  // Four values is the tiny model's row width, not the hash engine's 384, so the ONNX model really
  // ran.
  EXPECT_EQ(engine->embedText("hello").size(), 4u);
}

TEST(CreateEmbeddingEngine, MissingModelFilesFailToLoadWhileTheLocalEngineStillWorks) {
  testing::TempDir root;
  const auto dirs = embeddingModelDirectories(root / "assets", root / "data");
  auto onnx = createEmbeddingEngine("all-minilm-l6-v2", dirs);
  EXPECT_FALSE(onnx->initialize());
  try {
    onnx->embedText("hello");
    ADD_FAILURE() << "embedded without a model";
  } catch (const std::logic_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("Embedding model failed to load: "));
  }
  // An empty or unrecognised id falls back to the hash engine, as its own id does.
  for (const char* id : {"local-hash-384", "", "unknown"}) {
    auto local = createEmbeddingEngine(id, dirs);
    ASSERT_NE(dynamic_cast<LocalHashEngine*>(local.get()), nullptr) << id;
    ASSERT_TRUE(local->initialize());
    EXPECT_EQ(local->embedText("hello").size(), 384u);
  }
}

}  // namespace
}  // namespace peltrix::embeddings
