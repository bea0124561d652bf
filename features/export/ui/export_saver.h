// Saving an exported file where the user wants it: the desktop's save dialog
// with the suggested name, then the bytes written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/services.h"

namespace peltrix::library {
struct ExportedFile;
}

namespace peltrix::exporting {

class ExportSaver {
 public:
  virtual ~ExportSaver() = default;
  // The path written, or nothing when the user cancelled. Write failures throw.
  virtual std::optional<std::filesystem::path> save(const std::string& bytes,
                                                    const std::string& extension,
                                                    const std::string& stem) = 0;
  // Saves several files: asks where the first goes and writes the others
  // beside it under their own names. The paths written, in order; none when
  // the user cancelled. Write failures throw.
  virtual std::vector<std::filesystem::path> saveAll(
      const std::vector<library::ExportedFile>& files);
};

class PlatformExportSaver : public ExportSaver {
 public:
  explicit PlatformExportSaver(platform::FileDialogs& dialogs) : dialogs_(dialogs) {}
  std::optional<std::filesystem::path> save(const std::string& bytes, const std::string& extension,
                                            const std::string& stem) override;

 private:
  platform::FileDialogs& dialogs_;
};

}  // namespace peltrix::exporting
