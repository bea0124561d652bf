// The model-free embedding: a hashed bag of stemmed words and their character trigrams,
// L2-normalised. Deterministic and identical on every machine, so stored vectors stay
// comparable across runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peltrix::embeddings {

inline constexpr int kLocalEmbeddingDimension = 384;

// 32-bit FNV-1a over UTF-16 code units, reduced to its low 31 bits.
uint32_t hashUnits(std::u16string_view units);

// Light English suffix stripping; lengths are counted in UTF-16 code units.
std::u16string stemWord(std::u16string_view word);

class LocalEmbeddingEngine {
 public:
  explicit LocalEmbeddingEngine(int dimension = kLocalEmbeddingDimension);

  int dimension() const { return dimension_; }

  // The canonicalised, lower-cased text split into letter/digit words; each stemmed word
  // adds ±1 to its hash bucket and ±0.35 per trigram of the stem (the word's sign).
  // Empty text gives all zeros.
  std::vector<float> embedText(std::string_view text) const;

 private:
  int dimension_;
};

}  // namespace peltrix::embeddings
