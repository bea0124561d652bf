/*
 * Turns a RichDocument into positioned, drawable text in three stages. Once per document, a
 * Builder makes a tree of nodes for the blocks and a flat list of leaves in reading order, each
 * leaf a Pango layout with its attributes or a typeset display formula. layout(width) places the
 * leaves, spends an optional line budget and collects decorations such as backgrounds, bars,
 * borders and list markers, and draw paints fills, the selection, the leaves and then the markers.
 * A TextPosition is a leaf index plus a byte offset, so hit testing, word and leaf selection,
 * copied text and the link and formula queries all walk the same leaf list. rebuild moves the
 * nodes and leaves of leading top-level blocks equal to the previous document's out of the
 * previous layout instead of building them again, and typeset formulas sit in a process-wide cache
 * behind a mutex.
 */
#include "features/common/ui/rich_text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace peltrix::ui {

namespace {

using common::Block;
using common::BlockKind;
using common::CellAlign;
using common::Inline;
using common::InlineKind;
using common::InlineStyle;
using common::math::LaidOutFormula;
using common::math::MathRenderer;

// Stands in the Pango text for each typeset inline formula; a shape attribute over its three bytes
// reserves the formula's space.
constexpr const char* kObjectReplacement = "\uFFFC";
constexpr const char* kLineSeparator = "\u2028";  // a line break inside one paragraph
constexpr double kDisplayMathMargin = 6;          // above and below a display formula

// Lets LayoutPtr own one GObject reference, which is dropped when the pointer is destroyed.
struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;

// Pango colours take 16-bit channels; the value is clamped to 0..1 and rounded, e.g. 0.5 becomes
// 32768.
guint16 channel(double value) {
  return static_cast<guint16>(std::lround(std::clamp(value, 0.0, 1.0) * 65535));
}

void setSource(cairo_t* cr, const Rgba& c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Typeset formulas, shared between views: re-showing a note (a theme change,
// the hover card opening again) does not typeset its formulas again.
struct FormulaCache {
  std::mutex mutex;
  // Keyed by renderer, mode, size and source; shared_ptr values let leaves keep a formula alive
  // after the cache is cleared.
  std::unordered_map<std::string, std::shared_ptr<const LaidOutFormula>> formulas;
};

FormulaCache& formulaCache() {
  static FormulaCache cache;
  return cache;
}

// Returns the cached formula or typesets it. The lock is not held while typesetting, so two
// callers may typeset the same key; emplace keeps the entry stored first, and each caller returns
// its own result.
std::shared_ptr<const LaidOutFormula> typeset(const MathRenderer& renderer, const std::string& tex,
                                              bool display, double sizePx) {
  auto& [mutex, cache] = formulaCache();
  // The renderer's address keeps renderers apart, std::to_string prints six decimals (e.g.
  // 14.666667), and the unit separator keeps the fields apart.
  const std::string key = std::to_string(reinterpret_cast<uintptr_t>(&renderer)) + '\x1F' +
                          (display ? "D" : "T") + std::to_string(sizePx) + '\x1F' + tex;
  {
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  auto formula = std::make_shared<const LaidOutFormula>(renderer.layout(tex, display, sizePx));
  std::lock_guard lock(mutex);
  // Past 2048 entries the whole cache is emptied before inserting, which bounds its size without
  // tracking use.
  if (cache.size() > 2048) cache.clear();
  cache.emplace(key, formula);
  return formula;
}

// An inline formula, drawn by Pango's Cairo renderer where its shape falls.
struct ShapeData {
  std::shared_ptr<const LaidOutFormula> formula;
  // Space added on each side of the formula inside its shape.
  double padding = 0;
  // Where the last draw put it (for tests and accessibility).
  mutable double drawnX = 0;
  mutable double drawnBaseline = 0;
  mutable bool drawn = false;
};

// Pango copies attribute data when an attribute list is copied, for example by pango_layout_copy.
// Returning the same pointer makes every copy share the ShapeData owned by the leaf, and since no
// destroy function is given, Pango never frees it.
gpointer copyShapeData(gconstpointer data) {
  return const_cast<gpointer>(data);
}

// Pango's Cairo renderer calls this for shapes in layouts drawn on the context; the current point
// is taken as the start of the shape on the baseline. Nothing is drawn when Pango only builds a
// path. The formula takes the current source colour, so it follows the text and link colours.
void drawShape(cairo_t* cr, PangoAttrShape* attr, gboolean doPath, gpointer) {
  if (doPath || !attr->data) return;
  const auto* shape = static_cast<const ShapeData*>(attr->data);
  double x = 0;
  double y = 0;
  cairo_get_current_point(cr, &x, &y);
  common::math::MathColor color;
  cairo_pattern_get_rgba(cairo_get_source(cr), &color.r, &color.g, &color.b, &color.a);
  // The padding puts the formula inside the space its shape reserves.
  shape->formula->draw(cr, x + shape->padding, y, color);
  // Recorded in layout coordinates: the view draws with an identity matrix
  // apart from its translation.
  double ux = x + shape->padding;
  double uy = y;
  shape->drawnX = ux;
  shape->drawnBaseline = uy;
  shape->drawn = true;
}

}  // namespace

// ---------------------------------------------------------------------------

struct RichTextLayout::Leaf {
  // A leaf is the smallest unit of placement and selection: a text leaf is one Pango layout, and a
  // formula leaf is one display formula that counts as a single position.
  enum class Kind { text, formula };
  Kind kind = Kind::text;

  // Text leaves.
  std::vector<std::unique_ptr<ShapeData>> shapes;  // outlive the layout's attributes
  // The wrapped layout shown at a real width; the shapes above must stay alive while it or its
  // copies exist, since its shape attributes point at them.
  LayoutPtr layout;
  // The same text laid out without a width (made when first asked for), so
  // that measuring the natural width does not throw away the wrapped lines.
  LayoutPtr unbounded;
  // Set by placeLeaf; tells shown() which of the two layouts was placed last.
  bool placedUnbounded = false;
  // Table cells: natural and minimum (widest word) widths, measured once.
  std::optional<double> naturalWidth;
  // The widest word, measured only when a table's natural column widths do not fit.
  std::optional<double> minimumWidth;
  // The UTF-8 text given to Pango, with line ends as U+2028 and typeset formulas as U+FFFC; the
  // byte offsets in links, objects and positions index into it.
  std::string text;
  // An inline formula at a byte index. copy is the text it gives when copied, shape is null when
  // its fallback is in the text instead, and display marks a display formula that failed to
  // typeset.
  struct Object {
    int index;
    std::string copy;
    const ShapeData* shape;  // null: the fallback text is shown
    std::string tex;
    bool display = false;
  };
  std::vector<Object> objects;
  // Byte range [start, end) of a link in the text.
  struct Link {
    int start, end;
    std::string url;
  };
  std::vector<Link> links;
  bool cell = false;  // table cells do not count lines on their own

  // Display formulas.
  std::shared_ptr<const LaidOutFormula> formula;
  // Source of the display formula, reported by formulas(); copy is the text it gives when copied.
  std::string tex;
  std::string copy;
  // Sideways offset into a display formula wider than its box, clamped in placeLeaf and
  // scrollFormulaAt to 0..(formula width − box width).
  double scrollX = 0;

  // Copying a range that reaches this leaf.
  std::string separator = "\n";
  // Written before the leaf's text when a copy starts at its beginning: the list marker or
  // checkbox of the item the leaf opens.
  std::string copyPrefix;

  // Placement.
  Box box;
  // Measured from box.y.
  double firstBaseline = 0;
  double clipHeight = -1;  // clipped after this many pixels (overflow: clip)
  // False for leaves that a layout did not reach because the line budget ran out; such leaves are
  // not drawn or hit.
  bool visible = false;

  // This makes the positions in a formula 0 (before it) and 1 (after it).
  int length() const { return kind == Kind::formula ? 1 : static_cast<int>(text.size()); }

  // The Pango layout as last placed.
  PangoLayout* shown() const {
    return placedUnbounded && unbounded ? unbounded.get() : layout.get();
  }

  // Makes the unwrapped copy once, from the wrapped layout with its attributes; the ellipsis and
  // height are reset on each call because consumeLines may have set them on it.
  PangoLayout* unboundedLayout() {
    if (!unbounded) {
      unbounded.reset(pango_layout_copy(layout.get()));
      pango_layout_set_width(unbounded.get(), -1);
    }
    pango_layout_set_ellipsize(unbounded.get(), PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(unbounded.get(), -1);
    return unbounded.get();
  }
};

// One node per block: text blocks refer to their leaves by index, while containers hold child
// nodes, list items or table cells. Nodes are built together with the leaves, in the same
// depth-first order.
struct RichTextLayout::Node {
  BlockKind kind = BlockKind::paragraph;
  // Text blocks: leaves [leaf, leaf + leafCount), one under the other (a
  // long paragraph is cut into several, see splitRuns).
  int leaf = -1;
  int leafCount = 1;
  // Heading level as the block gives it.
  int level = 0;
  // Each adds 1.2 em of space before the block.
  int extraBlankLines = 0;
  std::vector<Node> children;  // quote
  // Lists.
  bool ordered = false;
  bool tight = true;
  // A list item: marker is null for task items, which draw a checkbox, and task holds whether it
  // is checked.
  struct Item {
    std::vector<Node> blocks;
    LayoutPtr marker;
    std::optional<bool> task;
  };
  std::vector<Item> items;
  // Tables: leaf indices by row and column.
  std::vector<std::vector<int>> cells;
  std::vector<CellAlign> aligns;

  // First leaf in reading order under this node, or -1 for a rule or a container without leaves;
  // list layout uses it to find an item's first baseline.
  int firstLeaf() const {
    if (leaf >= 0) return leaf;
    for (const Node& child : children) {
      if (int l = child.firstLeaf(); l >= 0) return l;
    }
    for (const Item& item : items) {
      for (const Node& block : item.blocks) {
        if (int l = block.firstLeaf(); l >= 0) return l;
      }
    }
    for (const auto& row : cells) {
      if (!row.empty()) return row.front();
    }
    return -1;
  }
};

// Non-text paint collected by layout and painted by draw: fills go before the text, markers and
// checkboxes after it.
struct RichTextLayout::Decoration {
  enum class Kind { fill, stroke, marker, checkbox };
  Kind kind = Kind::fill;
  Box box;
  Rgba color;
  double radius = 0;
  double lineWidth = 1;
  PangoLayout* marker = nullptr;  // owned by a list item
  bool checked = false;
};

// ---------------------------------------------------------------------------
// Building: document → nodes and leaves (text and attributes made once).

class RichTextLayout::Builder {
 public:
  // The math scale and line spacing are computed once per build from the owner's theme, options
  // and context, which the owner's constructor has set before build makes a Builder.
  explicit Builder(RichTextLayout& owner)
      : o_(owner), mathScale_(mathScale()), lineSpacing_(lineSpacing()) {}

  std::vector<Node> blocks(const std::vector<Block>& blocks, int depth) {
    std::vector<Node> nodes;
    for (const Block& block : blocks) nodes.push_back(node(block, depth));
    return nodes;
  }

  // Top-level blocks from `from` on, appended to the owner's nodes.
  void topLevel(const std::vector<Block>& blocks, size_t from) {
    for (size_t i = from; i < blocks.size(); ++i) {
      o_.nodes_.push_back(node(blocks[i], 0));
      // Records the leaf count after each top-level block; e.g. blocks of 1, 3 and 1 leaves give
      // ends 1, 4 and 5. build uses these ends to know how many leaves the first blocks own.
      o_.blockLeafEnds_.push_back(o_.leaves_.size());
    }
  }

 private:
  double em() const { return o_.theme_.fontSizePx; }

  // Math fonts have a smaller x-height than most text fonts at the same
  // size; formulas are scaled so that their letters match the text's.
  double mathScale() const {
    const MathRenderer& renderer = o_.renderer_ ? *o_.renderer_ : MathRenderer::shared();
    // Both x-heights are measured at 100 px: the math one from the ink top of the first glyph of a
    // typeset "x", the text one as baseline minus ink top of an "x" in the theme font. A failed or
    // empty measurement means no scaling.
    const double size = 100;
    const auto x = renderer.layout("x", false, size);
    if (!x.ok() || x.glyphs().empty()) return 1.0;
    const double mathXHeight = x.glyphs().front().inkTop;
    LayoutPtr layout = newLayout();
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, o_.theme_.fontFamily.c_str());
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout.get(), "x", 1);
    PangoRectangle ink;
    pango_layout_get_extents(layout.get(), &ink, nullptr);
    const double baseline = pango_layout_get_baseline(layout.get());
    // Pango extents are in units of PANGO_SCALE.
    const double textXHeight = (baseline - ink.y) / PANGO_SCALE;
    if (mathXHeight <= 0 || textXHeight <= 0) return 1.0;
    // Example: a text x-height of 52 px against a math one of 43 px gives 1.21; the clamp keeps
    // formulas from shrinking and from growing past 1.4 times.
    return std::clamp(textXHeight / mathXHeight, 1.0, 1.4);
  }

  // Maps one block to a node, creating its leaves in reading order; depth only picks list bullets
  // and is passed down.
  Node node(const Block& block, int depth) {
    Node n;
    n.kind = block.kind;
    n.level = block.level;
    n.extraBlankLines = block.extraBlankLines;
    switch (block.kind) {
      case BlockKind::paragraph:
        std::tie(n.leaf, n.leafCount) =
            textLeaves(block.inlines, 1.0, false, false, PANGO_ALIGN_LEFT);
        break;
      case BlockKind::heading: {
        // Heading sizes by level, clamped to 1..6; e.g. level 2 is 1.35 em.
        static constexpr double kScale[] = {1.6, 1.35, 1.18, 1.05, 1.0, 0.92};
        std::tie(n.leaf, n.leafCount) =
            textLeaves(block.inlines, kScale[std::clamp(block.level, 1, 6) - 1], true, false,
                       PANGO_ALIGN_LEFT);
        break;
      }
      case BlockKind::codeBlock: {
        // One run per line, so a long listing can be cut between lines.
        common::Inlines runs;
        // Splits on '\n' into text runs joined by line-break runs: "a\nb" gives "a", a break and
        // "b", and a trailing newline leaves an empty last run. The loop condition lets empty text
        // give one empty run.
        size_t start = 0;
        while (start <= block.text.size()) {
          const size_t nl = block.text.find('\n', start);
          Inline run;
          // When no newline is left, substr up to npos takes the rest of the text.
          run.text = block.text.substr(start, nl == std::string::npos ? nl : nl - start);
          runs.push_back(std::move(run));
          if (nl == std::string::npos) break;
          Inline lineBreak;
          lineBreak.kind = InlineKind::lineBreak;
          runs.push_back(std::move(lineBreak));
          start = nl + 1;
        }
        // code = true picks the monospace family, and 0.92 matches inline code.
        std::tie(n.leaf, n.leafCount) = textLeaves(runs, 0.92, false, true, PANGO_ALIGN_LEFT);
        break;
      }
      case BlockKind::displayMath:
        std::tie(n.leaf, n.leafCount) = displayMath(block);
        break;
      case BlockKind::quote:
        n.children = blocks(block.children, depth + 1);
        break;
      case BlockKind::list: {
        n.ordered = block.ordered;
        n.tight = block.tight;
        int number = block.start;
        // Bullets change with depth: depth 0 gives "•", 1 gives "◦", 2 gives "▪", and depth 3
        // starts again at "•".
        static const char* kBullets[] = {"•", "◦", "▪"};
        for (const common::ListItem& item : block.items) {
          Node::Item out;
          out.task = item.task;
          // Ordered markers count up from the block's start; e.g. start 3 gives "3." then "4.".
          const std::string marker =
              block.ordered ? std::to_string(number++) + "." : kBullets[depth % 3];
          // Task items get a checkbox decoration instead of a marker layout.
          if (!item.task) out.marker = markerLayout(marker);
          const size_t firstLeaf = o_.leaves_.size();
          out.blocks = blocks(item.blocks, depth + 1);
          // The prefix goes to the item's first leaf, if its blocks made any, so a copied list
          // reads like "3. text" or "☑ text".
          if (firstLeaf < o_.leaves_.size()) {
            o_.leaves_[firstLeaf].copyPrefix =
                (item.task ? (*item.task ? "☑ " : "☐ ") : marker + " ");
          }
          n.items.push_back(std::move(out));
        }
        break;
      }
      // Each cell is a single leaf, never split by splitRuns, and aligned by its column; the first
      // row is bold as the header.
      case BlockKind::table: {
        n.aligns = block.aligns;
        for (const auto& row : block.rows) {
          std::vector<int> cells;
          for (size_t c = 0; c < row.size(); ++c) {
            const CellAlign align = c < block.aligns.size() ? block.aligns[c] : CellAlign::none;
            const PangoAlignment pango = align == CellAlign::center  ? PANGO_ALIGN_CENTER
                                         : align == CellAlign::right ? PANGO_ALIGN_RIGHT
                                                                     : PANGO_ALIGN_LEFT;
            // The first row is told apart by its address.
            const bool header = &row == &block.rows.front();
            const int leaf = textLeaf(row[c], 1.0, header, false, pango);
            o_.leaves_[leaf].cell = true;
            // A line end goes before the first cell of a row and a tab before each other cell, so
            // a copied table reads as tab-separated rows.
            o_.leaves_[leaf].separator = c == 0 ? "\n" : "\t";
            cells.push_back(leaf);
          }
          n.cells.push_back(std::move(cells));
        }
        break;
      }
      // A rule has no leaf; its line is a decoration.
      case BlockKind::rule:
        break;
    }
    return n;
  }

  LayoutPtr newLayout() const {
    // The caller owns the new layout; line spacing is set only when a line height was asked for.
    LayoutPtr layout(pango_layout_new(o_.context_));
    if (lineSpacing_ > 0) pango_layout_set_line_spacing(layout.get(), lineSpacing_);
    return layout;
  }

  // Pango spaces lines by a factor of the font's own line height; the line
  // height asked for is a multiple of the font size, as in CSS.
  float lineSpacing() const {
    // 0 leaves Pango's own spacing.
    if (o_.options_.lineHeight <= 0) return 0;
    PangoFontDescription* desc = font(1.0, false, false);
    PangoFontMetrics* metrics = pango_context_get_metrics(o_.context_, desc, nullptr);
    const double natural = static_cast<double>(pango_font_metrics_get_ascent(metrics) +
                                               pango_font_metrics_get_descent(metrics)) /
                           PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    pango_font_description_free(desc);
    if (natural <= 0) return 0;
    // Example: a line height of 1.5 at em 14, with ascent plus descent of 17 px, gives a factor of
    // 1.5 × 14 / 17 ≈ 1.24.
    return static_cast<float>(o_.options_.lineHeight * em() / natural);
  }

  // Absolute pixel size em × scale; the caller frees the description.
  PangoFontDescription* font(double scale, bool bold, bool code) const {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, code ? "monospace" : o_.theme_.fontFamily.c_str());
    pango_font_description_set_absolute_size(desc, em() * scale * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
    return desc;
  }

  LayoutPtr markerLayout(const std::string& text) const {
    LayoutPtr layout = newLayout();
    PangoFontDescription* desc = font(1.0, false, false);
    pango_layout_set_font_description(layout.get(), desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
    return layout;
  }

  // Byte indices into the leaf text; the list takes ownership of the attribute.
  static void insert(PangoAttrList* list, PangoAttribute* attribute, size_t start, size_t end) {
    attribute->start_index = static_cast<guint>(start);
    attribute->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, attribute);
  }

  // Background alpha is always set; foreground alpha is set only when the colour is translucent.
  static void color(PangoAttrList* list, const Rgba& c, size_t start, size_t end,
                    bool background = false) {
    if (background) {
      insert(list, pango_attr_background_new(channel(c.r), channel(c.g), channel(c.b)), start, end);
      insert(list, pango_attr_background_alpha_new(channel(c.a)), start, end);
    } else {
      insert(list, pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b)), start, end);
      if (c.a < 1) insert(list, pango_attr_foreground_alpha_new(channel(c.a)), start, end);
    }
  }

