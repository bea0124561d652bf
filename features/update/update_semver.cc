/*
 * Parses version strings into three numbers and an optional test number, and orders them. compare
 * parses both sides on every call, so no parsed version is kept between calls.
 */
#include "features/update/update_semver.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <string>

#include "core/util/text.h"

namespace peltrix::update {
namespace {

// Reads the digits at `at`; nullopt when there are none. Numbers too large
// for the type saturate, which keeps the order of absurd inputs sensible.
template <typename T>
std::optional<T> readNumber(std::string_view text, size_t& at) {
  const size_t start = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  if (at == start) return std::nullopt;
  T value = 0;
  const auto result = std::from_chars(text.data() + start, text.data() + at, value);
  // Saturation: "99999999999" read as int yields INT_MAX, so it still sorts above any ordinary
  // version; the digits are consumed either way.
  if (result.ec == std::errc::result_out_of_range) return std::numeric_limits<T>::max();
  return value;
}

}  // namespace

UpdateSemver UpdateSemver::parse(std::string_view raw) {
  const std::string text = util::trim(raw);
  UpdateSemver version;
  size_t at = 0;
  const auto major = readNumber<int>(text, at);
  // All three parts are required: "1.4" or "1.4.x" leaves 0.0.0, and text after the patch number,
  // like "-beta", is not examined.
  if (major && at < text.size() && text[at] == '.') {
    ++at;
    const auto minor = readNumber<int>(text, at);
    if (minor && at < text.size() && text[at] == '.') {
      ++at;
      if (const auto patch = readNumber<int>(text, at)) {
        version.major = *major;
        version.minor = *minor;
        version.patch = *patch;
      }
    }
  }
  static constexpr std::string_view kTest = "-test.";
  // A "-test." not followed by digits is skipped, so in "1.4.0-test.x-test.7" the number is 7.
  for (size_t found = text.find(kTest); found != std::string::npos;
       found = text.find(kTest, found + 1)) {
    size_t digits = found + kTest.size();
    if (const auto number = readNumber<long long>(text, digits)) {
      version.testNumber = number;
      break;
    }
  }
  return version;
}

int UpdateSemver::compare(std::string_view a, std::string_view b) {
  const UpdateSemver left = parse(a);
  const UpdateSemver right = parse(b);
  for (const auto& [l, r] : {std::pair{left.major, right.major}, std::pair{left.minor, right.minor},
                             std::pair{left.patch, right.patch}}) {
    if (l != r) return l < r ? -1 : 1;
  }
  // With equal numbers a release outranks its test builds, so "1.4.0" is newer than
  // "1.4.0-test.7". Test builds order by N, and two releases, or two equal N, compare equal.
  if (left.testNumber == right.testNumber) return 0;
  if (!left.testNumber) return 1;
  if (!right.testNumber) return -1;
  return *left.testNumber < *right.testNumber ? -1 : 1;
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
  return UpdateSemver::compare(candidate, current) > 0;
}

}  // namespace peltrix::update
