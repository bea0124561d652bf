// Byte counts as the model download progress shows them: "512 B", "1.5 KB",
// "10 KB", "?" for an unknown count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace peltrix::ai {

// Divides by 1024 (at most four times, up to "TB") while the value is at least
// 1024; one decimal when a division happened and the value is below 10, none
// otherwise. Halves round up.
std::string formatByteSize(std::optional<std::int64_t> bytes);

}  // namespace peltrix::ai
