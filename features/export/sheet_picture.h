// One sheet drawn as a picture by the canvas's own painter, at zoom 1 with
// every detail, the whole tree as the canvas lays it out (collapsed branches
// closed), on the theme's background with a margin around the nodes. The
// picture exporters and printing draw through it onto their own surfaces.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "core/models/mindmap.h"
#include "core/theme/argb.h"
#include "features/export/export_options.h"
#include "features/map_view/painting/canvas_renderer.h"
#include "features/map_view/painting/geometry.h"

namespace peltrix::painting {
class Scene;
}  // namespace peltrix::painting

namespace peltrix::exporting {

// Space around the outermost node, canvas units.
inline constexpr double kPictureMargin = 40;

// A node's title where the picture draws it, for files that write titles
// as text of their own.
struct PlacedTitle {
  std::string text;
  painting::Rect box;
  double fontSize = 14;
  std::string family;
  bool bold = false;
  bool italic = false;
  theme::Argb color = 0xFF000000;
  // The lines as the painter lays them out.
  std::vector<painting::TextLine> lines;
};

// What a picture is drawn into.
enum class PictureTarget {
  // Pixels: drawn exactly as the canvas draws.
  raster,
  // A PDF file: the same picture in fewer drawing operations.
  pdf,
  // An SVG file: as for PDF, and without the titles, which the file holds
  // as text (see titles()).
  svg,
};

class SheetPicture {
 public:
  // The sheet `options.sheetId` (the first sheet when it names none of the
  // map's), coloured by `options.theme`. The map must outlive the picture.
  SheetPicture(const models::MindMap& map, const ExportOptions& options);
  ~SheetPicture();
  SheetPicture(const SheetPicture&) = delete;
  SheetPicture& operator=(const SheetPicture&) = delete;

  // The picture's extent in canvas units (one unit is one point in PDF and
  // SVG, one pixel in a PNG at scale 1).
  painting::Size size() const { return size_; }
  // Draws the whole picture with its top-left corner at the context's origin,
  // in the context's current units.
  void draw(cairo_t* cr, PictureTarget target = PictureTarget::raster);
  // Every drawn node's title, in drawing order, in picture coordinates.
  std::vector<PlacedTitle> titles();
  std::size_t nodeCount() const;

 private:
  std::shared_ptr<const models::MindMap> map_;
  std::shared_ptr<painting::Scene> scene_;
  std::unique_ptr<painting::CanvasRenderer> renderer_;
  painting::Rect content_;
  painting::Size size_;
};

// The sheet a picture of `map` shows under `options`, or null for a map
// without sheets.
const models::Sheet* pictureSheet(const models::MindMap& map, const ExportOptions& options);

}  // namespace peltrix::exporting
