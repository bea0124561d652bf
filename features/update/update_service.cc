/*
 * Keeps the update settings, answers whether a newer version exists and installs it.
 * checkForUpdate lets one check run at a time and either answers from the stored answer of the
 * last six hours, or fetches latest.json from the feed, picks a package for this system and stores
 * the answer back. downloadAndInstall takes that result, downloads into a fresh temporary
 * directory, and checks the SHA-256 and the package contents. install then runs the package
 * manager through pkexec or hands the file to the desktop, and restart starts the installed
 * program. Settings writes go through one mutex; reads do not take it.
 */
#include "features/update/update_service.h"

#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "core/logging/app_log.h"
#include "core/util/text.h"
#include "features/update/update_manifest.h"
#include "features/update/update_semver.h"

namespace peltrix::update {
namespace {

namespace fs = std::filesystem;
using storage::SettingsMap;

// Six hours, 21600 s: unforced checks within that age reuse the stored answer.
constexpr int64_t kCacheSeconds = 6 * 60 * 60;

std::string trimmedText(const SettingsMap& settings, const char* key) {
  const auto it = settings.find(key);
  if (it == settings.end() || !it->is_string()) return {};
  return util::trim(it->get<std::string>());
}

std::optional<std::string> optionalText(const SettingsMap& settings, const char* key) {
  std::string value = trimmedText(settings, key);
  if (value.empty()) return std::nullopt;
  return value;
}

// A missing value is stored as null rather than left out, so a cached field from an older answer
// is overwritten.
nlohmann::json jsonOrNull(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// ASCII-only lowercasing, used for file extensions and for the expected checksum.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A name the feed gave must stay inside the download directory.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Looks for a line naming the library with a three-part version followed by a space or the line
// end. "libonnxruntime.so.1.17.0" matches, while "libonnxruntime.so.1.17" and
// "libonnxruntime.so.1.17.0.bak" do not. A trailing \r is dropped first.
bool listingHasOnnxRuntime(const std::string& listing) {
  static const std::regex kLibrary(R"(libonnxruntime\.so\.\d+\.\d+\.\d+(\s|$))");
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_search(line, kLibrary)) return true;
  }
  return false;
}

std::optional<fs::path> makeWorkDirectory(const fs::path& parent) {
  std::string pattern = (parent / "peltrix-update-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place and creates the directory with owner-only permissions, so
  // each download gets its own new directory.
  if (!mkdtemp(pattern.data())) return std::nullopt;
  return fs::path(pattern);
}

}  // namespace

// Streams the file in 64 KiB chunks and returns the digest as 64 lowercase hex characters,
// matching the lowercased expected value that downloadAndInstall compares it with.
std::string sha256OfFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.filename().string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("cannot compute SHA-256");
  }
  std::vector<char> buffer(1 << 16);
  // The last read may stop short at end of file; gcount still covers those bytes, and bad()
  // afterwards tells a read error apart from plain end of file.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) {
      EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount()));
    }
  }
  if (in.bad()) throw std::runtime_error("cannot read " + file.filename().string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

UpdateService::UpdateService(storage::AppSettingsFile settings,
                             std::shared_ptr<platform::ProcessRunner> runner,
                             UpdateServiceOptions options)
    : settings_(std::move(settings)), runner_(std::move(runner)), options_(std::move(options)) {}

// ---------------------------------------------------------------------------
// Settings

void UpdateService::changeSettings(const std::function<void(SettingsMap&)>& change) {
  // Serializes the read-modify-write of the settings file among this service's writers, such as a
  // check storing its cache while the user toggles automatic checks.
  std::lock_guard lock(settingsMutex_);
  settings_.update(change);
}

void UpdateService::skipVersion(const std::string& version) {
  changeSettings([&](SettingsMap& s) { s[storage::kUpdateSkipVersionKey] = version; });
}

void UpdateService::clearSkippedVersion() {
  changeSettings([](SettingsMap& s) { s.erase(storage::kUpdateSkipVersionKey); });
}

bool UpdateService::isAutoCheckEnabled() const {
  const SettingsMap settings = settings_.read();
  const auto it = settings.find(storage::kUpdateAutoCheckKey);
  // Enabled unless the stored value is the boolean false; a missing key or a value of another type
  // leaves checks on.
  return !(it != settings.end() && it->is_boolean() && !it->get<bool>());
}

void UpdateService::setAutoCheckEnabled(bool enabled) {
  changeSettings([&](SettingsMap& s) { s[storage::kUpdateAutoCheckKey] = enabled; });
}

std::optional<util::DateTime> UpdateService::getLastCheckedAt() const {
  return util::DateTime::parseIso8601(
      trimmedText(settings_.read(), storage::kUpdateLastCheckedAtKey));
}

std::string UpdateService::getFeedUrlOverride() const {
  return trimmedText(settings_.read(), storage::kUpdateFeedUrlKey);
}

// A blank address removes the override, so the built-in feed applies again.
void UpdateService::setFeedUrlOverride(const std::string& url) {
  const std::string trimmed = util::trim(url);
  changeSettings([&](SettingsMap& s) {
    if (trimmed.empty()) {
      s.erase(storage::kUpdateFeedUrlKey);
    } else {
      s[storage::kUpdateFeedUrlKey] = trimmed;
    }
  });
}

std::string UpdateService::getEffectiveFeedUrl() const {
  const std::string override = getFeedUrlOverride();
  return override.empty() ? options_.builtInFeedUrl : override;
}

// ---------------------------------------------------------------------------
// Checking

UpdateCheckResult UpdateService::checkForUpdate(bool force) {
  // A second caller arriving while a check runs gets a default-constructed result at once instead
  // of waiting. Done clears the flag on every exit, including an exception from the fetch.
  if (checking_.exchange(true)) return {};
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(false); }
  } done{checking_};
  return checkLocked(force);
}

