#include "features/embeddings/local_embedding_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/util/text.h"
#include "features/embeddings/text_canonical.h"

namespace peltrix::embeddings {
namespace {

// The non-zero elements of a vector, by index.
std::map<size_t, float> nonZero(const std::vector<float>& v) {
  std::map<size_t, float> out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != 0.0f) out[i] = v[i];
  }
  return out;
}

double squaredNorm(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += static_cast<double>(x) * x;
  return sum;
}

TEST(CanonicalText, StripsMarkupAndDecodesEntitiesInOrder) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   \t\n ", ""},
      {"<p></p><div></div>", ""},
      {"a<br>b<BR/>c<br  />d", "a b c d"},
      {"one</p>two</DIV>three", "one two three"},
      {"<b>bold</b>text", "bold text"},
      {"x&nbsp;y", "x y"},
      {"&amp;lt;", "<"},
      {"&lt;b&gt;", "<b>"},  // decoded after tags were removed, so it stays
      {"say &quot;hi&quot;", "say \"hi\""},
      {"  many \n\t spaces  ", "many spaces"},
      {"a\u00A0\u3000b", "a b"},  // Unicode white space folds too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonicalQueryText(c.in), c.out) << "input: " << c.in;
  }
}

TEST(LocalHash, FnvOverUtf16UnitsKeepsLow31Bits) {
  struct Case {
    std::u16string in;
    uint32_t hash;
  } cases[] = {
      // Published 32-bit FNV-1a values (ASCII units equal bytes) with the top bit cleared:
      // "" 0x811C9DC5, "a" 0xE40C292C, "foobar" 0xBF9CF968.
      {u"", 0x011C9DC5u},
      {u"a", 0x640C292Cu},
      {u"foobar", 0x3F9CF968u},
      // One unit 0x00E9: (0x811C9DC5 ^ 0xE9) * 16777619 mod 2^32, top bit cleared.
      {u"\u00E9", 0x6C0B6C44u},
      // A character outside the BMP hashes as its two surrogate units.
      {u"\U0001D400", 0x1ADBD370u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hashUnits(c.in), c.hash) << util::fromUtf16(c.in);
  }
}

TEST(LocalHash, StemRulesApplyInOrderCountingUtf16Units) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"running", u"runn"},
      {u"boxes", u"box"},
      {u"classes", u"clas"},
      {u"gas", u"gas"},
      {u"sing", u"sing"},
      {u"singing", u"sing"},
      {u"rings", u"ring"},
      {u"used", u"used"},
      {u"played", u"play"},
      {u"runs", u"run"},
      {u"bus", u"bus"},
      {u"dresses", u"dres"},
      {u"blessings", u"blessing"},  // only the final "s": "ing" is tested before it goes
      {u"\u00E9\u00E9\u00E9s", u"\u00E9\u00E9\u00E9"},
      {u"\U0001D400s", u"\U0001D400s"},  // 3 units: too short for the "s" rule
      {u"\U0001D400\U0001D400s", u"\U0001D400\U0001D400"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stemWord(c.in), c.out) << util::fromUtf16(c.in);
  }
}

TEST(LocalEmbedding, EmptyTagOnlyAndBlankTextGiveZeros) {
  const LocalEmbeddingEngine engine;
  for (const char* text : {"", "   \n\t", "<p><br/></p>", "&nbsp;", "!!! ,,, ---"}) {
    const auto v = engine.embedText(text);
    EXPECT_EQ(v.size(), 384u) << text;
    EXPECT_TRUE(nonZero(v).empty()) << text;
  }
}

