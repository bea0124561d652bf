/*
 * Turns a parsed formula node list into glyphs and rules placed in pixels, following TeX's math
 * layout rules and measuring with the font's MATH table. Layout works recursively: list() builds
 * each atom through node(), which hands each node kind to its own builder; list() then
 * reclassifies binary operators and inserts spacing between atoms from kSpacing. Every builder
 * returns a Box whose origin is the left end of its baseline, with y pointing up. Parents place
 * children with Box::add, which moves the children's items and grows height and depth, while each
 * parent sets its own width. A missing glyph or an empty assembly throws LayoutFailure. build()
 * catches it and returns a formula holding only the error; otherwise it widens the box to cover
 * all ink, shifting everything right when ink starts left of 0.
 */
#include "features/common/math/math_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "features/common/math/math_symbols.h"

namespace peltrix::common::math {

namespace {

using MC = hb_ot_math_constant_t;

// Thrown from anywhere inside Layout to abandon the whole formula; build() is the only place that
// catches it.
struct LayoutFailure {
  MathError error;
};

// TeX's styles: 0 display, 1 text, 2 script, 3 scriptscript; cramped styles keep
// superscripts lower.
struct Style {
  int level = 1;
  bool cramped = false;

  // Display and text scripts go to script style and deeper ones to scriptscript. For example, a
  // superscript at level 2 gets level 3, and level 3 stays at 3.
  Style sup() const { return {level < 2 ? 2 : 3, cramped}; }
  Style sub() const { return {level < 2 ? 2 : 3, true}; }
  // Display gives text, text gives script, and script or scriptscript give scriptscript. A
  // denominator takes the same level as the numerator but cramped.
  Style num() const { return {level == 0 ? 1 : level == 1 ? 2 : 3, cramped}; }
  Style den() const { return {num().level, true}; }
  Style cramp() const { return {level, true}; }
  bool display() const { return level == 0; }
  bool script() const { return level >= 2; }
};

// A laid-out piece: metrics in px (height above, depth below the baseline) and its
// glyphs and rules relative to its own origin.
struct Box {
  // Height is measured above the baseline and depth below it; both stay non-negative for anything
  // built through add and addRule.
  double width = 0, height = 0, depth = 0;
  double italic = 0;         // italic correction of the last glyph, px
  bool singleGlyph = false;  // a lone character: TeX skips the script drop rules for it
  double accentAttach = -1;  // single glyph: where accents centre, px from the origin
  std::vector<MathGlyphItem> glyphs;
  std::vector<MathRuleItem> rules;

  // Moves every glyph and rule of b by (dx, dy) and grows height and depth to fit, but never
  // touches width. For example, b with height 5 and depth 2 placed at dy 3 needs height 8 and
  // depth -1, so only the height can grow.
  void add(const Box& b, double dx, double dy) {
    for (MathGlyphItem g : b.glyphs) {
      g.x += dx;
      g.y += dy;
      g.inkLeft += dx;
      g.inkRight += dx;
      g.inkBottom += dy;
      g.inkTop += dy;
      glyphs.push_back(g);
    }
    for (MathRuleItem r : b.rules) {
      r.x += dx;
      r.bottom += dy;
      rules.push_back(r);
    }
    height = std::max(height, b.height + dy);
    depth = std::max(depth, b.depth - dy);
  }
  // The rule spans from `bottom` to `bottom + h`, so height grows to at least bottom + h and depth
  // to at least -bottom.
  void addRule(MathRuleRole role, double x, double bottom, double w, double h) {
    // Negative space inside a radicand or under a bar can make its width negative.
    w = std::max(0.0, w);
    h = std::max(0.0, h);
    rules.push_back({role, x, bottom, w, h});
    height = std::max(height, bottom + h);
    depth = std::max(depth, -bottom);
  }
};

struct Atom {
  AtomClass cls = AtomClass::Ord;
  Box box;
};

// Spacing between neighbouring atoms: 0 none, 1 thin, 2 thin, 3 medium, 4 thick; codes
// 2-4 vanish in script styles. Rows: left atom, columns: right atom, in AtomClass order.
constexpr int kSpacing[8][8] = {
    //        Ord Op Bin Rel Open Close Punct Inner
    /*Ord*/ {0, 1, 3, 4, 0, 0, 0, 2},
    /*Op*/ {1, 1, 0, 4, 0, 0, 0, 2},
    /*Bin*/ {3, 3, 0, 0, 3, 0, 0, 3},
    /*Rel*/ {4, 4, 0, 0, 4, 0, 0, 4},
    /*Open*/ {0, 0, 0, 0, 0, 0, 0, 0},
    /*Close*/ {0, 1, 3, 4, 0, 0, 0, 2},
    /*Punct*/ {2, 2, 0, 2, 2, 2, 2, 2},
    /*Inner*/ {2, 1, 3, 4, 2, 0, 2, 2},
};

// Holds the font and base size for one formula. Every builder is a member, so each one reaches
// em(), k() and the font.
class Layout {
 public:
  Layout(const MathFont& font, double basePx) : font_(font), basePx_(basePx) {
    // SCRIPT_PERCENT_SCALE_DOWN is a percentage, so 70 becomes 0.7. A result outside (0, 1] falls
    // back to 0.7 or 0.5.
    scriptScale_ = font.constant(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN) / 100.0;
    scriptScriptScale_ =
        font.constant(HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN) / 100.0;
    if (scriptScale_ <= 0 || scriptScale_ > 1) scriptScale_ = 0.7;
    if (scriptScriptScale_ <= 0 || scriptScriptScale_ > 1) scriptScriptScale_ = 0.5;
  }