  void styleAttributes(PangoAttrList* list, const InlineStyle& style, size_t start,
                       size_t end) const {
    const RichTextTheme& theme = o_.theme_;
    if (style.bold) insert(list, pango_attr_weight_new(PANGO_WEIGHT_BOLD), start, end);
    if (style.italic) insert(list, pango_attr_style_new(PANGO_STYLE_ITALIC), start, end);
    // Links are underlined whether or not the style says so.
    if (style.underline || !style.link.empty()) {
      insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
    }
    if (style.strike) insert(list, pango_attr_strikethrough_new(TRUE), start, end);
    // Inline code is monospace at 0.92 of the surrounding size, on the code background.
    if (style.code) {
      insert(list, pango_attr_family_new("monospace"), start, end);
      insert(list, pango_attr_scale_new(0.92), start, end);
      color(list, theme.codeBackground, start, end, true);
    }
    if (!style.link.empty()) color(list, theme.link, start, end);
    if (style.highlight) {
      color(list, theme.highlight, start, end, true);
      color(list, theme.onHighlight, start, end);
    }
  }

  // Line ends inside one leaf are line separators, so the whole leaf is one
  // Pango paragraph and a maximum line count applies to all of it.
  static std::string withLineSeparators(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
      if (c == '\n') {
        // U+2028 takes three bytes where '\n' took one, so offsets taken after the conversion are
        // the ones that are valid in the leaf text.
        out += kLineSeparator;
      } else {
        out += c;
      }
    }
    return out;
  }

  // A slice of a paragraph that becomes one leaf.
  struct Piece {
    common::Inlines runs;
    std::string separator;  // copied before it: "\n" after a line break, "" inside a line
  };

  // Pango lays a paragraph out in time that grows faster than its length
  // when it holds many style changes, so a long paragraph becomes several
  // layouts of a few kilobytes: cut at line breaks where it can, inside a
  // long line at a space.
  static std::vector<Piece> splitRuns(const common::Inlines& runs) {
    // A line break in a piece of 4096 bytes or more ends that piece, and the break becomes the
    // copied "\n" separator; a text run that would take a piece past 8192 bytes is cut inside.
    constexpr size_t kSoftLimit = 4096;
    constexpr size_t kHardLimit = 8192;
    std::vector<Piece> pieces(1);
    size_t size = 0;
    auto cut = [&](std::string separator) {
      pieces.push_back({{}, std::move(separator)});
      size = 0;
    };
    for (const Inline& run : runs) {
      // The break itself is dropped, since the new leaf starts on a new line anyway.
      if (run.kind == InlineKind::lineBreak && size >= kSoftLimit) {
        cut("\n");
        continue;
      }
      // Math and line-break runs are never cut; math counts by the size of its fallback.
      if (run.kind != InlineKind::text || size + run.text.size() <= kHardLimit) {
        size += run.kind == InlineKind::math ? run.fallback.size() : run.text.size();
        pieces.back().runs.push_back(run);
        continue;
      }
      const std::string& text = run.text;
      size_t pos = 0;
      // Example: with 8000 bytes in the piece and a 1000-byte run, the first part ends after the
      // last space at or before offset 192, a new piece with separator "" begins, and the rest
      // goes on into it.
      while (text.size() - pos + size > kHardLimit) {
        // When the piece is already full, end equals pos, so nothing is added and the cut only
        // starts a new piece.
        size_t end = pos + (kHardLimit > size ? kHardLimit - size : 0);
        const size_t space = text.rfind(' ', end);
        // Cutting after the space keeps it at the end of the first part.
        if (space != std::string::npos && space > pos) {
          end = space + 1;
        } else {
          while (end > pos && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        }
        if (end > pos) {
          Inline part = run;
          part.text = text.substr(pos, end - pos);
          pieces.back().runs.push_back(std::move(part));
        }
        cut("");
        pos = end;
      }
      Inline rest = run;
      rest.text = text.substr(pos);
      size += rest.text.size();
      pieces.back().runs.push_back(std::move(rest));
    }
    return pieces;
  }

  // Makes one leaf per piece, consecutive in leaves_, and returns the first index with the count;
  // the first leaf keeps the default "\n" separator.
  std::pair<int, int> textLeaves(const common::Inlines& inlines, double scale, bool bold, bool code,
                                 PangoAlignment align) {
    const std::vector<Piece> pieces = splitRuns(inlines);
    int first = -1;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const int leaf = textLeaf(pieces[i].runs, scale, bold, code, align);
      if (i > 0) o_.leaves_[leaf].separator = pieces[i].separator;
      if (first < 0) first = leaf;
    }
    return {first, static_cast<int>(pieces.size())};
  }

  // Builds the leaf's text and attribute list together: each run's byte range runs from the text
  // size before it to the size after it.
  int textLeaf(const common::Inlines& inlines, double scale, bool bold, bool code,
               PangoAlignment align) {
    Leaf leaf;
    leaf.layout = newLayout();
    PangoAttrList* attrs = pango_attr_list_new();
    // Formulas are typeset at the leaf's text size times the math scale.
    const double sizePx = em() * scale * mathScale_;
    const MathRenderer& renderer = o_.renderer_ ? *o_.renderer_ : MathRenderer::shared();
    for (const Inline& run : inlines) {
      const size_t start = leaf.text.size();
      switch (run.kind) {
        case InlineKind::text:
          leaf.text += withLineSeparators(run.text);
          styleAttributes(attrs, run.style, start, leaf.text.size());
          if (!run.style.link.empty()) {
            leaf.links.push_back(
                {static_cast<int>(start), static_cast<int>(leaf.text.size()), run.style.link});
          }
          break;
        case InlineKind::lineBreak:
          leaf.text += kLineSeparator;
          break;
        case InlineKind::math: {
          // fallbackOnly_ is set when a display formula already failed, so it is not typeset
          // again.
          auto formula = fallbackOnly_ ? nullptr : typeset(renderer, run.text, false, sizePx);
          if (formula && formula->ok()) {
            auto shape = std::make_unique<ShapeData>();
            shape->formula = formula;
            shape->padding = 0.08 * sizePx;
            leaf.text += kObjectReplacement;
            PangoRectangle logical;
            logical.x = 0;
            // The shape's logical rectangle starts ascent above the baseline, so Pango seats the
            // formula on the text baseline, and its width adds the padding on both sides; e.g. a
            // 30 px formula at 16 px gets a padding of 1.28 px and a 32.56 px shape.
            logical.y = static_cast<int>(std::lround(-formula->ascent() * PANGO_SCALE));
            logical.width = static_cast<int>(
                std::lround((formula->width() + 2 * shape->padding) * PANGO_SCALE));
            logical.height = static_cast<int>(
                std::lround((formula->ascent() + formula->descent()) * PANGO_SCALE));
            // Ink and logical extents are the same; the leaf owns the ShapeData, and Pango gets no
            // destroy function.
            insert(attrs,
                   pango_attr_shape_new_with_data(&logical, &logical, shape.get(), &copyShapeData,
                                                  nullptr),
                   start, leaf.text.size());
            if (!run.style.link.empty()) {
              // A formula inside a link takes the link colour, which drawShape picks up from the
              // Cairo source.
              color(attrs, o_.theme_.link, start, leaf.text.size());
              leaf.links.push_back(
                  {static_cast<int>(start), static_cast<int>(leaf.text.size()), run.style.link});
            }
            leaf.objects.push_back({static_cast<int>(start), run.fallback, shape.get(), run.text});
            // The ShapeData lives on the heap, so the pointer kept in objects stays valid when the
            // leaf moves.
            leaf.shapes.push_back(std::move(shape));
          } else {
            // Its source, in the error colour, where the formula would be.
            leaf.text += withLineSeparators(run.fallback);
            if (run.fallbackInCode) {
              insert(attrs, pango_attr_family_new("monospace"), start, leaf.text.size());
            }
            color(attrs, o_.theme_.error, start, leaf.text.size());
            // Fallback objects have no copy text, since the fallback is already in the leaf text.
            leaf.objects.push_back({static_cast<int>(start), "", nullptr, run.text, fallbackOnly_});
          }
          break;
        }
      }
    }
    PangoFontDescription* desc = font(scale, bold, code);
    pango_layout_set_font_description(leaf.layout.get(), desc);
    pango_font_description_free(desc);
    pango_layout_set_text(leaf.layout.get(), leaf.text.c_str(), static_cast<int>(leaf.text.size()));
    // The layout keeps its own reference to the list, so the one made here is released.
    pango_layout_set_attributes(leaf.layout.get(), attrs);
    pango_attr_list_unref(attrs);
    // Words longer than a line break between characters.
    pango_layout_set_wrap(leaf.layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(leaf.layout.get(), align);
    o_.leaves_.push_back(std::move(leaf));
    return static_cast<int>(o_.leaves_.size()) - 1;
  }

  // A display formula becomes one formula leaf; if it does not typeset, its fallback becomes a
  // text leaf instead.
  std::pair<int, int> displayMath(const Block& block) {
    const MathRenderer& renderer = o_.renderer_ ? *o_.renderer_ : MathRenderer::shared();
    auto formula = typeset(renderer, block.text, true, em() * mathScale_);
    if (!formula->ok()) {
      // Its source, in the error colour, on a line of its own.
      Inline run;
      run.kind = InlineKind::math;
      run.text = block.text;
      run.fallback = block.fallback;
      // Set around the call so that the run shows its fallback without a second typesetting
      // attempt and its object is marked as display.
      fallbackOnly_ = true;
      const auto leaves = textLeaves({run}, 1.0, false, false, PANGO_ALIGN_LEFT);
      fallbackOnly_ = false;
      return leaves;
    }
    Leaf leaf;
    leaf.kind = Leaf::Kind::formula;
    leaf.formula = std::move(formula);
    leaf.tex = block.text;
    // Copying a display formula gives its fallback text.
    leaf.copy = block.fallback;
    o_.leaves_.push_back(std::move(leaf));
    return {static_cast<int>(o_.leaves_.size()) - 1, 1};
  }

  RichTextLayout& o_;
  double mathScale_ = 1.0;
  float lineSpacing_ = 0;
  bool fallbackOnly_ = false;  // math runs show their fallback without typesetting
};