// Buckets and signs below were worked out from the hash definition:
//   "ab"   h=0x4D2505CA bucket 330, bit 1 set   -> -1
//   "cd"   h=0x5B299902 bucket   2, bit 1 set   -> -1
//   "abc"  h=0x1A47E90B bucket  11, bit 1 set   -> -1
//   "abcd" h=0x4E3479BD bucket 317, bit 1 clear -> +1; trigrams "abc" -> 11, "bcd" -> 290
//   "run"  h=0x2ACD4ECA bucket  74, bit 1 set   -> -1
TEST(LocalEmbedding, HandCheckedVectors) {
  const LocalEmbeddingEngine engine;
  const double r2 = 1.0 / std::sqrt(2.0);
  const double t = static_cast<float>(0.35);  // trigram weight as stored in a float
  const double n4 = 1.0 / std::sqrt(1.0 + 2.0 * t * t);

  struct Case {
    std::string text;
    std::map<size_t, double> expected;
  } cases[] = {
      // Two characters: the whole-word hash only.
      {"ab", {{330, -1.0}}},
      // Three characters: the word and its single trigram, the same string, same bucket.
      {"abc", {{11, -1.0}}},
      // Trigrams take the word's sign (+), not their own ("abc" alone is negative).
      {"abcd", {{317, n4}, {11, t * n4}, {290, t * n4}}},
      {"ab cd", {{330, -r2}, {2, -r2}}},
      {"AB, cd!", {{330, -r2}, {2, -r2}}},
      // Repeated words accumulate before normalisation.
      {"ab ab cd", {{330, -2.0 / std::sqrt(5.0)}, {2, -1.0 / std::sqrt(5.0)}}},
      {"runs", {{74, -1.0}}},
  };
  for (const auto& c : cases) {
    const auto got = nonZero(engine.embedText(c.text));
    ASSERT_EQ(got.size(), c.expected.size()) << c.text;
    for (const auto& [index, value] : c.expected) {
      ASSERT_TRUE(got.count(index)) << c.text << " bucket " << index;
      EXPECT_FLOAT_EQ(got.at(index), static_cast<float>(value)) << c.text << " bucket " << index;
    }
  }
}

// "x𝐀y" is one word of four UTF-16 units (the letter outside the BMP takes two), so its
// trigrams cut the surrogate pair: units 78 D835 DC00 -> bucket 130, D835 DC00 79 -> 171;
// the word itself (0x1D125CA1) -> bucket 33, sign +.
TEST(LocalEmbedding, TrigramsRunOverUtf16Units) {
  const LocalEmbeddingEngine engine;
  const double t = static_cast<float>(0.35);
  const double n = 1.0 / std::sqrt(1.0 + 2.0 * t * t);
  const auto got = nonZero(engine.embedText("x\U0001D400y"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FLOAT_EQ(got.at(33), static_cast<float>(n));
  EXPECT_FLOAT_EQ(got.at(130), static_cast<float>(t * n));
  EXPECT_FLOAT_EQ(got.at(171), static_cast<float>(t * n));
}

TEST(LocalEmbedding, SameStemAndCaseGiveSameVector) {
  const LocalEmbeddingEngine engine;
  const std::pair<const char*, const char*> same[] = {
      {"Running", "running"},
      {"runs", "run"},
      {"<b>Boxes</b> &amp; classes", "box class"},
      {"  ab\n\ncd ", "ab cd"},
  };
  for (const auto& [a, b] : same) {
    EXPECT_EQ(engine.embedText(a), engine.embedText(b)) << a << " / " << b;
  }
  EXPECT_NE(engine.embedText("run"), engine.embedText("runner"));
}

TEST(LocalEmbedding, NonEmptyVectorsAreUnitLengthAndDeterministic) {
  const LocalEmbeddingEngine engine;
  for (const char* text : {"a", "The quick brown fox jumps over the lazy dog",
                           "Überprüfung der Größe 42", "数学 和 物理", "café crème brûlée"}) {
    const auto v = engine.embedText(text);
    EXPECT_NEAR(squaredNorm(v), 1.0, 1e-6) << text;
    EXPECT_EQ(v, LocalEmbeddingEngine().embedText(text)) << text;
  }
}

TEST(LocalEmbedding, LettersAndDigitsOfAnyScriptFormWords) {
  const LocalEmbeddingEngine engine;
  // Digits and non-Latin letters are word characters; punctuation is a separator.
  EXPECT_EQ(engine.embedText("abc123"), engine.embedText("ABC123"));
  EXPECT_NE(engine.embedText("abc123"), engine.embedText("abc 123"));
  EXPECT_EQ(engine.embedText("abc-123"), engine.embedText("abc 123"));
  EXPECT_EQ(nonZero(engine.embedText("ÄÖ")), nonZero(engine.embedText("äö")));
  EXPECT_FALSE(nonZero(engine.embedText("数学")).empty());
}

TEST(LocalEmbedding, DimensionMustBePositive) {
  EXPECT_THROW(LocalEmbeddingEngine(0), std::invalid_argument);
  EXPECT_EQ(LocalEmbeddingEngine(16).embedText("hello").size(), 16u);
}

}  // namespace
}  // namespace peltrix::embeddings