UpdateCheckResult UpdateService::checkLocked(bool force) {
  const std::string current = util::trim(options_.currentVersion);
  const SettingsMap settings = settings_.read();
  const std::string skipped = trimmedText(settings, storage::kUpdateSkipVersionKey);

  UpdateCheckResult notAvailable;
  notAvailable.currentVersion = current;

  // Example: checked 2 h ago (7200 s ≤ 21600), cached "1.5.0", current "1.4.0" and nothing
  // skipped: the cached asset is offered without a request.
  if (!force) {
    const auto checkedAt =
        util::DateTime::parseIso8601(trimmedText(settings, storage::kUpdateLastCheckedAtKey));
    const std::string cached = trimmedText(settings, storage::kUpdateCachedLatestVersionKey);
    // Without a readable check time, the age is set past the limit so the feed is fetched.
    const int64_t age =
        checkedAt ? options_.now().epochSeconds() - checkedAt->epochSeconds() : kCacheSeconds + 1;
    if (checkedAt && age <= kCacheSeconds && !cached.empty()) {
      if (isNewerVersion(cached, current) && cached != skipped) {
        UpdateCheckResult result;
        result.updateAvailable = true;
        result.currentVersion = current;
        result.latestVersion = cached;
        result.assetName = optionalText(settings, storage::kUpdateCachedAssetNameKey);
        result.downloadUrl = optionalText(settings, storage::kUpdateCachedAssetUrlKey);
        result.sha256 = optionalText(settings, storage::kUpdateCachedSha256Key);
        // Notes are cached together with their version, so notes stored for an older answer are
        // not shown with a newer cached version.
        if (trimmedText(settings, storage::kUpdateCachedNotesVersionKey) == cached) {
          const auto notes = settings.find(storage::kUpdateCachedNotesMarkdownKey);
          if (notes != settings.end() && notes->is_string()) {
            result.notesMarkdown = notes->get<std::string>();
          }
        }
        return result;
      }
      // The cached version is not newer, or it is skipped: report no update, still naming the
      // cached latest version.
      notAvailable.latestVersion = cached;
      return notAvailable;
    }
  }

  std::string base = trimmedText(settings, storage::kUpdateFeedUrlKey);
  if (base.empty()) base = util::trim(options_.builtInFeedUrl);
  if (base.empty()) return notAvailable;
  if (base.back() != '/') base += '/';
  const std::string manifestUrl = resolveUrl(base, "latest.json");
  if (manifestUrl.empty()) {
    logging::log("Update check: the feed address cannot be parsed: " + base);
    return notAvailable;
  }

  // Network and HTTP errors are not caught here; the UpdateHttpException reaches the caller of
  // checkForUpdate.
  const std::string body = fetchText(manifestUrl, options_.http);
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    logging::log("Update check: the feed is not valid JSON.");
    return notAvailable;
  }
  if (!document.is_object()) {
    logging::log("Update check: the feed is not a JSON object.");
    return notAvailable;
  }
  const UpdateManifest manifest = parseManifest(document, base);
  if (manifest.version.empty()) {
    logging::log("Update check: the feed names no version.");
    return notAvailable;
  }

  notAvailable.latestVersion = manifest.version;
  if (!isNewerVersion(manifest.version, current)) return notAvailable;
  // A skipped version is still cached, without assets, so unforced checks in the next six hours
  // stop at cached == skipped without fetching.
  if (manifest.version == skipped) {
    storeCache(manifest.version, std::nullopt, std::nullopt, std::nullopt, {});
    return notAvailable;
  }

  // The package choice depends on the distribution family. When neither package is in the feed,
  // the result still offers the update but has no download address.
  const bool rpm = isRpmBasedSystem(options_.osReleaseFile,
                                    [this](const std::string& name) { return findProgram(name); });
  const std::optional<UpdateAsset> asset = choosePackage(manifest.assets, rpm);
  UpdateCheckResult result;
  result.updateAvailable = true;
  result.currentVersion = current;
  result.latestVersion = manifest.version;
  if (!manifest.notes.empty()) result.notesMarkdown = manifest.notes;
  if (asset) {
    result.assetName = asset->name;
    result.downloadUrl = asset->url;
    if (!asset->sha256.empty()) result.sha256 = asset->sha256;
  }
  storeCache(manifest.version, result.assetName, result.downloadUrl, result.sha256, manifest.notes);
  return result;
}

