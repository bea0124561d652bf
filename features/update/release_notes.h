// The release notes of the running build, kept among the application's
// assets as docs/releases/v<major>.<minor>.<patch>.md.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace peltrix::update {

struct CachedReleaseNotes {
  std::string version;
  std::string markdown;
};

// The notes of `packageVersion`'s release, else those of the newest release
// before it; nullopt when there are none, they are blank or cannot be read.
std::optional<CachedReleaseNotes> loadBundledReleaseNotes(const std::filesystem::path& assetsDir,
                                                          const std::string& packageVersion);

}  // namespace peltrix::update