  // Works in three passes. First it builds items: a style switch changes the style of the items
  // after it and emits nothing, and a space becomes width-only glue. Next it reclassifies Bin
  // atoms. Last it lays the atoms out left to right, adding spacing between them.
  Box list(const NodeList& nodes, Style style) {
    struct Item {
      bool atom;  // false: explicit space
      Atom a;
      Style style;  // where the atom sits; spacing depends on it
    };
    std::vector<Item> items;
    items.reserve(nodes.size());
    Style current = style;
    for (const Node& n : nodes) {
      if (n.kind == NodeKind::Style) {
        current = overrideStyle(n.style, current);
        continue;
      }
      if (n.kind == NodeKind::Space) {
        Atom glue;
        // Spaces are in mu, 18 to the em of the current style: 3 mu at 12 px is 3 * 12 / 18 = 2
        // px.
        glue.box.width = n.space * em(current) / 18.0;
        items.push_back({false, std::move(glue), current});
        continue;
      }
      items.push_back({true, node(n, current), current});
    }
    // Binary operators that have nothing to operate on are ordinary (TeX rules 5, 6).
    int prev = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i].atom) continue;
      AtomClass& c = items[i].a.cls;
      // Before the first atom, the left neighbour counts as Op, so a leading Bin becomes Ord.
      const AtomClass p = prev < 0 ? AtomClass::Op : items[prev].a.cls;
      if (c == AtomClass::Bin &&
          (p == AtomClass::Bin || p == AtomClass::Op || p == AtomClass::Rel ||
           p == AtomClass::Open || p == AtomClass::Punct)) {
        c = AtomClass::Ord;
      }
      // A Rel, Close or Punct turns the Bin just before it into Ord. Glue is skipped, so `prev` is
      // always the nearest atom.
      if ((c == AtomClass::Rel || c == AtomClass::Close || c == AtomClass::Punct) && prev >= 0 &&
          items[prev].a.cls == AtomClass::Bin) {
        items[prev].a.cls = AtomClass::Ord;
      }
      prev = static_cast<int>(i);
    }
    // A Bin left at the end of the list has no right operand, so it also becomes Ord.
    if (prev >= 0 && items[prev].a.cls == AtomClass::Bin) items[prev].a.cls = AtomClass::Ord;