// ---------------------------------------------------------------------------

RichTextLayout::RichTextLayout(const common::RichDocument& document, PangoContext* context,
                               const RichTextTheme& theme, RichLayoutOptions options,
                               const common::math::MathRenderer* renderer)
    : RichTextLayout(context, theme, options, renderer) {
  // A fresh build with nothing to take over.
  build(document.blocks, nullptr);
}

std::unique_ptr<RichTextLayout> RichTextLayout::rebuild(std::unique_ptr<RichTextLayout> previous,
                                                        const common::RichDocument& document,
                                                        PangoContext* context,
                                                        const RichTextTheme& theme,
                                                        RichLayoutOptions options,
                                                        const MathRenderer* renderer) {
  // Reuse needs the same context object and equal theme, options and renderer, because leaves
  // carry the fonts and colours they were built with; otherwise a fresh layout is built.
  const bool compatible = previous && previous->context_ == context && previous->theme_ == theme &&
                          previous->options_ == options && previous->renderer_ == renderer;
  if (!compatible) {
    return std::make_unique<RichTextLayout>(document, context, theme, options, renderer);
  }
  std::unique_ptr<RichTextLayout> out(new RichTextLayout(context, theme, options, renderer));
  out->build(document.blocks, previous.get());
  return out;
}

RichTextLayout::RichTextLayout(PangoContext* context, const RichTextTheme& theme,
                               RichLayoutOptions options, const MathRenderer* renderer)
    : context_(context), theme_(theme), options_(options), renderer_(renderer) {
  // The layout holds a reference on the context for as long as its Pango layouts use it.
  g_object_ref(context_);
  // The shape renderer is set on the context itself, so it applies to every layout drawn with that
  // context.
  pango_cairo_context_set_shape_renderer(context_, &drawShape, nullptr, nullptr);
}

