// Points in time as the program shows and stores them: local wall-clock time with
// microsecond precision in memory, whole seconds in the database, ISO-8601 in JSON.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace peltrix::util {

class DateTime {
 public:
  DateTime() = default;  // the Unix epoch

  static DateTime now();
  static DateTime fromEpochSeconds(int64_t seconds) { return DateTime(seconds * 1'000'000); }
  static DateTime fromEpochMicros(int64_t micros) { return DateTime(micros); }
  // Local wall-clock fields; the daylight-saving rule of that day applies.
  static DateTime fromLocal(int year, int month, int day, int hour = 0, int minute = 0,
                            int second = 0, int microsecond = 0);

  int64_t epochSeconds() const;  // rounds towards minus infinity
  int64_t epochMicros() const { return micros_; }
  DateTime truncatedToSeconds() const { return fromEpochSeconds(epochSeconds()); }

  // "2026-03-01T09:05:07.000" in local time; ".mmmuuu" when there are microseconds.
  std::string toIso8601() const;
  // The same instant in UTC with a trailing "Z".
  std::string toIso8601Utc() const;
  // Accepts local forms (no zone) and UTC or offset forms ("Z", "+02:00", "+0200"); a
  // date alone means local midnight. Anything else gives nullopt.
  static std::optional<DateTime> parseIso8601(std::string_view text);

  DateTime addSeconds(int64_t seconds) const { return DateTime(micros_ + seconds * 1'000'000); }

  auto operator<=>(const DateTime&) const = default;

 private:
  explicit DateTime(int64_t micros) : micros_(micros) {}
  int64_t micros_ = 0;
};

}  // namespace peltrix::util
