#include "core/logging/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/util/date_time.h"
#include "core/util/text.h"

namespace peltrix::logging {
namespace fs = std::filesystem;
namespace {

constexpr size_t kKeptOldFiles = 19;
constexpr mode_t kPrivateDirectory = 0700;
constexpr mode_t kPrivateFile = 0600;

// Process-wide sink: the open log file, or -1. Writes come from the main thread, but a
// worker may log too, so a mutex keeps lines whole and in call order. There is no
// buffer of our own: each line goes to the kernel at once, where it survives a crash
// or a kill of the process.
struct Sink {
  std::mutex mutex;
  int fd = -1;
};

Sink& sink() {
  static Sink instance;
  return instance;
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Creates `dir` and whichever of its parents are missing, each readable by the user
// alone. Directories that exist already are left as they are.
void createPrivateDirectories(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty() && !fs::exists(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivateDirectory) != 0 && errno != EEXIST) {
      fail("cannot create directory", *it, errno);
    }
    // The umask may have taken bits away that the user needs.
    ::chmod(it->c_str(), kPrivateDirectory);
  }
}

// Writes all of `text`, retrying after interruptions; gives up quietly on any other
// error, since logging never fails its caller.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void writeLine(int fd, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  writeAll(fd, text);
}

void closeSink(Sink& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
}

std::string osVersionText() {
  utsname info{};
  if (uname(&info) != 0) return "";
  return std::string(info.sysname) + " " + info.release + " " + info.version;
}

}  // namespace

std::string logFileNameFor(std::string_view localIsoTime) {
  return "kiln-" + util::replaceAll(localIsoTime.substr(0, 19), ":", "-") + ".log";
}

std::optional<fs::path> initLogging(const fs::path& appSupportDir) {
  try {
    if (appSupportDir.empty()) throw std::runtime_error("no application-support directory");
    const fs::path dir = appSupportDir / "logs";
    createPrivateDirectories(dir);
    if (!fs::is_directory(dir)) fail("not a directory", dir, ENOTDIR);
    // A directory left by an older build may still be open to others.
    if (::chmod(dir.c_str(), kPrivateDirectory) != 0) fail("cannot restrict", dir, errno);

    std::vector<fs::path> existing;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file() && util::startsWith(entry.path().filename().string(), "kiln-")) {
        existing.push_back(entry.path());
      }
    }
    std::sort(existing.begin(), existing.end(), std::greater<>());
    for (size_t i = kKeptOldFiles; i < existing.size(); ++i) fs::remove(existing[i]);
    // Files kept from older builds become private too; one that resists is no reason to
    // run without a log.
    for (size_t i = 0; i < std::min(existing.size(), kKeptOldFiles); ++i) {
      ::chmod(existing[i].c_str(), kPrivateFile);
    }

    const std::string now = util::DateTime::now().toIso8601();
    const fs::path path = dir / logFileNameFor(now);
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFile);
    if (fd < 0) fail("cannot open", path, errno);
    // Created under a permissive umask or by an older build in the same second.
    ::fchmod(fd, kPrivateFile);

    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    closeSink(s);
    s.fd = fd;
    writeLine(s.fd, "=== Peltrix kiln startup " + now + " ===");
    writeLine(s.fd, "platform : linux " + osVersionText());
    return path;
  } catch (const std::exception& e) {
    std::cerr << "peltrix: log init failed: " << e.what() << std::endl;
    return std::nullopt;
  }
}

void log(std::string_view line) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.fd < 0) return;
  writeLine(s.fd, line);
}

void flush() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.fd >= 0) ::fdatasync(s.fd);
}

void logUiError(std::string_view text, std::string_view stackTrace) {
  log(std::string("[LoomError] ") + std::string(text));
  if (!util::isBlank(stackTrace)) log(stackTrace);
}

void resetLoggingForTests() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  closeSink(s);
}

}  // namespace peltrix::logging
