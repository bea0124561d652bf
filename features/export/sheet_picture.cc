/*
 * Builds one sheet's picture from the canvas's own layout, scene and renderer, then hands it out
 * in two forms: draw paints everything onto a caller's Cairo context, and titles gives each node's
 * title lines in the same coordinates for formats that write text themselves. The constructor
 * picks the sheet, lays out the tree, creates the scene, sets the theme and measures every node
 * once; draw and titles then rely on the extent and shift it computes. The map is borrowed, not
 * owned, so it must outlive the picture.
 */
#include "features/export/sheet_picture.h"

#include "core/theme/color_scheme.h"
#include "features/export/mind_map_exporter.h"
#include "features/map_view/layout/tree_layout.h"
#include "features/map_view/painting/canvas_renderer.h"
#include "features/map_view/painting/node_box.h"
#include "features/map_view/painting/scene.h"

namespace peltrix::exporting {

namespace {

// What glows and clouds add around a node's box, as the canvas culls them.
constexpr double kDecorationReach = 16;

}  // namespace

// A matching sheetId wins at once; otherwise the sheet with the lowest displayOrder is chosen, the
// earlier one on a tie, and an empty sheet list gives null.
const models::Sheet* pictureSheet(const models::MindMap& map, const ExportOptions& options) {
  const models::Sheet* first = nullptr;
  for (const models::Sheet& sheet : map.sheets) {
    if (options.sheetId && sheet.id == *options.sheetId) return &sheet;
    if (first == nullptr || sheet.displayOrder < first->displayOrder) first = &sheet;
  }
  return first;
}

// The aliasing constructor pairs an empty owner with the map's address, so map_ points at the map
// without owning or counting it.
SheetPicture::SheetPicture(const models::MindMap& map, const ExportOptions& options)
    // The scene keeps the map it shows alive; here the caller does.
    : map_(std::shared_ptr<const models::MindMap>(), &map),
      renderer_(std::make_unique<painting::CanvasRenderer>()) {
  const models::Sheet* sheet = pictureSheet(map, options);
  if (sheet == nullptr) throw ExportException("The map has no sheet to draw");
  // The layout is computed from the chosen sheet's nodes only, starting at its root.
  const auto layout = layout::TreeLayout::compute(map.nodesForSheet(sheet->id), sheet->rootNodeId);
  scene_ = std::make_shared<painting::Scene>(map_, sheet->id, layout.positions, sheet->rootNodeId);
  if (scene_->placed().empty()) throw ExportException("The sheet has no node to draw");
  // The colours follow the same seed as the app, in the light or dark brightness the options ask
  // for.
  renderer_->setScheme(theme::ColorScheme::tonalSpot(
      theme::kSeedColor,
      options.theme == PictureTheme::dark ? theme::Brightness::dark : theme::Brightness::light));
  renderer_->setScene(scene_);
  // Every title is measured here and drawn later: keeping all the layouts
  // shapes each text once instead of twice.
  renderer_->setLayoutCacheSize(scene_->placed().size());
  // Each node's box is widened by the decoration reach and all boxes are united; slot 0 starts the
  // union, so the empty rect never enters it.
  for (std::size_t slot = 0; slot < scene_->placed().size(); ++slot) {
    const painting::Rect box =
        renderer_->nodeRect(static_cast<int>(slot)).inflated(kDecorationReach);
    content_ = slot == 0 ? box : content_.united(box);
  }
  // The margin is added on every side, so content of 300 × 200 gives a picture of 380 × 280.
  size_ = {content_.width + 2 * kPictureMargin, content_.height + 2 * kPictureMargin};
}

SheetPicture::~SheetPicture() = default;

std::size_t SheetPicture::nodeCount() const {
  return scene_->placed().size();
}

void SheetPicture::draw(cairo_t* cr, PictureTarget target) {
  painting::CanvasFrame frame;
  // Zoom 1 with an offset that moves the content's top-left to (margin, margin); content starting
  // at x = −150 gets an offset of 190.
  frame.view = {1, kPictureMargin - content_.x, kPictureMargin - content_.y};
  frame.viewport = size_;
  // Badges are not buttons on paper: all are drawn alike.
  frame.noteBadgeActive = true;
  frame.linkBadgeActive = true;
  // PDF and SVG both count as vector output; only the SVG target leaves titles out, as the file
  // adds them as text.
  frame.vectorOutput = target != PictureTarget::raster;
  frame.titlesLeftOut = target == PictureTarget::svg;
  // The clip is bracketed by save and restore, so the caller's context leaves draw as it came in.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, size_.width, size_.height);
  cairo_clip(cr);
  renderer_->paint(cr, frame);
  cairo_restore(cr);
}

std::vector<PlacedTitle> SheetPicture::titles() {
  std::vector<PlacedTitle> titles;
  // The same shift draw uses, so the text lands exactly where the painter would have drawn the
  // titles.
  const painting::Point shift{kPictureMargin - content_.x, kPictureMargin - content_.y};
  for (std::size_t slot = 0; slot < scene_->placed().size(); ++slot) {
    const int s = static_cast<int>(slot);
    const painting::Rect box = renderer_->nodeRect(s).translated(shift);
    const painting::NodeBoxLayout& layout = renderer_->boxLayout(s);
    const std::string& text = scene_->node(s).text;
    PlacedTitle title;
    // An empty title takes the painter's untitled text, and an empty font family the painter's
    // default, so the text matches what the canvas shows.
    title.text = text.empty() ? std::string(painting::kUntitled) : text;
    title.box = layout.title.translated({box.x, box.y});
    title.fontSize = layout.titleSpec.fontSize;
    title.family = layout.titleSpec.family.empty() ? std::string(painting::kDefaultFontFamily)
                                                   : layout.titleSpec.family;
    title.bold = layout.titleSpec.bold;
    title.italic = layout.titleSpec.italic;
    // Drawn without the states of the canvas (selection, hover): only the
    // root differs.
    painting::NodeFlags flags;
    flags.root = scene_->rootNodeId() && scene_->node(s).id == *scene_->rootNodeId();
    // The text colour is resolved as the painter would for the node, with only the root flag set.
    title.color = painting::resolveNodeStyle(scene_->node(s), flags, renderer_->scheme()).text;
    title.lines = renderer_->titleLines(s);
    // Line positions come from the renderer in canvas coordinates and are moved into picture
    // coordinates here.
    for (painting::TextLine& line : title.lines) {
      line.x += shift.x;
      line.baseline += shift.y;
    }
    titles.push_back(std::move(title));
  }
  return titles;
}

}  // namespace peltrix::exporting
