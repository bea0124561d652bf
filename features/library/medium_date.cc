/*
 * Turns a timestamp into a short English date such as "Mar 1, 2026" in local time, or an empty
 * string when the conversion fails.
 */
#include "features/library/medium_date.h"

#include <array>
#include <ctime>

namespace peltrix::library {

std::string formatMediumDate(const util::DateTime& time) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = static_cast<std::time_t>(time.epochSeconds());
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  // tm_mon runs from 0 to 11 and tm_year counts from 1900, so March 2026 gives index 2 ("Mar") and
  // 126 + 1900.
  return std::string(kMonths[static_cast<size_t>(local.tm_mon) % 12]) + " " +
         std::to_string(local.tm_mday) + ", " + std::to_string(local.tm_year + 1900);
}

}  // namespace peltrix::library
