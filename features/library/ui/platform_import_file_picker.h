// The file-open step of an import: the desktop's dialog for one file, filtered
// to Freeplane (.mm) and XMind (.xmind) files, and the file read whole.
#pragma once

#include <optional>

#include "core/platform/services.h"
#include "parsers/mind_map_parser.h"

namespace peltrix::library {

class PlatformImportFilePicker {
 public:
  explicit PlatformImportFilePicker(platform::FileDialogs& dialogs) : dialogs_(dialogs) {}

  // Nothing when the dialog is cancelled or the file is empty; a file that
  // cannot be read throws std::runtime_error.
  std::optional<parsers::PickedImportFile> pickMindMap();

 private:
  platform::FileDialogs& dialogs_;
};

}  // namespace peltrix::library