// Counts the leading top-level blocks that are equal in both documents, moves their leaves and
// nodes over, and has the Builder make only the rest. Example: with 3 equal blocks among 4 old and
// 5 new ones, the leaves up to blockLeafEnds_[2] are moved, and blocks 3 and 4 are built.
void RichTextLayout::build(const std::vector<Block>& blocks, RichTextLayout* previous) {
  size_t kept = 0;
  if (previous) {
    const size_t limit = std::min(blocks.size(), previous->blocks_.size());
    while (kept < limit && previous->blocks_[kept] == blocks[kept]) ++kept;
  }
  if (kept > 0) {
    // The kept blocks' nodes and leaves come first in both layouts, in order.
    const size_t leafEnd = previous->blockLeafEnds_[kept - 1];
    leaves_.reserve(leafEnd);
    // Moved leaves keep their indices, so the node indices moved with them stay valid; the
    // previous layout is left holding moved-from entries.
    for (size_t i = 0; i < leafEnd; ++i) leaves_.push_back(std::move(previous->leaves_[i]));
    for (size_t i = 0; i < kept; ++i) nodes_.push_back(std::move(previous->nodes_[i]));
    blockLeafEnds_.assign(previous->blockLeafEnds_.begin(),
                          previous->blockLeafEnds_.begin() + static_cast<long>(kept));
  }
  reusedBlocks_ = kept;
  blocks_ = blocks;
  Builder(*this).topLevel(blocks, kept);
}

void RichTextLayout::clearFormulaCache() {
  // Leaves that hold formulas keep them; only later typesetting is affected.
  FormulaCache& cache = formulaCache();
  std::lock_guard lock(cache.mutex);
  cache.formulas.clear();
}

RichTextLayout::~RichTextLayout() {
  // Nodes and leaves hold layouts made from the context, so they are released before the context
  // reference.
  nodes_.clear();
  leaves_.clear();
  g_object_unref(context_);
}

// Places all nodes for a width. A width of 0 or less lays out unwrapped, then takes the width from
// the rightmost visible leaf or decoration, rounded up (e.g. 312.4 becomes 313).
void RichTextLayout::layout(double width) {
  decorations_.clear();
  truncated_ = false;
  // 0 lines in the options means no limit, kept as INT_MAX.
  linesLeft_ = options_.maxLines > 0 ? options_.maxLines : INT_MAX;
  // Leaves this layout does not reach (past a line limit) keep no place
  // from an earlier one.
  for (Leaf& leaf : leaves_) {
    leaf.visible = false;
    leaf.box = {};
    leaf.firstBaseline = 0;
  }
  width_ = width > 0 ? width : 0;
  height_ = layoutNodes(nodes_, 0, 0, width, false, 0);
  if (width <= 0) {
    double right = 0;
    for (const Leaf& leaf : leaves_) {
      if (leaf.visible) right = std::max(right, leaf.box.x + leaf.box.width);
    }
    for (const Decoration& d : decorations_) right = std::max(right, d.box.x + d.box.width);
    width_ = std::ceil(right);
  }
}

double RichTextLayout::naturalWidth() {
  // Cached for the life of the layout; measuring leaves it laid out unwrapped, so the caller must
  // lay it out again at the width shown.
  if (!naturalWidth_) {
    layout(0);
    naturalWidth_ = width_;
  }
  return *naturalWidth_;
}

