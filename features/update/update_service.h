// Checks the release feed for a newer version, remembers the answer for six
// hours in the settings file, downloads the package that suits this system,
// verifies it and installs it through the desktop's privilege prompt. The
// operations block: screens run them on a worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/platform/process_runner.h"
#include "core/storage/app_settings.h"
#include "core/util/date_time.h"
#include "features/update/update_http.h"

namespace peltrix::update {

// The product's download host; the override in the settings replaces it.
inline constexpr const char* kBuiltInFeedUrl = "https://downloads.peltrix.app/releases/";

struct UpdateCheckResult {
  bool updateAvailable = false;
  std::optional<std::string> currentVersion;
  std::optional<std::string> latestVersion;
  std::optional<std::string> notesMarkdown;
  std::optional<std::string> assetName;
  std::optional<std::string> downloadUrl;
  std::optional<std::string> sha256;
};

struct UpdateInstallResult {
  bool success = false;
  std::string message;
  // The new version was installed and started: the caller ends this process.
  bool restartStarted = false;
};

inline constexpr const char* kNoInstallerMessage =
    "No installer is available for this platform in the latest release.";
inline constexpr const char* kNoChecksumMessage =
    "The latest release does not publish a SHA-256 checksum for its installer, so it was not "
    "downloaded. Please install the latest release manually from the Releases page.";
inline constexpr const char* kDownloadCancelledMessage = "Update download cancelled.";
inline constexpr const char* kDownloadFailedPrefix = "Update download failed: ";
inline constexpr const char* kDownloadTimedOutReason =
    "the download timed out (the update server may be unreachable)";
inline constexpr const char* kChecksumMismatchMessage =
    "Downloaded installer failed integrity verification (SHA-256 mismatch).";
inline constexpr const char* kInvalidDebMessage =
    "The downloaded update is not a valid .deb archive.";
inline constexpr const char* kInvalidRpmMessage =
    "The downloaded update is not a valid .rpm archive.";
inline constexpr const char* kMissingRuntimeMessage =
    "The downloaded update is missing required runtime libraries (libonnxruntime) and was not "
    "installed to avoid breaking the app. Please install the latest release manually from the "
    "Releases page.";
inline constexpr const char* kOpenedInstallerMessage =
    "Opened the installer. Complete installation, then reopen the app.";

struct UpdateServiceOptions {
  // The running build's version.
  std::string currentVersion;
  std::string builtInFeedUrl = kBuiltInFeedUrl;
  UpdateHttpSettings http;
  std::filesystem::path osReleaseFile = "/etc/os-release";
  // Started after an install when it exists; else the running executable.
  std::filesystem::path installedExecutable = "/usr/bin/peltrix";
  // Empty: the running executable (/proc/self/exe).
  std::filesystem::path runningExecutable;
  // Where the "peltrix-update-" directories are made; empty: the system's.
  std::filesystem::path temporaryDirectory;
  std::function<util::DateTime()> now = [] { return util::DateTime::now(); };
  // How the screens end the program once the installed version has started
  // (on the main thread); empty: the application quits.
  std::function<void()> endProcess;
};

class UpdateService {
 public:
  UpdateService(storage::AppSettingsFile settings, std::shared_ptr<platform::ProcessRunner> runner,
                UpdateServiceOptions options);

  // Asks the feed (or, unless forced, the answer of the last six hours).
  // While another check runs it answers "not available" with no versions at
  // once. Throws UpdateHttpException when the feed cannot be fetched.
  UpdateCheckResult checkForUpdate(bool force);

  // Downloads, verifies and installs the package of `result`. Failures come
  // back as messages.
  UpdateInstallResult downloadAndInstall(const UpdateCheckResult& result,
                                         const UpdateCancelToken* cancel,
                                         const DownloadProgress& onProgress);

  void skipVersion(const std::string& version);
  void clearSkippedVersion();
  bool isAutoCheckEnabled() const;
  void setAutoCheckEnabled(bool enabled);
  std::optional<util::DateTime> getLastCheckedAt() const;
  std::string getFeedUrlOverride() const;
  void setFeedUrlOverride(const std::string& url);
  std::string getEffectiveFeedUrl() const;

  const UpdateServiceOptions& options() const { return options_; }

  // The failure message of the package check, or nullopt when it passes.
  std::optional<std::string> verifyLinuxPackage(const std::filesystem::path& file);
  // The trimmed path "which" prints; empty when the program is not found.
  std::string findProgram(const std::string& name);

 private:
  UpdateCheckResult checkLocked(bool force);
  void storeCache(const std::string& latest, const std::optional<std::string>& assetName,
                  const std::optional<std::string>& assetUrl,
                  const std::optional<std::string>& sha256, const std::string& notes);
  void changeSettings(const std::function<void(storage::SettingsMap&)>& change);
  UpdateInstallResult install(const std::filesystem::path& file,
                              const std::filesystem::path& workDirectory);
  UpdateInstallResult restart(const std::filesystem::path& workDirectory);
  UpdateInstallResult openWithDesktop(const std::filesystem::path& file,
                                      const std::filesystem::path& workDirectory);

  const storage::AppSettingsFile settings_;
  std::shared_ptr<platform::ProcessRunner> runner_;
  UpdateServiceOptions options_;
  std::atomic<bool> checking_{false};
  std::mutex settingsMutex_;
};

// The SHA-256 of a file's content as lower-case hexadecimal; throws
// std::runtime_error when the file cannot be read.
std::string sha256OfFile(const std::filesystem::path& file);

}  // namespace peltrix::update
