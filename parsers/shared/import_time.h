// Timestamps found in imported files: milliseconds since the Unix epoch.
#pragma once

#include <cstdint>
#include <optional>

#include "core/util/date_time.h"

namespace peltrix::parsers {

// Latest instant the program can show and store (the last day of year 9999
// in every time zone).
inline constexpr int64_t kMaxImportMillis = 253'402'214'399'999;

// The local time of `millis`, or `fallback` when the value is missing or not
// positive. Throws ImportDateException beyond the representable range.
util::DateTime importTimestamp(std::optional<int64_t> millis, const util::DateTime& fallback);

// Same for a real number of milliseconds (cut to an integer); values too
// large for an integer are out of range as well.
util::DateTime importTimestampReal(double millis, const util::DateTime& fallback);

}  // namespace peltrix::parsers