// Spends the line budget for a leaf: display formulas and table cells cost one line, text leaves
// their Pango line count. A leaf that does not fit keeps the lines left, with an ellipsis or a
// clip, and the budget then ends.
bool RichTextLayout::consumeLines(Leaf& leaf) {
  // Returns false when no line is left for this leaf.
  if (linesLeft_ <= 0) {
    truncated_ = true;
    return false;
  }
  // layoutTable places cells with an unlimited budget and charges each row itself.
  if (leaf.kind == Leaf::Kind::formula || leaf.cell) {
    if (linesLeft_ != INT_MAX) --linesLeft_;
    return true;
  }
  PangoLayout* layout = leaf.shown();
  // Counting lines is skipped when there is no limit.
  if (linesLeft_ == INT_MAX) return true;
  const int lines = pango_layout_get_line_count(layout);
  if (lines <= linesLeft_) {
    linesLeft_ -= lines;
    return true;
  }
  truncated_ = true;
  if (options_.overflow == TextOverflow::ellipsis && pango_layout_get_width(layout) > 0) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout, -linesLeft_);
  } else {
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int bottom = 0;
    // The clip height is the bottom of the last line that still fits.
    for (int line = 0; line < linesLeft_; ++line) {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      bottom = logical.y + logical.height;
      if (!pango_layout_iter_next_line(iter)) break;
    }
    pango_layout_iter_free(iter);
    leaf.clipHeight = static_cast<double>(bottom) / PANGO_SCALE;
  }
  // Nothing after this leaf gets a line.
  linesLeft_ = 0;
  return true;
}

// Places one leaf at (x, y) and returns the y below it, or y itself when no line is left and the
// leaf stays invisible.
double RichTextLayout::placeLeaf(Leaf& leaf, double x, double y, double width) {
  leaf.box = {x, y, std::max(width, 0.0), 0};
  leaf.clipHeight = -1;
  if (leaf.kind == Leaf::Kind::formula) {
    if (!consumeLines(leaf)) return y;
    const LaidOutFormula& f = *leaf.formula;
    // Example: an ascent of 12 and a descent of 4 give a box 28 px high, with the baseline 18 px
    // down.
    leaf.box.height = f.ascent() + f.descent() + 2 * kDisplayMathMargin;
    if (width <= 0) leaf.box.width = f.width();
    // A box narrower than before can leave scrollX past the end, so it is clamped again.
    leaf.scrollX = std::clamp(leaf.scrollX, 0.0, std::max(0.0, f.width() - leaf.box.width));
    leaf.firstBaseline = kDisplayMathMargin + f.ascent();
    leaf.visible = true;
    return y + leaf.box.height;
  }
  // Without a width, the leaf's unbounded copy: the wrapped lines stay for
  // the next layout at the width shown.
  leaf.placedUnbounded = width <= 0;
  PangoLayout* layout = width > 0 ? leaf.layout.get() : leaf.unboundedLayout();
  // Truncation from an earlier layout is undone before wrapping and counting lines.
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_height(layout, -1);
  // The width is set before consumeLines, since the line count depends on it.
  if (width > 0) pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  if (!consumeLines(leaf)) return y;
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  leaf.box.height = static_cast<double>(logical.height) / PANGO_SCALE;
  if (leaf.clipHeight >= 0) leaf.box.height = leaf.clipHeight;
  // Unwrapped, the box is as wide as the text's right edge.
  if (width <= 0) leaf.box.width = static_cast<double>(logical.x + logical.width) / PANGO_SCALE;
  leaf.firstBaseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  leaf.visible = true;
  return y + leaf.box.height;
}

double RichTextLayout::placeLeaves(Node& node, double x, double y, double width) {
  double bottom = y;
  // The pieces of one paragraph stack with no gap.
  for (int i = node.leaf; i < node.leaf + node.leafCount; ++i) {
    bottom = placeLeaf(leaves_[i], x, bottom, width);
  }
  return bottom;
}

// Stacks nodes top to bottom. Before each node after the first, the gap is 0.9 em before a
// heading, 0.15 em in a tight list and 0.6 em otherwise, plus 1.2 em per extra blank line; e.g. at
// em 16 a heading after one blank line starts 14.4 + 19.2 = 33.6 px lower.
double RichTextLayout::layoutNodes(std::vector<Node>& nodes, double x, double y, double width,
                                   bool tight, int depth) {
  const double em = theme_.fontSizePx;
  double cy = y;
  bool first = true;
  for (Node& node : nodes) {
    // Once the budget is spent, no further node is placed.
    if (linesLeft_ <= 0) {
      truncated_ = true;
      break;
    }
    double gap = 0;
    if (!first) {
      if (node.kind == BlockKind::heading) {
        gap = 0.9 * em;
      } else if (tight) {
        gap = 0.15 * em;
      } else {
        gap = 0.6 * em;
      }
    }
    gap += node.extraBlankLines * 1.2 * em;
    cy = layoutNode(node, x, cy + gap, width, depth);
    first = false;
  }
  return cy;
}

double RichTextLayout::layoutNode(Node& node, double x, double y, double width, int depth) {
  const double em = theme_.fontSizePx;
  const bool unbounded = width <= 0;
  switch (node.kind) {
    case BlockKind::paragraph:
    case BlockKind::heading:
      return placeLeaves(node, x, y, width);
    case BlockKind::displayMath: {
      Leaf& leaf = leaves_[node.leaf];
      const double bottom = placeLeaves(node, x, y, width);
      if (leaf.kind == Leaf::Kind::formula) {
        leaf.box.width = unbounded ? leaf.formula->width() : width;
      }
      return bottom;
    }
    case BlockKind::codeBlock: {
      // Code is inset half an em inside its background on every side.
      const double pad = 0.5 * em;
      const double bottom = placeLeaves(node, x + pad, y + pad, unbounded ? 0 : width - 2 * pad);
      // A code block the budget did not reach gets no background.
      if (!leaves_[node.leaf].visible) return y;
      double right = 0;
      for (int i = node.leaf; i < node.leaf + node.leafCount; ++i) {
        right = std::max(right, leaves_[i].box.width);
      }
      Decoration background;
      background.kind = Decoration::Kind::fill;
      // The background takes the full width, or, when unwrapped, the widest line plus padding.
      background.box = {x, y, (unbounded ? right + 2 * pad : width), bottom - y + pad};
      background.color = theme_.codeBackground;
      background.radius = 0.3 * em;
      decorations_.push_back(background);
      return bottom + pad;
    }
    case BlockKind::rule: {
      // A rule costs no line but is dropped once the budget is spent.
      if (linesLeft_ <= 0) return y;
      Decoration line;
      line.kind = Decoration::Kind::fill;
      // One pixel high, half an em down, and 4 em wide when unwrapped.
      line.box = {x, y + 0.5 * em, unbounded ? 4 * em : width, 1};
      line.color = theme_.rule;
      decorations_.push_back(line);
      return y + em;
    }
    case BlockKind::quote: {
      // Children are indented 0.9 em, and the bar spans them 0.1 em from the left.
      const double indent = 0.9 * em;
      const double bottom = layoutNodes(node.children, x + indent, y,
                                        unbounded ? 0 : width - indent, false, depth + 1);
      Decoration bar;
      bar.kind = Decoration::Kind::fill;
      bar.box = {x + 0.1 * em, y, 0.22 * em, bottom - y};
      bar.color = theme_.quoteBar;
      bar.radius = 0.1 * em;
      decorations_.push_back(bar);
      return bottom;
    }
    case BlockKind::list: {
      // The marker column is at least 1.3 em, or the widest marker plus 0.5 em; e.g. at em 16 a 22
      // px "10." makes it 30 px.
      double markerWidth = 1.3 * em;
      for (const auto& item : node.items) {
        if (!item.marker) continue;
        PangoRectangle logical;
        pango_layout_get_extents(item.marker.get(), nullptr, &logical);
        markerWidth = std::max(markerWidth, logical.width / double(PANGO_SCALE) + 0.5 * em);
      }
      double cy = y;
      bool first = true;
      for (auto& item : node.items) {
        if (linesLeft_ <= 0) {
          truncated_ = true;
          break;
        }
        // The gap between items is 0.15 em when tight, else 0.5 em.
        if (!first) cy += node.tight ? 0.15 * em : 0.5 * em;
        first = false;
        const double top = cy;
        double bottom = layoutNodes(item.blocks, x + markerWidth, cy,
                                    unbounded ? 0 : width - markerWidth, node.tight, depth + 1);
        // The marker sits on the baseline of the item's first line.
        double baseline = top + 0.8 * em;
        for (const Node& block : item.blocks) {
          const int first = block.firstLeaf();
          if (first >= 0 && leaves_[first].visible) {
            baseline = leaves_[first].box.y + leaves_[first].firstBaseline;
            break;
          }
        }
        // An item with nothing placed still takes 1.2 em and one line of the budget.
        if (bottom <= top) {
          if (linesLeft_ != INT_MAX) --linesLeft_;
          bottom = top + 1.2 * em;
        }
        Decoration marker;
        if (item.task) {
          const double side = 0.85 * em;
          marker.kind = Decoration::Kind::checkbox;
          // A checkbox 0.85 em square, ending 0.45 em before the content and reaching 0.08 em
          // below the baseline.
          marker.box = {x + markerWidth - side - 0.45 * em, baseline - side + 0.08 * em, side,
                        side};
          marker.checked = *item.task;
          marker.color = *item.task ? theme_.accent : theme_.text;
          marker.radius = 0.15 * em;
        } else {
          PangoRectangle logical;
          pango_layout_get_extents(item.marker.get(), nullptr, &logical);
          const double w = logical.width / double(PANGO_SCALE);
          const double ascent = pango_layout_get_baseline(item.marker.get()) / double(PANGO_SCALE);
          marker.kind = Decoration::Kind::marker;
          marker.marker = item.marker.get();
          // Markers end 0.4 em before the content, and their own baseline is put on the item's
          // baseline.
          marker.box = {x + markerWidth - 0.4 * em - w, baseline - ascent, w,
                        logical.height / double(PANGO_SCALE)};
          marker.color = theme_.text;
        }
        decorations_.push_back(marker);
        cy = bottom;
      }
      return cy;
    }
    case BlockKind::table:
      return layoutTable(node, x, y, width);
  }
  return y;
}

