// The native services the program needs from the desktop. The runner registers the
// real implementations; tests register fakes. Each interface is small on purpose.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/preferences.h"
#include "core/platform/secure_storage.h"

namespace peltrix::platform {

// Window title and icon.
class WindowManager {
 public:
  virtual ~WindowManager() = default;
  virtual void setTitle(const std::string& title) = 0;
  virtual void setIcon(const std::filesystem::path& png) = 0;
};

// Opens http(s), mailto and file addresses in the desktop's default handler.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  virtual bool canLaunch(const std::string& url) = 0;
  virtual bool launch(const std::string& url) = 0;
};

struct ScreenFrame {
  int x = 0, y = 0, width = 0, height = 0;
  double scaleFactor = 1.0;
};

// Monitor geometry, used to place and size windows.
class ScreenInfo {
 public:
  virtual ~ScreenInfo() = default;
  virtual std::vector<ScreenFrame> screens() = 0;
};

// The SQLite library in the process has SQLCipher's codec compiled in.
class SqlCipherLibrary {
 public:
  virtual ~SqlCipherLibrary() = default;
  // The cipher_version text of the linked library, empty when there is no codec.
  virtual std::string cipherVersion() = 0;
};

// The ONNX Runtime inference library beside the executable.
class OnnxRuntimeBridge {
 public:
  virtual ~OnnxRuntimeBridge() = default;
  virtual bool available() = 0;
  virtual std::string version() = 0;
};

// Desktop dialogs. Each call runs the dialog and returns nullopt when it is cancelled.
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // "*.mm"
};
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual std::optional<std::filesystem::path> openFile(const std::string& title,
                                                        const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::filesystem::path> saveFile(const std::string& title,
                                                        const std::string& suggestedName,
                                                        const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::filesystem::path> pickDirectory(const std::string& title) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void setText(const std::string& text) = 0;
};

// The services in the order the runner registers them.
struct ServiceRegistry {
  std::shared_ptr<OnnxRuntimeBridge> onnxRuntime;
  std::shared_ptr<SecureStorage> secureStorage;
  std::shared_ptr<ScreenInfo> screenInfo;
  std::shared_ptr<SqlCipherLibrary> sqlCipher;
  std::shared_ptr<UrlLauncher> urlLauncher;
  std::shared_ptr<WindowManager> windowManager;
  // Desktop facilities used by screens.
  std::shared_ptr<FileDialogs> fileDialogs;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<PreferencesStore> preferences;
};

}  // namespace peltrix::platform
