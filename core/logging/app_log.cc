#include "core/logging/app_log.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <vector>

#include "core/util/date_time.h"
#include "core/util/text.h"

namespace peltrix::logging {
namespace fs = std::filesystem;
namespace {

constexpr size_t kKeptOldFiles = 19;

// Process-wide sink. Writes come from the main thread, but a worker may log too, so a
// mutex keeps lines whole.
struct Sink {
  std::mutex mutex;
  std::ofstream file;
};

Sink& sink() {
  static Sink instance;
  return instance;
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
    fs::create_directories(dir);

    std::vector<fs::path> existing;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file() && util::startsWith(entry.path().filename().string(), "kiln-")) {
        existing.push_back(entry.path());
      }
    }
    std::sort(existing.begin(), existing.end(), std::greater<>());
    for (size_t i = kKeptOldFiles; i < existing.size(); ++i) fs::remove(existing[i]);

    const std::string now = util::DateTime::now().toIso8601();
    const fs::path path = dir / logFileNameFor(now);
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.file.is_open()) s.file.close();
    s.file.open(path, std::ios::app);
    if (!s.file) throw std::runtime_error("cannot open " + path.string());
    s.file << "=== Peltrix kiln startup " << now << " ===\n";
    s.file << "platform : linux " << osVersionText() << "\n";
    s.file.flush();
    return path;
  } catch (const std::exception& e) {
    std::cerr << "peltrix: log init failed: " << e.what() << std::endl;
    return std::nullopt;
  }
}

void log(std::string_view line) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (!s.file.is_open()) return;
  s.file << line << '\n';
}

void flush() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.file.is_open()) s.file.flush();
}

void logUiError(std::string_view text, std::string_view stackTrace) {
  log(std::string("[LoomError] ") + std::string(text));
  if (!util::isBlank(stackTrace)) log(stackTrace);
}

void resetLoggingForTests() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.file.is_open()) s.file.close();
}

}  // namespace peltrix::logging
