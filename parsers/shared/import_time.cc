/*
 * Converts epoch-millisecond timestamps to DateTime values, using the fallback for missing, zero
 * or negative input and throwing ImportDateException above kMaxImportMillis.
 */
#include "parsers/shared/import_time.h"

#include <cmath>
#include <string>

#include "parsers/import_exceptions.h"

namespace peltrix::parsers {
namespace {

[[noreturn]] void outOfRange(const std::string& value) {
  throw ImportDateException("Timestamp out of the supported date range: " + value);
}

}  // namespace

util::DateTime importTimestamp(std::optional<int64_t> millis, const util::DateTime& fallback) {
  if (!millis || *millis <= 0) return fallback;
  if (*millis > kMaxImportMillis) outOfRange(std::to_string(*millis));
  // The range check above keeps millis times 1000 within int64_t.
  return util::DateTime::fromEpochMicros(*millis * 1000);
}

util::DateTime importTimestampReal(double millis, const util::DateTime& fallback) {
  if (std::isnan(millis)) return fallback;
  const double cut = std::trunc(millis);
  if (cut <= 0) return fallback;
  // Comparing as a double first stops a huge value such as 1e30 from overflowing the cast to
  // int64_t below.
  if (cut > static_cast<double>(kMaxImportMillis)) {
    outOfRange(std::to_string(millis));
  }
  return importTimestamp(std::optional<int64_t>(static_cast<int64_t>(cut)), fallback);
}

}  // namespace peltrix::parsers
