#include "features/embeddings/wordpiece_tokenizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace peltrix::embeddings {
namespace {

// A small vocabulary; the comment after each line is its id (its 0-based line number).
const char* const kVocabulary =
    "[PAD]\n"             // 0
    "[UNK]\n"             // 1
    "[CLS]\n"             // 2
    "[SEP]\n"             // 3
    "un\n"                // 4
    "##aff\n"             // 5
    "##able\n"            // 6
    "abc\n"               // 7
    "##,\n"               // 8
    "hello\n"             // 9
    "##a\n"               // 10
    "a\n"                 // 11
    "\n"                  // 12 (blank: maps nothing but still counts)
    "  world \t\n"        // 13 (trimmed)
    "run\n"               // 14
    "##ning\n"            // 15
    "##n\n"               // 16
    "##ing\n"             // 17
    "a\r\n"               // 18 (duplicate of line 11, replaces it; the CR is trimmed)
    "caf\n"               // 19
    "##\xC3\xA9\n"        // 20 "##é"
    "hello,world\n"       // 21
    "x\xF0\x9F\x98\x80";  // 22 "x😀", last line without a newline

constexpr int64_t kPad = 0, kUnk = 1, kCls = 2, kSep = 3;

WordPieceTokenizer tokenizer() {
  return WordPieceTokenizer(parseWordPieceVocabulary(kVocabulary));
}

// [CLS], the given piece ids, [SEP], then [PAD] up to 128 ids.
std::vector<int64_t> framed(const std::vector<int64_t>& pieces) {
  std::vector<int64_t> out{kCls};
  out.insert(out.end(), pieces.begin(), pieces.end());
  out.push_back(kSep);
  while (out.size() < 128) out.push_back(kPad);
  return out;
}

std::string repeat(const std::string& word, int times, const std::string& separator = " ") {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? separator : "") + word;
  return out;
}

TEST(WordPieceVocabulary, LineNumbersAreIdsOverAllLines) {
  const WordPieceVocabulary v = parseWordPieceVocabulary(kVocabulary);
  struct Case {
    std::u16string token;
    int64_t id;
  } cases[] = {
      {u"[PAD]", 0}, {u"[SEP]", 3},     {u"world", 13},       {u"a", 18},
      {u"##,", 8},   {u"##\u00E9", 20}, {u"x\U0001F600", 22},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(v.count(c.token), 1u);
    EXPECT_EQ(v.at(c.token), c.id);
  }
  // 23 lines, one blank and one duplicate.
  EXPECT_EQ(v.size(), 21u);
  EXPECT_EQ(v.count(u""), 0u);
  EXPECT_EQ(v.count(u"  world \t"), 0u);
}

TEST(WordPieceVocabulary, LoadsFromFileAndReportsAMissingFile) {
  testing::TempDir dir;
  testing::writeTextFile(dir / "vocab.txt", kVocabulary);
  EXPECT_EQ(loadWordPieceVocabulary(dir / "vocab.txt"), parseWordPieceVocabulary(kVocabulary));
  EXPECT_THROW(loadWordPieceVocabulary(dir / "absent.txt"), std::runtime_error);
}

TEST(WordPieceTokenizer, SplitsWordsGreedilyLongestFirst) {
  const WordPieceTokenizer t = tokenizer();
  struct Case {
    std::u16string word;
    std::vector<int64_t> ids;
  } cases[] = {
      {u"unaffable", {4, 5, 6}},
      {u"running", {14, 15}},  // "##ning" beats the shorter "##n"
      {u"runing", {14, 17}},
      {u"runn", {14, 16}},
      {u"abc,", {7, 8}},       // trailing punctuation is a continuation piece
      {u"hello,world", {21}},  // the whole word wins over "hello" + ...
      {u"aaa", {18, 10, 10}},  // the later duplicate "a" id
      {u"caf\u00E9", {19, 20}},
      {u"x\U0001F600", {22}},
      {u"abcx", {kUnk}},    // "##x" is missing: the whole word is [UNK]
      {u"hellox", {kUnk}},  // pieces found before the gap are dropped
      {u"x", {kUnk}},
      {u"aff", {kUnk}},  // only "##aff" exists: no "##" prefix at the word start
      {u",", {kUnk}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.tokenizeWord(c.word), c.ids);
  }
}

