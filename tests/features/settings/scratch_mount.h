// Real file systems with real limits for tests of moving the data directory:
// a read-only folder that even the superuser cannot write (chmod alone does
// not stop root), and a tiny tmpfs that runs out of space. Mounting needs the
// privilege to mount; without it `mounted()` is false and the test says so.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace peltrix::testing {

class ScratchMount {
 public:
  // A tmpfs of `sizeKb` kilobytes at `directory` (created when missing),
  // mounted read-only when `readOnly`.
  ScratchMount(const std::filesystem::path& directory, int sizeKb, bool readOnly)
      : directory_(directory) {
    std::filesystem::create_directories(directory_);
    const std::string options = "size=" + std::to_string(sizeKb) + "k,mode=0755";
    if (::mount("tmpfs", directory_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) ==
        0) {
      mounted_ = true;
    } else {
      reason_ = std::strerror(errno);
    }
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  // Why mounting failed.
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path directory_;
  bool mounted_ = false;
  std::string reason_;
};

// Whether the calling process can create a file in `directory` (root can
// write into a folder chmod made read-only).
inline bool canWriteInto(const std::filesystem::path& directory) {
  const std::filesystem::path probe = directory / ".write_probe";
  {
    std::ofstream out(probe);
    if (!out) return false;
    out << "x";
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::remove(probe, ec);
  return true;
}

}  // namespace peltrix::testing
