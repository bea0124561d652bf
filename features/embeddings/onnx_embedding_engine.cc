/*
 * Locates the model files, loads the WordPiece tokenizer and the ONNX session once, and turns text
 * into a sentence vector. initialize must succeed before embedText is called. It chooses which
 * model output to read, preferring sentence_embedding, and records any failure in lastLoadError.
 * embedText tokenises the text, builds an attention mask from the non-zero ids and all-zero token
 * types, and runs the session; per-token output is then mean-pooled by poolTokenStates. dispose
 * drops the session and tokenizer, so a later initialize loads them again.
 */
#include "features/embeddings/onnx_embedding_engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace peltrix::embeddings {
namespace {

constexpr std::string_view kLoadErrorPrefix = "Embedding model failed to load: ";

bool isRegularFile(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path count as "not a file" instead of
  // throwing.
  return std::filesystem::is_regular_file(file, ec);
}

// Mean of the per-token rows whose mask is set, then scaled to unit length.
std::vector<float> poolTokenStates(const std::vector<float>& states,
                                   const std::vector<int64_t>& mask) {
  const size_t tokens = mask.size();
  // The flattened output must split evenly into one row per token. For example, 6 tokens and 2304
  // floats give rows of 384.
  if (states.empty() || states.size() % tokens != 0) {
    throw OnnxError("output last_hidden_state does not hold one row per token");
  }
  const size_t dimension = states.size() / tokens;
  std::vector<double> sum(dimension, 0.0);
  size_t counted = 0;
  for (size_t t = 0; t < tokens; ++t) {
    // Positions with mask 0 are left out of the mean.
    if (mask[t] == 0) continue;
    ++counted;
    for (size_t d = 0; d < dimension; ++d) sum[d] += states[t * dimension + d];
  }
  double squares = 0;
  for (double& x : sum) {
    // Dividing by max(counted, 1) avoids a division by zero when no position is masked in. The
    // sums are then all zero, and the scale of 1 below leaves a zero vector.
    x /= static_cast<double>(std::max<size_t>(counted, 1));
    squares += x * x;
  }
  // A zero-length mean is returned as it is, not scaled.
  const double scale = squares > 0 ? 1.0 / std::sqrt(squares) : 1.0;
  std::vector<float> out(dimension);
  for (size_t d = 0; d < dimension; ++d) out[d] = static_cast<float>(sum[d] * scale);
  return out;
}

}  // namespace

std::optional<std::filesystem::path> findEmbeddingModelDirectory(
    const std::vector<std::filesystem::path>& candidates) {
  for (const auto& dir : candidates) {
    // Both files must sit in the same folder; a folder holding only one of them is skipped and the
    // search goes on.
    if (isRegularFile(dir / kEmbeddingModelFileName) &&
        isRegularFile(dir / kEmbeddingVocabularyFileName)) {
      return dir;
    }
  }
  return std::nullopt;
}

OnnxEmbeddingEngine::OnnxEmbeddingEngine(std::vector<std::filesystem::path> modelDirectories,
                                         OnnxSessionOptions options)
    : modelDirectories_(std::move(modelDirectories)), options_(options) {}

bool OnnxEmbeddingEngine::initialize() {
  // After a success, further calls do nothing. A failure leaves initialized_ false, so a later
  // call tries the whole load again.
  if (initialized_) return true;
  try {
    const auto dir = findEmbeddingModelDirectory(modelDirectories_);
    if (!dir) {
      throw std::runtime_error(std::string("no folder holds both ") +
                               std::string(kEmbeddingModelFileName) + " and " +
                               std::string(kEmbeddingVocabularyFileName));
    }
    // The tokenizer and session are built as locals and moved into the members only after every
    // check passes, so a failure leaves no half-loaded engine behind.
    auto tokenizer = std::make_unique<WordPieceTokenizer>(
        loadWordPieceVocabulary(*dir / kEmbeddingVocabularyFileName));
    auto session = std::make_unique<OnnxSession>(*dir / kEmbeddingModelFileName, options_);
    const auto& names = session->outputNames();
    auto has = [&](std::string_view name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    // When a model offers both outputs, the pooled one is chosen.
    if (has(kPooledOutputName)) {
      outputName_ = kPooledOutputName;
    } else if (has(kTokenStatesOutputName)) {
      outputName_ = kTokenStatesOutputName;
    } else {
      throw std::runtime_error(
          "the model has no output named sentence_embedding or "
          "last_hidden_state");
    }
    tokenizer_ = std::move(tokenizer);
    session_ = std::move(session);
    initialized_ = true;
    lastLoadError_.reset();
    return true;
  } catch (const std::exception& e) {
    // The message reads, for example, "Embedding model failed to load: no folder holds both
    // embedding_model.onnx and bert_vocab.txt".
    lastLoadError_ = std::string(kLoadErrorPrefix) + e.what();
    return false;
  }
}

std::vector<float> OnnxEmbeddingEngine::embedText(std::string_view text) {
  if (!initialized_ || !session_ || !tokenizer_) {
    throw std::logic_error(lastLoadError_.value_or("OnnxEmbeddingEngine not initialised"));
  }
  const std::vector<int64_t> ids = tokenizer_->tokenize(text);
  std::vector<int64_t> mask(ids.size());
  // Token id 0 gets mask 0 and every other id gets 1, so id 0 is treated as padding both by the
  // model and by poolTokenStates.
  std::transform(ids.begin(), ids.end(), mask.begin(),
                 [](int64_t id) { return id != 0 ? int64_t{1} : int64_t{0}; });
  // The input is a single segment, so every token type is 0.
  const std::vector<int64_t> types(ids.size(), 0);
  std::vector<float> out = session_->run(ids, mask, types, outputName_);
  // Only per-token output needs pooling; the pooled output is returned as the model produced it.
  if (outputName_ == kTokenStatesOutputName) return poolTokenStates(out, mask);
  return out;
}

void OnnxEmbeddingEngine::dispose() {
  session_.reset();
  tokenizer_.reset();
  // lastLoadError_ is kept after dispose. Because initialized_ is now false, embedText throws
  // until initialize runs again.
  initialized_ = false;
}

}  // namespace peltrix::embeddings
