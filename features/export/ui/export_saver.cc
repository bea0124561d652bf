/*
 * Carries out the saving half of an export. saveAll asks once, through the virtual save, where the
 * first file goes, then writes every later file into the same folder under its suggested name. The
 * platform saver's save opens the desktop save dialog, filtered to the file's extension, and
 * writes the bytes where the user chose.
 */
#include "features/export/ui/export_saver.h"

#include "core/util/text.h"
#include "features/library/map_library.h"

namespace peltrix::exporting {

std::vector<std::filesystem::path> ExportSaver::saveAll(
    const std::vector<library::ExportedFile>& files) {
  if (files.empty()) return {};
  const auto first = save(files.front().bytes, files.front().extension, files.front().stem);
  // A cancel on the first dialog writes no file at all, not even the later ones.
  if (!first) return {};
  std::vector<std::filesystem::path> paths{*first};
  for (std::size_t i = 1; i < files.size(); ++i) {
    // Later files get no dialog of their own, so a file with the same name in that folder is
    // replaced.
    const std::filesystem::path path = first->parent_path() / files[i].suggestedName();
    library::writeExportFile(path, files[i].bytes);
    paths.push_back(path);
  }
  return paths;
}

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