void UpdateService::storeCache(const std::string& latest,
                               const std::optional<std::string>& assetName,
                               const std::optional<std::string>& assetUrl,
                               const std::optional<std::string>& sha256, const std::string& notes) {
  const std::string now = options_.now().toIso8601Utc();
  // The answer stands even when it cannot be remembered.
  try {
    changeSettings([&](SettingsMap& s) {
      s[storage::kUpdateLastCheckedAtKey] = now;
      s[storage::kUpdateCachedLatestVersionKey] = latest;
      s[storage::kUpdateCachedAssetNameKey] = jsonOrNull(assetName);
      s[storage::kUpdateCachedAssetUrlKey] = jsonOrNull(assetUrl);
      s[storage::kUpdateCachedSha256Key] = jsonOrNull(sha256);
      // Blank notes leave the previous notes and their version in place; the version check on
      // reading keeps those notes from being shown for this answer.
      if (!util::isBlank(notes)) {
        s[storage::kUpdateCachedNotesVersionKey] = latest;
        s[storage::kUpdateCachedNotesMarkdownKey] = notes;
      }
    });
  } catch (const std::exception& e) {
    logging::log(std::string("Update check: the answer could not be stored: ") + e.what());
  }
}

// ---------------------------------------------------------------------------
// Installing

