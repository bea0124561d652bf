#include "core/platform/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace peltrix::platform {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(error, std::generic_category()));
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Could not write file", path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

bool contentEquals(const std::filesystem::path& path, std::span<const std::uint8_t> expected) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return false;
  std::vector<std::uint8_t> buffer(expected.size() + 1);
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == expected.size() && std::equal(expected.begin(), expected.end(), buffer.begin());
}

// Fills the file open on `fd` (created at `temp`), flushes it to disk and
// reads it back; throws on any failure.
void fillTempFile(UniqueFd& fd, const std::filesystem::path& temp,
                  std::span<const std::uint8_t> bytes) {
  if (fd.get() < 0) fail("Could not create file", temp, errno);
  writeAll(fd.get(), bytes, temp);
  if (::fsync(fd.get()) != 0) fail("Could not flush file", temp, errno);
  if (fd.release() != 0) fail("Could not close file", temp, errno);
  if (!contentEquals(temp, bytes)) fail("Written file does not read back", temp, EIO);
}

}  // namespace

std::filesystem::path atomicTempPath(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  return temp;
}

void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path temp = atomicTempPath(target);
  try {
    ::unlink(temp.c_str());  // a leftover of an interrupted write
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    fillTempFile(fd, temp, bytes);
    if (::rename(temp.c_str(), target.c_str()) != 0) fail("Could not replace file", target, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  syncDirectory(target.parent_path());
}

bool writeFileIfAbsent(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  // A name of its own for every writer: two writers racing for the same target
  // must not share (and unlink) each other's temporary file.
  std::string pattern = target.string() + ".XXXXXX";
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  const std::filesystem::path temp = pattern;
  bool placed = false;
  try {
    fillTempFile(fd, temp, bytes);
    // The move that refuses to replace is what makes the check and the write
    // one step. File systems without it get a hard link, which refuses too;
    // only where neither exists does a check just before the move remain.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      placed = true;
    } else if (errno == EEXIST) {
      placed = false;
    } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      fail("Could not create file", target, errno);
    } else if (::link(temp.c_str(), target.c_str()) == 0) {
      placed = true;
    } else if (errno == EEXIST) {
      placed = false;
    } else if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
      fail("Could not create file", target, errno);
    } else {
      struct stat existing {};
      if (::lstat(target.c_str(), &existing) == 0) {
        placed = false;
      } else if (::rename(temp.c_str(), target.c_str()) == 0) {
        placed = true;
      } else {
        fail("Could not create file", target, errno);
      }
    }
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  ::unlink(temp.c_str());  // gone after a move; the spare name after a link or a refusal
  if (placed) syncDirectory(target.parent_path());
  return placed;
}

bool writeFileIfAbsent(const std::filesystem::path& target, std::string_view content) {
  return writeFileIfAbsent(
      target, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view content) {
  writeFileAtomically(
      target, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

void syncDirectory(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace peltrix::platform
