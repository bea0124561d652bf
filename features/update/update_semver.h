// Ordering of release versions as the update feed writes them: "1.4.0", and
// test builds "1.4.0-test.7", which come before the release of the same
// number. Any other suffix is ignored.
#pragma once

#include <optional>
#include <string_view>

namespace peltrix::update {

struct UpdateSemver {
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::optional<long long> testNumber;

  // A leading "major.minor.patch" (0.0.0 when there is none) and the first
  // "-test.N" anywhere in the trimmed text.
  static UpdateSemver parse(std::string_view text);

  // Negative when a is older than b, zero when they are the same version,
  // positive when a is newer.
  static int compare(std::string_view a, std::string_view b);
};

// compare(candidate, current) > 0.
bool isNewerVersion(std::string_view candidate, std::string_view current);

}  // namespace peltrix::update
