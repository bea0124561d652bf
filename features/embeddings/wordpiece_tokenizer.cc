/*
 * Loads a WordPiece vocabulary into a map from UTF-16 token to id, and turns text into the
 * fixed-length id list the encoder takes. tokenize lower-cases the text, normalises white space
 * and splits at blanks. It then feeds each word to tokenizeWord's greedy longest-match search,
 * stopping once only the [SEP] slot is left.
 */
#include "features/embeddings/wordpiece_tokenizer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/util/text.h"
#include "features/embeddings/text_canonical.h"

namespace peltrix::embeddings {

WordPieceVocabulary parseWordPieceVocabulary(std::string_view text) {
  WordPieceVocabulary vocabulary;
  int64_t lineNumber = 0;
  size_t begin = 0;
  while (true) {
    const size_t end = text.find('\n', begin);
    const std::string_view line =
        text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    const std::string token = util::trim(line);
    if (!token.empty()) vocabulary[util::toUtf16(token)] = lineNumber;
    if (end == std::string_view::npos) break;
    begin = end + 1;
    ++lineNumber;
  }
  return vocabulary;
}

WordPieceVocabulary loadWordPieceVocabulary(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open vocabulary " + file.string());
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read vocabulary " + file.string());
  return parseWordPieceVocabulary(content.str());
}

// Each special id comes from the vocabulary when it is present there, and otherwise from its
// kDefault constant.
WordPieceTokenizer::WordPieceTokenizer(WordPieceVocabulary vocabulary)
    : vocabulary_(std::move(vocabulary)),
      padId_(idOr(u"[PAD]", kDefaultPadId)),
      unkId_(idOr(u"[UNK]", kDefaultUnkId)),
      clsId_(idOr(u"[CLS]", kDefaultClsId)),
      sepId_(idOr(u"[SEP]", kDefaultSepId)) {}

int64_t WordPieceTokenizer::idOr(std::u16string_view token, int64_t fallback) const {
  const auto it = vocabulary_.find(std::u16string(token));
  return it == vocabulary_.end() ? fallback : it->second;
}

std::vector<int64_t> WordPieceTokenizer::tokenizeWord(std::u16string_view word) const {
  if (word.size() > kWordPieceMaxWordLength) return {unkId_};
  std::vector<int64_t> ids;
  std::u16string candidate;
  size_t start = 0;
  while (start < word.size()) {
    bool found = false;
    // Tries the longest remaining substring first and shrinks it one unit at a time, and
    // non-initial pieces must match with "##". With "play" and "##ing" in the vocabulary,
    // "playing" gives those two ids.
    for (size_t end = word.size(); end > start; --end) {
      candidate.clear();
      if (start > 0) candidate = u"##";
      candidate.append(word.substr(start, end - start));
      const auto it = vocabulary_.find(candidate);
      if (it != vocabulary_.end()) {
        ids.push_back(it->second);
        start = end;
        found = true;
        break;
      }
    }
    // One unmatched position discards the pieces already found, and the whole word becomes a
    // single [UNK].
    if (!found) return {unkId_};
  }
  return ids;
}

std::vector<int64_t> WordPieceTokenizer::tokenize(std::string_view text) const {
  // After folding, words are separated by single blanks and the ends are trimmed.
  const std::string folded = normalizeWhitespace(util::toLowerUnicode(text));
  // That is 127, so [CLS] sits at 0 and pieces fill slots 1 to 126.
  constexpr size_t kLastPieceSlot = kWordPieceSequenceLength - 1;  // [SEP] goes here

  std::vector<int64_t> ids;
  ids.reserve(kWordPieceSequenceLength);
  ids.push_back(clsId_);
  if (!folded.empty()) {
    for (const std::string& word : util::split(folded, ' ')) {
      // Once 127 ids are held, the rest of the text is dropped, even partway through a word's
      // pieces.
      if (ids.size() >= kLastPieceSlot) break;
      if (word.empty()) continue;
      for (int64_t id : tokenizeWord(util::toUtf16(word))) {
        if (ids.size() >= kLastPieceSlot) break;
        ids.push_back(id);
      }
    }
  }
  ids.push_back(sepId_);
  // Pads to exactly 128 ids, so empty text gives [CLS], [SEP] and 126 pads.
  ids.resize(kWordPieceSequenceLength, padId_);
  return ids;
}

}  // namespace peltrix::embeddings
