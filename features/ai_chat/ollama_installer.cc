/*
 * Installs Ollama on Linux. curl or wget downloads the install script into a private temporary
 * folder, the file's SHA-256 is compared with the configured digest, and only then is the script
 * run with sh, under pkexec when that is present. install checks tools, digest and URL before
 * anything is fetched, then downloads, verifies and runs in that order. PrivateDownload removes
 * its folder when it leaves scope. Configuration comes from a JSON file, with defaults for a
 * missing file or members. startService tries a system-wide systemd unit, then a user unit, then a
 * detached "ollama serve" writing to a log file.
 */
#include "features/ai_chat/ollama_installer.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/crypto/primitives.h"
#include "core/logging/app_log.h"
#include "core/platform/paths.h"
#include "core/util/secure_bytes.h"
#include "core/util/text.h"

namespace peltrix::ai {
namespace {

// Appended to failures so the user still has a way forward.
std::string manualInstallHint(const std::string& url) {
  return "Install Ollama manually: curl -fsSL " + url + " | sh";
}

// Exactly 64 hexadecimal digits in either case; 63 digits, or one 'g', fail.
bool isSha256Hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// Lowers only A–Z, independent of the locale.
std::string asciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// A folder only this user can enter, holding the one file the script is
// downloaded into; both go when the installation ends, however it ends.
class PrivateDownload {
 public:
  PrivateDownload() {
    // mkdtemp replaces the six X's and creates the folder with owner-only permissions (0700).
    std::string dirPattern =
        (std::filesystem::temp_directory_path() / "peltrix-ollama-XXXXXX").string();
    if (!mkdtemp(dirPattern.data())) {
      throw OllamaInstallException(std::string("Cannot create a temporary folder: ") +
                                   std::strerror(errno));
    }
    dir_ = dirPattern;
    std::string filePattern = (dir_ / "install-XXXXXX.sh").string();
    // A suffix length of 3 keeps ".sh" after the random part. mkstemps creates the file
    // exclusively with owner-only permissions.
    const int fd = mkstemps(filePattern.data(), 3);
    if (fd < 0) {
      const std::string reason = std::strerror(errno);
      // The folder is removed here because a destructor does not run when the constructor throws.
      removeAll();
      throw OllamaInstallException("Cannot create a temporary file: " + reason);
    }
    // Only the name is needed: curl or wget later writes to the file by path.
    close(fd);
    file_ = filePattern;
  }
  ~PrivateDownload() { removeAll(); }
  PrivateDownload(const PrivateDownload&) = delete;
  PrivateDownload& operator=(const PrivateDownload&) = delete;

  const std::filesystem::path& file() const { return file_; }
  void removeFile() {
    std::error_code ec;
    std::filesystem::remove(file_, ec);
  }