// Lays out a table in the given width, sizing columns from their cells. Each column's natural
// width is its widest unwrapped cell plus padding; when the columns do not fit, minimums (the
// widest word) are measured and the space is shared out.
double RichTextLayout::layoutTable(Node& node, double x, double y, double width) {
  const double em = theme_.fontSizePx;
  const double padX = 0.5 * em;
  const double padY = 0.3 * em;
  size_t columns = 0;
  for (const auto& row : node.cells) columns = std::max(columns, row.size());
  // A table without cells adds nothing.
  if (columns == 0) return y;

  // Natural and minimum widths of the columns.
  std::vector<double> natural(columns, 2 * padX);
  std::vector<double> minimum(columns, 2 * padX);
  for (const auto& row : node.cells) {
    for (size_t c = 0; c < row.size(); ++c) {
      Leaf& leaf = leaves_[row[c]];
      // These widths depend only on the cell's content, so each leaf is measured once.
      if (!leaf.naturalWidth) {
        PangoRectangle logical;
        pango_layout_get_extents(leaf.unboundedLayout(), nullptr, &logical);
        leaf.naturalWidth = logical.width / double(PANGO_SCALE);
      }
      natural[c] = std::max(natural[c], *leaf.naturalWidth + 2 * padX);
    }
  }
  double naturalSum = 0;
  for (double w : natural) naturalSum += w;
  std::vector<double> widths = natural;
  if (width > 0 && naturalSum > width) {
    // The widest word of each column is its minimum.
    for (const auto& row : node.cells) {
      for (size_t c = 0; c < row.size(); ++c) {
        Leaf& leaf = leaves_[row[c]];
        if (!leaf.minimumWidth) {
          LayoutPtr words(pango_layout_copy(leaf.layout.get()));
          pango_layout_set_ellipsize(words.get(), PANGO_ELLIPSIZE_NONE);
          pango_layout_set_height(words.get(), -1);
          pango_layout_set_wrap(words.get(), PANGO_WRAP_WORD);
          // A width of one Pango unit puts every word on its own line, so the layout's width is
          // that of the widest word.
          pango_layout_set_width(words.get(), 1);
          PangoRectangle logical;
          pango_layout_get_extents(words.get(), nullptr, &logical);
          leaf.minimumWidth = logical.width / double(PANGO_SCALE);
        }
        // A minimum never exceeds the column's natural width.
        minimum[c] = std::max(minimum[c], std::min(natural[c], *leaf.minimumWidth + 2 * padX));
      }
    }
    double minimumSum = 0;
    for (double w : minimum) minimumSum += w;
    for (size_t c = 0; c < columns; ++c) {
      // If even the minimums do not fit, they are scaled down to the width, and each column keeps
      // at least its padding plus one em.
      if (minimumSum >= width) {
        widths[c] = std::max(2 * padX + em, width * minimum[c] / minimumSum);
      } else {
        const double spare = width - minimumSum;
        // Otherwise each column gets its minimum plus a share of the spare space in proportion to
        // what it lacks; e.g. width 300, naturals 200 and 200 and minimums 60 and 100 give 60 +
        // 140 × 140 / 240 ≈ 141.7 and 100 + 140 × 100 / 240 ≈ 158.3.
        widths[c] = minimum[c] + spare * (natural[c] - minimum[c]) / (naturalSum - minimumSum);
      }
    }
  }
  // left[c] is the left edge of column c, and left[columns] is the table's right edge.
  std::vector<double> left(columns + 1, x);
  for (size_t c = 0; c < columns; ++c) left[c + 1] = left[c] + widths[c];
  const double tableWidth = left[columns] - x;

  double cy = y;
  std::vector<double> rowLines{y};
  for (size_t r = 0; r < node.cells.size(); ++r) {
    if (linesLeft_ <= 0) {
      truncated_ = true;
      break;
    }
    // Cells of a row share the baseline of their first lines.
    const int saved = linesLeft_;
    // The budget is lifted while the cells are placed, so no cell is ellipsized or clipped; the
    // row then costs one line.
    linesLeft_ = INT_MAX;
    double baseline = 0;
    for (size_t c = 0; c < node.cells[r].size(); ++c) {
      Leaf& leaf = leaves_[node.cells[r][c]];
      placeLeaf(leaf, left[c] + padX, cy + padY, widths[c] - 2 * padX);
      baseline = std::max(baseline, leaf.firstBaseline);
    }
    linesLeft_ = saved;
    double rowHeight = 0;
    for (size_t c = 0; c < node.cells[r].size(); ++c) {
      Leaf& leaf = leaves_[node.cells[r][c]];
      // Each cell moves down by the difference to the lowest first baseline; e.g. baselines of 13
      // and 11 move the second cell 2 px.
      leaf.box.y += baseline - leaf.firstBaseline;
      rowHeight = std::max(rowHeight, leaf.box.y + leaf.box.height - cy - padY);
    }
    if (linesLeft_ != INT_MAX) --linesLeft_;
    // The first row gets the header background.
    if (r == 0) {
      Decoration header;
      header.kind = Decoration::Kind::fill;
      header.box = {x, cy, tableWidth, rowHeight + 2 * padY};
      header.color = theme_.tableHeaderBackground;
      decorations_.push_back(header);
    }
    cy += rowHeight + 2 * padY;
    rowLines.push_back(cy);
  }
  // Borders: one-pixel lines around and between the cells.
  for (double line : rowLines) {
    Decoration d;
    d.kind = Decoration::Kind::fill;
    // Row lines are floored to whole pixels so they stay sharp.
    d.box = {x, std::floor(line), tableWidth, 1};
    d.color = theme_.tableBorder;
    decorations_.push_back(d);
  }
  for (size_t c = 0; c <= columns; ++c) {
    Decoration d;
    d.kind = Decoration::Kind::fill;
    // The last column line is kept inside the table's right edge; the lines reach one pixel
    // further down to meet the bottom border.
    d.box = {std::min(std::floor(left[c]), x + tableWidth - 1), y, 1, cy - y + 1};
    d.color = theme_.tableBorder;
    decorations_.push_back(d);
  }
  // The extra pixel makes room for the bottom border.
  return cy + 1;
}

// ---------------------------------------------------------------------------
// Drawing.

