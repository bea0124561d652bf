/*
 * Checks OnnxSession, which loads an ONNX model file and runs it on three int64 arrays (token ids,
 * attention mask, token types), returning the named output as floats. Inputs here normally have
 * kLength entries, zero after a case's own values, with mask 0 hiding that padding. A file that is
 * absent or not a model makes the constructor throw OnnxError. A run that fails inside the model
 * throws OnnxError too, while arrays of the wrong length throw std::invalid_argument.
 */
#include "features/embeddings/onnx_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace peltrix::embeddings {
namespace {

// Built by tests/fixtures/embeddings/make_tiny_encoder.py: the attention-masked mean of
// word_table[id] + type_table[type], word_table row i = [i, 1, -i, i/2], type row 1 adds
// 100 to the last element.
std::filesystem::path tinyEncoder() {
  return std::filesystem::path(PELTRIX_SOURCE_DIR) / "tests/fixtures/embeddings/tiny_encoder.onnx";
}

constexpr size_t kLength = 128;

// Zero-filled arrays of kLength; mask 0 keeps a position out of the mean, so the padding after a
// case's values changes nothing.
struct Inputs {
  std::vector<int64_t> ids = std::vector<int64_t>(kLength, 0);
  std::vector<int64_t> mask = std::vector<int64_t>(kLength, 0);
  std::vector<int64_t> types = std::vector<int64_t>(kLength, 0);
};

TEST(OnnxSession, RunsTheModelAndReturnsTheNamedOutput) {
  const OnnxSession session(tinyEncoder());
  struct Case {
    const char* what;
    std::vector<int64_t> ids, mask, types;
    std::vector<float> expected;
  } cases[] = {
      // mean of rows 1, 2, 3 = row 2; the masked 9 is left out
      {"masked mean", {1, 2, 3, 9}, {1, 1, 1, 0}, {0, 0, 0, 0}, {2, 1, -2, 1}},
      // rows 4 and 4 + type 1: last element (2 + 102) / 2
      {"token types", {4, 4}, {1, 1}, {0, 1}, {4, 1, -4, 52}},
      {"one token", {15}, {1}, {0}, {15, 1, -15, 7.5f}},
  };
  for (const auto& c : cases) {
    Inputs in;
    std::copy(c.ids.begin(), c.ids.end(), in.ids.begin());
    std::copy(c.mask.begin(), c.mask.end(), in.mask.begin());
    std::copy(c.types.begin(), c.types.end(), in.types.begin());
    EXPECT_THAT(session.run(in.ids, in.mask, in.types, "sentence_embedding"),
                ::testing::Pointwise(::testing::FloatEq(), c.expected))
        << c.what;
  }
}

TEST(OnnxSession, KeepsWorkingAcrossRunsAndSessions) {
  const OnnxSession first(tinyEncoder());
  // A second session with two threads must give the same numbers, and three rounds show a session
  // can be run again and again.
  const OnnxSession second(tinyEncoder(), OnnxSessionOptions{.intraOpThreads = 2});
  Inputs in;
  // A single unmasked token, id 6, so the mean is its row [6, 1, -6, 3].
  in.ids[0] = 6;
  in.mask[0] = 1;
  const std::vector<float> expected{6, 1, -6, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(first.run(in.ids, in.mask, in.types, "sentence_embedding"),
                ::testing::Pointwise(::testing::FloatEq(), expected));
    EXPECT_THAT(second.run(in.ids, in.mask, in.types, "sentence_embedding"),
                ::testing::Pointwise(::testing::FloatEq(), expected));
  }
}

TEST(OnnxSession, ListsTheModelsOutputs) {
  const auto dir = tinyEncoder().parent_path();
  EXPECT_THAT(OnnxSession(dir / "tiny_encoder.onnx").outputNames(),
              ::testing::ElementsAre("sentence_embedding"));
  EXPECT_THAT(OnnxSession(dir / "tiny_encoder_hidden.onnx").outputNames(),
              ::testing::ElementsAre("last_hidden_state"));
}

TEST(OnnxSession, LoadFailuresAreReported) {
  testing::TempDir dir;
  testing::writeTextFile(dir / "not_a_model.onnx", "this is text, not a model");
  EXPECT_THROW(OnnxSession(dir / "absent.onnx"), OnnxError);
  EXPECT_THROW(OnnxSession(dir / "not_a_model.onnx"), OnnxError);
}

TEST(OnnxSession, RunFailuresAreReported) {
  const OnnxSession session(tinyEncoder());
  Inputs in;
  in.mask[0] = 1;
  // This model has only the sentence_embedding output (see the next test), so asking for
  // last_hidden_state fails.
  EXPECT_THROW(session.run(in.ids, in.mask, in.types, "last_hidden_state"), OnnxError);
  // An id outside the model's 16-row table makes the lookup fail inside the run.
  in.ids[0] = 16;
  EXPECT_THROW(session.run(in.ids, in.mask, in.types, "sentence_embedding"), OnnxError);

  const std::vector<int64_t> shorter(kLength - 1, 0);
  // Arrays of unequal length, or empty ones, give std::invalid_argument, not the model's
  // OnnxError.
  EXPECT_THROW(session.run(in.ids, shorter, in.types, "sentence_embedding"), std::invalid_argument);
  EXPECT_THROW(session.run({}, {}, {}, "sentence_embedding"), std::invalid_argument);
}

}  // namespace
}  // namespace peltrix::embeddings
