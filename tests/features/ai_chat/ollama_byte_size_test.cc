#include "features/ai_chat/ollama_byte_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace peltrix::ai {
namespace {

TEST(OllamaByteSizeTest, FormatsCountsWithTheirUnit) {
  constexpr std::int64_t kKiB = 1024;
  constexpr std::int64_t kMiB = kKiB * 1024;
  constexpr std::int64_t kGiB = kMiB * 1024;
  constexpr std::int64_t kTiB = kGiB * 1024;
  const struct {
    std::optional<std::int64_t> bytes;
    const char* text;
  } cases[] = {
      {std::nullopt, "?"},
      {0, "0 B"},
      {512, "512 B"},
      // No division happened: no decimal even below 10.
      {7, "7 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      // 1.25 KB: a half rounds up.
      {1280, "1.3 KB"},
      // 9.999 KB still gets its decimal.
      {10239, "10.0 KB"},
      {10 * kKiB, "10 KB"},
      // 10.5 KB: no decimal from 10 on, and the half rounds up.
      {10752, "11 KB"},
      {1023 * kKiB, "1023 KB"},
      {kMiB + kMiB / 2, "1.5 MB"},
      {4 * kGiB + 700 * kMiB, "4.7 GB"},
      {512 * kGiB, "512 GB"},
      {3 * kTiB, "3.0 TB"},
      // TB is the largest unit.
      {2048 * kTiB, "2048 TB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatByteSize(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace peltrix::ai
