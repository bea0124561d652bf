// Lays a rich document out with Pango and draws it with Cairo: wrapped
// paragraphs whose inline formulas are Pango shapes sitting on the text
// baseline, headings, nested lists with bullets, numbers and task boxes,
// quotes, code blocks, tables, rules, and display formulas centred on their
// own line (scrolled sideways when wider than the view). It also answers the
// questions a reading view asks: which text position or link is under a
// point, and what text a selection covers.
//
// No GTK here: the views hand it a Pango context and a theme, and the
// benchmark uses it on an image surface.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/common/math/math_renderer.h"
#include "features/common/rich_document.h"

namespace peltrix::ui {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Rgba&) const = default;
  static Rgba fromArgb(uint32_t argb) {
    return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
            ((argb >> 24) & 0xFF) / 255.0};
  }
};

// Fonts and colours of a view, taken from the widget's style (so the theme and
// the text-scale setting reach it) or set by hand.
struct RichTextTheme {
  std::string fontFamily = "Sans";
  double fontSizePx = 14;  // the body text's em, which formulas share
  Rgba text{0.11, 0.11, 0.12, 1};
  Rgba link{0.16, 0.37, 0.66, 1};
  Rgba error{0.73, 0.1, 0.12, 1};
  Rgba codeBackground{0, 0, 0, 0.06};
  Rgba quoteBar{0.75, 0.75, 0.78, 1};
  Rgba rule{0.8, 0.8, 0.82, 1};
  Rgba tableBorder{0.8, 0.8, 0.82, 1};
  Rgba tableHeaderBackground{0, 0, 0, 0.04};
  Rgba accent{0.16, 0.37, 0.66, 1};  // ticked task boxes
  Rgba onAccent{1, 1, 1, 1};
  Rgba selection{0.8, 0.87, 1, 1};
  // The highlight ("mark") colour is fixed; text on it stays dark in every theme.
  Rgba highlight = Rgba::fromArgb(0xFFFFF176);
  Rgba onHighlight{0.1, 0.1, 0.1, 1};

  bool operator==(const RichTextTheme&) const = default;
};

enum class TextOverflow { clip, ellipsis };

struct RichLayoutOptions {
  int maxLines = 0;  // 0: no limit
  TextOverflow overflow = TextOverflow::ellipsis;
  // Line height as a multiple of the font size; 0: the font's own.
  double lineHeight = 0;

  bool operator==(const RichLayoutOptions&) const = default;
};

// A place in the text: a leaf (a wrapped text, a table cell, a display
// formula, in reading order) and a byte offset in it.
struct TextPosition {
  int leaf = 0;
  int index = 0;
  auto operator<=>(const TextPosition&) const = default;
};

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

class RichTextLayout {
 public:
  RichTextLayout(const common::RichDocument& document, PangoContext* context,
                 const RichTextTheme& theme, RichLayoutOptions options = {},
                 const common::math::MathRenderer* renderer = nullptr);
  ~RichTextLayout();
  RichTextLayout(const RichTextLayout&) = delete;
  RichTextLayout& operator=(const RichTextLayout&) = delete;

  // A layout of `document` that takes over from `previous` (a layout of an
  // earlier version of the same text, e.g. a reply still streaming in) the
  // pieces of its leading top-level blocks that are equal to the document's,
  // so that only the blocks from the first one that differs are built again.
  // Nothing is taken over when the context, theme, options or renderer
  // differ. The result is the layout the constructor builds; `previous` is
  // used up.
  static std::unique_ptr<RichTextLayout> rebuild(
      std::unique_ptr<RichTextLayout> previous, const common::RichDocument& document,
      PangoContext* context, const RichTextTheme& theme, RichLayoutOptions options = {},
      const common::math::MathRenderer* renderer = nullptr);
  // How many top-level blocks were taken over from the previous layout.
  size_t reusedBlocks() const { return reusedBlocks_; }
  // How many leading leaves came with those blocks: positions in them name
  // the same text in this layout as in the previous one.
  size_t reusedLeaves() const { return reusedBlocks_ == 0 ? 0 : blockLeafEnds_[reusedBlocks_ - 1]; }

