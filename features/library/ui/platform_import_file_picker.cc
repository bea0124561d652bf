/*
 * Asks the platform file dialog for one mind-map file, offering a combined filter and separate
 * Freeplane and XMind filters. It returns nothing on cancel, otherwise readImportFile's result.
 */
#include "features/library/ui/platform_import_file_picker.h"

#include "features/library/map_library.h"

namespace peltrix::library {

std::optional<parsers::PickedImportFile> PlatformImportFilePicker::pickMindMap() {
  const std::optional<std::filesystem::path> path =
      dialogs_.openFile("Import a mind map", {{"Mind maps (.mm, .xmind)", {"*.mm", "*.xmind"}},
                                              {"Freeplane (.mm)", {"*.mm"}},
                                              {"XMind (.xmind)", {"*.xmind"}}});
  if (!path) return std::nullopt;
  return readImportFile(*path);
}

}  // namespace peltrix::library
