#include "features/map_view/painting/canvas_renderer.h"

#include <glib-object.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "features/map_view/painting/icon_glyphs.h"

namespace peltrix::painting {

void GObjectUnref::operator()(void* object) const {
  if (object) g_object_unref(object);
}

namespace {

void setColor(cairo_t* cr, Argb color) {
  cairo_set_source_rgba(cr, theme::redOf(color) / 255.0, theme::greenOf(color) / 255.0,
                        theme::blueOf(color) / 255.0, theme::alphaOf(color) / 255.0);
}

// `over` seen through `color` where both are drawn: the colour an opaque
// pen needs to look like a translucent one over an opaque background.
void setBlendedColor(cairo_t* cr, Argb color, Argb over) {
  const double a = theme::alphaOf(color) / 255.0;
  const auto blend = [a](int top, int bottom) { return (a * top + (1 - a) * bottom) / 255.0; };
  cairo_set_source_rgb(cr, blend(theme::redOf(color), theme::redOf(over)),
                       blend(theme::greenOf(color), theme::greenOf(over)),
                       blend(theme::blueOf(color), theme::blueOf(over)));
}

void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
  radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
  if (radius <= 0.01) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  constexpr double kPi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.right() - radius, r.top() + radius, radius, -kPi / 2, 0);
  cairo_arc(cr, r.right() - radius, r.bottom() - radius, radius, 0, kPi / 2);
  cairo_arc(cr, r.left() + radius, r.bottom() - radius, radius, kPi / 2, kPi);
  cairo_arc(cr, r.left() + radius, r.top() + radius, radius, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// The outline of a node box: its rounded rectangle, or the circle centred in
// it, grown (or shrunk, for negative values) by `by`.
void boxPath(cairo_t* cr, const Rect& box, const ResolvedNodeStyle& style, double by) {
  if (style.shape == BoxShape::circle) {
    const double radius = std::min(box.width, box.height) / 2 + by;
    if (radius <= 0) return;
    const Point c = box.centre();
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.x, c.y, radius, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
    return;
  }
  const Rect r = box.inflated(by);
  if (r.width <= 0 || r.height <= 0) return;
  roundedRectPath(cr, r, style.cornerRadius + by);
}

PangoAlignment pangoAlign(models::TextAlign align) {
  switch (align) {
    case models::TextAlign::left:
      return PANGO_ALIGN_LEFT;
    case models::TextAlign::center:
      return PANGO_ALIGN_CENTER;
    case models::TextAlign::right:
      return PANGO_ALIGN_RIGHT;
  }
  return PANGO_ALIGN_LEFT;
}

PangoRectangle logicalExtents(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return logical;
}

double units(int pango) {
  return static_cast<double>(pango) / PANGO_SCALE;
}

// Draws a layout so that its text block starts at (x, y): centred and right
// aligned lines report a logical x inside the wrap width.
void showLayoutAt(cairo_t* cr, PangoLayout* layout, double x, double y) {
  const PangoRectangle logical = logicalExtents(layout);
  cairo_move_to(cr, x - units(logical.x), y - units(logical.y));
  pango_cairo_show_layout(cr, layout);
}

// A glyph of the icon font centred (by its ink) in a square.
void showGlyphIn(cairo_t* cr, PangoLayout* layout, const Rect& square) {
  PangoRectangle ink;
  pango_layout_get_extents(layout, &ink, nullptr);
  const double w = units(ink.width);
  const double h = units(ink.height);
  cairo_move_to(cr, square.x + (square.width - w) / 2 - units(ink.x),
                square.y + (square.height - h) / 2 - units(ink.y));
  pango_cairo_show_layout(cr, layout);
}

// The slot that the node at `slot` of `now` had in the earlier scene
// `before`: mostly the same slot, since an edit keeps the order of the nodes.
std::optional<int> earlierSlot(const painting::Scene& before, const painting::Scene& now,
                               std::size_t slot) {
  const std::string& id = now.node(static_cast<int>(slot)).id;
  if (slot < before.placed().size() && before.node(static_cast<int>(slot)).id == id) {
    return static_cast<int>(slot);
  }
  return before.slotOf(id);
}

}  // namespace

// --- Text ------------------------------------------------------------------

PangoTextMeasurer::PangoTextMeasurer(std::string defaultFamily)
    : defaultFamily_(std::move(defaultFamily)) {
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context_, FALSE);
}

PangoTextMeasurer::~PangoTextMeasurer() {
  g_object_unref(context_);
}