  // Typeset formulas are shared between layouts; this forgets them (for
  // measuring a first showing).
  static void clearFormulaCache();

  // Lays everything out for a width in pixels; 0 or less: nothing wraps.
  void layout(double width);
  double width() const { return width_; }    // as laid out
  double height() const { return height_; }  // as laid out
  // The width at which nothing wraps (computed on first use by laying out
  // without a width: lay out again afterwards).
  double naturalWidth();
  // Some content did not fit the maximum number of lines.
  bool truncated() const { return truncated_; }

  // Draws at the origin. `selection`, when given, is highlighted.
  void draw(cairo_t* cr, std::optional<std::pair<TextPosition, TextPosition>> selection = {}) const;

  // Hit tests, in layout coordinates.
  std::optional<TextPosition> positionAt(double x, double y) const;  // nearest, null if empty
  std::string linkAt(double x, double y) const;                      // "" when none
  // Display formulas wider than the view scroll sideways; returns whether
  // the one under the point moved.
  bool scrollFormulaAt(double x, double y, double dx);

  TextPosition start() const { return {0, 0}; }
  TextPosition end() const;
  // The word, or the whole leaf, around a position (double and triple click).
  std::pair<TextPosition, TextPosition> wordAt(TextPosition position) const;
  std::pair<TextPosition, TextPosition> leafAt(TextPosition position) const;
  // The text between two positions as a reader would copy it: formulas as
  // their TeX source, cells separated by tabs, blocks by line ends.
  std::string text(TextPosition from, TextPosition to) const;
  std::string allText() const { return text(start(), end()); }

  // Where things were drawn, for the views' tests and accessibility.
  const RichTextTheme& theme() const { return theme_; }
  std::vector<Box> linkBoxes(const std::string& url) const;
  // Every visible link, in reading order, with where it is drawn (a link
  // that wraps has several boxes).
  struct LinkPlacement {
    std::string url;
    std::vector<Box> boxes;
  };
  std::vector<LinkPlacement> links() const;
  // Where a piece of text is shown (every occurrence, in reading order).
  std::vector<Box> textBoxes(const std::string& needle) const;
  struct FormulaPlacement {
    std::string tex;
    bool display = false;
    bool typeset = false;     // false: the fallback text is shown
    Box box;                  // the formula's box
    double baseline = 0;      // its baseline
    double lineBaseline = 0;  // inline: the baseline of the text line it sits on
  };
  std::vector<FormulaPlacement> formulas() const;
  struct LeafInfo {
    std::string text;  // as drawn (formulas as U+FFFC)
    Box box;
    bool visible = true;
    double firstBaseline = 0;
  };
  std::vector<LeafInfo> leaves() const;

 private:
  struct Leaf;
  struct Node;
  struct Decoration;
  class Builder;

  RichTextLayout(PangoContext* context, const RichTextTheme& theme, RichLayoutOptions options,
                 const common::math::MathRenderer* renderer);
  void build(const std::vector<common::Block>& blocks, RichTextLayout* previous);
  double layoutNodes(std::vector<Node>& nodes, double x, double y, double width, bool tight,
                     int depth);
  double layoutNode(Node& node, double x, double y, double width, int depth);
  double layoutTable(Node& node, double x, double y, double width);
  double placeLeaf(Leaf& leaf, double x, double y, double width);
  double placeLeaves(Node& node, double x, double y, double width);
  bool consumeLines(Leaf& leaf);

  std::vector<Leaf> leaves_;
  std::vector<Node> nodes_;
  std::vector<Decoration> decorations_;
  PangoContext* context_;
  RichTextTheme theme_;
  RichLayoutOptions options_;
  const common::math::MathRenderer* renderer_;
  double width_ = 0;
  double height_ = 0;
  std::optional<double> naturalWidth_;
  bool truncated_ = false;
  int linesLeft_ = 0;
  // The top-level blocks as built, and the end of each one's leaves.
  std::vector<common::Block> blocks_;
  std::vector<size_t> blockLeafEnds_;
  size_t reusedBlocks_ = 0;
};

}  // namespace peltrix::ui
