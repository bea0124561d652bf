// Replacing a file so that a crash leaves either the old or the new content.
#pragma once

#include <filesystem>
#include <string_view>

namespace peltrix::platform {

// Writes `content` to a temporary file beside `path`, syncs it, and renames it over
// `path`. Throws std::filesystem::filesystem_error or std::runtime_error on failure;
// the old file is then untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view content);

// Reads a whole file; throws std::runtime_error when it cannot be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace peltrix::platform
