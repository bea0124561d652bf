// What the user can choose for an export beyond its format, and the files an
// export with those choices produces.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace peltrix::exporting {

enum class PictureTheme { light, dark };
// One page as large as the map, or the map fitted onto a landscape sheet of
// paper.
enum class PageFormat { mapSized, a4Landscape, letterLandscape };
enum class SheetSelection { first, every };

struct ExportOptions {
  PictureTheme theme = PictureTheme::light;
  PageFormat page = PageFormat::mapSized;
  // Pixels per canvas unit of a raster picture.
  double scale = 1;
  SheetSelection sheets = SheetSelection::first;
  // The sheet a picture shows; the first sheet when none or unknown.
  std::optional<std::string> sheetId;
};

// Which of the options a format takes (the export dialog offers only those).
struct ExportChoices {
  bool theme = false;
  bool page = false;
  bool scale = false;
  bool sheets = false;
};

// One file of an export: the whole map's file, or one sheet's when every sheet
// goes to a file of its own (then `sheetTitle` names the sheet).
struct ExportPart {
  std::optional<std::string> sheetTitle;
  std::string bytes;
};

}  // namespace peltrix::exporting
