// The WordPiece tokenizer of the sentence encoder: text to a fixed-length list of
// vocabulary ids framed by [CLS] and [SEP] and padded with [PAD].
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace peltrix::embeddings {

// Every tokenised text has exactly this many ids (the model's fixed input length).
inline constexpr size_t kWordPieceSequenceLength = 128;
// Words longer than this (in UTF-16 units) are not split; they become [UNK].
inline constexpr size_t kWordPieceMaxWordLength = 200;

// Ids used when the vocabulary lacks the special tokens.
inline constexpr int64_t kDefaultPadId = 0;
inline constexpr int64_t kDefaultUnkId = 100;
inline constexpr int64_t kDefaultClsId = 101;
inline constexpr int64_t kDefaultSepId = 102;

// Token text (as UTF-16 units, the unit in which words are matched) to id.
using WordPieceVocabulary = std::unordered_map<std::u16string, int64_t>;

// Parses a vocabulary file's text: one token per line, the 0-based line number (over all
// lines, empty ones included) being its id. Lines are trimmed; blank lines map nothing; a
// later duplicate replaces an earlier one.
WordPieceVocabulary parseWordPieceVocabulary(std::string_view text);

// Reads and parses a vocabulary file. Throws std::runtime_error when it cannot be read.
WordPieceVocabulary loadWordPieceVocabulary(const std::filesystem::path& file);

class WordPieceTokenizer {
 public:
  explicit WordPieceTokenizer(WordPieceVocabulary vocabulary);

  // Lower-cases the text and splits it at white space only (punctuation stays inside its
  // word); then [CLS], the pieces of the words while at most 126 fit, [SEP], and [PAD]
  // up to exactly kWordPieceSequenceLength ids.
  std::vector<int64_t> tokenize(std::string_view text) const;

  // Greedy longest match from the left, continuation pieces prefixed by "##". A word
  // with a position no piece matches, or longer than kWordPieceMaxWordLength, yields
  // the single [UNK] id.
  std::vector<int64_t> tokenizeWord(std::u16string_view word) const;

  int64_t padId() const { return padId_; }
  int64_t unkId() const { return unkId_; }
  int64_t clsId() const { return clsId_; }
  int64_t sepId() const { return sepId_; }

 private:
  int64_t idOr(std::u16string_view token, int64_t fallback) const;

  WordPieceVocabulary vocabulary_;
  int64_t padId_;
  int64_t unkId_;
  int64_t clsId_;
  int64_t sepId_;
};

}  // namespace peltrix::embeddings
