// Installing and starting a local Ollama server on Linux. The install script
// is downloaded over HTTPS into a private temporary file, checked against the
// SHA-256 digest shipped in the application's configuration and only then run
// (with administrator approval through pkexec when it is there); every
// program is run from an argument vector, never from a shell line.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/platform/process_runner.h"

namespace peltrix::ai {

// One step of an installation: "checking", "running installer", "done".
struct InstallProgress {
  std::string stage;
  bool done = false;
};

inline constexpr const char* kInstallStageChecking = "checking";
inline constexpr const char* kInstallStageRunning = "running installer";
inline constexpr const char* kInstallStageDone = "done";

// Its message is the text shown (and mapped to a friendly line) by the
// provisioner.
class OllamaInstallException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kInstallerIntegrityFailed =
    "Installer integrity check failed — refusing to run it.";
inline constexpr const char* kPkexecDismissed = "pkexec dismissed by user.";

struct OllamaInstallerConfig {
  // The Ollama project's Linux install script; only https is accepted.
  std::string scriptUrl;
  // The expected SHA-256 of that script as 64 hexadecimal digits; anything
  // else counts as no digest, and installing is then refused.
  std::string scriptSha256;
  // Where the server writes its output when it has to be started by hand.
  std::filesystem::path serviceLogFile;
};

inline constexpr const char* kDefaultOllamaInstallScriptUrl = "https://ollama.com/install.sh";

// The configuration shipped in `file` (JSON with "install_script_url" and
// "install_script_sha256"). A missing or unreadable file, or missing members,
// give the default URL and no digest. The log goes to
// defaultOllamaServiceLog().
OllamaInstallerConfig loadOllamaInstallerConfig(const std::filesystem::path& file);
// The file beside the executable: assets/config/ollama_installer.json.
std::filesystem::path shippedOllamaInstallerConfigFile();
// "ollama-serve.log" in this program's folder of the user's cache directory
// ($XDG_CACHE_HOME, else ~/.cache).
std::filesystem::path defaultOllamaServiceLog();

class OllamaInstaller {
 public:
  // Told each step in order; returning false stops the installation before
  // its next step (a program already running is not stopped).
  using ProgressSink = std::function<bool(const InstallProgress&)>;

  virtual ~OllamaInstaller() = default;

  // Whether the "ollama" command is on PATH.
  virtual bool isInstalled() = 0;
  // Installs unless already installed. Blocks: call it on a worker. Throws
  // OllamaInstallException.
  virtual void install(const ProgressSink& onProgress) = 0;
  // Asks the system to start the server; the first way that works wins, the
  // last (starting "ollama serve" by hand) is not checked.
  virtual void startService() = 0;

  // This build runs on Linux only.
  static std::unique_ptr<OllamaInstaller> forPlatform(
      std::shared_ptr<platform::ProcessRunner> runner, OllamaInstallerConfig config);
};

class LinuxOllamaInstaller : public OllamaInstaller {
 public:
  LinuxOllamaInstaller(std::shared_ptr<platform::ProcessRunner> runner,
                       OllamaInstallerConfig config);

  bool isInstalled() override;
  void install(const ProgressSink& onProgress) override;
  void startService() override;

 private:
  // Downloads the script into `file`; throws on failure.
  void download(const std::filesystem::path& file, bool useCurl);
  void verify(const std::filesystem::path& file) const;

  std::shared_ptr<platform::ProcessRunner> runner_;
  OllamaInstallerConfig config_;
};

}  // namespace peltrix::ai