std::string UpdateService::findProgram(const std::string& name) {
  try {
    // Uses "which"; a nonzero exit and a failure to start it both mean not found.
    const platform::ProcessResult found = runner_->run({"which", name});
    if (found.exitCode != 0) return {};
    return util::trim(found.standardOutput);
  } catch (const std::exception&) {
    return {};
  }
}

// nullopt means no objection. An unknown extension, or a missing dpkg-deb or rpm, skips the
// contents check, while a listing that fails or lacks the ONNX Runtime library yields the matching
// message.
std::optional<std::string> UpdateService::verifyLinuxPackage(const fs::path& file) {
  const std::string name = lower(file.filename().string());
  std::vector<std::string> command;
  const char* invalidMessage = nullptr;
  if (util::endsWith(name, ".deb")) {
    const std::string tool = findProgram("dpkg-deb");
    if (tool.empty()) return std::nullopt;
    // dpkg-deb -c lists the archive's files and rpm -qpl lists the package file's files, one file
    // per line, for listingHasOnnxRuntime to search.
    command = {tool, "-c", file.string()};
    invalidMessage = kInvalidDebMessage;
  } else if (util::endsWith(name, ".rpm")) {
    const std::string tool = findProgram("rpm");
    if (tool.empty()) return std::nullopt;
    command = {tool, "-qpl", file.string()};
    invalidMessage = kInvalidRpmMessage;
  } else {
    return std::nullopt;
  }
  platform::ProcessResult listing;
  try {
    listing = runner_->run(command);
  } catch (const platform::ProcessStartException&) {
    return std::string(invalidMessage);
  }
  if (listing.exitCode != 0) return std::string(invalidMessage);
  if (!listingHasOnnxRuntime(listing.standardOutput)) return std::string(kMissingRuntimeMessage);
  return std::nullopt;
}

UpdateInstallResult UpdateService::downloadAndInstall(const UpdateCheckResult& result,
                                                      const UpdateCancelToken* cancel,
                                                      const DownloadProgress& onProgress) {
  const std::string url = util::trim(result.downloadUrl.value_or(""));
  const std::string assetName = util::trim(result.assetName.value_or(""));
  // The name becomes a file name in the work directory, so one with a slash, or "." or "..", is
  // refused like a missing installer.
  if (url.empty() || assetName.empty() || !isPlainFileName(assetName)) {
    return {false, kNoInstallerMessage};
  }
  // No download happens without a checksum. It is lowercased so that an uppercase hex value from
  // the feed still matches.
  const std::string expected = lower(util::trim(result.sha256.value_or("")));
  if (expected.empty()) return {false, kNoChecksumMessage};

  // Parent directory: the configured one, else the system temporary directory, else /tmp.
  fs::path parent = options_.temporaryDirectory;
  if (parent.empty()) {
    std::error_code error;
    parent = fs::temp_directory_path(error);
    if (error) parent = "/tmp";
  }
  const std::optional<fs::path> workDirectory = makeWorkDirectory(parent);
  if (!workDirectory) {
    return {false, std::string(kDownloadFailedPrefix) +
                       "no temporary directory could be made for the download."};
  }
  const fs::path target = *workDirectory / assetName;

  try {
    downloadToFile(url, target, options_.http, cancel, onProgress);
  } catch (const UpdateHttpException& e) {
    // On any download error the whole work directory is removed, including a partial file.
    std::error_code ignored;
    fs::remove_all(*workDirectory, ignored);
    switch (e.kind()) {
      case UpdateHttpErrorKind::cancelled:
        return {false, kDownloadCancelledMessage};
      case UpdateHttpErrorKind::timeout:
        return {false, std::string(kDownloadFailedPrefix) + kDownloadTimedOutReason + "."};
      default: {
        std::string reason = e.what();
        if (reason.empty()) reason = "download error";
        return {false, std::string(kDownloadFailedPrefix) + reason + "."};
      }
    }
  }

  // The checksum is checked first, then the contents, then the package is installed; each failing
  // step returns its message without going further.
  if (sha256OfFile(target) != expected) return {false, kChecksumMismatchMessage};
  if (auto failure = verifyLinuxPackage(target)) return {false, *failure};
  return install(target, *workDirectory);
}

