// The export dialog of one stored map: one entry per export format; choosing
// one exports the map, asks where to save it and reports where it went.
#pragma once

#include <string>

namespace peltrix::app {
class AppContext;
}

namespace peltrix::exporting {

class ExportSaver;

class ExportDialog {
 public:
  // Saves through the desktop's save dialog.
  static void show(app::AppContext& context, const std::string& mapId);
  // Saves through `saver`, which must outlive the dialog.
  static void show(app::AppContext& context, const std::string& mapId, ExportSaver& saver);
};

}  // namespace peltrix::exporting
