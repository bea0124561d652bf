#include "core/util/text.h"

#include <gtest/gtest.h>

namespace peltrix::util {
namespace {

struct LengthCase {
  const char* text;
  size_t units;
};

TEST(Utf16Length, CountsCodeUnitsNotBytes) {
  const LengthCase cases[] = {
      {"", 0}, {"abc", 3}, {"äöü", 3}, {"日本", 2}, {"😀", 2}, {"a😀b", 4}, {"\xff", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

TEST(Utf16Substring, NeverSplitsACharacter) {
  EXPECT_EQ(utf16Substring("héllo", 1, 3), "él");
  EXPECT_EQ(utf16Substring("a😀b", 0, 2), "a");  // cutting inside the pair drops it
  EXPECT_EQ(utf16Substring("a😀b", 1, 3), "😀");
  EXPECT_EQ(utf16Substring("a😀b", 3), "b");
  EXPECT_EQ(utf16Substring("abc", 5), "");
}

TEST(CaseMapping, HandlesNonAsciiLetters) {
  EXPECT_EQ(toLowerUnicode("ÄÖÜ Straße ΣΑΣ"), "äöü straße σας");
  EXPECT_EQ(toUpperUnicode("straße"), "STRASSE");
}

TEST(Trim, RemovesUnicodeSpaceOnly) {
  EXPECT_EQ(trim("  \t a b \n"), "a b");
  EXPECT_EQ(trim("\u00a0x\u3000"), "x");
  EXPECT_EQ(trim(" \n "), "");
  EXPECT_TRUE(isBlank(" \t"));
}

TEST(Fnv1a, MatchesReferenceValues) {
  // FNV-1a 32 over UTF-16 units: "a" is one unit 0x0061.
  EXPECT_EQ(fnv1a32Utf16(""), 0x811C9DC5u);
  EXPECT_EQ(fnv1a32Utf16("a"), 0xE40C292Cu);
  // Non-ASCII characters hash their 16-bit units, not their UTF-8 bytes.
  EXPECT_EQ(fnv1a32Utf16("é"), 0x6C0B6C44u);   // one unit 0x00E9
  EXPECT_EQ(fnv1a32Utf16("😀"), 0xCB31C4B8u);  // surrogate pair D83D DE00
}

TEST(Utf8, ValidationAndRepair) {
  EXPECT_TRUE(isValidUtf8("ok ✓"));
  EXPECT_FALSE(isValidUtf8("bad \xc3"));
  EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));  // an encoded surrogate
  EXPECT_EQ(sanitizeUtf8("a\xffz"), "a\uFFFDz");
  EXPECT_EQ(fromUtf16(toUtf16("x😀é")), "x😀é");
}

}  // namespace
}  // namespace peltrix::util