LayoutPtr PangoTextMeasurer::layout(std::string_view text, const painting::TextSpec& textStyle) {
  LayoutPtr layout(pango_layout_new(context_));
  PangoFontDescription* font = pango_font_description_new();
  const std::string& family = textStyle.family.empty() ? defaultFamily_ : textStyle.family;
  pango_font_description_set_family(font, family.c_str());
  pango_font_description_set_absolute_size(font, textStyle.fontSize * PANGO_SCALE);
  pango_font_description_set_weight(font, textStyle.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font,
                                   textStyle.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  if (textStyle.wrapWidth > 0) {
    pango_layout_set_width(layout.get(), static_cast<int>(textStyle.wrapWidth * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  }
  if (textStyle.maxLines > 0) {
    pango_layout_set_height(layout.get(), -textStyle.maxLines);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  }
  pango_layout_set_alignment(layout.get(), pangoAlign(textStyle.align));
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

painting::TextExtent PangoTextMeasurer::measure(std::string_view text,
                                                const painting::TextSpec& textStyle) {
  LayoutPtr made = layout(text, textStyle);
  const PangoRectangle logical = logicalExtents(made.get());
  if (capture_) capture_->push_back(std::move(made));
  return {units(logical.width), units(logical.height)};
}

LayoutPtr PangoTextMeasurer::glyph(char32_t codePoint, double size) {
  LayoutPtr layout(pango_layout_new(context_));
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, std::string(painting::kIconFontFamily).c_str());
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  char buffer[5];
  const std::string_view text = painting::utf8Of(codePoint, buffer);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

DetailLevel detailLevelFor(double scale) {
  if (scale >= 0.35) return DetailLevel::full;
  if (scale >= 0.18) return DetailLevel::reduced;
  return DetailLevel::minimal;
}

// --- Caches ----------------------------------------------------------------

// One node's measured box, valid while the node's content, its AI flag and
// the size-relevant part of its style stay the same.
struct CanvasRenderer::NodeVisual {
  std::string text;
  std::vector<std::string> icons;
  std::vector<std::string> tags;
  std::optional<std::string> detailHtml;
  bool hasNote = false;
  bool hasLink = false;
  bool hasAi = false;
  painting::NodeMetricsKey key;

  painting::NodeContent content;
  NodeBoxLayout box;

  // Drawing layouts: title, chips in order, detail; empty when not cached.
  std::vector<LayoutPtr> layouts;
  std::list<NodeVisual*>::iterator lruPosition;
  bool inLru = false;

  bool matches(const models::MindMapNode& node, bool ai, const painting::NodeMetricsKey& k) const {
    return hasAi == ai && hasNote == node.noteHtml.has_value() &&
           hasLink == node.link.has_value() && key == k && text == node.text &&
           icons == node.icons && tags == node.tags && detailHtml == node.detailHtml;
  }
  std::size_t expectedLayouts() const {
    return 1 + content.chips.size() + (content.detail.empty() ? 0 : 1);
  }
};

struct CanvasRenderer::SlotState {
  NodeVisual* visual = nullptr;
  // The box's size bound before it is measured (none: no bound).
  bool boundKnown = false;
  std::optional<painting::Size> bound;
  bool aiKnown = false;
  bool hasAi = false;
  NodeFlags flags;
  std::uint64_t styleGeneration = 0;
  ResolvedNodeStyle style;
};

// The background and lines of one view, in the target's pixels, with what
// they were drawn for. A second picture of the same size takes the shifted
// copy when the view pans.
struct CanvasRenderer::LineLayer {
  // The picture reaches this many pixels beyond the view on every side:
  // Cairo blends the pixels at a surface's border a little differently, and
  // a border inside the view would show where a pan joined two pictures.
  static constexpr int kMargin = 8;
  cairo_surface_t* picture = nullptr;
  cairo_surface_t* spare = nullptr;
  // The view's size in pixels; the pictures are 2 × kMargin larger.
  int width = 0;
  int height = 0;
  double deviceScale = 1;
  // Kept alive, so the ids below stay valid until the next scene is drawn.
  std::shared_ptr<const Scene> scene;
  std::uint64_t sceneRevision = 0;
  std::uint64_t schemeGeneration = 0;
  painting::ViewTransform view;
  painting::Point dragOffset;

  // The lines the picture shows, to find what a new scene changed: per slot
  // of the scene its connector's ends as drawn, and the arrow links as
  // planned with their ids (pointing into the scene's map).
  struct Connector {
    Point from;
    Point to;
    bool present = false;

    // The connector of the node at `slot`, as drawn with the drag offset.
    static Connector of(const Scene& scene, std::size_t slot, Point dragOffset) {
      Connector c;
      const int parent = scene.placed()[slot].parent;
      c.present = parent >= 0;
      if (c.present) {
        c.from = scene.centreOf(parent, dragOffset);
        c.to = scene.centreOf(static_cast<int>(slot), dragOffset);
      }
      return c;
    }
  };
  std::vector<Connector> connectors;
  std::vector<LinkPlan> links;
  std::vector<std::string_view> linkIds;
  // Scratch of the comparison, kept so that an edit allocates nothing: the
  // new scene's connectors, which old slots found their node again, which
  // rows of the picture are damaged, and the bands of rows to draw again
  // (top and bottom, exclusive).
  std::vector<Connector> nextConnectors;
  std::vector<char> matched;
  std::vector<unsigned char> rows;
  struct Band {
    int y0 = 0;
    int y1 = 0;
  };
  std::vector<Band> damage;

  // The picture now shows `shown`'s lines: its connectors are already in
  // `connectors`, its arrow links are `shownLinks`.
  void showing(std::shared_ptr<const Scene> shown, std::uint64_t revision,
               const std::vector<LinkPlan>& shownLinks) {
    links = shownLinks;
    linkIds.clear();
    for (std::size_t i = 0; i < shownLinks.size(); ++i) linkIds.push_back(shown->linkId(i));
    scene = std::move(shown);
    sceneRevision = revision;
  }

  LineLayer() = default;
  LineLayer(const LineLayer&) = delete;
  LineLayer& operator=(const LineLayer&) = delete;
  ~LineLayer() {
    if (picture) cairo_surface_destroy(picture);
    if (spare) cairo_surface_destroy(spare);
  }
};

CanvasRenderer::CanvasRenderer(std::string defaultFamily)
    : measurer_(std::move(defaultFamily)),
      scheme_(theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::light)) {}

CanvasRenderer::~CanvasRenderer() = default;

void CanvasRenderer::setScheme(const theme::ColorScheme& scheme) {
  if (scheme == scheme_) return;
  scheme_ = scheme;
  ++schemeGeneration_;
}

void CanvasRenderer::setAiLookup(std::function<bool(const std::string&)> lookup) {
  aiLookup_ = std::move(lookup);
  // Link ends follow the boxes, which the AI badge may widen.
  linksValid_ = false;
  ++sceneRevision_;
  for (SlotState& slot : slots_) {
    slot.aiKnown = false;
    slot.visual = nullptr;
  }
}

void CanvasRenderer::setScene(std::shared_ptr<const painting::Scene> scene) {
  const std::shared_ptr<const painting::Scene> before = std::move(scene_);
  scene_ = std::move(scene);
  linksValid_ = false;
  ++sceneRevision_;
  std::swap(slots_, previousSlots_);
  slots_.assign(scene_ ? scene_->placed().size() : 0, SlotState{});
  // An edit changes a few nodes of a big map: the others keep what was
  // worked out for them (measurement, size bound, AI flag, style), found by
  // id, mostly at the same slot. Only a node equal in every field keeps it,
  // and only while the root is the same (it is sized differently).
  if (before && scene_ && before->sheetId() == scene_->sheetId() &&
      before->rootNodeId() == scene_->rootNodeId()) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      const std::optional<int> old = earlierSlot(*before, *scene_, i);
      if (old && before->node(*old) == scene_->node(static_cast<int>(i))) {
        slots_[i] = std::move(previousSlots_[static_cast<std::size_t>(*old)]);
      }
    }
  }
  // Forget nodes that left the map, once they make up a good part of the cache.
  if (scene_ && visuals_.size() > 2 * scene_->sheetNodes().size() + 64) {
    for (auto it = visuals_.begin(); it != visuals_.end();) {
      if (scene_->findNode(it->first)) {
        ++it;
        continue;
      }
      if (it->second->inLru) lru_.erase(it->second->lruPosition);
      it = visuals_.erase(it);
    }
  }
}

CanvasRenderer::SlotState& CanvasRenderer::slotState(int slot) {
  return slots_[static_cast<std::size_t>(slot)];
}

NodeFlags CanvasRenderer::flagsOf(const models::MindMapNode& node, const CanvasFrame& frame) const {
  NodeFlags flags;
  flags.root = scene_->rootNodeId() && node.id == *scene_->rootNodeId();
  flags.selected = frame.selectedId && node.id == *frame.selectedId;
  flags.dropTarget = frame.dropTargetId && node.id == *frame.dropTargetId;
  flags.pending = frame.pending && !frame.pending->empty() && frame.pending->contains(node.id);
  flags.searchMatch = frame.matches && !frame.matches->empty() && frame.matches->contains(node.id);
  flags.currentResult = frame.currentResultId && node.id == *frame.currentResultId;
  return flags;
}

const ResolvedNodeStyle& CanvasRenderer::styleOf(int slot, const NodeFlags& flags) {
  SlotState& state = slotState(slot);
  if (state.styleGeneration != schemeGeneration_ || !(state.flags == flags)) {
    state.style = painting::resolveNodeStyle(scene_->node(slot), flags, scheme_);
    state.flags = flags;
    state.styleGeneration = schemeGeneration_;
  }
  return state.style;
}

CanvasRenderer::NodeVisual& CanvasRenderer::visualOf(int slot) {
  SlotState& state = slotState(slot);
  if (state.visual) return *state.visual;
  const models::MindMapNode& node = scene_->node(slot);
  if (!state.aiKnown) {
    state.hasAi = aiLookup_ ? aiLookup_(node.id) : false;
    state.aiKnown = true;
  }
  // Sizes depend only on the root flag among the states.
  NodeFlags sizing;
  sizing.root = scene_->rootNodeId() && node.id == *scene_->rootNodeId();
  const ResolvedNodeStyle style = painting::resolveNodeStyle(node, sizing, scheme_);
  const painting::NodeMetricsKey key = painting::metricsKey(style);

  std::unique_ptr<NodeVisual>& entry = visuals_[node.id];
  if (entry && entry->matches(node, state.hasAi, key)) {
    state.visual = entry.get();
    return *entry;
  }
  if (!entry) entry = std::make_unique<NodeVisual>();
  NodeVisual& v = *entry;
  if (v.inLru) {
    lru_.erase(v.lruPosition);
    v.inLru = false;
  }
  v.layouts.clear();
  v.text = node.text;
  v.icons = node.icons;
  v.tags = node.tags;
  v.detailHtml = node.detailHtml;
  v.hasNote = node.noteHtml.has_value();
  v.hasLink = node.link.has_value();
  v.hasAi = state.hasAi;
  v.key = key;
  v.content = painting::nodeContent(node, state.hasAi);
  // The layouts made while measuring are the ones to draw with.
  std::vector<LayoutPtr> made;
  measurer_.capture(&made);
  v.box = painting::layoutNodeBox(v.content, style, measurer_);
  ++measurements_;
  measurer_.capture(nullptr);
  if (keepMeasuredLayouts_ && made.size() == v.expectedLayouts()) v.layouts = std::move(made);
  if (!v.layouts.empty()) {
    lru_.push_front(&v);
    v.lruPosition = lru_.begin();
    v.inLru = true;
  }
  state.visual = &v;
  return v;
}

void CanvasRenderer::ensureLayouts(NodeVisual& v) {
  if (v.inLru) {
    lru_.splice(lru_.begin(), lru_, v.lruPosition);
  } else {
    v.layouts.clear();
    v.layouts.push_back(measurer_.layout(v.content.title, v.box.titleSpec));
    for (const auto& chip : v.content.chips) {
      v.layouts.push_back(measurer_.layout(chip, v.box.chipSpec));
    }
    if (!v.content.detail.empty()) {
      v.layouts.push_back(measurer_.layout(v.content.detail, v.box.detailSpec));
    }
    lru_.push_front(&v);
    v.lruPosition = lru_.begin();
    v.inLru = true;
  }
  while (lru_.size() > layoutCacheSize_) {
    NodeVisual* oldest = lru_.back();
    lru_.pop_back();
    oldest->layouts.clear();
    oldest->inLru = false;
  }
}

PangoLayout* CanvasRenderer::glyphLayout(char32_t codePoint, double size) {
  const std::uint64_t key =
      (static_cast<std::uint64_t>(codePoint) << 32) | static_cast<std::uint64_t>(size * 64);
  auto& layout = glyphs_[key];
  if (!layout) layout = measurer_.glyph(codePoint, size);
  return layout.get();
}

const NodeBoxLayout& CanvasRenderer::boxLayout(int slot) {
  return visualOf(slot).box;
}

std::vector<TextLine> CanvasRenderer::titleLines(int slot) {
  NodeVisual& v = visualOf(slot);
  ensureLayouts(v);
  PangoLayout* layout = v.layouts[0].get();
  const Rect box = nodeRect(slot);
  // Where showLayoutAt() puts the layout's origin.
  const PangoRectangle logical = logicalExtents(layout);
  const double x = box.x + v.box.title.x - units(logical.x);
  const double y = box.y + v.box.title.y - units(logical.y);
  const char* text = pango_layout_get_text(layout);
  std::vector<TextLine> lines;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle extent;
    pango_layout_iter_get_line_extents(iter, nullptr, &extent);
    TextLine out;
    out.x = x + units(extent.x);
    out.baseline = y + units(pango_layout_iter_get_baseline(iter));
    out.width = units(extent.width);
    out.rightToLeft = line->resolved_dir == PANGO_DIRECTION_RTL;
    // Runs stand in visual order; the text is wanted in reading order, with
    // the ellipsis where the text it replaces began.
    std::vector<std::pair<int, std::string_view>> pieces;
    for (GSList* run = line->runs; run != nullptr; run = run->next) {
      const PangoItem* item = static_cast<PangoGlyphItem*>(run->data)->item;
      const bool ellipsis = (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) != 0;
      pieces.emplace_back(
          item->offset,
          ellipsis ? std::string_view("…")
                   : std::string_view(text + item->offset, static_cast<std::size_t>(item->length)));
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& piece : pieces) out.text += piece.second;
    // A wrapped line keeps the blank it broke at; it draws nothing.
    while (!out.text.empty() && (out.text.back() == ' ' || out.text.back() == '\n')) {
      out.text.pop_back();
    }
    if (!out.text.empty()) lines.push_back(std::move(out));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return lines;
}

Rect CanvasRenderer::nodeRect(int slot, Point dragOffset) {
  return Rect::centredAt(scene_->centreOf(slot, dragOffset), visualOf(slot).box.size);
}

Rect CanvasRenderer::cullBounds(int slot, const Point& dragOffset) {
  SlotState& state = slotState(slot);
  const Point centre = scene_->centreOf(slot, dragOffset);
  // Glows reach at most spread + blur = 14 outside the box, clouds 9.
  constexpr double kOutside = 16;
  if (state.visual) return Rect::centredAt(centre, state.visual->box.size).inflated(kOutside);
  if (!state.boundKnown) {
    NodeFlags sizing;
    const auto& node = scene_->node(slot);
    sizing.root = scene_->rootNodeId() && node.id == *scene_->rootNodeId();
    state.bound = painting::maxBoxSize(node, painting::resolveNodeStyle(node, sizing, scheme_));
    state.boundKnown = true;
  }
  if (!state.bound) return nodeRect(slot, dragOffset).inflated(kOutside);
  return Rect::centredAt(centre, *state.bound).inflated(kOutside);
}

// --- Painting --------------------------------------------------------------

void CanvasRenderer::paint(cairo_t* cr, const CanvasFrame& frame) {
  lastDrawn_ = 0;
  lastLineLayerUse_ = LineLayerUse::direct;
  lastPatchedBands_ = 0;
  if (!scene_ || scene_->placed().empty()) {
    setColor(cr, scheme_.surface);
    cairo_paint(cr);
    return;
  }

  const DetailLevel level = detailLevelFor(frame.view.scale);
  keepMeasuredLayouts_ = level == DetailLevel::full;
  const Rect visible =
      frame.view.toCanvasRect(Rect{0, 0, frame.viewport.width, frame.viewport.height});

  if (lineLayerCached_ && updateLineLayer(cr, frame, level)) {
    cairo_save(cr);
    const double margin = LineLayer::kMargin / lineLayer_->deviceScale;
    cairo_set_source_surface(cr, lineLayer_->picture, -margin, -margin);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  } else {
    setColor(cr, scheme_.surface);
    cairo_paint(cr);
  }

  cairo_save(cr);
  cairo_translate(cr, frame.view.tx, frame.view.ty);
  cairo_scale(cr, frame.view.scale, frame.view.scale);
  // Curves need less precision the smaller they are drawn.
  cairo_set_tolerance(cr, level == DetailLevel::full ? 0.1 : 0.5);

  if (lastLineLayerUse_ == LineLayerUse::direct) paintLines(cr, frame, visible, level);

  // Nodes in the sheet's order, the dragged subtree above the rest.
  const auto& placed = scene_->placed();
  bool anyDragged = false;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const bool dragged = placed[i].dragged;
      anyDragged = anyDragged || dragged;
      if (dragged != (pass == 1)) continue;
      const int slot = static_cast<int>(i);
      if (!cullBounds(slot, frame.dragOffset).intersects(visible)) continue;
      paintNode(cr, slot, frame, level);
      ++lastDrawn_;
    }
    if (!anyDragged) break;
  }
  cairo_restore(cr);
}

