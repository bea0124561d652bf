// Draws one sheet of a map with Cairo and Pango: the connectors and arrow
// links under the nodes, then every node box with its cloud, glow, icons,
// badges, tag chips and detail line. Only what lies in the viewport is drawn;
// node measurements are cached per node and survive reloads as long as the
// node's content is unchanged; text layouts are kept for the nodes drawn most
// recently. At low zoom the text is drawn as bars. On screen, the line layer
// (background, connectors and arrow links) can be kept as a picture of the
// view: a repaint at the same view (selection, hover) only copies it, a pan by
// whole pixels shifts it and draws the uncovered strips, and a new scene at
// the same view (an edit) redraws only where its lines differ from the old.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/theme/color_scheme.h"
#include "features/map_view/painting/node_box.h"
#include "features/map_view/painting/node_style.h"
#include "features/map_view/painting/scene.h"

namespace peltrix::painting {

struct GObjectUnref {
  void operator()(void* object) const;
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

// Measures and lays out node text with Pango in canvas units. Hinting is off,
// so a layout measured once draws identically at every zoom.
class PangoTextMeasurer : public painting::TextMeasurer {
 public:
  // `defaultFamily`: the family of nodes whose style names none.
  explicit PangoTextMeasurer(std::string defaultFamily);
  ~PangoTextMeasurer() override;
  PangoTextMeasurer(const PangoTextMeasurer&) = delete;
  PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

  painting::TextExtent measure(std::string_view text, const painting::TextSpec& textStyle) override;
  LayoutPtr layout(std::string_view text, const painting::TextSpec& textStyle);
  // A single glyph of the icon font.
  LayoutPtr glyph(char32_t codePoint, double size);

  // When set, every layout that measure() makes is appended here instead of
  // being dropped, so the caller can draw with it.
  void capture(std::vector<LayoutPtr>* into) { capture_ = into; }

 private:
  PangoContext* context_ = nullptr;
  std::string defaultFamily_;
  std::vector<LayoutPtr>* capture_ = nullptr;
};

// The family of nodes whose style names none.
inline constexpr const char* kDefaultFontFamily = "Sans";

// How much of each node is drawn at the current zoom.
enum class DetailLevel {
  // Everything.
  full,
  // Boxes, borders, clouds and glows; text lines as bars.
  reduced,
  // Boxes and borders only.
  minimal,
};
DetailLevel detailLevelFor(double scale);

// What the frame shows beyond the scene itself.
struct CanvasFrame {
  painting::ViewTransform view;
  painting::Size viewport;
  std::optional<std::string> selectedId;
  std::optional<std::string> dropTargetId;
  std::optional<std::string> hoveredId;
  std::optional<std::string> currentResultId;
  const std::unordered_set<std::string>* pending = nullptr;
  const std::unordered_set<std::string>* matches = nullptr;
  // Movement of the dragged subtree (marked in the scene), canvas units.
  painting::Point dragOffset;
  // Whether badges react to taps; a badge without action is drawn dimmer.
  bool noteBadgeActive = false;
  bool linkBadgeActive = true;
  bool aiBadgeActive = false;
  // Drawn into a vector file (PDF, SVG): what looks the same either way is
  // drawn with fewer operations, since such files write out every one.
  bool vectorOutput = false;
  // The titles are left out: the caller writes them itself (as SVG text).
  bool titlesLeftOut = false;
};

// One line of a laid-out text where it is drawn, canvas units.
struct TextLine {
  // In reading order, "…" where the line was cut short.
  std::string text;
  // The line's left end, its baseline and its width.
  double x = 0;
  double baseline = 0;
  double width = 0;
  bool rightToLeft = false;
};

struct CanvasHit {
  int slot = -1;
  std::optional<painting::Badge> badge;
};

class CanvasRenderer {
 public:
  explicit CanvasRenderer(std::string defaultFamily = kDefaultFontFamily);
  ~CanvasRenderer();