    Box out;
    double x = 0;
    prev = -1;
    int atoms = 0;
    // Glue moves the pen but leaves `prev` alone, so spacing between two atoms still applies
    // across explicit spaces.
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      if (!it.atom) {
        x += it.a.box.width;
        continue;
      }
      ++atoms;
      if (prev >= 0) {
        // Rows are the left atom's class and columns the right atom's; the AtomClass order must
        // match the table's order.
        const int code = kSpacing[static_cast<int>(items[prev].a.cls)][static_cast<int>(it.a.cls)];
        // Indexed by code: 1 and 2 give 3 mu, 3 gives 4 mu and 4 gives 5 mu. Code 0 falls through
        // and adds nothing.
        static constexpr double kMu[] = {0, 3, 3, 4, 5};
        // The right atom's style decides whether codes 2-4 are dropped. For example, Rel then Ord
        // in text style at 12 px adds 5 * 12 / 18 ≈ 3.33 px.
        if (code == 1 || (code > 1 && !it.style.script())) x += kMu[code] * em(it.style) / 18.0;
      }
      out.add(it.a.box, x, 0);
      x += it.a.box.width;
      prev = static_cast<int>(i);
    }
    // The width is where the pen ends. It can be smaller than the ink when negative glue comes
    // last.
    out.width = x;
    // Only a list of exactly one atom and no glue passes on the single-glyph flag and the accent
    // point, so a one-letter group still counts as a lone glyph for scripts and accents. Otherwise
    // the italic correction comes from the last item, but only when that item is an atom.
    if (atoms == 1 && items.size() == 1) {
      out.italic = items[0].a.box.italic;
      out.singleGlyph = items[0].a.box.singleGlyph;
      out.accentAttach = items[0].a.box.accentAttach;
    } else if (!items.empty() && items.back().atom) {
      out.italic = items.back().a.box.italic;
    }
    return out;
  }

 private:
  [[noreturn]] static void fail(MathErrorKind kind, std::string message) {
    throw LayoutFailure{{kind, std::move(message), 0}};
  }

  // An explicit style command always leaves the style uncramped, whatever the current style is.
  static Style overrideStyle(StyleOverride o, Style current) {
    switch (o) {
      case StyleOverride::Display:
        return {0, false};
      case StyleOverride::Text:
        return {1, false};
      case StyleOverride::Script:
        return {2, false};
      case StyleOverride::ScriptScript:
        return {3, false};
      case StyleOverride::None:
        return current;
    }
    return current;
  }

  // ---- sizes ---------------------------------------------------------------------------
  double em(Style s) const {
    // Display and text share the base size. For example, a 16 px base with a 0.7 script scale
    // gives 11.2 px in script style.
    return s.level <= 1   ? basePx_
           : s.level == 2 ? basePx_ * scriptScale_
                          : basePx_ * scriptScriptScale_;
  }
  double scale(Style s) const { return em(s) / font_.upem(); }
  // Converts a MATH constant to px at this style. For example, AXIS_HEIGHT 250 in a 1000-unit font
  // at 16 px gives 4 px. This only makes sense for constants in font units, not percentages.
  double k(MC c, Style s) const { return font_.constant(c) * scale(s); }
  double axis(Style s) const { return k(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, s); }
  // Text and display get 0 (no ssty feature), script gets 1 and scriptscript gets 2.
  static int ssty(Style s) { return s.level <= 1 ? 0 : s.level - 1; }

  // ---- glyphs --------------------------------------------------------------------------
  MathGlyphItem glyphItem(std::uint32_t glyph, char32_t cp, double x, double y, Style s) const {
    const double sc = scale(s);
    const GlyphInk ink = font_.ink(glyph);
    MathGlyphItem g;
    g.glyph = glyph;
    g.codepoint = cp;
    g.x = x;
    g.y = y;
    g.sizePx = em(s);
    g.inkLeft = x + ink.left * sc;
    g.inkRight = x + ink.right * sc;
    g.inkBottom = y + ink.bottom * sc;
    g.inkTop = y + ink.top * sc;
    return g;
  }

  // Height and depth come only from non-empty ink and are clamped at 0, so a glyph drawn wholly
  // above the baseline has zero depth.
  Box glyphBox(std::uint32_t glyph, char32_t cp, Style s) const {
    Box b;
    const MathGlyphItem g = glyphItem(glyph, cp, 0, 0, s);
    b.glyphs.push_back(g);
    b.width = font_.advance(glyph) * scale(s);
    if (g.inkTop > g.inkBottom) {
      b.height = std::max(0.0, g.inkTop);
      b.depth = std::max(0.0, -g.inkBottom);
    }
    b.italic = font_.italicCorrection(glyph) * scale(s);
    b.singleGlyph = true;
    b.accentAttach = font_.topAccentAttachment(glyph) * scale(s);
    return b;
  }

  // Shapes a run; `mathChar` marks a single math character (italic correction kept).
  Box run(const std::u32string& text, Style s, bool mathChar) const {
    const std::vector<ShapedGlyph> shaped = font_.shape(text, ssty(s));
    const double sc = scale(s);
    Box b;
    double pen = 0;
    for (const ShapedGlyph& sg : shaped) {
      // A .notdef glyph anywhere in the run fails the whole formula, not just this run.
      if (sg.glyph == 0) {
        fail(MathErrorKind::UnsupportedCharacter, "the math font has no glyph for a character");
      }
      MathGlyphItem g =
          glyphItem(sg.glyph, sg.codepoint, pen + sg.xOffset * sc, sg.yOffset * sc, s);
      if (g.inkTop > g.inkBottom) {
        b.height = std::max(b.height, g.inkTop);
        b.depth = std::max(b.depth, -g.inkBottom);
      }
      b.glyphs.push_back(g);
      pen += sg.advance * sc;
    }
    b.width = pen;
    if (!shaped.empty()) {
      // The italic correction comes from the last shaped glyph, for use by scripts attached after
      // the run.
      b.italic = font_.italicCorrection(shaped.back().glyph) * sc;
      if (mathChar && shaped.size() == 1) {
        b.singleGlyph = true;
        b.accentAttach = font_.topAccentAttachment(shaped[0].glyph) * sc;
      }
    }
    return b;
  }

  char32_t mapped(char32_t c, Alphabet a) const {
    const char32_t m = mapToAlphabet(c, a);
    // The mapped character is kept only when the font has a glyph for it; otherwise the plain
    // character stands in.
    if (m != c && font_.nominalGlyph(m) == 0) return c;  // the font lacks that alphabet
    return m;
  }

  // A glyph grown along one direction to at least `target` px: the base glyph, a larger
  // variant, or an assembly of parts. Vertical results keep their own baseline; callers
  // centre them.
  Box stretched(char32_t cp, double target, bool horizontal, Style s) const {
    const std::uint32_t base = font_.nominalGlyph(cp);
    if (base == 0) fail(MathErrorKind::UnsupportedCharacter, "the math font lacks a delimiter");
    const double sc = scale(s);
    // The target is converted to font units for comparison. For example, 24 px at 0.016 px per
    // unit is 1500 units.
    const double targetUnits = target / sc;
    auto size = [&](std::uint32_t g) {
      const GlyphInk ink = font_.ink(g);
      return horizontal ? font_.advance(g) : ink.top - ink.bottom;
    };
    // The base glyph is measured by its ink height or advance; later variants are compared by the
    // advance the MATH table gives them.
    if (size(base) >= targetUnits) return glyphBox(base, cp, s);
    const std::vector<GlyphVariant> variants = font_.variants(base, horizontal);
    for (const GlyphVariant& v : variants) {
      // Takes the first variant long enough, in the order the font lists them.
      if (v.advance >= targetUnits) return glyphBox(v.glyph, cp, s);
    }
    const std::vector<AssemblyPart> parts = font_.assembly(base, horizontal, nullptr);
    if (!parts.empty()) return assembly(parts, cp, targetUnits, horizontal, s);
    // With no assembly to fall back on, the largest glyph on hand is used, even if it is still
    // shorter than the target.
    std::uint32_t largest = base;
    for (const GlyphVariant& v : variants) {
      if (size(v.glyph) > size(largest)) largest = v.glyph;
    }
    return glyphBox(largest, cp, s);
  }

  Box assembly(const std::vector<AssemblyPart>& parts, char32_t cp, double target, bool horizontal,
               Style s) const {
    const double minOverlap = font_.minConnectorOverlap(horizontal);
    double fixed = 0, ext = 0;
    int fixedCount = 0, extCount = 0;
    for (const AssemblyPart& p : parts) {
      (p.extender ? ext : fixed) += p.fullAdvance;
      (p.extender ? extCount : fixedCount) += 1;
    }
    // The fewest extender repeats that reach the target at the minimum overlap.
    constexpr int kMaxRepeats = 1000;
    int repeats = 0;
    // With r repeats of every extender, the length is the fixed parts plus r times the extenders,
    // minus one overlap per joint. For example, fixed parts of 1200 in two pieces plus one
    // extender of 300 at overlap 50: r = 2 gives 4 parts and 1200 + 600 - 150 = 1650.
    auto lengthAt = [&](int r, double overlap) {
      const int count = fixedCount + r * extCount;
      return fixed + r * ext - std::max(0, count - 1) * overlap;
    };
    // With no extenders, the parts are used once each. The cap stops the loop when an extender
    // adds no length past its overlap.
    if (extCount > 0) {
      while (repeats < kMaxRepeats && lengthAt(repeats, minOverlap) < target) ++repeats;
    }
    // Each extender appears `repeats` times in the font's part order; with zero repeats, extenders
    // drop out entirely.
    std::vector<const AssemblyPart*> seq;
    for (const AssemblyPart& p : parts) {
      if (p.extender) {
        for (int i = 0; i < repeats; ++i) seq.push_back(&p);
      } else {
        seq.push_back(&p);
      }
    }
    // The sequence is empty only when every part is an extender and no repeat was needed.
    if (seq.empty()) fail(MathErrorKind::UnsupportedCharacter, "empty glyph assembly");
    // Widen the overlap evenly so that the assembly hits the target, within what every
    // joint's connectors allow.
    double overlap = minOverlap;
    if (seq.size() > 1) {
      double maxOverlap = std::numeric_limits<double>::max();
      for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
        // A joint may overlap no more than the shorter of the two connectors that meet there.
        maxOverlap =
            std::min(maxOverlap, std::min(seq[i]->endConnector, seq[i + 1]->startConnector));
      }
      double total = 0;
      for (const AssemblyPart* p : seq) total += p->fullAdvance;
      // Spreads the excess over the joints. For example, a total of 1800 against a target of 1650
      // over 3 joints asks for an overlap of 50.
      const double wanted = (total - target) / static_cast<double>(seq.size() - 1);
      // The overlap never goes below the minimum, even when the connectors are shorter, so the
      // assembly can come out longer than the target.
      overlap = std::max(minOverlap, std::min(wanted, std::max(maxOverlap, minOverlap)));
    }
    const double sc = scale(s);
    Box b;
    double pos = 0;
    for (std::size_t i = 0; i < seq.size(); ++i) {
      const AssemblyPart& p = *seq[i];
      const GlyphInk ink = font_.ink(p.glyph);
      MathGlyphItem g = horizontal ? glyphItem(p.glyph, cp, pos * sc, 0, s)
                                   : glyphItem(p.glyph, cp, 0, (pos - ink.bottom) * sc, s);
      b.glyphs.push_back(g);
      b.height = std::max(b.height, g.inkTop);
      b.depth = std::max(b.depth, -g.inkBottom);
      // For vertical assemblies the width is the widest part's advance. The horizontal value taken
      // here is replaced just below.
      b.width = std::max(b.width, horizontal ? g.inkRight : font_.advance(p.glyph) * sc);
      pos += p.fullAdvance - (i + 1 < seq.size() ? overlap : 0);
    }
    // A horizontal width is the pen position after the last part, which is the assembled length.
    if (horizontal) b.width = pos * sc;
    return b;
  }

  // A delimiter of total size `target` centred on the math axis; null delimiters ('.')
  // take TeX's \nulldelimiterspace.
  Box delimiter(char32_t cp, double target, Style s) const {
    if (cp == 0) {
      Box b;
      b.width = 0.12 * em(s);
      return b;
    }
    Box d = stretched(cp, target, false, s);
    Box out;
    // Moves the box's middle, (height - depth) / 2, onto the axis. For example, height 20, depth 4
    // and axis 5 give a shift of 5 - 8 = -3, leaving height 17 and depth 7.
    const double shift = axis(s) - (d.height - d.depth) / 2;
    out.add(d, 0, shift);
    out.width = d.width;
    return out;
  }

  // TeX's rule for delimiters around content of this height and depth: cover at least
  // 90.1% of it and fall short by at most 0.5 em.
  double delimiterSize(double height, double depth, Style s) const {
    const double a = axis(s);
    const double delta = std::max(height - a, depth + a);
    // Both bounds use twice the larger extent from the axis. For example, height 14, depth 6, axis
    // 4 and em 16 give delta 10, and max(18.02, 12) = 18.02.
    return std::max(2 * delta * 0.901, 2 * delta - 0.5 * em(s));
  }

  // ---- atoms ---------------------------------------------------------------------------
  Atom node(const Node& n, Style s) {
    Atom a;
    a.cls = n.cls;
    // isOp switches scripts to operator placement, and limits puts them above and below instead of
    // at the side.
    bool isOp = false;
    bool limits = false;
    switch (n.kind) {
      case NodeKind::Char:
        if (n.cls == AtomClass::Op) {
          a.box = bigOp(n, s);
          isOp = true;
          // A single-character operator takes limits only in display style.
          limits = s.display();
        } else {
          a.box = run(std::u32string(1, mapped(n.ch, n.alphabet)), s, true);
        }
        break;
      case NodeKind::Text: {
        std::u32string text = n.text;
        for (char32_t& c : text) c = mapped(c, n.alphabet);
        a.box = run(text, s, false);
        break;
      }
      case NodeKind::Group:
        a.box = group(n, s);
        if (n.cls == AtomClass::Op) {
          isOp = true;
          limits = n.limits == LimitsMode::Limits;
        }
        break;
      case NodeKind::Fraction:
        a.box = fraction(n, s);
        break;
      case NodeKind::Radical:
        a.box = radical(n, s);
        break;
      case NodeKind::BigOp:
        // A BigOp with text is shaped as a run; one without text uses a single operator glyph.
        a.box = n.text.empty() ? bigOp(n, s) : run(n.text, s, false);
        isOp = true;
        limits = n.limits == LimitsMode::Limits || (n.limits == LimitsMode::Default && s.display());
        break;
      case NodeKind::LeftRight:
        a.box = leftRight(n, s);
        break;
      case NodeKind::Middle: {
        // A middle delimiter met outside a left-right pair gets a fixed 1 em size.
        a.box = delimiter(n.left, em(s), s);
        break;
      }
      case NodeKind::Accent:
        a.box = accent(n, s);
        if (n.cls == AtomClass::Op) {
          isOp = true;
          // An accent node of class Op always takes its scripts as limits.
          limits = true;
        }
        break;
      case NodeKind::Overline:
      case NodeKind::Underline:
        a.box = bar(n, s);
        break;
      case NodeKind::OverUnder:
        a.box = overUnder(n, s);
        break;
      case NodeKind::Array:
        a.box = array(n, s);
        break;
      case NodeKind::SizedDelim: {
        static constexpr double kSizes[] = {1.0, 1.2, 1.8, 2.4, 3.0};
        // The size index is clamped to 0-4. For example, size 2 at 12 px asks for a 21.6 px
        // delimiter.
        a.box = delimiter(n.ch, kSizes[std::clamp(n.size, 0, 4)] * em(s), s);
        break;
      }
      case NodeKind::Space:
      case NodeKind::Style:
        break;  // handled by list()
    }
    if (n.kind == NodeKind::OverUnder) {
      return a;  // its scripts were placed above and below already
    }
    if (n.hasSub || n.hasSup) {
      a.box = limits ? attachLimits(std::move(a.box), n, s)
                     : attachScripts(std::move(a.box), n, s, isOp);
    } else if (!isOp) {
      // TeX adds the italic correction of a letter without scripts to its width.
      a.box.width += a.box.italic;
      a.box.italic = 0;
    }
    return a;
  }

  Box group(const Node& n, Style s) {
    Box b = list(n.body, s);
    // A phantom keeps its metrics but draws nothing; size 1 also zeroes height and depth, and size
    // 2 zeroes the width.
    if (n.phantom) {
      b.glyphs.clear();
      b.rules.clear();
      if (n.size == 1) b.height = b.depth = 0;
      if (n.size == 2) b.width = 0;
      return b;
    }
    if (n.size == 3) {  // \boxed: a frame 0.3 em off the content, 0.04 em thick
      const double pad = 0.3 * em(s), t = 0.04 * em(s);
      Box framed;
      // At em 10 the content sits 3.4 px in from the left frame; the four rules are bottom, top,
      // left and right.
      framed.add(b, pad + t, 0);
      const double w = b.width + 2 * (pad + t);
      const double top = b.height + pad + t, bottom = -b.depth - pad - t;
      framed.addRule(MathRuleRole::Other, 0, bottom, w, t);
      framed.addRule(MathRuleRole::Other, 0, top - t, w, t);
      framed.addRule(MathRuleRole::Other, 0, bottom, t, top - bottom);
      framed.addRule(MathRuleRole::Other, w - t, bottom, t, top - bottom);
      framed.width = w;
      return framed;
    }
    return b;
  }

  Box bigOp(const Node& n, Style s) const {
    const std::uint32_t base = font_.nominalGlyph(n.ch);
    if (base == 0) fail(MathErrorKind::UnsupportedCharacter, "the math font lacks an operator");
    std::uint32_t glyph = base;
    // In display style the loop takes each variant in turn and stops at the first that reaches
    // DISPLAY_OPERATOR_MIN_HEIGHT, so the last variant is used when none does.
    if (s.display()) {
      const double minHeight = font_.constant(HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT);
      const std::vector<GlyphVariant> variants = font_.variants(base, false);
      for (const GlyphVariant& v : variants) {
        glyph = v.glyph;
        if (v.advance >= minHeight) break;
      }
      if (variants.empty()) glyph = base;
    } else if (s.script()) {
      const std::vector<ShapedGlyph> shaped = font_.shape(std::u32string(1, n.ch), ssty(s));
      if (shaped.size() == 1 && shaped[0].glyph != 0) glyph = shaped[0].glyph;
    }
    Box g = glyphBox(glyph, n.ch, s);
    // Large operators centre on the math axis.
    Box out;
    const double shift = axis(s) - (g.height - g.depth) / 2;
    out.add(g, 0, shift);
    out.width = g.width;
    out.italic = g.italic;
    return out;
  }

  Box fraction(const Node& n, Style s) {
    // A style override on the node replaces the outer style before the numerator and denominator
    // styles are derived from it.
    s = overrideStyle(n.style, s);
    Box num = list(n.body, s.num());
    Box den = list(n.second, s.den());
    const double a = axis(s);
    double up, down;
    double t = 0;
    if (n.hasBar) {
      t = k(HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS, s);
      const bool d = s.display();
      // `up` is the numerator's baseline above the main baseline: the font's shift, or more if
      // that is needed for the numerator's bottom to clear the bar's top by the minimum gap.
      up = std::max(k(d ? HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_DISPLAY_STYLE_SHIFT_UP
                        : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP,
                      s),
                    a + t / 2 +
                        k(d ? HB_OT_MATH_CONSTANT_FRACTION_NUM_DISPLAY_STYLE_GAP_MIN
                            : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN,
                          s) +
                        num.depth);
      // Mirrors the numerator: the denominator's top must clear the bar's bottom, at a - t / 2, by
      // the minimum gap.
      down = std::max(k(d ? HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_DISPLAY_STYLE_SHIFT_DOWN
                          : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN,
                        s),
                      t / 2 +
                          k(d ? HB_OT_MATH_CONSTANT_FRACTION_DENOM_DISPLAY_STYLE_GAP_MIN
                              : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN,
                            s) +
                          den.height - a);
    } else {
      const bool d = s.display();
      up = k(d ? HB_OT_MATH_CONSTANT_STACK_TOP_DISPLAY_STYLE_SHIFT_UP
               : HB_OT_MATH_CONSTANT_STACK_TOP_SHIFT_UP,
             s);
      down = k(d ? HB_OT_MATH_CONSTANT_STACK_BOTTOM_DISPLAY_STYLE_SHIFT_DOWN
                 : HB_OT_MATH_CONSTANT_STACK_BOTTOM_SHIFT_DOWN,
               s);
      const double gapMin =
          k(d ? HB_OT_MATH_CONSTANT_STACK_DISPLAY_STYLE_GAP_MIN : HB_OT_MATH_CONSTANT_STACK_GAP_MIN,
            s);
      // The gap is the space between the numerator's bottom and the denominator's top. Any
      // shortfall is split evenly: with gapMin 6 and gap 2, each side moves 2 px.
      const double gap = (up - num.depth) - (den.height - down);
      if (gap < gapMin) {
        up += (gapMin - gap) / 2;
        down += (gapMin - gap) / 2;
      }
    }
    // \nulldelimiterspace on both sides keeps neighbours off the bar.
    const double pad = 0.12 * em(s);
    const double w = std::max(num.width, den.width);
    Box out;
    // Each row is centred within the wider of the two and moved in by the padding.
    out.add(num, pad + (w - num.width) / 2, up);
    out.add(den, pad + (w - den.width) / 2, -down);
    // The bar's centre lies on the math axis.
    if (n.hasBar) out.addRule(MathRuleRole::FractionBar, pad, a - t / 2, w, t);
    out.width = w + 2 * pad;
    if (n.left == 0 && n.right == 0) return out;

    // \binom: parentheses that cover the whole stack (TeX gives them a fixed large size
    // rather than the shortfall rule of \left and \right).
    const double size = 2 * std::max(out.height - a, out.depth + a);
    Box l = delimiter(n.left, size, s);
    Box r = delimiter(n.right, size, s);
    Box fenced;
    fenced.add(l, 0, 0);
    fenced.add(out, l.width, 0);
    fenced.add(r, l.width + out.width, 0);
    fenced.width = l.width + out.width + r.width;
    return fenced;
  }

  Box radical(const Node& n, Style s) {
    // The radicand is cramped, as TeX does under a surd.
    Box base = list(n.body, s.cramp());
    const double t = k(HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS, s);
    const double gap = k(s.display() ? HB_OT_MATH_CONSTANT_RADICAL_DISPLAY_STYLE_VERTICAL_GAP
                                     : HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP,
                         s);
    // The surd must cover the radicand, the gap above it and the bar.
    const double target = base.height + base.depth + gap + t;
    Box surd = stretched(U'\u221A', target, false, s);
    const double surdTotal = surd.height + surd.depth;
    // TeX rule 11: a surd taller than needed splits the excess above and below the base.
    const double clearance = gap + std::max(0.0, surdTotal - target) / 2;
    const double barBottom = base.height + clearance;
    const double barTop = barBottom + t;
    // Lifts the surd so its top meets the bar's top.
    const double surdShift = barTop - surd.height;

    double x = 0;
    Box out;
    if (!n.second.empty()) {
      // The degree is always set in scriptscript style, whatever the outer style.
      Box degree = list(n.second, {3, false});
      const double before = k(HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE, s);
      const double after = k(HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE, s);
      const double raise =
          font_.constant(HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT) / 100.0;
      const double surdBottom = surdShift - surd.depth;
      // RADICAL_DEGREE_BOTTOM_RAISE_PERCENT is a percentage of the surd's total size. For example,
      // a surd bottom at -5 with total 24 at 60% puts the degree's bottom at 9.4.
      const double degreeBottom = surdBottom + raise * surdTotal;
      // The baseline goes depth above degreeBottom, so the degree's lowest point lands on
      // degreeBottom.
      out.add(degree, before, degreeBottom + degree.depth);
      // KERN_AFTER_DEGREE is usually negative; clamping keeps the surd from starting left of the
      // origin.
      x = std::max(0.0, before + degree.width + after);
    }
    out.add(surd, x, surdShift);
    x += surd.width;
    out.add(base, x, 0);
    // The bar starts where the surd ends and spans the radicand.
    out.addRule(MathRuleRole::RadicalBar, x, barBottom, base.width, t);
    out.height = std::max(out.height, barTop + k(HB_OT_MATH_CONSTANT_RADICAL_EXTRA_ASCENDER, s));
    out.width = x + base.width;
    return out;
  }

  Box leftRight(const Node& n, Style s) {
    // The parts between \middle bars are laid out on their own; every fence takes the
    // size of the tallest part.
    std::vector<Box> parts;
    std::vector<char32_t> middles;
    NodeList segment;
    auto flush = [&] {
      parts.push_back(list(segment, s));
      segment.clear();
    };
    for (const Node& c : n.body) {
      // Middle nodes only split the body; they are placed by this function, not by list().
      if (c.kind == NodeKind::Middle) {
        flush();
        middles.push_back(c.left);
      } else {
        segment.push_back(c);
      }
    }
    // The final flush adds the part after the last middle. With k middles there are k + 1 parts,
    // so middles[i - 1] always exists.
    flush();
    double h = 0, d = 0;
    for (const Box& p : parts) {
      h = std::max(h, p.height);
      d = std::max(d, p.depth);
    }
    const double size = delimiterSize(h, d, s);
    Box out;
    double x = 0;
    Box l = delimiter(n.left, size, s);
    out.add(l, x, 0);
    x += l.width;
    // A thin space (3 mu) goes on each side of every middle delimiter, dropped in script styles.
    const double thin = 3 * em(s) / 18.0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) {
        Box m = delimiter(middles[i - 1], size, s);
        x += s.script() ? 0 : thin;
        out.add(m, x, 0);
        x += m.width + (s.script() ? 0 : thin);
      }
      out.add(parts[i], x, 0);
      x += parts[i].width;
    }
    Box r = delimiter(n.right, size, s);
    out.add(r, x, 0);
    x += r.width;
    out.width = x;
    return out;
  }

  Box accent(const Node& n, Style s) {
    // A dotless i or j under an accent, as TeX's \imath and \jmath.
    NodeList body = n.body;
    // Only a bare i or j, with no scripts and the default alphabet, is swapped.
    if (body.size() == 1 && body[0].kind == NodeKind::Char && !body[0].hasSub && !body[0].hasSup &&
        body[0].alphabet == Alphabet::Default && (body[0].ch == U'i' || body[0].ch == U'j')) {
      body[0].ch = body[0].ch == U'i' ? U'\U0001D6A4' : U'\U0001D6A5';
      body[0].alphabet = Alphabet::Roman;
    }
    const bool wide = n.ch == U'\u23DE' || n.ch == U'\u23DF';
    // Braces keep the outer style; every other accent cramps its base.
    Box base = list(body, wide ? s : s.cramp());
    Box acc;
    if (n.stretchy) {
      // A stretchy accent grows to the base's width.
      acc = stretched(n.ch, base.width, true, s);
    } else {
      // Over capitals and other tall bases the font may offer a flatter accent.
      const bool flat = base.height > k(HB_OT_MATH_CONSTANT_FLATTENED_ACCENT_BASE_HEIGHT, s);
      const std::vector<ShapedGlyph> shaped = font_.shape(std::u32string(1, n.ch), ssty(s), flat);
      if (shaped.empty() || shaped[0].glyph == 0) {
        fail(MathErrorKind::UnsupportedCharacter, "the math font lacks an accent");
      }
      acc = glyphBox(shaped[0].glyph, n.ch, s);
    }
    Box out;
    out.add(base, 0, 0);
    if (wide) {
      // Braces sit a gap off the base, centred on it.
      const double x = (base.width - acc.width) / 2;
      // Placed by their ink: a brace's outline need not touch its baseline.
      double inkBottom = std::numeric_limits<double>::max(), inkTop = -inkBottom;
      for (const MathGlyphItem& g : acc.glyphs) {
        inkBottom = std::min(inkBottom, g.inkBottom);
        inkTop = std::max(inkTop, g.inkTop);
      }
      // With no accent glyphs, the ink edges count as 0 so the offsets stay finite.
      if (acc.glyphs.empty()) inkBottom = inkTop = 0;
      if (n.over) {
        const double g = k(HB_OT_MATH_CONSTANT_STRETCH_STACK_GAP_BELOW_MIN, s);
        // An over brace puts its ink bottom one gap above the base's top; an under brace puts its
        // ink top one gap below the base's bottom.
        out.add(acc, x, base.height + g - inkBottom);
      } else {
        const double g = k(HB_OT_MATH_CONSTANT_STRETCH_STACK_GAP_ABOVE_MIN, s);
        out.add(acc, x, -base.depth - g - inkTop);
      }
      out.width = std::max(base.width, acc.width);
      return out;
    }
    // Uses a lone glyph's own attachment point when it has one, else the base's middle.
    const double baseAttach =
        base.singleGlyph && base.accentAttach >= 0 ? base.accentAttach : base.width / 2;
    double accentAttach = 0;
    if (acc.glyphs.size() == 1) {
      const std::uint32_t g = acc.glyphs[0].glyph;
      accentAttach = font_.topAccentAttachment(g) * scale(s);
      // A stretchy accent of one glyph centres by half its width rather than by the font's
      // attachment point.
      if (n.stretchy && font_.advance(g) > 0) accentAttach = acc.width / 2;
    } else {
      accentAttach = acc.width / 2;
    }
    const double accentBase = k(HB_OT_MATH_CONSTANT_ACCENT_BASE_HEIGHT, s);
    // The accent is raised only by how much the base is taller than ACCENT_BASE_HEIGHT. For
    // example, a 9 px base against 6 px raises it 3 px; a shorter base leaves the accent where the
    // font drew it.
    const double raise = std::max(0.0, base.height - accentBase);
    out.add(acc, baseAttach - accentAttach, raise);
    // The accent never widens the atom, and the base's italic correction is kept for later
    // scripts.
    out.width = base.width;
    out.italic = base.italic;
    return out;
  }

  Box bar(const Node& n, Style s) {
    Box out;
    if (n.kind == NodeKind::Overline) {
      // An overline cramps its base; an underline, below, does not.
      Box base = list(n.body, s.cramp());
      const double t = k(HB_OT_MATH_CONSTANT_OVERBAR_RULE_THICKNESS, s);
      const double gap = k(HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP, s);
      out.add(base, 0, 0);
      out.addRule(MathRuleRole::Overline, 0, base.height + gap, base.width, t);
      out.height += k(HB_OT_MATH_CONSTANT_OVERBAR_EXTRA_ASCENDER, s);
      out.width = base.width;
    } else {
      Box base = list(n.body, s);
      const double t = k(HB_OT_MATH_CONSTANT_UNDERBAR_RULE_THICKNESS, s);
      const double gap = k(HB_OT_MATH_CONSTANT_UNDERBAR_VERTICAL_GAP, s);
      out.add(base, 0, 0);
      // The underline's top sits one gap below the base's bottom.
      out.addRule(MathRuleRole::Underline, 0, -base.depth - gap - t, base.width, t);
      out.depth += k(HB_OT_MATH_CONSTANT_UNDERBAR_EXTRA_DESCENDER, s);
      out.width = base.width;
    }
    return out;
  }

  // \overset, \underset, \stackrel and the extensible arrows: a small row above or below.
  Box overUnder(const Node& n, Style s) {
    Box extra = list(n.second, s.sup());
    Node scripts;
    // An arrow grows to the wider of its two labels plus 0.5 em on each side, and is then centred
    // on the axis.
    if (n.stretchy) {
      Box below = list(n.sub, s.sub());
      const double pad = 0.5 * em(s);
      const double w = std::max(extra.width, below.width) + 2 * pad;
      Box arrow = stretched(n.body[0].ch, w, true, s);
      Box centred;
      centred.add(arrow, 0, axis(s) - (arrow.height - arrow.depth) / 2);
      centred.width = arrow.width;
      // The lower label is passed only when there is sub content, so an empty one adds no drop.
      return limitsAround(std::move(centred), &extra, n.sub.empty() ? nullptr : &below, s, 0);
    }
    Box base = list(n.body, s);
    return n.over ? limitsAround(std::move(base), &extra, nullptr, s, 0)
                  : limitsAround(std::move(base), nullptr, &extra, s, 0);
  }

  Box limitsAround(Box base, const Box* upper, const Box* lower, Style s, double italic) const {
    double w = base.width;
    if (upper != nullptr) w = std::max(w, upper->width);
    if (lower != nullptr) w = std::max(w, lower->width);
    Box out;
    out.add(base, (w - base.width) / 2, 0);
    if (upper != nullptr) {
      // The upper limit's baseline sits the larger of a fixed rise and gap plus its depth above
      // the base's top.
      const double rise = std::max(k(HB_OT_MATH_CONSTANT_UPPER_LIMIT_BASELINE_RISE_MIN, s),
                                   k(HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN, s) + upper->depth);
      // A slanted base moves the upper limit right and the lower one left by half its italic
      // correction; for example, 2 px shifts each by 1 px.
      out.add(*upper, (w - upper->width) / 2 + italic / 2, base.height + rise);
    }
    if (lower != nullptr) {
      const double drop = std::max(k(HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN, s),
                                   k(HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN, s) + lower->height);
      out.add(*lower, (w - lower->width) / 2 - italic / 2, -base.depth - drop);
    }
    out.width = w;
    return out;
  }

  Box attachLimits(Box base, const Node& n, Style s) {
    Box upper, lower;
    if (n.hasSup) upper = list(n.sup, s.sup());
    if (n.hasSub) lower = list(n.sub, s.sub());
    return limitsAround(std::move(base), n.hasSup ? &upper : nullptr, n.hasSub ? &lower : nullptr,
                        s, base.italic);
  }

  Box attachScripts(Box base, const Node& n, Style s, bool isOp) {
    Box sup, sub;
    double up = 0, down = 0;
    // A lone glyph skips the drop rules, which tie script shifts to the base's height and depth.
    const bool drop = !base.singleGlyph;  // boxed or extended bases use the drop rules
    if (n.hasSup) {
      sup = list(n.sup, s.sup());
      up = std::max(
          {k(s.cramped ? HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED
                       : HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP,
             s),
           k(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN, s) + sup.depth,
           drop ? base.height - k(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BASELINE_DROP_MAX, s) : 0.0});
    }
    if (n.hasSub) {
      sub = list(n.sub, s.sub());
      down = std::max(
          {k(HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN, s),
           sub.height - k(HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX, s),
           drop ? k(HB_OT_MATH_CONSTANT_SUBSCRIPT_BASELINE_DROP_MIN, s) + base.depth : 0.0});
    }
    // A superscript and subscript that come too close are pulled apart. The superscript first
    // rises as far as SUPERSCRIPT_BOTTOM_MAX_WITH_SUBSCRIPT allows, then the subscript drops by
    // the rest. For example, with missing 3 and room 2, the superscript rises 2 and the subscript
    // drops 1.
    if (n.hasSup && n.hasSub) {
      const double gap = (down - sub.height) + (up - sup.depth);
      const double gapMin = k(HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN, s);
      if (gap < gapMin) {
        double missing = gapMin - gap;
        const double room =
            k(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MAX_WITH_SUBSCRIPT, s) - (up - sup.depth);
        if (room > 0) {
          const double r = std::min(room, missing);
          up += r;
          missing -= r;
        }
        down += missing;
      }
    }
    const double ic = base.italic;
    // On an ordinary base the superscript moves right by the italic correction. On an operator the
    // subscript moves left by it instead.
    const double supX = isOp ? base.width : base.width + ic;
    const double subX = isOp ? base.width - ic : base.width;
    Box out;
    out.add(base, 0, 0);
    double w = base.width + (isOp ? 0 : ic);
    if (n.hasSup) {
      out.add(sup, supX, up);
      w = std::max(w, supX + sup.width);
    }
    if (n.hasSub) {
      out.add(sub, subX, -down);
      w = std::max(w, subX + sub.width);
    }
    // SPACE_AFTER_SCRIPT is added after the scripts, whichever of the two reaches furthest.
    out.width = w + k(HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT, s);
    return out;
  }

  Box array(const Node& n, Style s) {
    // displayCells gives display style and inheritStyle the outer style, otherwise cells use text
    // style; an explicit override takes precedence over all three.
    Style cell = n.displayCells ? Style{0, false} : n.inheritStyle ? s : Style{1, false};
    if (n.style != StyleOverride::None) cell = overrideStyle(n.style, s);
    std::size_t columns = 0;
    // The column count is the longest row; shorter rows simply have no boxes in their last
    // columns.
    for (const auto& row : n.rows) columns = std::max(columns, row.size());
    std::vector<std::vector<Box>> boxes(n.rows.size());
    std::vector<double> colWidth(columns, 0);
    std::vector<double> rowHeight(n.rows.size(), 0), rowDepth(n.rows.size(), 0);
    const double e = em(cell);
    // Struts as in LaTeX's arrays: every row at least 0.7 and 0.3 of 1.2 em; aligned
    // equations get \jot (0.3 em) more between rows.
    const double strutH = n.tightRows ? 0 : 0.7 * 1.2 * e;
    const double strutD = n.tightRows ? 0 : 0.3 * 1.2 * e;
    // tightRows gives 0.1 em, display or inherited cells give 0.3 em, and other arrays get no
    // extra gap. At e = 10 px the struts are 8.4 and 3.6 px.
    const double jot = n.tightRows ? 0.1 * e : n.displayCells || n.inheritStyle ? 0.3 * e : 0;
    for (std::size_t r = 0; r < n.rows.size(); ++r) {
      rowHeight[r] = strutH;
      rowDepth[r] = strutD;
      for (std::size_t c = 0; c < n.rows[r].size(); ++c) {
        Box b;
        if (n.alignedPairs && c % 2 == 1) {
          // The left-aligned half starts as if something stood before it, so that a
          // leading relation keeps its space.
          NodeList cellNodes;
          Node empty;
          empty.kind = NodeKind::Group;
          cellNodes.push_back(std::move(empty));
          cellNodes.insert(cellNodes.end(), n.rows[r][c].begin(), n.rows[r][c].end());
          b = list(cellNodes, cell);
        } else {
          b = list(n.rows[r][c], cell);
        }
        colWidth[c] = std::max(colWidth[c], b.width);
        rowHeight[r] = std::max(rowHeight[r], b.height);
        rowDepth[r] = std::max(rowDepth[r], b.depth);
        boxes[r].push_back(std::move(b));
      }
    }
    // Aligned pairs alternate right and left. Columns past the spec repeat its last letter, and no
    // spec means centred.
    auto align = [&](std::size_t c) -> char {
      if (n.alignedPairs) return c % 2 == 0 ? 'r' : 'l';
      if (n.columns.empty()) return 'c';
      return c < n.columns.size() ? n.columns[c] : n.columns.back();
    };
    auto gapAfter = [&](std::size_t c) -> double {
      // There is no gap inside an aligned pair and 1 em between pairs. Other arrays use
      // columnGapEm em, or 1 em when it is not positive.
      if (n.alignedPairs) return c % 2 == 0 ? 0 : 1.0 * e;
      return (n.columnGapEm > 0 ? n.columnGapEm : 1.0) * e;
    };
    std::vector<double> colX(columns, 0);
    double x = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      colX[c] = x;
      x += colWidth[c] + (c + 1 < columns ? gapAfter(c) : 0);
    }
    const double width = x;
    double total = 0;
    for (std::size_t r = 0; r < n.rows.size(); ++r) {
      total += rowHeight[r] + rowDepth[r] + (r + 1 < n.rows.size() ? jot : 0);
    }
    // The table centres on the math axis.
    Box table;
    // The layout starts at the table's top and moves down. For example, two rows of 8.4 + 3.6 with
    // jot 3 give total 27; at axis 4 the top is 17.5 and the baselines are 9.1 and -5.9.
    double y = axis(s) + total / 2;
    for (std::size_t r = 0; r < n.rows.size(); ++r) {
      y -= rowHeight[r];
      for (std::size_t c = 0; c < boxes[r].size(); ++c) {
        const Box& b = boxes[r][c];
        const char a = align(c);
        const double cx = a == 'l'   ? colX[c]
                          : a == 'r' ? colX[c] + colWidth[c] - b.width
                                     : colX[c] + (colWidth[c] - b.width) / 2;
        table.add(b, cx, y);
      }
      y -= rowDepth[r] + jot;
    }
    // Height and depth are at least the nominal extent from the rows, even when the cells' ink is
    // smaller.
    table.height = std::max(table.height, axis(s) + total / 2);
    table.depth = std::max(table.depth, total / 2 - axis(s));
    table.width = width;
    if (n.left == 0 && n.right == 0) return table;

    // The delimiters use the same shortfall rule as left and right fences.
    const double size = delimiterSize(table.height, table.depth, s);
    Box out;
    double at = 0;
    if (n.left != 0) {
      Box l = delimiter(n.left, size, s);
      out.add(l, 0, 0);
      at = l.width + (n.right == 0 ? 0.2 * em(s) : 0);  // cases: a little air after the brace
    }
    out.add(table, at, 0);
    at += table.width;
    if (n.right != 0) {
      Box r = delimiter(n.right, size, s);
      out.add(r, at, 0);
      at += r.width;
    }
    out.width = at;
    return out;
  }

  const MathFont& font_;
  double basePx_;
  double scriptScale_ = 0.7, scriptScriptScale_ = 0.5;
};

}  // namespace