// --- Line layer ----------------------------------------------------------------

void CanvasRenderer::setLineLayerCached(bool cached) {
  lineLayerCached_ = cached;
  if (!cached) lineLayer_.reset();
}

namespace {

bool whole(double value) {
  return std::abs(value - std::round(value)) < 1e-9;
}

cairo_surface_t* pictureSurface(int width, int height, double deviceScale) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_set_device_scale(surface, deviceScale, deviceScale);
  return surface;
}

}  // namespace

bool CanvasRenderer::updateLineLayer(cairo_t* target, const CanvasFrame& frame, DetailLevel level) {
  // Only pixels can be copied: a vector target gets the lines themselves,
  // and so does a target whose pixels do not line up with the picture's.
  cairo_surface_t* surface = cairo_get_target(target);
  switch (cairo_surface_get_type(surface)) {
    case CAIRO_SURFACE_TYPE_IMAGE:
    case CAIRO_SURFACE_TYPE_XLIB:
    case CAIRO_SURFACE_TYPE_XCB:
      break;
    default:
      return false;
  }
  double scaleX = 1, scaleY = 1;
  cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
  cairo_matrix_t matrix;
  cairo_get_matrix(target, &matrix);
  if (scaleX != scaleY || matrix.xx != 1 || matrix.yy != 1 || matrix.xy != 0 || matrix.yx != 0 ||
      !whole(matrix.x0 * scaleX) || !whole(matrix.y0 * scaleY)) {
    return false;
  }
  const double deviceScale = scaleX;
  const double pixelsWide = frame.viewport.width * deviceScale;
  const double pixelsHigh = frame.viewport.height * deviceScale;
  // A picture of more than 16 million pixels costs more memory than redrawing
  // the lines costs time.
  if (!whole(pixelsWide) || !whole(pixelsHigh) || pixelsWide < 1 || pixelsHigh < 1 ||
      pixelsWide * pixelsHigh > 16e6) {
    return false;
  }
  const int width = static_cast<int>(std::lround(pixelsWide));
  const int height = static_cast<int>(std::lround(pixelsHigh));

  LineLayer* layer = lineLayer_.get();
  const bool sameView =
      layer && layer->width == width && layer->height == height &&
      layer->deviceScale == deviceScale && layer->schemeGeneration == schemeGeneration_ &&
      layer->view.scale == frame.view.scale && layer->dragOffset == frame.dragOffset;
  const bool sameLines =
      sameView && layer->scene == scene_ && layer->sceneRevision == sceneRevision_;
  if (sameLines && layer->view == frame.view) {
    lastLineLayerUse_ = LineLayerUse::reused;
    return true;
  }
  const double shiftX = (frame.view.tx - (sameLines ? layer->view.tx : 0)) * deviceScale;
  const double shiftY = (frame.view.ty - (sameLines ? layer->view.ty : 0)) * deviceScale;
  if (sameLines && whole(shiftX) && whole(shiftY) && std::abs(shiftX) < width &&
      std::abs(shiftY) < height) {
    const int dx = static_cast<int>(std::lround(shiftX));
    const int dy = static_cast<int>(std::lround(shiftY));
    const int pictureWidth = width + 2 * LineLayer::kMargin;
    const int pictureHeight = height + 2 * LineLayer::kMargin;
    if (!layer->spare) layer->spare = pictureSurface(pictureWidth, pictureHeight, deviceScale);
    cairo_t* copy = cairo_create(layer->spare);
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(copy, layer->picture, dx / deviceScale, dy / deviceScale);
    cairo_pattern_set_filter(cairo_get_source(copy), CAIRO_FILTER_NEAREST);
    cairo_paint(copy);
    cairo_destroy(copy);
    std::swap(layer->picture, layer->spare);
    layer->view = frame.view;
    // The columns the pan uncovered, then the rows beside them; two more
    // pixels each, where the old picture's border pixels came to lie.
    const int columns = dx == 0 ? 0 : std::min(std::abs(dx) + 2, pictureWidth);
    const int columnsX = dx > 0 ? 0 : pictureWidth - columns;
    if (columns > 0) drawLayerArea(frame, level, columnsX, 0, columns, pictureHeight);
    const int rows = dy == 0 ? 0 : std::min(std::abs(dy) + 2, pictureHeight);
    const int rowsY = dy > 0 ? 0 : pictureHeight - rows;
    const int rowsX = dx > 0 ? columns : 0;
    if (rows > 0 && pictureWidth - columns > 0) {
      drawLayerArea(frame, level, rowsX, rowsY, pictureWidth - columns, rows);
    }
    lastLineLayerUse_ = LineLayerUse::shifted;
    return true;
  }
  // An edit: the same view of a changed scene.
  if (sameView && layer->view == frame.view && patchLineLayer(frame, level)) return true;

  if (!layer || layer->width != width || layer->height != height ||
      layer->deviceScale != deviceScale) {
    lineLayer_ = std::make_unique<LineLayer>();
    layer = lineLayer_.get();
    layer->picture = pictureSurface(width + 2 * LineLayer::kMargin, height + 2 * LineLayer::kMargin,
                                    deviceScale);
    layer->width = width;
    layer->height = height;
    layer->deviceScale = deviceScale;
  }
  layer->schemeGeneration = schemeGeneration_;
  layer->view = frame.view;
  layer->dragOffset = frame.dragOffset;
  drawLayerArea(frame, level, 0, 0, width + 2 * LineLayer::kMargin,
                height + 2 * LineLayer::kMargin);
  recordLines(frame);
  lastLineLayerUse_ = LineLayerUse::redrawn;
  return true;
}

