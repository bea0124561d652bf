#include "core/platform/process_runner.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace peltrix::platform {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// GLib wants a NULL-terminated array of mutable strings; it does not change them.
std::vector<gchar*> argumentArray(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) {
    throw std::invalid_argument("A program to run needs at least its name.");
  }
  std::vector<gchar*> result;
  result.reserve(argv.size() + 1);
  for (const std::string& argument : argv) result.push_back(const_cast<gchar*>(argument.c_str()));
  result.push_back(nullptr);
  return result;
}

[[noreturn]] void throwStartError(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  throw ProcessStartException(message);
}

int exitCodeOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// Runs in the child before it executes the program: a session of its own, so
// the program outlives us and our terminal's signals do not reach it.
void startOwnSession(gpointer) {
  setsid();
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool ProcessRunner::exists(const std::string& name) {
  try {
    return run({"which", name}).exitCode == 0;
  } catch (const ProcessStartException&) {
    return false;
  }
}

ProcessResult SpawnProcessRunner::run(const std::vector<std::string>& argv) {
  std::vector<gchar*> arguments = argumentArray(argv);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint waitStatus = 0;
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                                              G_SPAWN_CLOEXEC_PIPES);
  const gboolean started = g_spawn_sync(nullptr, arguments.data(), nullptr, flags, nullptr, nullptr,
                                        &out, &err, &waitStatus, &error);
  GText outText(out);
  GText errText(err);
  if (!started) throwStartError(error);

  ProcessResult result;
  result.exitCode = exitCodeOf(waitStatus);
  if (outText) result.standardOutput = outText.get();
  if (errText) result.standardError = errText.get();
  return result;
}

void SpawnProcessRunner::startDetached(const std::vector<std::string>& argv,
                                       const std::filesystem::path& logFile) {
  std::vector<gchar*> arguments = argumentArray(argv);
  // The log is ours alone: created owner-only, never reached through a link a
  // third party could have planted.
  FileDescriptor log(
      open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (log.get() < 0) {
    throw ProcessStartException("Cannot open the log file " + logFile.string() + ": " +
                                std::strerror(errno));
  }
  struct stat info {};
  if (fstat(log.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    throw ProcessStartException("The log file " + logFile.string() +
                                " is not a regular file of this user.");
  }

  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
  // intermediate child that exits at once, so nothing is left to wait for.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async_with_fds(nullptr, arguments.data(), nullptr, flags, startOwnSession, nullptr,
                              nullptr, -1, log.get(), log.get(), &error)) {
    throwStartError(error);
  }
}

}  // namespace peltrix::platform