TEST(WordPieceTokenizer, WordsOverTwoHundredUnitsAreUnknown) {
  const WordPieceTokenizer t = tokenizer();
  const std::u16string at200(200, u'a');
  const std::vector<int64_t> pieces = t.tokenizeWord(at200);
  ASSERT_EQ(pieces.size(), 200u);
  EXPECT_EQ(pieces.front(), 18);
  EXPECT_THAT(std::vector<int64_t>(pieces.begin() + 1, pieces.end()), ::testing::Each(10));
  EXPECT_EQ(t.tokenizeWord(std::u16string(201, u'a')), std::vector<int64_t>{kUnk});
}

TEST(WordPieceTokenizer, FramesLowerCasedWhiteSpaceSeparatedWords) {
  const WordPieceTokenizer t = tokenizer();
  struct Case {
    std::string text;
    std::vector<int64_t> pieces;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"hello world", {9, 13}},
      {"  HELLO\t\n  World  ", {9, 13}},
      {"abc, hello", {7, 8, 9}},
      {"hello,world", {21}},  // no splitting at punctuation
      {"Unaffable RUNNING", {4, 5, 6, 14, 15}},
      {"CAF\xC3\x89", {19, 20}},        // "CAFÉ" lower-cases to "café"
      {"hello\xC2\xA0world", {9, 13}},  // no-break space separates words
      {"hello zzz world", {9, kUnk, 13}},
      {std::string(201, 'a'), {kUnk}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.tokenize(c.text), framed(c.pieces)) << "text: " << c.text;
  }
}

TEST(WordPieceTokenizer, CutsAfter126PiecesAndKeepsTheFinalSep) {
  const WordPieceTokenizer t = tokenizer();
  const std::vector<int64_t> hellos125(125, 9), hellos126(126, 9);

  // Exactly 126 pieces: [CLS], pieces, [SEP] fill all 128 slots, no [PAD].
  EXPECT_EQ(t.tokenize(repeat("hello", 126)), framed(hellos126));
  EXPECT_EQ(t.tokenize(repeat("hello", 200)), framed(hellos126));

  // A word whose pieces straddle the limit contributes only the pieces that fit.
  std::vector<int64_t> straddle = hellos125;
  straddle.push_back(4);  // "un" of "unaffable"; "##aff" and "##able" do not fit
  EXPECT_EQ(t.tokenize(repeat("hello", 125) + " unaffable world"), framed(straddle));

  // One long word alone is cut the same way.
  std::vector<int64_t> longWord{18};
  longWord.insert(longWord.end(), 125, 10);
  const std::vector<int64_t> ids = t.tokenize(std::string(200, 'a'));
  EXPECT_EQ(ids, framed(longWord));
  ASSERT_EQ(ids.size(), 128u);
  EXPECT_EQ(ids[127], kSep);
  EXPECT_THAT(ids, ::testing::Not(::testing::Contains(kPad)));
}

TEST(WordPieceTokenizer, MissingSpecialTokensUseTheConventionalIds) {
  // "hello" on line 3, "##s" on line 5; no special tokens.
  const WordPieceTokenizer t(parseWordPieceVocabulary("\n\n\nhello\n\n##s\n"));
  EXPECT_EQ(t.clsId(), 101);
  EXPECT_EQ(t.sepId(), 102);
  EXPECT_EQ(t.padId(), 0);
  EXPECT_EQ(t.unkId(), 100);
  std::vector<int64_t> expected{101, 3, 5, 100, 102};
  expected.resize(128, 0);
  EXPECT_EQ(t.tokenize("Hellos what"), expected);
}

}  // namespace
}  // namespace peltrix::embeddings