void CanvasRenderer::recordLines(const CanvasFrame& frame) {
  LineLayer& layer = *lineLayer_;
  const std::size_t count = scene_->placed().size();
  layer.connectors.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    layer.connectors[i] = LineLayer::Connector::of(*scene_, i, frame.dragOffset);
  }
  ensureLinks(frame);
  layer.showing(scene_, sceneRevision_, links_);
}

bool CanvasRenderer::patchLineLayer(const CanvasFrame& frame, DetailLevel level) {
  LineLayer& layer = *lineLayer_;
  if (!layer.scene || layer.scene->sheetId() != scene_->sheetId()) return false;
  const Scene& before = *layer.scene;
  const double scale = frame.view.scale;
  const double deviceScale = layer.deviceScale;
  const int pictureWidth = layer.width + 2 * LineLayer::kMargin;
  const int pictureHeight = layer.height + 2 * LineLayer::kMargin;

  // A changed line damages the pixels it covered and those it covers now:
  // its hull, grown by half its stroke (round caps and joins reach as far)
  // and the antialiased edge. The picture is drawn again in bands of whole
  // rows: a line cut at the side of a narrower area is stroked a little
  // differently by Cairo (its antialiasing shifts by a few levels over a
  // stretch of the line), while one cut at the top or bottom is not.
  // Rows are marked as they are damaged, so the comparison stops as soon as
  // the patch would cost about as much as a full redraw.
  layer.rows.assign(static_cast<std::size_t>(pictureHeight), 0);
  int marked = 0;
  const int markedLimit = static_cast<int>(kMaxPatchShare * pictureHeight);
  bool tooMany = false;
  auto damage = [&](const Rect& hull, double halfStroke) {
    const Rect r = hull.inflated(halfStroke + 2 / scale);
    const double left = (r.left() * scale + frame.view.tx) * deviceScale + LineLayer::kMargin;
    const double top = (r.top() * scale + frame.view.ty) * deviceScale + LineLayer::kMargin;
    const double right = (r.right() * scale + frame.view.tx) * deviceScale + LineLayer::kMargin;
    const double bottom = (r.bottom() * scale + frame.view.ty) * deviceScale + LineLayer::kMargin;
    if (right <= 0 || bottom <= 0 || left >= pictureWidth || top >= pictureHeight) return;
    const int y0 = static_cast<int>(std::max(0.0, std::floor(top) - 1));
    const int y1 = static_cast<int>(std::min<double>(pictureHeight, std::ceil(bottom) + 1));
    for (int y = y0; y < y1; ++y) {
      unsigned char& row = layer.rows[static_cast<std::size_t>(y)];
      marked += row == 0;
      row = 1;
    }
    tooMany = marked > markedLimit;
  };
  // A long connector damages the rows of the pieces of its curve, not of
  // its whole hull: it leaves and enters horizontally, so near a node it
  // crosses few rows even when it comes from far above. (Straight-line
  // drawing at the lowest detail joins points of the curve by chords, which
  // only the whole hull is sure to contain.)
  const double connectorHalf = std::max(painting::kConnectorWidth, 0.6 / scale) / 2;
  auto damageConnector = [&](Point from, Point to) {
    const Rect hull = Rect::spanning(from, to);
    const double longer = std::max(hull.width, hull.height) * scale * deviceScale;
    if (level == DetailLevel::minimal || longer <= kDamagePieceLength) {
      damage(hull, connectorHalf);
      return;
    }
    const painting::CubicCurve curve = painting::edgePath(from, to);
    const int pieces = std::min(64, static_cast<int>(std::ceil(longer / kDamagePieceLength)));
    for (int k = 0; k < pieces && !tooMany; ++k) {
      damage(curve.segment(static_cast<double>(k) / pieces, static_cast<double>(k + 1) / pieces)
                 .bounds(),
             connectorHalf);
    }
  };

  // Connectors, matched by their child's id: mostly at the same slot, since
  // an edit keeps the order of the nodes.
  const auto& oldPlaced = before.placed();
  const auto& placed = scene_->placed();
  layer.matched.assign(oldPlaced.size(), 0);
  layer.nextConnectors.resize(placed.size());
  for (std::size_t i = 0; i < placed.size() && !tooMany; ++i) {
    LineLayer::Connector& now = layer.nextConnectors[i];
    now = LineLayer::Connector::of(*scene_, i, frame.dragOffset);
    if (const std::optional<int> old = earlierSlot(before, *scene_, i)) {
      layer.matched[static_cast<std::size_t>(*old)] = 1;
      const LineLayer::Connector& was = layer.connectors[static_cast<std::size_t>(*old)];
      if (was.present == now.present &&
          (!now.present || (was.from == now.from && was.to == now.to))) {
        continue;
      }
      if (was.present) damageConnector(was.from, was.to);
    }
    if (now.present) damageConnector(now.from, now.to);
  }
  for (std::size_t j = 0; j < oldPlaced.size() && !tooMany; ++j) {
    const LineLayer::Connector& was = layer.connectors[j];
    if (!layer.matched[j] && was.present) damageConnector(was.from, was.to);
  }

  // Arrow links, matched by their id; a link differs when anything it is
  // drawn with (ends, curve, colour, width, dashes, heads) does.
  ensureLinks(frame);
  layer.matched.assign(layer.links.size(), 0);
  std::unordered_map<std::string_view, std::size_t> oldLinks;
  for (std::size_t i = 0; i < links_.size() && !tooMany; ++i) {
    const std::string& id = scene_->linkId(i);
    std::optional<std::size_t> old;
    if (i < layer.linkIds.size() && layer.linkIds[i] == id) {
      old = i;
    } else {
      // Links were added, removed or reordered: look the rest up by id.
      if (oldLinks.empty()) {
        for (std::size_t j = 0; j < layer.linkIds.size(); ++j)
          oldLinks.emplace(layer.linkIds[j], j);
      }
      if (const auto it = oldLinks.find(id); it != oldLinks.end()) old = it->second;
    }
    const LinkPlan& link = links_[i];
    if (old) {
      layer.matched[*old] = 1;
      const LinkPlan& was = layer.links[*old];
      if (was == link) continue;
      damage(was.bounds, was.width / 2);
    }
    damage(link.bounds, link.width / 2);
  }
  for (std::size_t j = 0; j < layer.links.size() && !tooMany; ++j) {
    if (!layer.matched[j]) damage(layer.links[j].bounds, layer.links[j].width / 2);
  }
  if (tooMany) return false;

  // Each band is drawn with kMargin rows more on either side, on a picture
  // of its own, and walks every line once: bands closer than that are drawn
  // as one, then the narrowest gaps are closed until at most kMaxPatchBands
  // remain.
  auto& bands = layer.damage;
  bands.clear();
  for (int y = 0; y < pictureHeight; ++y) {
    if (!layer.rows[static_cast<std::size_t>(y)]) continue;
    if (!bands.empty() && y <= bands.back().y1 + 2 * LineLayer::kMargin) {
      bands.back().y1 = y + 1;
    } else {
      bands.push_back({y, y + 1});
    }
  }
  while (bands.size() > kMaxPatchBands) {
    std::size_t narrowest = 1;
    for (std::size_t i = 2; i < bands.size(); ++i) {
      if (bands[i].y0 - bands[i - 1].y1 < bands[narrowest].y0 - bands[narrowest - 1].y1) {
        narrowest = i;
      }
    }
    bands[narrowest - 1].y1 = bands[narrowest].y1;
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(narrowest));
  }
  int rows = 0;
  for (const auto& band : bands) rows += band.y1 - band.y0;
  if (rows > kMaxPatchShare * pictureHeight) return false;

  for (const auto& band : bands) {
    drawLayerArea(frame, level, 0, band.y0, pictureWidth, band.y1 - band.y0);
  }
  lastPatchedBands_ = bands.size();
  lastLineLayerUse_ = bands.empty() ? LineLayerUse::reused : LineLayerUse::patched;

  std::swap(layer.connectors, layer.nextConnectors);
  layer.showing(scene_, sceneRevision_, links_);
  return true;
}

