/*
 * Tests the embedding byte codec and cosineSimilarity. Vectors are stored as raw little-endian
 * 32-bit floats, four bytes each with no header. Decoding gives no value for missing bytes, zero
 * bytes or any tested length that is not a multiple of four. The round trip must keep every bit,
 * including NaN and negative zero, and a real 384-float vector from LocalEmbeddingEngine is used
 * for it. The similarity tests cover a value table, accumulation in double, and a score of exactly
 * 0 for zero vectors or vectors of different lengths.
 */
#include "features/embeddings/embedding_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "features/embeddings/local_embedding_engine.h"

namespace peltrix::embeddings {
namespace {

using Bytes = std::vector<uint8_t>;

// Compares floats by their bit pattern, because == never matches NaN and cannot tell -0.0 from
// 0.0.
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(EmbeddingCodec, EncodesLittleEndianFloat32WithoutHeader) {
  // IEEE-754 single precision: 1.0 = 3F800000, -2.0 = C0000000, 0.5 = 3F000000,
  // 0.1 = 3DCCCCCD, smallest subnormal = 00000001.
  const std::vector<float> v = {1.0f, -2.0f, 0.5f, 0.1f, std::numeric_limits<float>::denorm_min()};
  const Bytes expected = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00,
                          0x00, 0x3F, 0xCD, 0xCC, 0xCC, 0x3D, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(encodeEmbedding(v), expected);
  // An empty vector encodes to no bytes, although decoding no bytes gives nullopt rather than an
  // empty vector.
  EXPECT_TRUE(encodeEmbedding({}).empty());
}

TEST(EmbeddingCodec, DecodesStoredLayout) {
  const Bytes bytes = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0};
  const auto v = decodeEmbedding(bytes);
  ASSERT_TRUE(v.has_value());
  EXPECT_THAT(*v, ::testing::ElementsAre(1.0f, -2.0f));
}

TEST(EmbeddingCodec, MalformedOrMissingBytesReadAsNoEmbedding) {
  EXPECT_FALSE(decodeEmbedding(std::nullopt).has_value());
  // Zero and lengths that are not multiples of four are rejected, including 1535 and 1537 on
  // either side of a full 384-float vector.
  for (size_t length : {0u, 1u, 2u, 3u, 5u, 7u, 1535u, 1537u}) {
    EXPECT_FALSE(decodeEmbedding(Bytes(length, 0x11)).has_value()) << length;
  }
  for (size_t length : {4u, 8u, 1536u}) {
    const auto v = decodeEmbedding(Bytes(length, 0x11));
    ASSERT_TRUE(v.has_value()) << length;
    // One float per four bytes: 1536 / 4 = 384.
    EXPECT_EQ(v->size(), length / 4);
  }
}

TEST(EmbeddingCodec, RoundTripIsBitExact) {
  std::vector<float> v = LocalEmbeddingEngine().embedText("round trip of a real vector");
  // The first four entries are overwritten with values whose bits a careless conversion could
  // change.
  v[0] = -0.0f;
  v[1] = std::numeric_limits<float>::infinity();
  v[2] = std::numeric_limits<float>::quiet_NaN();
  v[3] = std::numeric_limits<float>::max();
  const Bytes bytes = encodeEmbedding(v);
  // 384 floats × 4 bytes = 1536, with no header.
  ASSERT_EQ(bytes.size(), 1536u);
  const auto back = decodeEmbedding(bytes);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 384u);
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(bitsOf((*back)[i]), bitsOf(v[i])) << i;
}

TEST(CosineSimilarity, Table) {
  struct Case {
    std::vector<float> a, b;
    double expected;
  } cases[] = {
      {{1, 0}, {1, 0}, 1.0},
      {{1, 0}, {0, 1}, 0.0},
      {{1, 0}, {-1, 0}, -1.0},
      {{3, 4}, {4, 3}, 24.0 / 25.0},
      {{2, 0}, {5, 5}, 1.0 / std::sqrt(2.0)},  // lengths of the vectors do not matter
      {{}, {}, 0.0},
      {{0, 0}, {1, 1}, 0.0},
      {{1, 1}, {0, 0}, 0.0},
      {{1, 2, 3}, {1, 2}, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(cosineSimilarity(c.a, c.b), c.expected, 1e-12)
        << ::testing::PrintToString(c.a) << " . " << ::testing::PrintToString(c.b);
  }
}

TEST(CosineSimilarity, AccumulatesInDouble) {
  // 1e20² overflows float but not double.
  EXPECT_NEAR(cosineSimilarity({1e20f, 1e20f}, {1e20f, 0.0f}), 1.0 / std::sqrt(2.0), 1e-12);
}

TEST(CosineSimilarity, ZeroAndMismatchedEmbeddingsScoreZero) {
  const LocalEmbeddingEngine engine;
  // Markup holding only a space produces the vector named `zero`; scoring it against a real word
  // gives exactly 0 in either order.
  const auto zero = engine.embedText("<p> </p>");
  const auto word = engine.embedText("word");
  EXPECT_EQ(cosineSimilarity(zero, word), 0.0);
  EXPECT_EQ(cosineSimilarity(word, zero), 0.0);
  // Lengths 384 and 383 count as mismatched and score exactly 0, even though the shared part is
  // identical.
  EXPECT_EQ(cosineSimilarity(std::vector<float>(384, 1.0f), std::vector<float>(383, 1.0f)), 0.0);
  EXPECT_NEAR(cosineSimilarity(word, word), 1.0, 1e-6);
}

}  // namespace
}  // namespace peltrix::embeddings