LaidOutFormula MathLayoutBuilder::build(const NodeList& nodes, bool display, double fontSizePx,
                                        std::shared_ptr<const MathFont> font) {
  LaidOutFormula result;
  // Each call builds a fresh Layout; the result keeps the shared font alive for drawing later.
  Layout layout(*font, fontSizePx);
  Box box;
  try {
    // Display formulas start in display style and inline ones in text style, both uncramped.
    box = layout.list(nodes, Style{display ? 0 : 1, false});
  } catch (const LayoutFailure& f) {
    // On failure only the error is set; the box, glyphs and rules keep their defaults.
    result.error_ = f.error;
    return result;
  }
  // Ink that pokes out (a leading negative space, an italic overhang) still belongs to
  // the formula's box, so that views never clip it.
  // Negative space can pull the pen back past the start: the width never goes below 0.
  double left = 0, right = std::max(0.0, box.width);
  for (const MathGlyphItem& g : box.glyphs) {
    // Glyphs with empty ink add nothing to the bounds.
    if (g.inkRight > g.inkLeft) {
      left = std::min(left, g.inkLeft);
      right = std::max(right, g.inkRight);
      box.height = std::max(box.height, g.inkTop);
      box.depth = std::max(box.depth, -g.inkBottom);
    }
  }
  // Rules only widen the bounds here; addRule already counted their height and depth.
  for (const MathRuleItem& r : box.rules) {
    left = std::min(left, r.x);
    right = std::max(right, r.x + r.width);
  }
  // For example, ink reaching -1.5 with right edge 20 moves everything 1.5 px right and gives a
  // width of 21.5.
  if (left < 0) {
    Box shifted;
    shifted.add(box, -left, 0);
    box.glyphs = std::move(shifted.glyphs);
    box.rules = std::move(shifted.rules);
    right -= left;
  }
  result.box_ = {right, std::max(0.0, box.height), std::max(0.0, box.depth)};
  // The axis height is in px at the base size, for lining the formula up with the text around it.
  result.axisHeight_ = font->constant(HB_OT_MATH_CONSTANT_AXIS_HEIGHT) * fontSizePx / font->upem();
  result.glyphs_ = std::move(box.glyphs);
  result.rules_ = std::move(box.rules);
  result.font_ = std::move(font);
  return result;
}

}  // namespace peltrix::common::math
