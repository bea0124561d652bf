/*
 * Turns text into a fixed-size float vector without a model. The text is canonicalised,
 * lower-cased and split on runs of characters that are neither letters nor digits. Each piece is
 * stemmed by stemWord and hashed by hashUnits into one bucket with a sign, and its trigrams are
 * added at lower weight. The vector is then scaled to unit length.
 */
#include "features/embeddings/local_embedding_engine.h"

#include <cmath>
#include <stdexcept>

#include "core/util/regex.h"
#include "core/util/text.h"
#include "features/embeddings/text_canonical.h"

namespace peltrix::embeddings {
namespace {

bool endsWith(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Adds `amount` to one element, computing in double and storing back as float.
void addTo(std::vector<float>& v, size_t index, double amount) {
  v[index] = static_cast<float>(static_cast<double>(v[index]) + amount);
}

}  // namespace

uint32_t hashUnits(std::u16string_view units) {
  uint32_t hash = 0x811C9DC5u;
  for (char16_t unit : units) {
    hash ^= static_cast<uint32_t>(unit);
    hash *= 16777619u;
  }
  // The mask clears the top bit, so the hash is a non-negative 31-bit value before callers reduce
  // it modulo the dimension.
  return hash & 0x7FFFFFFFu;
}

std::u16string stemWord(std::u16string_view word) {
  std::u16string w(word);
  // The rules apply in order, each to the result of the previous one. "running" (7 units) loses
  // "ing" to give "runn"; "boxes" (5) loses "es" to give "box"; "cats" (4) loses "s" to give
  // "cat"; "bus" (3) is kept as it is.
  if (w.size() > 5 && endsWith(w, u"ing")) w.resize(w.size() - 3);
  if (w.size() > 4 && endsWith(w, u"ed")) w.resize(w.size() - 2);
  if (w.size() > 4 && endsWith(w, u"es")) w.resize(w.size() - 2);
  if (w.size() > 3 && endsWith(w, u"s")) w.resize(w.size() - 1);
  return w;
}

LocalEmbeddingEngine::LocalEmbeddingEngine(int dimension) : dimension_(dimension) {
  // A positive dimension is required, so the later h % dim never divides by zero.
  if (dimension <= 0) throw std::invalid_argument("embedding dimension must be positive");
}

std::vector<float> LocalEmbeddingEngine::embedText(std::string_view text) const {
  std::vector<float> v(static_cast<size_t>(dimension_), 0.0f);
  const std::string t = util::toLowerUnicode(canonicalQueryText(text));
  if (t.empty()) return v;

  const auto dim = static_cast<uint32_t>(dimension_);
  static const util::Regex kSeparators(R"([^\p{L}\p{N}]+)");
  size_t pos = 0;
  auto embedPiece = [&](std::string_view piece) {
    if (piece.empty()) return;
    const std::u16string w = stemWord(util::toUtf16(piece));
    const uint32_t h = hashUnits(w);
    // Bit 1 of the hash picks the sign, so two words that share a bucket can cancel out instead of
    // always adding up.
    const double sign = (h & 2u) ? -1.0 : 1.0;
    addTo(v, h % dim, sign);
    // Words shorter than three units add only their own bucket.
    if (w.size() >= 3) {
      for (size_t j = 0; j + 3 <= w.size(); ++j) {
        // Every trigram carries the whole word's sign, not its own.
        addTo(v, hashUnits(std::u16string_view(w).substr(j, 3)) % dim, sign * 0.35);
      }
    }
  };
  // The loop uses <= and not <. A separator at the very end, or at the start, yields an empty
  // piece, which embedPiece ignores; the last piece after the final separator is handled by the
  // no-match branch.
  while (pos <= t.size()) {
    const auto match = kSeparators.search(t, pos);
    if (!match) {
      embedPiece(std::string_view(t).substr(pos));
      break;
    }
    embedPiece(std::string_view(t).substr(pos, match->begin - pos));
    pos = match->end;
  }

  double sum = 0.0;
  for (float x : v) sum += static_cast<double>(x) * static_cast<double>(x);
  // Text made only of separators leaves the vector all zeros; it is returned unscaled, which
  // avoids dividing by zero.
  if (sum > 0.0) {
    const double scale = 1.0 / std::sqrt(sum);
    for (float& x : v) x = static_cast<float>(static_cast<double>(x) * scale);
  }
  return v;
}

}  // namespace peltrix::embeddings
