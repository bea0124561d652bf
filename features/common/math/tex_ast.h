// The parsed form of a TeX formula: a list of math atoms (TeX's noads), each with an
// optional subscript and superscript, as the layout consumes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peltrix::common::math {

// TeX's atom classes; they decide the spacing between neighbours.
enum class AtomClass : std::uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };

// Which math alphabet letters and digits are drawn from.
enum class Alphabet : std::uint8_t {
  Default,  // Latin and lower-case Greek letters italic, the rest upright
  Roman,
  Italic,
  Bold,
  BoldItalic,
  DoubleStruck,
  Script,
  Fraktur,
  SansSerif,
  SansSerifBold,
  Monospace,
};

enum class LimitsMode : std::uint8_t { Default, Limits, NoLimits };

// Forced styles: \displaystyle ... or the style a command fixes (\dfrac, \tfrac).
enum class StyleOverride : std::uint8_t { None, Display, Text, Script, ScriptScript };

enum class NodeKind : std::uint8_t {
  Char,        // one character: `ch`, `cls`, `alphabet`
  Text,        // a run of upright text (\text, operator names): `text`
  Group,       // {...}: `body`
  Fraction,    // `body` over `second`; `hasBar`; `left`/`right` delimiters (\binom)
  Radical,     // `body` under the root sign, `second` the degree (may be empty)
  BigOp,       // a large operator `ch` (or a named one: `text`), `limits`
  LeftRight,   // \left`left` `body` \right`right`; \middle parts are Middle nodes in body
  Middle,      // \middle`left`
  Accent,      // `ch` over `body`; `stretchy`
  Overline,    // `body` with a bar above
  Underline,   // `body` with a bar below
  OverUnder,   // `body` with `second` above (over) or below; `over`
  Array,       // `rows` of cells; `columns` alignments; `left`/`right` delimiters
  Space,       // horizontal space of `space` mu (negative allowed)
  Style,       // switches the rest of the list to `style`
  SizedDelim,  // \big( ...: `ch` at size step `size` (1..4)
};

struct Node;
using NodeList = std::vector<Node>;

struct Node {
  NodeKind kind = NodeKind::Char;
  AtomClass cls = AtomClass::Ord;
  Alphabet alphabet = Alphabet::Default;
  LimitsMode limits = LimitsMode::Default;
  StyleOverride style = StyleOverride::None;
  bool hasBar = true;
  bool stretchy = false;
  bool over = true;
  bool hasSub = false;
  bool hasSup = false;
  bool bold = false;  // Text runs: bold weight (drawn from the bold alphabet)
  // SizedDelim: size step 1..4. Group: 1 keeps only the width (\hphantom), 2 only the
  // height (\vphantom), 3 draws a frame around it (\boxed).
  int size = 0;
  char32_t ch = 0;
  char32_t left = 0;  // 0: none ('.' in TeX)
  char32_t right = 0;
  double space = 0;
  std::u32string text;
  NodeList body;
  NodeList second;
  NodeList sub;
  NodeList sup;
  // Arrays: rows of cells; per-column alignment 'l', 'c' or 'r'; the column gap in em
  // and whether cells are in display style.
  std::vector<std::vector<NodeList>> rows;
  std::string columns;
  double columnGapEm = 0;
  bool displayCells = false;
  bool alignedPairs = false;  // align/aligned: right, left, right, left ... without gaps
  bool inheritStyle = false;  // cells keep the surrounding style (\substack, bare \\ rows)
  bool tightRows = false;     // rows as close as their ink allows (\substack)
  bool phantom = false;       // Group: takes its room but draws nothing
};

}  // namespace peltrix::common::math