void CanvasRenderer::drawLayerArea(const CanvasFrame& frame, DetailLevel level, int x, int y,
                                   int width, int height) {
  const LineLayer& layer = *lineLayer_;
  const double unit = 1 / layer.deviceScale;
  const double viewOrigin = LineLayer::kMargin * unit;
  // A part is drawn on a picture of its own, without a clip, and copied in:
  // Cairo rounds the blending of clipped strokes differently, and the strips
  // must match a picture drawn whole. The part's picture reaches a margin
  // beyond it, so its own border pixels are not copied.
  const bool whole = x == 0 && y == 0 && width == layer.width + 2 * LineLayer::kMargin &&
                     height == layer.height + 2 * LineLayer::kMargin;
  const int margin = whole ? 0 : LineLayer::kMargin;
  // The drawn area in the picture's units, and where it lies in the view.
  const Rect drawn{(x - margin) * unit, (y - margin) * unit, (width + 2 * margin) * unit,
                   (height + 2 * margin) * unit};
  const Rect inView = drawn.translated({-viewOrigin, -viewOrigin});
  cairo_surface_t* canvas =
      whole ? layer.picture
            : pictureSurface(width + 2 * margin, height + 2 * margin, layer.deviceScale);
  cairo_t* cr = cairo_create(canvas);
  // The background replaces what was there; the lines go over it, as they
  // would over the target.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  setColor(cr, scheme_.surface);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_translate(cr, frame.view.tx - inView.x, frame.view.ty - inView.y);
  cairo_scale(cr, frame.view.scale, frame.view.scale);
  cairo_set_tolerance(cr, level == DetailLevel::full ? 0.1 : 0.5);
  paintLines(cr, frame, frame.view.toCanvasRect(inView), level);
  cairo_destroy(cr);
  if (whole) return;
  cairo_t* copy = cairo_create(layer.picture);
  cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(copy, canvas, drawn.x, drawn.y);
  cairo_pattern_set_filter(cairo_get_source(copy), CAIRO_FILTER_NEAREST);
  cairo_rectangle(copy, x * unit, y * unit, width * unit, height * unit);
  cairo_fill(copy);
  cairo_destroy(copy);
  cairo_surface_destroy(canvas);
}

