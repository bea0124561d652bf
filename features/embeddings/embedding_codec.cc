/*
 * Packs float vectors into a stored little-endian byte form, reads that form back, and scores two
 * vectors by cosine similarity.
 */
#include "features/embeddings/embedding_codec.h"

#include <cmath>
#include <cstring>

namespace peltrix::embeddings {

static_assert(sizeof(float) == 4, "stored embeddings are float32");

std::vector<uint8_t> encodeEmbedding(const std::vector<float>& vector) {
  std::vector<uint8_t> out;
  out.reserve(vector.size() * 4);
  for (float value : vector) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    // Takes the low byte first, so 1.0f, with bits 0x3F800000, is stored as 00 00 80 3F on any
    // host.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(bits >> shift));
  }
  return out;
}

std::optional<std::vector<float>> decodeEmbedding(
    const std::optional<std::vector<uint8_t>>& bytes) {
  if (!bytes || bytes->empty() || bytes->size() % 4 != 0) return std::nullopt;
  std::vector<float> out(bytes->size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    uint32_t bits = 0;
    // Reading each element's bytes from the highest index down puts byte 3 in the top bits,
    // whatever the host's endianness.
    for (int b = 3; b >= 0; --b) bits = (bits << 8) | (*bytes)[i * 4 + static_cast<size_t>(b)];
    std::memcpy(&out[i], &bits, 4);
  }
  return out;
}

double cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double dot = 0.0, na = 0.0, nb = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double x = a[i], y = b[i];
    dot += x * y;
    na += x * x;
    nb += y * y;
  }
  // An all-zero vector has no direction, so 0 is returned rather than dividing by zero.
  if (na > 0.0 && nb > 0.0) return dot / (std::sqrt(na) * std::sqrt(nb));
  return 0.0;
}

}  // namespace peltrix::embeddings
