// The sentence-embedding engine: a BERT-style ONNX encoder fed by the WordPiece
// tokenizer. The model and vocabulary files are looked up in a list of directories
// (the application's model assets first, then the user's data directory).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/embeddings/embedding_engine.h"
#include "features/embeddings/onnx_session.h"
#include "features/embeddings/wordpiece_tokenizer.h"

namespace peltrix::embeddings {

inline constexpr std::string_view kEmbeddingModelFileName = "embedding_model.onnx";
inline constexpr std::string_view kEmbeddingVocabularyFileName = "bert_vocab.txt";

// Output names the engine accepts: the pooled vector as it is, or the per-token states,
// which are mean-pooled over the attention mask and L2-normalised.
inline constexpr std::string_view kPooledOutputName = "sentence_embedding";
inline constexpr std::string_view kTokenStatesOutputName = "last_hidden_state";

// The first directory that holds both the model and the vocabulary file, if any.
std::optional<std::filesystem::path> findEmbeddingModelDirectory(
    const std::vector<std::filesystem::path>& candidates);

class OnnxEmbeddingEngine final : public EmbeddingEngine {
 public:
  explicit OnnxEmbeddingEngine(std::vector<std::filesystem::path> modelDirectories,
                               OnnxSessionOptions options = {});

  // Loads vocabulary and model once; false (with lastLoadError() set) when they are
  // missing, unreadable, or the model has neither accepted output.
  bool initialize() override;
  // Tokenises the (already canonicalised) text and runs the model. Throws
  // std::logic_error when not initialised (with the last load error as its message if
  // there is one) and OnnxError when the run fails.
  std::vector<float> embedText(std::string_view text) override;
  void dispose() override;

  bool initialized() const { return initialized_; }
  const std::optional<std::string>& lastLoadError() const { return lastLoadError_; }

 private:
  std::vector<std::filesystem::path> modelDirectories_;
  OnnxSessionOptions options_;
  std::unique_ptr<OnnxSession> session_;
  std::unique_ptr<WordPieceTokenizer> tokenizer_;
  std::string outputName_;
  bool initialized_ = false;
  std::optional<std::string> lastLoadError_;
};

}  // namespace peltrix::embeddings
