/*
 * Converts between microseconds since the Unix epoch and calendar text, with GLib doing the
 * calendar and time-zone arithmetic. Each GLib object is held by a unique_ptr whose deleter drops
 * the reference, so early returns release it too. Seconds are split off by floor division, so
 * instants before 1970 still get a fraction from 0 to 999999.
 */
#include "core/util/date_time.h"

#include <glib.h>

#include <cstdio>
#include <memory>

namespace peltrix::util {
namespace {

struct DateTimeUnref {
  void operator()(GDateTime* d) const { g_date_time_unref(d); }
};
struct TimeZoneUnref {
  void operator()(GTimeZone* z) const { g_time_zone_unref(z); }
};
using GDateTimePtr = std::unique_ptr<GDateTime, DateTimeUnref>;

// Division rounding towards minus infinity, where C++ `/` truncates towards zero. For a = -1 and b
// = 1000000, -1 / b is 0, the remainder is nonzero and the signs differ, so the result is -1.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::string format(int64_t micros, bool utc) {
  const int64_t seconds = floorDiv(micros, 1'000'000);
  const int64_t fraction = micros - seconds * 1'000'000;
  GDateTimePtr dt(utc ? g_date_time_new_from_unix_utc(seconds)
                      : g_date_time_new_from_unix_local(seconds));
  // GLib returns null for seconds it cannot represent, and the result is then the empty string.
  if (!dt) return std::string();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d",
                g_date_time_get_year(dt.get()), g_date_time_get_month(dt.get()),
                g_date_time_get_day_of_month(dt.get()), g_date_time_get_hour(dt.get()),
                g_date_time_get_minute(dt.get()), g_date_time_get_second(dt.get()));
  std::string out(buffer);
  char frac[16];
  // 250000 microseconds print as ".250", and 250001 as ".250001".
  if (fraction % 1000 == 0) {
    std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(fraction / 1000));
  } else {
    std::snprintf(frac, sizeof frac, ".%06d", static_cast<int>(fraction));
  }
  out += frac;
  if (utc) out += 'Z';
  return out;
}

}  // namespace

DateTime DateTime::now() {
  return DateTime(g_get_real_time());
}

DateTime DateTime::fromLocal(int year, int month, int day, int hour, int minute, int second,
                             int microsecond) {
  GDateTimePtr dt(g_date_time_new_local(year, month, day, hour, minute, second));
  // GLib gives null for fields that form no valid local time, and the epoch is returned.
  if (!dt) return DateTime();
  return DateTime(g_date_time_to_unix(dt.get()) * 1'000'000 + microsecond);
}

int64_t DateTime::epochSeconds() const {
  return floorDiv(micros_, 1'000'000);
}

std::string DateTime::toIso8601() const {
  return format(micros_, false);
}
std::string DateTime::toIso8601Utc() const {
  return format(micros_, true);
}

std::optional<DateTime> DateTime::parseIso8601(std::string_view text) {
  std::string s(text);
  if (s.size() == 10) s += "T00:00:00";  // a date alone: local midnight
  // A space between date and time is rewritten to the 'T' separator before GLib parses it.
  if (s.size() > 10 && s[10] == ' ') s[10] = 'T';
  // Text without a zone is read in the local zone; a "Z" or an offset in the text overrides it.
  std::unique_ptr<GTimeZone, TimeZoneUnref> local(g_time_zone_new_local());
  GDateTimePtr dt(g_date_time_new_from_iso8601(s.c_str(), local.get()));
  if (!dt) return std::nullopt;
  return DateTime(g_date_time_to_unix(dt.get()) * 1'000'000 +
                  g_date_time_get_microsecond(dt.get()));
}

}  // namespace peltrix::util