  void setScheme(const theme::ColorScheme& scheme);
  const theme::ColorScheme& scheme() const { return scheme_; }
  // Whether a node has AI contributions (asked once per node per scene).
  void setAiLookup(std::function<bool(const std::string&)> lookup);
  // The sheet to draw. Measurements of unchanged nodes are kept.
  void setScene(std::shared_ptr<const painting::Scene> scene);
  const std::shared_ptr<const painting::Scene>& scene() const { return scene_; }
  // The scene's dragged subtree was marked or cleared.
  void draggedChanged() {
    linksValid_ = false;
    ++sceneRevision_;
  }
  // Whether paint() keeps the line layer as a picture of the view between
  // frames (for drawing on screen; off by default, so that vector targets
  // such as PDF always get lines). Only raster targets drawn at whole-pixel
  // offsets use it.
  void setLineLayerCached(bool cached);

  // How the last paint got its line layer.
  enum class LineLayerUse {
    // Stroked straight onto the target.
    direct,
    // Copied from the picture of the same view.
    reused,
    // The picture shifted by the pan, the uncovered strips drawn.
    shifted,
    // The picture drawn anew.
    redrawn,
    // The picture of the previous scene kept, the areas where its lines
    // changed drawn again.
    patched,
  };
  LineLayerUse lastLineLayerUse() const { return lastLineLayerUse_; }
  // How many bands of rows of the picture the last paint drew again after
  // a scene change (0 unless patched).
  std::size_t lastPatchedBands() const { return lastPatchedBands_; }
  // A patch gives way to a full redraw when the bands to draw again cover
  // more than this share of the picture's rows: drawn separately, each with
  // a border, a picture of its own and a copy, they then save little, and
  // an edit that reaches that far has usually moved much of what is shown
  // (the comparison stops as soon as it gets there).
  static constexpr double kMaxPatchShare = 0.4;
  // A changed connector longer than this many pixels damages the rows of
  // pieces of its curve about this long instead of those of its hull.
  static constexpr double kDamagePieceLength = 64;
  // At most this many bands are drawn: each walks every line of the scene.
  static constexpr std::size_t kMaxPatchBands = 8;

  void paint(cairo_t* cr, const CanvasFrame& frame);

  // The node (and badge) at a canvas point, topmost first.
  std::optional<CanvasHit> hitTest(painting::Point canvasPoint, const CanvasFrame& frame);
  // The exact box of a placed node in canvas units, at its drawn place.
  painting::Rect nodeRect(int slot, painting::Point dragOffset = {});
  // The laid-out box of a node (measured on demand).
  const painting::NodeBoxLayout& boxLayout(int slot);
  // The lines of a node's title as they are drawn at its place.
  std::vector<TextLine> titleLines(int slot);
  // Measures text as the nodes are measured (the hover card's cut-off test).
  PangoTextMeasurer& measurer() { return measurer_; }

  // How many nodes the last paint drew, and how many text layouts are cached
  // (for benchmarks and tests of the culling).
  std::size_t lastDrawnNodes() const { return lastDrawn_; }
  std::size_t cachedLayouts() const { return lru_.size(); }
  std::size_t measuredNodes() const { return visuals_.size(); }
  // How many times a node's box was measured so far (a node whose content
  // is unchanged is measured once, whatever scenes it is drawn in).
  std::size_t measurements() const { return measurements_; }

  // Text layouts kept for drawing; older ones are rebuilt when needed again.
  static constexpr std::size_t kLayoutCacheSize = 4000;
  // How many nodes keep their text layouts (kLayoutCacheSize unless set). A
  // picture of a whole sheet keeps every node's, so each text is shaped once.
  void setLayoutCacheSize(std::size_t nodes) { layoutCacheSize_ = std::max<std::size_t>(nodes, 1); }
  std::size_t layoutCacheSize() const { return layoutCacheSize_; }