namespace {

// The radius is limited to half the smaller side, and 0 gives a plain rectangle; corners are drawn
// clockwise from the top right.
void roundedRectangle(cairo_t* cr, const Box& b, double r) {
  r = std::min({r, b.width / 2, b.height / 2});
  if (r <= 0) {
    cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, b.x + b.width - r, b.y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, b.x + b.width - r, b.y + b.height - r, r, 0, M_PI / 2);
  cairo_arc(cr, b.x + r, b.y + b.height - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, b.x + r, b.y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Rectangles covering bytes [start, end) of a layout drawn at (x, y).
std::vector<Box> rangeBoxes(PangoLayout* layout, double x, double y, int start, int end) {
  std::vector<Box> out;
  if (end <= start) return out;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  // In a do-while loop, continue jumps to the condition, so skipped lines still move the iterator
  // on.
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    const int lineStart = line->start_index;
    const int lineEnd = lineStart + line->length;
    const int s = std::max(start, lineStart);
    const int e = std::min(end, lineEnd);
    // Lines without overlap are skipped; an empty overlap at a line's end counts only when the
    // range goes on past it.
    if (s > e || (s == e && !(start <= lineEnd && end > lineEnd))) continue;
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    int* ranges = nullptr;
    int count = 0;
    // Pango returns x ranges in layout units for the part of the range on this line; the boxes
    // take the line's full logical height.
    pango_layout_line_get_x_ranges(line, s, e, &ranges, &count);
    for (int i = 0; i < count; ++i) {
      const double left = x + ranges[2 * i] / double(PANGO_SCALE);
      const double right = x + ranges[2 * i + 1] / double(PANGO_SCALE);
      if (right > left) {
        out.push_back({left, y + logical.y / double(PANGO_SCALE), right - left,
                       logical.height / double(PANGO_SCALE)});
      }
    }
    g_free(ranges);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return out;
}

}  // namespace

// Paints in layers: fill decorations, then the selection, then the leaves, then list markers and
// checkboxes.
void RichTextLayout::draw(cairo_t* cr,
                          std::optional<std::pair<TextPosition, TextPosition>> selection) const {
  cairo_save(cr);
  for (const Decoration& d : decorations_) {
    if (d.kind != Decoration::Kind::fill) continue;
    setSource(cr, d.color);
    roundedRectangle(cr, d.box, d.radius);
    cairo_fill(cr);
  }
  // An empty selection paints nothing.
  if (selection && selection->first != selection->second) {
    auto [from, to] = *selection;
    if (to < from) std::swap(from, to);
    setSource(cr, theme_.selection);
    // The leaf count is checked because a position may come from an earlier document.
    for (int i = from.leaf; i <= to.leaf && i < static_cast<int>(leaves_.size()); ++i) {
      const Leaf& leaf = leaves_[i];
      if (!leaf.visible) continue;
      const int s = i == from.leaf ? from.index : 0;
      const int e = i == to.leaf ? to.index : leaf.length();
      // A formula leaf is selected whole when the range covers it.
      if (leaf.kind == Leaf::Kind::formula) {
        if (s < e) {
          cairo_rectangle(cr, leaf.box.x, leaf.box.y, leaf.box.width, leaf.box.height);
        }
      } else {
        for (const Box& b : rangeBoxes(leaf.shown(), leaf.box.x, leaf.box.y, s, e)) {
          cairo_rectangle(cr, b.x, b.y, b.width, b.height);
        }
      }
    }
    // All selection rectangles are filled as one path, so overlaps are not darkened twice.
    cairo_fill(cr);
  }
  for (const Leaf& leaf : leaves_) {
    if (!leaf.visible) continue;
    if (leaf.kind == Leaf::Kind::formula) {
      const LaidOutFormula& f = *leaf.formula;
      cairo_save(cr);
      cairo_rectangle(cr, leaf.box.x, leaf.box.y, leaf.box.width, leaf.box.height);
      cairo_clip(cr);
      // A formula wider than its box by more than half a pixel is drawn from its scroll offset;
      // otherwise it is centred.
      const bool overflows = f.width() > leaf.box.width + 0.5;
      const double left =
          overflows ? leaf.box.x - leaf.scrollX : leaf.box.x + (leaf.box.width - f.width()) / 2;
      f.draw(cr, left, leaf.box.y + leaf.firstBaseline,
             {theme_.text.r, theme_.text.g, theme_.text.b, theme_.text.a});
      if (overflows) {
        // A thin bar tells that the formula goes on sideways.
        const double track = leaf.box.width;
        // The thumb's length is the visible share of the track, and its place follows scrollX;
        // e.g. a 600 px formula in a 300 px box gives a 150 px thumb, drawn 75 px in when scrolled
        // by 150 px.
        const double thumb = track * track / f.width();
        const double at = leaf.box.x + (track - thumb) * leaf.scrollX / (f.width() - track);
        cairo_set_source_rgba(cr, theme_.text.r, theme_.text.g, theme_.text.b, 0.3);
        roundedRectangle(cr, {at, leaf.box.y + leaf.box.height - 3, thumb, 3}, 1.5);
        cairo_fill(cr);
      }
      cairo_restore(cr);
      continue;
    }
    cairo_save(cr);
    if (leaf.clipHeight >= 0) {
      // The clip is a pixel wider on each side, like the focus frame.
      cairo_rectangle(cr, leaf.box.x - 1, leaf.box.y, leaf.box.width + 2, leaf.clipHeight);
      cairo_clip(cr);
    }
    // The text colour is the default; colour attributes override it.
    setSource(cr, theme_.text);
    cairo_move_to(cr, leaf.box.x, leaf.box.y);
    // shown() is the layout placed last, so the drawing matches the measurements.
    pango_cairo_show_layout(cr, leaf.shown());
    cairo_restore(cr);
  }
  for (const Decoration& d : decorations_) {
    if (d.kind == Decoration::Kind::marker) {
      setSource(cr, d.color);
      cairo_move_to(cr, d.box.x, d.box.y);
      pango_cairo_show_layout(cr, d.marker);
    } else if (d.kind == Decoration::Kind::checkbox) {
      // The rounded square is the path for both the fill and the outline.
      roundedRectangle(cr, d.box, d.radius);
      if (d.checked) {
        setSource(cr, d.color);
        cairo_fill(cr);
        setSource(cr, theme_.onAccent);
        const Box& b = d.box;
        // The check mark's line is at least 1.5 px, or else 14% of the side.
        cairo_set_line_width(cr, std::max(1.5, b.width * 0.14));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, b.x + b.width * 0.22, b.y + b.height * 0.52);
        cairo_line_to(cr, b.x + b.width * 0.42, b.y + b.height * 0.72);
        cairo_line_to(cr, b.x + b.width * 0.78, b.y + b.height * 0.3);
        cairo_stroke(cr);
      } else {
        setSource(cr, d.color);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
      }
    }
  }
  cairo_restore(cr);
}

// ---------------------------------------------------------------------------
// Questions about the laid-out text.

TextPosition RichTextLayout::end() const {
  // An empty layout ends at {0, 0}.
  if (leaves_.empty()) return {0, 0};
  const int last = static_cast<int>(leaves_.size()) - 1;
  return {last, leaves_[last].length()};
}

// Finds the visible leaf whose vertical span holds y and that lies closest sideways, at distance 0
// when the point is inside it; equal distances keep the earlier leaf, so in a table row the
// nearest cell wins.
std::optional<TextPosition> RichTextLayout::positionAt(double x, double y) const {
  int candidate = -1;
  double bestDistance = 0;
  for (int i = 0; i < static_cast<int>(leaves_.size()); ++i) {
    const Leaf& leaf = leaves_[i];
    if (!leaf.visible) continue;
    if (y >= leaf.box.y && y < leaf.box.y + leaf.box.height) {
      const double distance =
          x < leaf.box.x ? leaf.box.x - x : std::max(0.0, x - (leaf.box.x + leaf.box.width));
      if (candidate < 0 || distance < bestDistance) {
        candidate = i;
        bestDistance = distance;
      }
    }
  }
  if (candidate < 0) {
    // Between blocks: the start of the next one, or the end of the text.
    int last = -1;
    for (int i = 0; i < static_cast<int>(leaves_.size()); ++i) {
      if (!leaves_[i].visible) continue;
      // In a gap, the first visible leaf below y gives the position; past all leaves it is the end
      // of the last one, and with no visible leaf there is none.
      if (leaves_[i].box.y > y) return TextPosition{i, 0};
      last = i;
    }
    if (last < 0) return std::nullopt;
    return TextPosition{last, leaves_[last].length()};
  }
  const Leaf& leaf = leaves_[candidate];
  if (leaf.kind == Leaf::Kind::formula) {
    // The left half of a formula is before it, the right half after it.
    return TextPosition{candidate, x < leaf.box.x + leaf.box.width / 2 ? 0 : 1};
  }
  int index = 0;
  int trailing = 0;
  // Pango gives the grapheme's start byte and a trailing count; stepping that many characters on
  // gives the nearer edge, clamped to the text's end.
  pango_layout_xy_to_index(leaf.shown(), static_cast<int>((x - leaf.box.x) * PANGO_SCALE),
                           static_cast<int>((y - leaf.box.y) * PANGO_SCALE), &index, &trailing);
  const char* text = leaf.text.c_str();
  const char* at = g_utf8_offset_to_pointer(text + index, trailing);
  index = static_cast<int>(std::min<size_t>(at - text, leaf.text.size()));
  return TextPosition{candidate, index};
}

// The first visible leaf whose box holds the point decides; a point beside the text on its line is
// outside, so it gives no link.
std::string RichTextLayout::linkAt(double x, double y) const {
  for (const Leaf& leaf : leaves_) {
    if (!leaf.visible || leaf.links.empty() || !leaf.box.contains(x, y)) continue;
    int index = 0;
    int trailing = 0;
    if (!pango_layout_xy_to_index(leaf.shown(), static_cast<int>((x - leaf.box.x) * PANGO_SCALE),
                                  static_cast<int>((y - leaf.box.y) * PANGO_SCALE), &index,
                                  &trailing)) {
      return "";
    }
    for (const Leaf::Link& link : leaf.links) {
      // Ranges are half-open: the byte at end is no longer part of the link.
      if (index >= link.start && index < link.end) return link.url;
    }
    return "";
  }
  return "";
}

// Scrolls the display formula under the point by dx, clamped to its range; it returns true only
// when the offset changed, so an event at an end passes on.
bool RichTextLayout::scrollFormulaAt(double x, double y, double dx) {
  for (Leaf& leaf : leaves_) {
    if (!leaf.visible || leaf.kind != Leaf::Kind::formula || !leaf.box.contains(x, y)) continue;
    const double range = leaf.formula->width() - leaf.box.width;
    if (range <= 0) return false;
    const double before = leaf.scrollX;
    leaf.scrollX = std::clamp(leaf.scrollX + dx, 0.0, range);
    return leaf.scrollX != before;
  }
  return false;
}

// Selects the word at a position using Pango's word boundaries, or the single character there when
// it lies between words; formulas, empty leaves and unexpected attribute counts give the whole
// leaf.
std::pair<TextPosition, TextPosition> RichTextLayout::wordAt(TextPosition position) const {
  if (position.leaf < 0 || position.leaf >= static_cast<int>(leaves_.size())) {
    return {position, position};
  }
  const Leaf& leaf = leaves_[position.leaf];
  if (leaf.kind == Leaf::Kind::formula || leaf.text.empty()) return leafAt(position);
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(leaf.shown(), &count);
  const char* text = leaf.text.c_str();
  // Byte positions become character offsets, since log attributes are per character, with one more
  // for the end.
  const long chars = g_utf8_strlen(text, static_cast<gssize>(leaf.text.size()));
  long offset =
      g_utf8_pointer_to_offset(text, text + std::min<size_t>(position.index, leaf.text.size()));
  offset = std::clamp<long>(offset, 0, chars);
  if (count < chars + 1) return leafAt(position);
  // Inside a word when a word starts at or before the offset and none ends
  // between that start and the character at the offset.
  long from = offset;
  // Example: in "hello world", at 'r' (offset 8) the walk back meets a word start at 6 before any
  // word end, and the walk forward stops at the word end at 11, giving "world"; at the space
  // (offset 5) a word end is met at once, giving just the space.
  bool inWord = offset < chars && attrs[offset].is_word_start;
  for (long s = offset; !inWord && s > 0;) {
    if (attrs[s].is_word_end) break;
    --s;
    if (attrs[s].is_word_start) {
      inWord = true;
      from = s;
    }
  }
  long to = std::min(chars, offset + 1);
  if (inWord) {
    while (to < chars && !attrs[to].is_word_end) ++to;
  } else {
    from = offset;
  }
  auto byteOf = [&](long o) { return static_cast<int>(g_utf8_offset_to_pointer(text, o) - text); };
  return {{position.leaf, byteOf(from)}, {position.leaf, byteOf(to)}};
}

// Selects the whole leaf: a paragraph piece, a code block piece, a table cell or a formula.
std::pair<TextPosition, TextPosition> RichTextLayout::leafAt(TextPosition position) const {
  if (position.leaf < 0 || position.leaf >= static_cast<int>(leaves_.size())) {
    return {position, position};
  }
  return {{position.leaf, 0}, {position.leaf, leaves_[position.leaf].length()}};
}

std::string RichTextLayout::text(TextPosition from, TextPosition to) const {
  if (to < from) std::swap(from, to);
  std::string out;
  for (int i = from.leaf; i <= to.leaf && i < static_cast<int>(leaves_.size()); ++i) {
    const Leaf& leaf = leaves_[i];
    // Both ends are clamped to the leaf, so out-of-range indices stay inside it.
    const int s = std::clamp(i == from.leaf ? from.index : 0, 0, leaf.length());
    const int e = std::clamp(i == to.leaf ? to.index : leaf.length(), s, leaf.length());
    if (i > from.leaf) out += leaf.separator;
    if (s == 0 && e > 0) out += leaf.copyPrefix;
    if (leaf.kind == Leaf::Kind::formula) {
      if (s < e) out += leaf.copy;
      continue;
    }
    size_t at = static_cast<size_t>(s);
    for (const Leaf::Object& object : leaf.objects) {
      if (!object.shape) continue;  // shown as its text already
      if (object.index < s || object.index >= e) continue;
      out.append(leaf.text, at, object.index - at);
      out += object.copy;
      // Copying resumes after the replacement character.
      at = object.index + std::string_view(kObjectReplacement).size();
    }
    if (static_cast<size_t>(e) > at) out.append(leaf.text, at, e - at);
  }
  // Line separators read as line ends.
  std::string result;
  result.reserve(out.size());
  const std::string_view separator = kLineSeparator;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, separator.size(), separator) == 0) {
      result += '\n';
      i += separator.size() - 1;
    } else {
      result += out[i];
    }
  }
  return result;
}

