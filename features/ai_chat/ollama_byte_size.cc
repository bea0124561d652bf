#include "features/ai_chat/ollama_byte_size.h"

#include <array>
#include <cmath>

namespace peltrix::ai {

std::string formatByteSize(std::optional<std::int64_t> bytes) {
  if (!bytes) return "?";
  static constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(*bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  // Dividing by powers of two is exact, so a half stays a half and rounds up.
  std::string number;
  if (unit > 0 && value < 10) {
    const auto tenths = static_cast<long long>(std::floor(value * 10 + 0.5));
    number = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  } else {
    number = std::to_string(static_cast<long long>(std::floor(value + 0.5)));
  }
  return number + " " + kUnits[unit];
}

}  // namespace peltrix::ai
