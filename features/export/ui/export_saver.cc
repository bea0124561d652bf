#include "features/export/ui/export_saver.h"

#include "core/util/text.h"
#include "features/library/map_library.h"

namespace peltrix::exporting {

std::optional<std::filesystem::path> PlatformExportSaver::save(const std::string& bytes,
                                                               const std::string& extension,
                                                               const std::string& stem) {
  const std::optional<std::filesystem::path> path = dialogs_.saveFile(
      "Export map", stem + "." + extension,
      {{util::toUpperUnicode(extension) + " (." + extension + ")", {"*." + extension}}});
  if (!path) return std::nullopt;
  library::writeExportFile(*path, bytes);
  return path;
}

}  // namespace peltrix::exporting
