// Replaces a small file so that readers see either the old or the new content,
// never a half-written one: the credentials header and the settings file, whose
// loss or truncation would lock the user out or drop their settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace peltrix::crypto {

// Writes `bytes` to a temporary file beside `target` (owner-only permissions),
// flushes it to disk, reads it back to verify it, then renames it over `target`
// and flushes the directory. On failure the temporary file is removed, `target`
// is left as it was, and std::filesystem::filesystem_error is thrown.
void replaceFileVerified(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// The temporary name replaceFileVerified uses for `target`.
std::filesystem::path verifiedTempPath(const std::filesystem::path& target);

}  // namespace peltrix::crypto