 private:
  // The error_code overload does not throw, which keeps the destructor from throwing.
  void removeAll() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
  std::filesystem::path file_;
};

// Read in binary mode, so the hash covers the bytes exactly as written to disk.
std::string readWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw OllamaInstallException("Cannot read the downloaded installer.");
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string installerFailed(int exitCode, const std::string& errorOutput) {
  return "Ollama installer failed (exit " + std::to_string(exitCode) + "): " + errorOutput;
}

}  // namespace

// Defaults are set first, so every early return still gives a usable URL and log path. The digest
// stays empty unless the file sets one, and install then refuses to run.
OllamaInstallerConfig loadOllamaInstallerConfig(const std::filesystem::path& file) {
  OllamaInstallerConfig config;
  config.scriptUrl = kDefaultOllamaInstallScriptUrl;
  config.serviceLogFile = defaultOllamaServiceLog();
  std::ifstream in(file, std::ios::binary);
  if (!in) return config;
  // Malformed JSON parses to a discarded value and falls back to the defaults.
  const nlohmann::json json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return config;
  if (auto it = json.find("install_script_url"); it != json.end() && it->is_string()) {
    config.scriptUrl = util::trim(it->get<std::string>());
  }
  if (auto it = json.find("install_script_sha256"); it != json.end() && it->is_string()) {
    config.scriptSha256 = util::trim(it->get<std::string>());
  }
  return config;
}

std::filesystem::path shippedOllamaInstallerConfigFile() {
  return platform::executableDirectory() / "assets" / "config" / "ollama_installer.json";
}

std::filesystem::path defaultOllamaServiceLog() {
  // Read the variable rather than g_get_user_cache_dir, which caches its answer.
  const char* xdg = g_getenv("XDG_CACHE_HOME");
  std::filesystem::path base;
  if (xdg && *xdg && g_path_is_absolute(xdg)) {
    base = xdg;
  } else {
    base = std::filesystem::path(g_get_home_dir()) / ".cache";
  }
  return base / platform::kAppId / "ollama-serve.log";
}

std::unique_ptr<OllamaInstaller> OllamaInstaller::forPlatform(
    std::shared_ptr<platform::ProcessRunner> runner, OllamaInstallerConfig config) {
  // The only implementation returned.
  return std::make_unique<LinuxOllamaInstaller>(std::move(runner), std::move(config));
}

LinuxOllamaInstaller::LinuxOllamaInstaller(std::shared_ptr<platform::ProcessRunner> runner,
                                           OllamaInstallerConfig config)
    : runner_(std::move(runner)), config_(std::move(config)) {}

bool LinuxOllamaInstaller::isInstalled() {
  return runner_->exists("ollama");
}

void LinuxOllamaInstaller::install(const ProgressSink& onProgress) {
  // A false answer from the sink ends the installation quietly, without an exception.
  if (!onProgress({kInstallStageChecking, false})) return;
  if (isInstalled()) {
    onProgress({kInstallStageDone, true});
    return;
  }
  const std::string& url = config_.scriptUrl;
  // pkexec is preferred. sudo only has to exist for the check to pass.
  const bool hasPkexec = runner_->exists("pkexec");
  if (!hasPkexec && !runner_->exists("sudo")) {
    throw OllamaInstallException("Neither pkexec nor sudo is available. " + manualInstallHint(url));
  }
  const bool hasCurl = runner_->exists("curl");
  if (!hasCurl && !runner_->exists("wget")) {
    throw OllamaInstallException(
        "Cannot download the Ollama installer: neither curl nor wget is installed. Install one "
        "(e.g. `sudo apt install curl`) and try again, or " +
        std::string("install Ollama manually: curl -fsSL ") + url + " | sh");
  }
  if (!onProgress({kInstallStageRunning, false})) return;

  // Without a digest to hold the script against, nothing is fetched at all.
  if (!isSha256Hex(util::trim(config_.scriptSha256))) {
    throw OllamaInstallException(kInstallerIntegrityFailed);
  }
  if (!util::startsWith(asciiLower(url), "https://")) {
    throw OllamaInstallException("The Ollama installer is only downloaded over HTTPS, not from " +
                                 url + ".");
  }

  // Created only after every check has passed. Its destructor removes the folder on every exit
  // below, thrown or not.
  PrivateDownload download;
  // `this->` is needed because the local `download` hides the member function's name.
  this->download(download.file(), hasCurl);
  try {
    verify(download.file());
  } catch (...) {
    // A file that fails verification is deleted at once, before the exception leaves.
    download.removeFile();
    throw;
  }

  // The verified file itself is run by the shell; its text never becomes part
  // of a command line.
  std::vector<std::string> argv = {"sh", download.file().string()};
  if (hasPkexec) argv.insert(argv.begin(), "pkexec");
  platform::ProcessResult result;
  try {
    result = runner_->run(argv);
  } catch (const platform::ProcessStartException& error) {
    // A program that could not be started is reported as exit 127, the shell's code for a command
    // that cannot be run.
    throw OllamaInstallException(installerFailed(127, error.what()));
  }
  // Reached only when run returned. The folder itself goes with `download`.
  download.removeFile();

  if (result.exitCode == 0) {
    // An exit of 0 is trusted only when the command can now be found.
    if (!isInstalled()) {
      throw OllamaInstallException(
          "The installer reported success but the `ollama` command is still not available. The "
          "download may have been blocked or produced nothing. " +
          manualInstallHint(url));
    }
  } else if (hasPkexec && (result.exitCode == 126 || result.exitCode == 127)) {
    // pkexec's own codes for a dismissed or refused authorization.
    throw OllamaInstallException(kPkexecDismissed);
  } else {
    // The installer's standard error becomes part of the message.
    throw OllamaInstallException(installerFailed(result.exitCode, result.standardError));
  }
  // Reaching this line means the script exited 0 and the command is found.
  onProgress({kInstallStageDone, true});
}

void LinuxOllamaInstaller::download(const std::filesystem::path& file, bool useCurl) {
  const std::string& url = config_.scriptUrl;
  std::vector<std::string> argv;
  if (useCurl) {
    // Silent but for errors, failing on an HTTP error, following redirects
    // only while they stay on https.
    argv = {"curl",     "--proto",     "=https", "--proto-redir", "=https", "-fsSL",
            "--output", file.string(), url};
  } else {
    // --https-only keeps wget, including its redirects, on https.
    argv = {"wget", "--quiet", "--https-only", "--output-document", file.string(), url};
  }
  platform::ProcessResult result;
  try {
    result = runner_->run(argv);
  } catch (const platform::ProcessStartException& error) {
    throw OllamaInstallException(installerFailed(127, error.what()));
  }
  // A failed download stops everything before verify is reached.
  if (result.exitCode != 0) {
    throw OllamaInstallException(installerFailed(result.exitCode, result.standardError));
  }
}

void LinuxOllamaInstaller::verify(const std::filesystem::path& file) const {
  const std::string content = readWholeFile(file);
  // The digest covers the whole file as read from disk. The configured digest is trimmed and
  // lowered before the comparison, so upper-case digits in the configuration still match.
  const util::SecureBytes digest = crypto::sha256(crypto::asBytes(content));
  const std::string actual = util::toHex(digest.data(), digest.size());
  if (actual != asciiLower(util::trim(config_.scriptSha256))) {
    throw OllamaInstallException(kInstallerIntegrityFailed);
  }
}

void LinuxOllamaInstaller::startService() {
  // A program that cannot be started counts as a failed attempt, so the next way is tried.
  const auto succeeds = [this](const std::vector<std::string>& argv) {
    try {
      return runner_->run(argv).exitCode == 0;
    } catch (const platform::ProcessStartException&) {
      return false;
    }
  };
  // The system unit under pkexec is tried first, then the user's own unit.
  if (runner_->exists("pkexec") && succeeds({"pkexec", "systemctl", "start", "ollama"})) return;
  if (succeeds({"systemctl", "--user", "start", "ollama"})) return;

  // The last resort is not checked here: whether the server answers is what
  // the caller waits for.
  try {
    const std::filesystem::path& log = config_.serviceLogFile;
    // A folder made here is the user's alone; an existing one is left as it is.
    if (log.has_parent_path() && std::filesystem::create_directories(log.parent_path())) {
      std::filesystem::permissions(log.parent_path(), std::filesystem::perms::owner_all);
    }
    // Its output goes to the log file.
    runner_->startDetached({"ollama", "serve"}, log);
  } catch (const std::exception& error) {
    // Any failure here is only logged. The caller notices through the server not answering.
    logging::log(std::string("Could not start ollama serve: ") + error.what());
  }
}

}  // namespace peltrix::ai
