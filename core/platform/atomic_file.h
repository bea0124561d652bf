// Replacing a file so that readers, and the file after a crash, see either the
// old or the new content, never a half-written one: the credentials header,
// the settings files, the preferences and exported maps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace peltrix::platform {

// Writes `bytes` to a temporary file beside `target` (owner-only permissions),
// flushes it to disk, reads it back to verify it, then renames it over `target`
// and flushes the directory. On failure the temporary file is removed, `target`
// is left as it was, and std::filesystem::filesystem_error is thrown.
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
void writeFileAtomically(const std::filesystem::path& target, std::string_view content);

// Like writeFileAtomically, but never replaces an existing `target`: returns
// false, writing nothing, when it exists, also when another process creates it
// at the same moment. True once `target` holds `bytes`.
bool writeFileIfAbsent(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
bool writeFileIfAbsent(const std::filesystem::path& target, std::string_view content);

// The temporary name writeFileAtomically uses for `target`.
std::filesystem::path atomicTempPath(const std::filesystem::path& target);

// Reads a whole file; throws std::runtime_error when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Owns one open file descriptor and closes it when dropped.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  // Closes now and returns close()'s result: it can report a delayed write
  // error, which must not be lost for data that is about to replace the only
  // good copy.
  int release();

 private:
  int fd_;
};

// Flushes a directory's entries (renames, new files) to disk; best effort, as
// not every file system lets a directory be opened or synced.
void syncDirectory(const std::filesystem::path& dir);

}  // namespace peltrix::platform