void CanvasRenderer::ensureLinks(const CanvasFrame& frame) {
  // Link geometry (dashes above all) is kept until the scene, the theme or
  // the drag offset changes.
  if (linkGeneration_ == schemeGeneration_ && linkOffset_ == frame.dragOffset && linksValid_) {
    return;
  }
  // Links end a little outside the node borders, where their heads show.
  links_ = scene_->links(scheme_.tertiary, frame.dragOffset, [this](int slot, Point centre) {
    return Rect::centredAt(centre, visualOf(slot).box.size).inflated(3);
  });
  linkDashes_.assign(links_.size(), {});
  linkGeneration_ = schemeGeneration_;
  linkOffset_ = frame.dragOffset;
  linksValid_ = true;
}

void CanvasRenderer::paintLines(cairo_t* cr, const CanvasFrame& frame, const Rect& area,
                                DetailLevel level) {
  // Everything whose stroke or its antialiased edge may touch the area is
  // drawn: up to half the widest stroke and two pixels beyond it.
  const double scale = frame.view.scale;
  const double connectorWidth = std::max(painting::kConnectorWidth, 0.6 / scale);
  const Rect reach = area.inflated(connectorWidth / 2 + 2 / scale);

  // One stroke per connector: Cairo fills many small strokes far faster than
  // one path of hundreds of crossing lines (about 3× with long connectors
  // crossing the view).
  const auto& placed = scene_->placed();
  setColor(cr, scheme_.outline);
  // Never thinner than about half a pixel on screen, so a zoomed-out map
  // still shows how its nodes hang together.
  cairo_set_line_width(cr, connectorWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // A vector file takes all connectors as one path: opaque lines look the
  // same, and the file writes one operation instead of thousands.
  const bool oneStroke = frame.vectorOutput && theme::alphaOf(scheme_.outline) == 255;
  const bool straight = level == DetailLevel::minimal;
  // A connector much longer than the view (a big subtree's first child) is
  // stroked only in the pieces that pass the area.
  auto strokeRun = [cr, straight](const painting::CubicCurve& curve, int pieces,
                                  std::pair<int, int> run) {
    for (int k = run.first; k < run.second; ++k) {
      const painting::CubicCurve c = painting::strokePiece(curve, pieces, k);
      if (k == run.first) cairo_move_to(cr, c.start.x, c.start.y);
      if (straight) {
        cairo_line_to(cr, c.end.x, c.end.y);
      } else {
        cairo_curve_to(cr, c.control1.x, c.control1.y, c.control2.x, c.control2.y, c.end.x,
                       c.end.y);
      }
    }
  };
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const int parent = placed[i].parent;
    if (parent < 0) continue;
    const Point from = scene_->centreOf(parent, frame.dragOffset);
    const Point to = scene_->centreOf(static_cast<int>(i), frame.dragOffset);
    if (!Rect::spanning(from, to).intersects(reach)) continue;
    const painting::CubicCurve c = painting::edgePath(from, to);
    // A vector file holds the whole page: each connector is one curve there,
    // not pieces fitted to a view.
    const int pieces = frame.vectorOutput ? 1 : painting::strokePieces(c, scale);
    const auto run = painting::pieceRunNear(c, pieces, reach);
    if (!run) continue;
    strokeRun(c, pieces, *run);
    if (!oneStroke) cairo_stroke(cr);
  }
  if (oneStroke) cairo_stroke(cr);

  // Arrow links, each with its own colour, width and dashes.
  ensureLinks(frame);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (std::size_t i = 0; i < links_.size(); ++i) {
    const painting::LinkPlan& link = links_[i];
    if (!link.bounds.intersects(reach)) continue;
    setColor(cr, link.color);
    cairo_set_line_width(cr, link.width);
    // Only the pieces (or dashes) near the area are stroked.
    if (link.dash) {
      const Rect near = reach.inflated(link.width);
      bool any = false;
      // On screen, where pans draw strips again and again, a link's cut is
      // kept (in floats, to keep a big map's cuts small); otherwise it is cut
      // along the whole link each time.
      std::vector<std::pair<float, float>> cut;
      std::vector<std::pair<float, float>>& dashes = lineLayerCached_ ? linkDashes_[i] : cut;
      if (dashes.empty()) {
        for (const auto& [from, to] : painting::dashRanges(link.curve, *link.dash)) {
          dashes.emplace_back(static_cast<float>(from), static_cast<float>(to));
        }
      }
      for (const auto& [from, to] : dashes) {
        const painting::CubicCurve c = link.curve.segment(from, to);
        if (!c.bounds().intersects(near)) continue;
        cairo_move_to(cr, c.start.x, c.start.y);
        cairo_curve_to(cr, c.control1.x, c.control1.y, c.control2.x, c.control2.y, c.end.x,
                       c.end.y);
        any = true;
      }
      if (any) cairo_stroke(cr);
    } else {
      const int pieces = painting::strokePieces(link.curve, scale);
      if (const auto run = painting::pieceRunNear(link.curve, pieces, reach.inflated(link.width))) {
        for (int k = run->first; k < run->second; ++k) {
          const painting::CubicCurve c = painting::strokePiece(link.curve, pieces, k);
          if (k == run->first) cairo_move_to(cr, c.start.x, c.start.y);
          cairo_curve_to(cr, c.control1.x, c.control1.y, c.control2.x, c.control2.y, c.end.x,
                         c.end.y);
        }
        cairo_stroke(cr);
      }
    }
    for (const painting::ArrowHead* head : {&link.endHead, &link.startHead}) {
      switch (head->type) {
        case models::ArrowType::none:
          break;
        case models::ArrowType::defaultArrow:
          cairo_move_to(cr, head->wing1.x, head->wing1.y);
          cairo_line_to(cr, head->tip.x, head->tip.y);
          cairo_line_to(cr, head->wing2.x, head->wing2.y);
          cairo_stroke(cr);
          break;
        case models::ArrowType::circle:
          cairo_new_sub_path(cr);
          cairo_arc(cr, head->tip.x, head->tip.y, head->radius, 0, 2 * std::numbers::pi);
          cairo_fill(cr);
          break;
        case models::ArrowType::square:
          cairo_rectangle(cr, head->square.x, head->square.y, head->square.width,
                          head->square.height);
          cairo_fill(cr);
          break;
      }
    }
  }
}

