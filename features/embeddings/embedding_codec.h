// The stored form of an embedding and the similarity used to rank stored embeddings.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace peltrix::embeddings {

// IEEE-754 float32 elements, little-endian, element 0 first, no header: 4·n bytes.
std::vector<uint8_t> encodeEmbedding(const std::vector<float>& vector);

// The vector stored in `bytes`; nullopt when absent, empty, or not a multiple of 4 bytes
// long (a malformed stored value reads as no embedding, never as an error).
std::optional<std::vector<float>> decodeEmbedding(const std::optional<std::vector<uint8_t>>& bytes);

// Cosine of the angle between a and b, accumulated in double. 0 when the lengths differ,
// a is empty, or either vector is all zeros.
double cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace peltrix::embeddings
