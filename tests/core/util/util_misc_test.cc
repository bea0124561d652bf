/*
 * Checks the utility helpers for identifiers, timestamps, regular expressions and byte buffers by
 * calling them directly and comparing results. The identifier tests draw in-process and, in one
 * case, on both sides of a fork, passing the child's strings back through a pipe so both sets can
 * be compared. The date tests trace one value through local, UTC and epoch forms and feed the
 * parser good and bad text. The regex test covers look-behind, Unicode letter classes,
 * whole-string matching and the error on a bad pattern, and the bytes test covers hex conversion,
 * wiping and random draws.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "core/util/date_time.h"
#include "core/util/regex.h"
#include "core/util/secure_bytes.h"
#include "core/util/uuid.h"

namespace peltrix::util {
namespace {

TEST(Uuid, IsCanonicalVersion4AndUnique) {
  // The pattern fixes the version digit at 4 and the variant digit to 8, 9, a or b, all in
  // lowercase hex.
  const Regex canonical("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = uuidV4();
    EXPECT_TRUE(canonical.matches(id)) << id;
    seen.insert(id);
  }
  // The set keeps 200 entries only if no identifier among the 200 repeats.
  EXPECT_EQ(seen.size(), 200u);
}

// Identifiers are drawn from random bytes fetched for many at once; a forked
// child must not hand out the ones its parent goes on to use.
TEST(Uuid, AForkedChildDrawsOtherIdentifiersThanItsParent) {
  (void)uuidV4();  // the parent now holds unused random bytes
  // The pipe exists before the fork so the child inherits its write end.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string ids;
    for (int i = 0; i < 4; ++i) ids += uuidV4();
    const ssize_t written = write(fds[1], ids.data(), ids.size());
    // _exit skips the exit handlers and static destructors the child shares with the parent's test
    // state; the exit code reports a short write.
    _exit(written == static_cast<ssize_t>(ids.size()) ? 0 : 1);
  }
  close(fds[1]);
  // Four identifiers of 36 characters each.
  std::string childIds(4 * 36, '\0');
  std::size_t got = 0;
  while (got < childIds.size()) {
    const ssize_t n = read(fds[0], childIds.data() + got, childIds.size() - got);
    // read returns 0 at end of file or -1 on error; either stops the loop, and the assertion below
    // catches a short count.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  // Reaps the child so it does not stay a zombie.
  waitpid(child, &status, 0);
  ASSERT_EQ(got, childIds.size());
  std::set<std::string> parentIds;
  // The parent draws only after the child has drawn, so any identifier served from random bytes
  // both held before the fork would show up in both sets.
  for (int i = 0; i < 4; ++i) parentIds.insert(uuidV4());
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parentIds.count(childIds.substr(i * 36, 36)), 0u) << childIds.substr(i * 36, 36);
  }
}

TEST(DateTime, Iso8601RoundTripsAndTruncates) {
  // 123000 microseconds prints as .123, while 123456 keeps all six digits, as the next check
  // shows.
  const DateTime t = DateTime::fromLocal(2026, 3, 1, 9, 5, 7, 123000);
  EXPECT_EQ(t.toIso8601(), "2026-03-01T09:05:07.123");
  EXPECT_EQ(DateTime::parseIso8601(t.toIso8601()), t);
  EXPECT_EQ(DateTime::fromLocal(2026, 3, 1, 9, 5, 7, 123456).toIso8601(),
            "2026-03-01T09:05:07.123456");
  // Truncation zeroes the fraction but keeps the three-digit form.
  EXPECT_EQ(t.truncatedToSeconds().toIso8601(), "2026-03-01T09:05:07.000");
  // epochSeconds drops the fraction, so the round trip lands on the truncated value.
  EXPECT_EQ(DateTime::fromEpochSeconds(t.epochSeconds()), t.truncatedToSeconds());
}

TEST(DateTime, ParsesZonesAndRejectsGarbage) {
  EXPECT_EQ(DateTime::parseIso8601("1970-01-01T00:00:10Z")->epochSeconds(), 10);
  // The +02:00 offset is removed: 02:00:10 in that zone is 00:00:10 UTC, epoch second 10.
  EXPECT_EQ(DateTime::parseIso8601("1970-01-01T02:00:10+02:00")->epochSeconds(), 10);
  EXPECT_EQ(DateTime::fromEpochSeconds(10).toIso8601Utc(), "1970-01-01T00:00:10.000Z");
  // A date with no time part is accepted.
  EXPECT_TRUE(DateTime::parseIso8601("2026-03-01").has_value());
  for (const char* bad : {"", "yesterday", "2026-13-01T00:00:00", "2026-03-01T25:00:00"}) {
    EXPECT_FALSE(DateTime::parseIso8601(bad).has_value()) << bad;
  }
  // -1 microsecond lies before the epoch; flooring gives second -1, where truncation toward zero
  // would give 0.
  EXPECT_EQ(DateTime::fromEpochMicros(-1).epochSeconds(), -1);  // floors, not truncates
}

TEST(Regex, SupportsLookBehindAndUnicodeClasses) {
  // The look-behind requires a # before the letters without taking it into the match, so the
  // trailing "not#" with nothing after it yields no third match.
  const Regex word("(?<=#)\\p{L}+");
  const auto all = word.findAll("#grüße and #日本 not#");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].text(), "grüße");
  EXPECT_EQ(all[1].text(), "日本");
  EXPECT_EQ(Regex("\\s+").replaceAll("a  b\tc", " "), "a b c");
  EXPECT_TRUE(Regex("ab", Regex::kCaseInsensitive).matches("AB"));
  // matches needs the whole string: "a|ab" fails on "abc" but succeeds on "ab", so the second
  // alternative is tried when the first leaves text over.
  EXPECT_FALSE(Regex("a|ab").matches("abc"));
  EXPECT_TRUE(Regex("a|ab").matches("ab"));
  EXPECT_THROW(Regex("(unclosed"), RegexError);
}

TEST(SecureBytes, HexRoundTripAndWipe) {
  const std::vector<uint8_t> raw = {0x00, 0x7f, 0xff, 0x10};
  EXPECT_EQ(toHex(raw.data(), raw.size()), "007fff10");
  // Upper-case hex digits parse to the same bytes.
  EXPECT_EQ(fromHex("007FFF10"), raw);
  EXPECT_THROW(fromHex("0g"), std::invalid_argument);
  SecureBytes secret(std::string_view("secret"));
  secret.wipe();
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(secureRandomBytes(32).size(), 32u);
  // Two 32-byte draws are equal only with negligible probability.
  EXPECT_FALSE(secureRandomBytes(32) == secureRandomBytes(32));
}

}  // namespace
}  // namespace peltrix::util