// Collects all boxes of every visible link with exactly this address.
std::vector<Box> RichTextLayout::linkBoxes(const std::string& url) const {
  std::vector<Box> out;
  for (const Leaf& leaf : leaves_) {
    if (!leaf.visible) continue;
    for (const Leaf::Link& link : leaf.links) {
      if (link.url != url) continue;
      for (const Box& b : rangeBoxes(leaf.shown(), leaf.box.x, leaf.box.y, link.start, link.end)) {
        out.push_back(b);
      }
    }
  }
  return out;
}

// Returns the visible links in reading order; the view's focused-link index counts into this list.
std::vector<RichTextLayout::LinkPlacement> RichTextLayout::links() const {
  std::vector<LinkPlacement> out;
  for (const Leaf& leaf : leaves_) {
    if (!leaf.visible) continue;
    for (const Leaf::Link& link : leaf.links) {
      LinkPlacement placement{
          link.url, rangeBoxes(leaf.shown(), leaf.box.x, leaf.box.y, link.start, link.end)};
      // A link cut off by the line limit has no box and cannot be reached.
      if (!placement.boxes.empty()) out.push_back(std::move(placement));
    }
  }
  return out;
}

// Finds non-overlapping byte matches in visible text leaves, searching the leaf text as given to
// Pango.
std::vector<Box> RichTextLayout::textBoxes(const std::string& needle) const {
  std::vector<Box> out;
  if (needle.empty()) return out;
  for (const Leaf& leaf : leaves_) {
    if (!leaf.visible || leaf.kind != Leaf::Kind::text) continue;
    for (size_t at = leaf.text.find(needle); at != std::string::npos;
         at = leaf.text.find(needle, at + needle.size())) {
      for (const Box& b : rangeBoxes(leaf.shown(), leaf.box.x, leaf.box.y, static_cast<int>(at),
                                     static_cast<int>(at + needle.size()))) {
        out.push_back(b);
      }
    }
  }
  return out;
}

// Reports where formulas ended up. Display leaves report as typeset display formulas. Inline ones
// report the baseline of their line and, if drawn, the place where drawShape last put them, else a
// place computed from the line. Fallbacks get an empty box at their x.
std::vector<RichTextLayout::FormulaPlacement> RichTextLayout::formulas() const {
  std::vector<FormulaPlacement> out;
  for (const Leaf& leaf : leaves_) {
    if (!leaf.visible) continue;
    if (leaf.kind == Leaf::Kind::formula) {
      const LaidOutFormula& f = *leaf.formula;
      const bool overflows = f.width() > leaf.box.width + 0.5;
      const double left =
          overflows ? leaf.box.x - leaf.scrollX : leaf.box.x + (leaf.box.width - f.width()) / 2;
      const double baseline = leaf.box.y + leaf.firstBaseline;
      out.push_back({leaf.tex,
                     true,
                     true,
                     {left, baseline - f.ascent(), f.width(), f.ascent() + f.descent()},
                     baseline,
                     baseline});
      continue;
    }
    for (const Leaf::Object& object : leaf.objects) {
      FormulaPlacement placement;
      placement.tex = object.tex;
      placement.display = object.display;
      placement.typeset = object.shape != nullptr;
      // The baseline of the line holding the object.
      int line = 0;
      int xPos = 0;
      pango_layout_index_to_line_x(leaf.shown(), object.index, FALSE, &line, &xPos);
      PangoLayoutIter* iter = pango_layout_get_iter(leaf.shown());
      // Steps the iterator down to the object's line.
      for (int i = 0; i < line && pango_layout_iter_next_line(iter); ++i) {
      }
      placement.lineBaseline =
          leaf.box.y + pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE);
      pango_layout_iter_free(iter);
      if (object.shape) {
        const LaidOutFormula& f = *object.shape->formula;
        const double left = object.shape->drawn
                                ? object.shape->drawnX
                                : leaf.box.x + xPos / double(PANGO_SCALE) + object.shape->padding;
        placement.baseline =
            object.shape->drawn ? object.shape->drawnBaseline : placement.lineBaseline;
        placement.box = {left, placement.baseline - f.ascent(), f.width(),
                         f.ascent() + f.descent()};
      } else {
        placement.baseline = placement.lineBaseline;
        placement.box = {leaf.box.x + xPos / double(PANGO_SCALE), leaf.box.y, 0, 0};
      }
      out.push_back(placement);
    }
  }
  return out;
}

// One entry per leaf, in order: its text (or the copy text of a formula), its box, its visibility
// and its first baseline in layout coordinates.
std::vector<RichTextLayout::LeafInfo> RichTextLayout::leaves() const {
  std::vector<LeafInfo> out;
  for (const Leaf& leaf : leaves_) {
    out.push_back({leaf.kind == Leaf::Kind::formula ? leaf.copy : leaf.text, leaf.box, leaf.visible,
                   leaf.box.y + leaf.firstBaseline});
  }
  return out;
}

}  // namespace peltrix::ui