 private:
  struct NodeVisual;
  struct SlotState;
  struct LineLayer;

  SlotState& slotState(int slot);
  painting::NodeFlags flagsOf(const models::MindMapNode& node, const CanvasFrame& frame) const;
  const painting::ResolvedNodeStyle& styleOf(int slot, const painting::NodeFlags& flags);
  NodeVisual& visualOf(int slot);
  void ensureLayouts(NodeVisual& visual);
  painting::Rect cullBounds(int slot, const painting::Point& dragOffset);

  // Strokes the connectors and links that reach into `area` (canvas units);
  // `cr` carries the view transform.
  void paintLines(cairo_t* cr, const CanvasFrame& frame, const painting::Rect& area,
                  DetailLevel level);
  // Brings the line layer picture up to date for the frame; false when the
  // target cannot use it.
  bool updateLineLayer(cairo_t* target, const CanvasFrame& frame, DetailLevel level);
  // Redraws only the areas where the scene's lines differ from those the
  // picture shows; false when the picture is better drawn anew.
  bool patchLineLayer(const CanvasFrame& frame, DetailLevel level);
  // Records the lines of the scene as the picture now shows them.
  void recordLines(const CanvasFrame& frame);
  // Brings the arrow links' plans up to date for the scene, the theme and
  // the drag offset.
  void ensureLinks(const CanvasFrame& frame);
  // Fills `deviceArea` (whole pixels of the picture) of the layer with the
  // background and the lines.
  void drawLayerArea(const CanvasFrame& frame, DetailLevel level, int x, int y, int width,
                     int height);
  void paintNode(cairo_t* cr, int slot, const CanvasFrame& frame, DetailLevel level);
  void paintContent(cairo_t* cr, NodeVisual& visual, const painting::ResolvedNodeStyle& style,
                    const painting::Rect& box, const CanvasFrame& frame);
  void paintBars(cairo_t* cr, const NodeVisual& visual, const painting::ResolvedNodeStyle& style,
                 const painting::Rect& box);
  PangoLayout* glyphLayout(char32_t codePoint, double size);

  PangoTextMeasurer measurer_;
  theme::ColorScheme scheme_;
  std::uint64_t schemeGeneration_ = 1;
  std::function<bool(const std::string&)> aiLookup_;
  std::shared_ptr<const painting::Scene> scene_;
  std::vector<SlotState> slots_;
  // The previous scene's slots while a new scene takes what it can of them.
  std::vector<SlotState> previousSlots_;
  std::unordered_map<std::string, std::unique_ptr<NodeVisual>> visuals_;
  // Visuals holding text layouts, most recently drawn first.
  std::list<NodeVisual*> lru_;
  std::unordered_map<std::uint64_t, LayoutPtr> glyphs_;
  std::vector<painting::LinkPlan> links_;
  // The dash ranges of the dashed links drawn so far, when the line layer is
  // kept; empty: not cut yet.
  std::vector<std::vector<std::pair<float, float>>> linkDashes_;
  bool linksValid_ = false;
  std::uint64_t linkGeneration_ = 0;
  painting::Point linkOffset_;
  std::size_t lastDrawn_ = 0;
  std::size_t layoutCacheSize_ = kLayoutCacheSize;
  std::size_t measurements_ = 0;
  // Bumped whenever what the lines depend on in the scene may have changed.
  std::uint64_t sceneRevision_ = 0;
  bool lineLayerCached_ = false;
  std::unique_ptr<LineLayer> lineLayer_;
  LineLayerUse lastLineLayerUse_ = LineLayerUse::direct;
  std::size_t lastPatchedBands_ = 0;
  // Whether the layouts made while measuring a node are kept for drawing:
  // only when text is drawn, so a zoomed-out view of a big map does not
  // fill the layout cache with text it never shows.
  bool keepMeasuredLayouts_ = true;
};

}  // namespace peltrix::painting