void CanvasRenderer::paintNode(cairo_t* cr, int slot, const CanvasFrame& frame, DetailLevel level) {
  const models::MindMapNode& node = scene_->node(slot);
  const NodeFlags flags = flagsOf(node, frame);
  const ResolvedNodeStyle& style = styleOf(slot, flags);
  NodeVisual& visual = visualOf(slot);
  const Rect box = Rect::centredAt(scene_->centreOf(slot, frame.dragOffset), visual.box.size);

  if (style.cloud) {
    const painting::RoundedRect cloud = painting::cloudOutline(box);
    roundedRectPath(cr, cloud.rect, cloud.radius);
    setColor(cr, *style.cloud);
    cairo_set_line_width(cr, painting::kCloudStrokeWidth);
    cairo_stroke(cr);
  }

  if (style.glow && level != DetailLevel::minimal) {
    // A soft shadow from stacked outlines: each ring adds a little colour, so
    // the glow is densest at the box and fades over the blur distance.
    const painting::Glow& glow = *style.glow;
    constexpr int kRings = 7;
    const double alpha = theme::alphaOf(glow.color) / 255.0;
    cairo_new_path(cr);
    for (int i = kRings; i >= 1; --i) {
      const double grow = glow.spread + glow.blur * (static_cast<double>(i) / kRings - 0.35);
      boxPath(cr, box, style, grow);
      setColor(cr, withOpacity(glow.color, alpha * 1.6 / kRings));
      cairo_fill(cr);
    }
  }

  const bool hovered = frame.hoveredId && node.id == *frame.hoveredId && !flags.selected;
  const double border = style.borderWidth;
  if (frame.vectorOutput && !hovered && border > 0 && theme::alphaOf(style.background) == 255 &&
      box.width > 2 * border && box.height > 2 * border) {
    // One path filled and stroked, which vector files write as one operation:
    // the box inside the border's middle line, the border (blended over the
    // background as it shows) reaching out to the box's edge.
    boxPath(cr, box, style, -border / 2);
    setColor(cr, style.background);
    cairo_fill_preserve(cr);
    setBlendedColor(cr, style.border, style.background);
    cairo_set_line_width(cr, border);
    cairo_stroke(cr);
  } else {
    boxPath(cr, box, style, 0);
    setColor(cr, style.background);
    cairo_fill_preserve(cr);
    if (hovered) {
      setColor(cr, withOpacity(style.text, 0.08));
      cairo_fill_preserve(cr);
    }
    cairo_new_path(cr);
    if (border > 0) {
      // The border lies inside the box.
      boxPath(cr, box, style, -border / 2);
      setColor(cr, style.border);
      cairo_set_line_width(cr, border);
      cairo_stroke(cr);
    }
  }

  switch (level) {
    case DetailLevel::full:
      paintContent(cr, visual, style, box, frame);
      break;
    case DetailLevel::reduced:
      paintBars(cr, visual, style, box);
      break;
    case DetailLevel::minimal:
      break;
  }
}

