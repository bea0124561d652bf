// One ONNX Runtime inference session for a BERT-style sentence encoder: three int64
// inputs of shape [1, n] (input_ids, attention_mask, token_type_ids) and one float
// output read back flattened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

struct OrtSession;

namespace peltrix::embeddings {

// A failure reported by ONNX Runtime (loading a model or running it).
class OnnxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OnnxSessionOptions {
  // Threads inside one operator; the sequences are short, so few threads suffice.
  int intraOpThreads = 1;
};

class OnnxSession {
 public:
  // Loads the model file. Throws OnnxError when the file is missing or not a model.
  explicit OnnxSession(const std::filesystem::path& modelFile, OnnxSessionOptions options = {});
  ~OnnxSession();
  OnnxSession(const OnnxSession&) = delete;
  OnnxSession& operator=(const OnnxSession&) = delete;

  // Runs the model on one sequence (the three lists must have the same, non-zero length)
  // and returns the named float output flattened in order. Throws OnnxError when the run
  // fails or the output is missing or not float; std::invalid_argument on bad lengths.
  std::vector<float> run(const std::vector<int64_t>& inputIds,
                         const std::vector<int64_t>& attentionMask,
                         const std::vector<int64_t>& tokenTypeIds,
                         const std::string& outputName) const;

  // The model's output names, in the model's order.
  const std::vector<std::string>& outputNames() const { return outputNames_; }

 private:
  OrtSession* session_ = nullptr;
  std::vector<std::string> outputNames_;
};

}  // namespace peltrix::embeddings