UpdateInstallResult UpdateService::install(const fs::path& file, const fs::path& workDirectory) {
  const std::string pkexec = findProgram("pkexec");
  const std::string aptGet = findProgram("apt-get");
  const std::string dnf = findProgram("dnf");
  const std::string yum = findProgram("yum");
  const std::string rpm = findProgram("rpm");
  const std::string name = lower(file.filename().string());

  std::vector<std::string> command;
  // Debian packages need pkexec and apt-get; RPM packages use dnf, then yum, then rpm -Uvh.
  // Without pkexec or a suitable tool, the file goes to the desktop opener instead.
  if (util::endsWith(name, ".deb") && !pkexec.empty() && !aptGet.empty()) {
    command = {pkexec, aptGet, "install", "-y", file.string()};
  } else if (util::endsWith(name, ".rpm") && !pkexec.empty()) {
    if (!dnf.empty()) {
      command = {pkexec, dnf, "install", "-y", file.string()};
    } else if (!yum.empty()) {
      command = {pkexec, yum, "install", "-y", file.string()};
    } else if (!rpm.empty()) {
      command = {pkexec, rpm, "-Uvh", "--replacepkgs", file.string()};
    }
  }
  if (command.empty()) return openWithDesktop(file, workDirectory);

  platform::ProcessResult outcome;
  try {
    outcome = runner_->run(command);
  } catch (const platform::ProcessStartException& e) {
    return {false, std::string("Installation failed: ") + e.what()};
  }
  // The failure text prefers the tool's trimmed standard error and otherwise gives the exit code.
  if (outcome.exitCode != 0) {
    const std::string errors = util::trim(outcome.standardError);
    if (errors.empty()) {
      return {false, "Installation failed (exit code " + std::to_string(outcome.exitCode) + ")."};
    }
    return {false, "Installation failed: " + errors};
  }
  return restart(workDirectory);
}

UpdateInstallResult UpdateService::restart(const fs::path& workDirectory) {
  std::error_code error;
  fs::path program = options_.installedExecutable;
  // Starts the installed program when its path exists, else the running one, taken from
  // /proc/self/exe when no path was given.
  if (program.empty() || !fs::exists(program, error)) {
    program = options_.runningExecutable.empty() ? fs::read_symlink("/proc/self/exe", error)
                                                 : options_.runningExecutable;
  }
  try {
    // The restart log lives in the work directory, so that directory is kept after a successful
    // install.
    runner_->startDetached({program.string()}, workDirectory / "restart.log");
  } catch (const platform::ProcessStartException& e) {
    // Installed, but the new version could not be started for the user.
    return {true, std::string("The update was installed, but the app could not be restarted: ") +
                      e.what() + " Please reopen the app."};
  }
  // Only this return sets the third field, marking that the new version was started.
  return {true, "The update was installed. Restarting...", true};
}

UpdateInstallResult UpdateService::openWithDesktop(const fs::path& file,
                                                   const fs::path& workDirectory) {
  const fs::path log = workDirectory / "open.log";
  try {
    // gio open is tried only when xdg-open cannot be started. Once a detached opener starts, its
    // outcome is not awaited, and the result is success.
    runner_->startDetached({"xdg-open", file.string()}, log);
  } catch (const platform::ProcessStartException&) {
    try {
      runner_->startDetached({"gio", "open", file.string()}, log);
    } catch (const platform::ProcessStartException& e) {
      return {false, std::string("The installer could not be opened: ") + e.what() +
                         " It was saved as " + file.string() + "."};
    }
  }
  return {true, kOpenedInstallerMessage};
}

}  // namespace peltrix::update