void CanvasRenderer::paintContent(cairo_t* cr, NodeVisual& v, const ResolvedNodeStyle& style,
                                  const Rect& box, const CanvasFrame& frame) {
  ensureLayouts(v);
  const NodeBoxLayout& layout = v.box;
  const Point origin{box.x, box.y};

  for (std::size_t i = 0; i < v.content.icons.size() && i < layout.icons.size(); ++i) {
    const painting::IconGlyph& icon = v.content.icons[i];
    const Rect square = layout.icons[i].translated(origin);
    setColor(cr, style.text);
    showGlyphIn(cr, glyphLayout(icon.codePoint, style.iconSize), square);
    if (icon.priority) {
      painting::TextSpec number;
      number.fontSize = style.iconSize / 2;
      number.bold = true;
      number.family = style.fontFamily;
      const std::string digits = std::to_string(*icon.priority);
      LayoutPtr text = measurer_.layout(digits, number);
      PangoRectangle ink;
      pango_layout_get_extents(text.get(), &ink, nullptr);
      // Centred by ink, which is what line height 1 amounts to for digits.
      cairo_move_to(cr, square.x + (square.width - units(ink.width)) / 2 - units(ink.x),
                    square.y + (square.height - units(ink.height)) / 2 - units(ink.y));
      pango_cairo_show_layout(cr, text.get());
    }
  }

  if (!frame.titlesLeftOut) {
    setColor(cr, style.text);
    showLayoutAt(cr, v.layouts[0].get(), origin.x + layout.title.x, origin.y + layout.title.y);
  }

  for (std::size_t i = 0; i < v.content.badges.size(); ++i) {
    const Rect square = layout.badges[i].translated(origin);
    switch (v.content.badges[i]) {
      case Badge::note:
        setColor(cr, withOpacity(style.text, frame.noteBadgeActive ? 0.85 : 0.6));
        showGlyphIn(cr, glyphLayout(painting::glyph::kNote, painting::kBadgeSize), square);
        break;
      case Badge::link:
        setColor(cr, withOpacity(style.text, frame.linkBadgeActive ? 0.85 : 0.6));
        showGlyphIn(cr, glyphLayout(painting::glyph::kLink, painting::kBadgeSize), square);
        break;
      case Badge::ai:
        setColor(cr, withOpacity(painting::kAiViolet, 0.85));
        showGlyphIn(cr, glyphLayout(painting::glyph::kSparkle, painting::kBadgeSize), square);
        break;
    }
  }

  const Argb chipBackground = scheme_.surfaceContainerHigh;
  const Argb chipText = scheme_.onSurfaceVariant;
  for (std::size_t i = 0; i < v.content.chips.size() && i < layout.chips.size(); ++i) {
    const Rect chip = layout.chips[i].translated(origin);
    roundedRectPath(cr, chip, painting::kChipRadius);
    setColor(cr, chipBackground);
    cairo_fill(cr);
    setColor(cr, chipText);
    showLayoutAt(cr, v.layouts[1 + i].get(), chip.x + painting::kChipPaddingX,
                 chip.y + painting::kChipPaddingY);
  }

  if (layout.detail && !v.content.detail.empty()) {
    setColor(cr, withOpacity(style.text, 0.65));
    showLayoutAt(cr, v.layouts.back().get(), origin.x + layout.detail->x,
                 origin.y + layout.detail->y);
  }
}

void CanvasRenderer::paintBars(cairo_t* cr, const NodeVisual& v, const ResolvedNodeStyle& style,
                               const Rect& box) {
  // Each text block as a rounded bar of its width: the shape of the map stays
  // readable when the glyphs would be a few pixels high.
  const NodeBoxLayout& layout = v.box;
  const Point origin{box.x, box.y};
  auto bar = [&](const Rect& r, double lineHeight) {
    const int lines = std::max(1, static_cast<int>(std::lround(r.height / lineHeight)));
    for (int i = 0; i < lines; ++i) {
      const double h = lineHeight * 0.55;
      const double y = r.y + i * lineHeight + (lineHeight - h) / 2;
      const double w = i + 1 == lines && lines > 1 ? r.width * 0.6 : r.width;
      roundedRectPath(cr, Rect{r.x, y, w, h}.translated(origin), h / 2);
    }
  };
  bar(layout.title, style.fontSize * 1.2);
  setColor(cr, withOpacity(style.text, 0.45));
  cairo_fill(cr);
  if (layout.detail) {
    bar(*layout.detail, style.detailFontSize * 1.2);
    setColor(cr, withOpacity(style.text, 0.25));
    cairo_fill(cr);
  }
  for (const Rect& chip : layout.chips) {
    roundedRectPath(cr, chip.translated(origin), chip.height / 2);
  }
  setColor(cr, scheme_.surfaceContainerHigh);
  cairo_fill(cr);
}

// --- Hit testing -------------------------------------------------------------

std::optional<CanvasHit> CanvasRenderer::hitTest(Point p, const CanvasFrame& frame) {
  if (!scene_) return std::nullopt;
  const auto& placed = scene_->placed();
  // Topmost first: the dragged subtree, then the others in reverse order.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = placed.size(); i-- > 0;) {
      if (placed[i].dragged != (pass == 0)) continue;
      const int slot = static_cast<int>(i);
      if (!cullBounds(slot, frame.dragOffset).contains(p)) continue;
      const Rect box = nodeRect(slot, frame.dragOffset);
      if (!box.contains(p)) continue;
      CanvasHit hit{slot, std::nullopt};
      const NodeVisual& v = visualOf(slot);
      for (std::size_t b = 0; b < v.box.badges.size(); ++b) {
        // Badges are small: accept a few units around them.
        if (v.box.badges[b].translated({box.x, box.y}).inflated(3).contains(p)) {
          hit.badge = v.content.badges[b];
        }
      }
      return hit;
    }
  }
  return std::nullopt;
}

}  // namespace peltrix::painting
