/*
 * Sets owner-only modes with direct POSIX calls, so the result does not depend on the umask. The
 * create functions report failures as std::filesystem::filesystem_error built from errno.
 * tightenDataDirectory only logs its failures, and isLibraryFileName decides which entries it
 * touches.
 */
#include "core/storage/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "core/logging/app_log.h"

namespace peltrix::storage {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

void createPrivateDirectories(const fs::path& dir) {
  std::vector<fs::path> missing;
  // Walks up from dir until it reaches an existing ancestor. For /a/b/c with only /a present,
  // missing holds c then b, and they are made from the top down, b before c. A relative path stops
  // when its parent becomes empty, and the root stops because it is its own parent.
  for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
    std::error_code ec;
    if (fs::exists(at, ec)) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // mkdir's mode is reduced by the umask, so chmod afterwards sets exactly 0700; a directory
    // that appeared in the meantime keeps its own mode.
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;  // made by someone else meanwhile
      fail("cannot create directory", *it, errno);
    }
    if (::chmod(it->c_str(), 0700) != 0) fail("cannot set permissions", *it, errno);
  }
  std::error_code ec;
  // This catches dir already existing as something other than a directory, which the walk above
  // accepts without creating anything.
  if (!fs::is_directory(dir, ec)) fail("not a directory", dir, ec ? ec.value() : ENOTDIR);
}

void createPrivateFileIfMissing(const fs::path& file) {
  // O_EXCL leaves anything already at the path untouched, including a symbolic link, and reports
  // it as EEXIST.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;
    fail("cannot create file", file, errno);
  }
  const int rc = ::fchmod(fd, 0600);
  // errno is saved before close, which may overwrite it.
  const int error = errno;
  ::close(fd);
  if (rc != 0) fail("cannot set permissions", file, error);
}

void makeFilePrivate(const fs::path& file) {
  if (::chmod(file.c_str(), 0600) != 0) fail("cannot set permissions", file, errno);
}

bool isLibraryFileName(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kStems = {"peltrix.db", "crypto_header.json",
                                                             "settings.enc", "settings.json"};
  for (std::string_view stem : kStems) {
    // This is a prefix test, so sidecars and suffixed copies such as peltrix.db-wal or
    // settings.json.tmp match too.
    if (name.starts_with(stem)) return true;
  }
  return false;
}

void tightenDataDirectory(const fs::path& dir) {
  auto note = [](const fs::path& path, int error) {
    logging::log("data directory: cannot restrict permissions of " + path.string() + " (" +
                 std::generic_category().message(error) + ")");
  };
  struct stat info {};
  // lstat does not follow a symbolic link, so a link to a directory is left alone. Masking with
  // 0700 keeps the owner's bits and clears those for group and other.
  if (::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0) {
    if (::chmod(dir.c_str(), info.st_mode & 0700) != 0) note(dir, errno);
  }
  std::error_code ec;
  // An error opening or advancing the iterator simply ends the scan.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (!isLibraryFileName(path.filename().string())) continue;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // A file already at exactly 0600 is skipped; any other mode, including a stricter one, is set
    // to 0600.
    if ((info.st_mode & 0777) == 0600) continue;
    if (::chmod(path.c_str(), 0600) != 0) note(path, errno);
  }
}

}  // namespace peltrix::storage
