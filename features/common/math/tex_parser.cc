#include "features/common/math/tex_parser.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "features/common/math/math_symbols.h"

namespace peltrix::common::math {

namespace {

// Carries the error, with its byte position, from fail() up to parseTex; a dedicated type lets
// parseTex catch parse errors alone.
struct ParseFailure {
  MathError error;
};

// Where a list ended, so that the caller can tell a closing brace from a cell separator.
enum class Stop { End, Brace, Bracket, Ampersand, Newline, Right, Middle, EndEnv };

// ASCII letters only, as in TeX's rule for control words: "\alpha2" names alpha and leaves '2',
// and a non-ASCII letter ends a name.
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Only ASCII blanks; any other space character is read as an ordinary atom by parseAtomInto.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct SpaceCommand {
  std::string_view name;
  double mu;
};
constexpr SpaceCommand kSpaces[] = {
    {",", 3},
    {":", 4},
    {">", 4},
    {";", 5},
    {"!", -3},
    {" ", 6},
    {"quad", 18},
    {"qquad", 36},
    {"enspace", 9},
    {"thinspace", 3},
    {"medspace", 4},
    {"thickspace", 5},
    {"negthinspace", -3},
    {"negmedspace", -4},
    {"negthickspace", -5},
    {"enskip", 9},
    {"space", 6},
    {"nobreakspace", 6},
};

struct AlphabetCommand {
  std::string_view name;
  Alphabet alphabet;
};
// Each of these applies its alphabet to its one argument only, and parseCommand restores the
// previous alphabet afterwards; boldsymbol, bm and mathbfit all mean BoldItalic.
constexpr AlphabetCommand kAlphabets[] = {
    {"mathrm", Alphabet::Roman},           {"mathup", Alphabet::Roman},
    {"mathit", Alphabet::Italic},          {"mathbf", Alphabet::Bold},
    {"boldsymbol", Alphabet::BoldItalic},  {"bm", Alphabet::BoldItalic},
    {"mathbfit", Alphabet::BoldItalic},    {"mathbb", Alphabet::DoubleStruck},
    {"mathcal", Alphabet::Script},         {"mathscr", Alphabet::Script},
    {"mathfrak", Alphabet::Fraktur},       {"mathsf", Alphabet::SansSerif},
    {"mathbfsf", Alphabet::SansSerifBold}, {"mathtt", Alphabet::Monospace},
    {"mathnormal", Alphabet::Default},
};
// Old-style switches that change the alphabet for the rest of the group.
constexpr AlphabetCommand kAlphabetSwitches[] = {
    {"rm", Alphabet::Roman},   {"it", Alphabet::Italic},    {"bf", Alphabet::Bold},
    {"cal", Alphabet::Script}, {"sf", Alphabet::SansSerif}, {"tt", Alphabet::Monospace},
};

struct TextCommand {
  std::string_view name;
  Alphabet alphabet;
};
// Their argument is read by readText as raw characters rather than math, and the alphabet selects
// the font of the text run, e.g. \textbf gives Bold.
constexpr TextCommand kTextCommands[] = {
    {"text", Alphabet::Roman},  {"textrm", Alphabet::Roman},     {"textnormal", Alphabet::Roman},
    {"mbox", Alphabet::Roman},  {"textup", Alphabet::Roman},     {"textit", Alphabet::Italic},
    {"textbf", Alphabet::Bold}, {"textsf", Alphabet::SansSerif}, {"texttt", Alphabet::Monospace},
    {"emph", Alphabet::Italic},
};

struct ClassCommand {
  std::string_view name;
  AtomClass cls;
};
// Each wraps its argument in a Group whose cls overrides the spacing class, so \mathrel{x} spaces
// like a relation.
constexpr ClassCommand kClassCommands[] = {
    {"mathord", AtomClass::Ord},     {"mathop", AtomClass::Op},
    {"mathbin", AtomClass::Bin},     {"mathrel", AtomClass::Rel},
    {"mathopen", AtomClass::Open},   {"mathclose", AtomClass::Close},
    {"mathpunct", AtomClass::Punct}, {"mathinner", AtomClass::Inner},
};

// \not followed by these becomes the precomposed negated relation.
char32_t negated(char32_t c) {
  // Returns the precomposed negation, or 0 so that parseNot falls back to overlaying U+0338. Typed
  // characters ('=', '<') and the characters that commands produce (\in, \leq) both appear here
  // because parseNot sees only the resulting code point; e.g. \not\in gives U+2209.
  switch (c) {
    case U'=':
      return U'\u2260';
    case U'<':
      return U'\u226E';
    case U'>':
      return U'\u226F';
    case U'\u2208':
      return U'\u2209';
    case U'\u220B':
      return U'\u220C';
    case U'\u2261':
      return U'\u2262';
    case U'\u2264':
      return U'\u2270';
    case U'\u2265':
      return U'\u2271';
    case U'\u2282':
      return U'\u2284';
    case U'\u2283':
      return U'\u2285';
    case U'\u2286':
      return U'\u2288';
    case U'\u2287':
      return U'\u2289';
    case U'\u223C':
      return U'\u2241';
    case U'\u2245':
      return U'\u2247';
    case U'\u2248':
      return U'\u2249';
    case U'\u2223':
      return U'\u2224';
    case U'\u2225':
      return U'\u2226';
    case U'\u2203':
      return U'\u2204';
    default:
      return 0;
  }
}

// One instance per parse. It keeps only a view of the source, so the source must outlive it. pos_
// is the byte cursor, depth_ the nesting count, and alphabet_ the alphabet copied into new Char
// nodes.
class Parser {
 public:
  explicit Parser(std::string_view src) : src_(src) {}

  NodeList parseTop() {
    Stop stop;
    std::vector<std::vector<NodeList>> rows;
    bool ampersand = false;
    rows.emplace_back();
    for (;;) {
      NodeList cell = parseList(stop, false);
      rows.back().push_back(std::move(cell));
      if (stop == Stop::Ampersand) {
        ampersand = true;
        continue;
      }
      if (stop == Stop::Newline) {
        skipRowSpacing();
        rows.emplace_back();
        continue;
      }
      if (stop == Stop::End) break;
      // Here, Brace, Right, Middle and EndEnv mean a closer with no opener; Bracket cannot occur
      // because this list is read with bracket false.
      fail(MathErrorKind::Unbalanced, stopMessage(stop));
    }
    if (rows.size() == 1 && rows[0].size() == 1) return std::move(rows[0][0]);
    // Bare rows (a model's "a = b \\ c = d" without an environment) stack like `gathered`,
    // or pair up like `aligned` when they carry & marks.
    Node array;
    array.kind = NodeKind::Array;
    array.inheritStyle = true;
    array.alignedPairs = ampersand;
    dropEmptyLastRow(rows);
    array.rows = std::move(rows);
    array.columns = ampersand ? "" : "c";
    return NodeList{std::move(array)};
  }

  // Records pos_ as it stands, so callers that want the error at the start of a token rewind pos_
  // first. [[noreturn]] lets functions such as readRawGroup and readText end after a fail() call
  // with no return.
  [[noreturn]] void fail(MathErrorKind kind, std::string message) {
    throw ParseFailure{{kind, std::move(message), pos_}};
  }

 private:
  // ---- characters --------------------------------------------------------------------
  bool atEnd() const { return pos_ >= src_.size(); }
  // Yields '\0' at the end, so callers can compare against '{' or '[' without testing atEnd first.
  char peek() const { return atEnd() ? '\0' : src_[pos_]; }

  // Besides blanks it skips TeX comments, from '%' to the end of the line, and the newline is then
  // taken as a space. An escaped \% is read through readCommandName and never reaches here.
  void skipSpaces() {
    while (!atEnd()) {
      if (isSpace(src_[pos_])) {
        ++pos_;
      } else if (src_[pos_] == '%') {  // a comment runs to the end of the line
        while (!atEnd() && src_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Decodes one UTF-8 character; malformed sequences are errors.
  char32_t nextCodepoint() {
    // Precondition: !atEnd(). Every caller checks that before calling.
    const auto b0 = static_cast<unsigned char>(src_[pos_]);
    int len = 0;
    char32_t cp = 0;
    // The lead byte gives the length and its payload bits: 0xxxxxxx is one byte, 110xxxxx two,
    // 1110xxxx three, 11110xxx four. A stray continuation byte or any byte from 0xF8 up fails as a
    // lead.
    if (b0 < 0x80) {
      len = 1;
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2;
      cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3;
      cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      fail(MathErrorKind::Syntax, "malformed UTF-8");
    }
    // A sequence cut off by the end of the source fails before any byte past src_ is read.
    if (pos_ + len > src_.size()) fail(MathErrorKind::Syntax, "malformed UTF-8");
    for (int i = 1; i < len; ++i) {
      const auto b = static_cast<unsigned char>(src_[pos_ + i]);
      if ((b & 0xC0) != 0x80) fail(MathErrorKind::Syntax, "malformed UTF-8");
      cp = (cp << 6) | (b & 0x3F);
    }
    // kMin[len] is the smallest code point that needs len bytes, so overlong forms fail: C0 80
    // decodes to 0, which is below 0x80. Surrogates and values above U+10FFFF fail too. pos_
    // advances only after the whole sequence checks out, so an error points at its first byte.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      fail(MathErrorKind::Syntax, "malformed UTF-8");
    }
    pos_ += len;
    return cp;
  }

  // Reads a control sequence name after the backslash (already consumed).
  std::string_view readCommandName() {
    // A backslash as the last byte is an error here, not an empty name.
    if (atEnd()) fail(MathErrorKind::Syntax, "a backslash ends the formula");
    const std::size_t start = pos_;
    // Control words take letters greedily: "\sin x" names sin, and the space is left for
    // skipSpaces. The returned view points into src_.
    if (isLetter(src_[pos_])) {
      while (!atEnd() && isLetter(src_[pos_])) ++pos_;
    } else {
      // A control symbol: one character (a whole UTF-8 sequence for non-ASCII).
      const std::size_t before = pos_;
      nextCodepoint();
      return src_.substr(before, pos_ - before);
    }
    return src_.substr(start, pos_ - start);
  }

  // Serves the starred forms (\operatorname*, \hspace*, \tag*); only a '*' immediately after the
  // name counts, and no spaces are skipped.
  bool consumeStar() {
    if (peek() == '*') {
      ++pos_;
      return true;
    }
    return false;
  }

  // ---- nesting -------------------------------------------------------------------------
  struct DepthGuard {
    // Every recursive entry point (parseList, parseArgument, readText, parseLeftRight, parseRows)
    // takes one of these, so kMaxNesting bounds the depth whatever the input; a long run of '{'
    // fails with TooDeep. The destructor undoes the count on a normal return, and after a failure
    // the whole parse is abandoned.
    explicit DepthGuard(Parser& p) : p(p) {
      if (++p.depth_ > MathRenderer::kMaxNesting) {
        p.fail(MathErrorKind::TooDeep, "the formula is nested too deeply");
      }
    }
    ~DepthGuard() { --p.depth_; }
    Parser& p;
  };

  // Maps the terminator a list actually reached to a message for the contexts where that
  // terminator is not allowed; End means the source ran out inside an open construct.
  static std::string stopMessage(Stop stop) {
    switch (stop) {
      case Stop::Brace:
        return "unmatched }";
      case Stop::Bracket:
        return "unmatched ]";
      case Stop::Ampersand:
        return "& outside an array";
      case Stop::Newline:
        return "\\\\ outside an array";
      case Stop::Right:
        return "\\right without \\left";
      case Stop::Middle:
        return "\\middle without \\left";
      case Stop::EndEnv:
        return "\\end without \\begin";
      case Stop::End:
        return "the formula ends inside a group";
    }
    return "unbalanced";
  }

  // ---- lists ---------------------------------------------------------------------------
  // Parses atoms until something ends the list; `stop` says what. `bracket` makes a ']'
  // at this level end the list too (the optional argument of \sqrt).
  NodeList parseList(Stop& stop, bool bracket) {
    DepthGuard guard(*this);
    NodeList list;
    // Alphabet switches such as \bf last until this list ends, because the saved value is put back
    // after the loop: "{\bf x} y" leaves y in the previous alphabet.
    const Alphabet savedAlphabet = alphabet_;
    for (;;) {
      skipSpaces();
      if (atEnd()) {
        stop = Stop::End;
        break;
      }
      const char c = src_[pos_];
      if (c == '}') {
        ++pos_;
        stop = Stop::Brace;
        break;
      }
      // A ']' ends the list only for the optional argument of \sqrt and the x-arrows; elsewhere it
      // is an ordinary character, and inside nested braces it never ends the outer bracket.
      if (c == ']' && bracket) {
        ++pos_;
        stop = Stop::Bracket;
        break;
      }
      // & always ends the list. Row parsers accept it, while groups and \left reject it through
      // their own Stop checks.
      if (c == '&') {
        ++pos_;
        stop = Stop::Ampersand;
        break;
      }
      // Scripts change the last node of this list, so they are handled here; parseAtomInto can
      // only append.
      if (c == '^' || c == '_') {
        ++pos_;
        attachScript(list, c == '^');
        continue;
      }
      // Each apostrophe adds one prime to the superscript, so x'' gets two U+2032 characters.
      if (c == '\'') {
        ++pos_;
        attachPrime(list);
        continue;
      }
      if (c == '\\') {
        // For commands that do not act on the list, pos_ goes back to the backslash and
        // parseAtomInto reads the name again through parseCommand.
        const std::size_t save = pos_;
        ++pos_;
        const std::string_view name = readCommandName();
        // These commands end the list with their name already consumed, so the caller continues
        // right after it: \right's delimiter or \end's {name} comes next.
        if (name == "\\" || name == "cr" || name == "newline") {
          stop = Stop::Newline;
          break;
        }
        if (name == "right") {
          stop = Stop::Right;
          break;
        }
        if (name == "middle") {
          stop = Stop::Middle;
          break;
        }
        if (name == "end") {
          stop = Stop::EndEnv;
          break;
        }
        // These modify the node before them and so need the list; applyLimits ignores them at the
        // start of a list.
        if (name == "limits" || name == "nolimits" || name == "displaylimits") {
          applyLimits(list, name);
          continue;
        }
        if (name == "not") {
          parseNot(list);
          continue;
        }
        if (handleSwitch(list, name)) continue;
        pos_ = save;
      }
      parseAtomInto(list);
    }
    // Restored only on a normal exit; a thrown failure ends the whole parse anyway.
    alphabet_ = savedAlphabet;
    return list;
  }

  // Commands that act on the rest of the list rather than producing an atom.
  bool handleSwitch(NodeList& list, std::string_view name) {
    // Returns true when the command has been consumed here. A style switch becomes a Style node,
    // so the change takes effect from that point in the list. Alphabet switches only set
    // alphabet_, which later Char nodes copy.
    StyleOverride style = StyleOverride::None;
    if (name == "displaystyle") style = StyleOverride::Display;
    if (name == "textstyle") style = StyleOverride::Text;
    if (name == "scriptstyle") style = StyleOverride::Script;
    if (name == "scriptscriptstyle") style = StyleOverride::ScriptScript;
    if (style != StyleOverride::None) {
      Node n;
      n.kind = NodeKind::Style;
      n.style = style;
      list.push_back(std::move(n));
      return true;
    }
    for (const auto& a : kAlphabetSwitches) {
      if (name == a.name) {
        alphabet_ = a.alphabet;
        return true;
      }
    }
    if (name == "color") {  // colour is not kept: the formula takes the view's colour
      // The colour group is read raw and thrown away; readRawGroup fails if no braced group
      // follows.
      skipSpaces();
      readRawGroup();
      return true;
    }
    return false;
  }

  NodeList parseGroupBody() {
    // The opening brace is consumed; reads up to the matching closing brace.
    Stop stop;
    // Any terminator other than '}' is an error inside braces; e.g. "{a & b}" stops at & and fails
    // with "missing }", even inside an array cell.
    NodeList body = parseList(stop, false);
    if (stop != Stop::Brace) fail(MathErrorKind::Unbalanced, "missing }");
    return body;
  }

  // A command's argument: a braced group or a single atom.
  NodeList parseArgument() {
    skipSpaces();
    // Tokens that cannot start an argument fail at once with MissingArgument, e.g. the second
    // argument in "\frac{a}}" or the script in "x^_".
    if (atEnd() || peek() == '}' || peek() == '&' || peek() == '^' || peek() == '_') {
      fail(MathErrorKind::MissingArgument, "missing argument");
    }
    // A braced argument may hold any list. Without braces only one atom is taken, so \frac12 reads
    // "1" and "2" as its two arguments.
    if (peek() == '{') {
      ++pos_;
      return parseGroupBody();
    }
    if (peek() == '\\') {
      const std::size_t save = pos_;
      ++pos_;
      const std::string_view name = readCommandName();
      // These commands would otherwise reach parseCommand and be reported as unknown, so they
      // count as a missing argument. For any other command the cursor is rewound, so parseAtomInto
      // reads it whole.
      if (name == "\\" || name == "right" || name == "middle" || name == "end" ||
          name == "limits" || name == "nolimits") {
        fail(MathErrorKind::MissingArgument, "missing argument");
      }
      pos_ = save;
    }
    // Even an unbraced single atom counts as a nesting level, so chains of unbraced arguments stay
    // bounded.
    DepthGuard guard(*this);
    NodeList list;
    parseAtomInto(list);
    return list;
  }

  // Returns the text between the braces without them. Nested braces are counted and a backslash
  // skips the byte after it, so "\}" does not close the group. It is used where the content is a
  // name, colour or dimension rather than math.
  std::string readRawGroup() {
    // The raw text of a braced group (names of environments, colours, dimensions).
    skipSpaces();
    if (peek() != '{') fail(MathErrorKind::MissingArgument, "missing argument");
    ++pos_;
    const std::size_t start = pos_;
    int level = 1;
    while (!atEnd()) {
      const char c = src_[pos_];
      if (c == '\\' && pos_ + 1 < src_.size()) {
        pos_ += 2;
        continue;
      }
      if (c == '{') ++level;
      if (c == '}' && --level == 0) {
        ++pos_;
        // pos_ - 1 leaves out the closing brace just consumed: "{pmatrix}" returns "pmatrix" with
        // pos_ after the '}'.
        return std::string(src_.substr(start, pos_ - 1 - start));
      }
      ++pos_;
    }
    fail(MathErrorKind::Unbalanced, "missing }");
  }

  // ---- scripts -------------------------------------------------------------------------
  Node& scriptBase(NodeList& list) {
    // A script with no suitable node before it gets an empty Group as its base, so "^2" at the
    // start, after a style switch or after a space node forms its own node instead of attaching to
    // the space.
    if (list.empty() || list.back().kind == NodeKind::Style ||
        list.back().kind == NodeKind::Space) {
      Node empty;
      empty.kind = NodeKind::Group;
      list.push_back(std::move(empty));
    }
    return list.back();
  }

  void attachScript(NodeList& list, bool superscript) {
    Node& base = scriptBase(list);
    if (superscript) {
      // A second superscript is allowed only while the first holds nothing but primes: in x'^2 the
      // 2 follows the prime, while x^a^b fails.
      if (base.hasSup && !primesOnly(base.sup)) {
        fail(MathErrorKind::Syntax, "double superscript");
      }
      NodeList arg = parseArgument();
      // Appends rather than assigns, so primes already there stay in front.
      for (Node& n : arg) base.sup.push_back(std::move(n));
      base.hasSup = true;
    } else {
      // Subscripts have no prime exception, so x_a_b fails.
      if (base.hasSub) fail(MathErrorKind::Syntax, "double subscript");
      base.sub = parseArgument();
      base.hasSub = true;
    }
  }

  // An empty list counts as primes only.
  static bool primesOnly(const NodeList& list) {
    for (const Node& n : list) {
      if (n.kind != NodeKind::Char || n.ch != U'\u2032') return false;
    }
    return true;
  }

  void attachPrime(NodeList& list) {
    Node& base = scriptBase(list);
    // x^a' fails here because sup already holds a non-prime; x'' passes twice.
    if (base.hasSup && !primesOnly(base.sup)) fail(MathErrorKind::Syntax, "double superscript");
    Node prime;
    // The prime is a default Node: a Char of class Ord in the Default alphabet.
    prime.ch = U'\u2032';
    base.sup.push_back(std::move(prime));
    base.hasSup = true;
  }

  void applyLimits(NodeList& list, std::string_view name) {
    if (list.empty()) return;
    Node& n = list.back();
    // Only a big operator or a \mathop group is changed; \displaylimits resets to Default, so the
    // style decides.
    if (n.kind != NodeKind::BigOp && !(n.kind == NodeKind::Group && n.cls == AtomClass::Op)) {
      return;  // TeX complains; a stray \limits changes nothing worth refusing the formula
    }
    n.limits = name == "limits"     ? LimitsMode::Limits
               : name == "nolimits" ? LimitsMode::NoLimits
                                    : LimitsMode::Default;
  }

  void parseNot(NodeList& list) {
    NodeList arg = parseArgument();
    // Only a single Char argument is combined, and it becomes Rel in either form: \not= gives
    // U+2260 and \not\subset gives U+2284 through negated, while \not x becomes the Text "x"
    // followed by U+0338.
    if (arg.size() == 1 && arg[0].kind == NodeKind::Char) {
      if (char32_t n = negated(arg[0].ch)) {
        arg[0].ch = n;
        arg[0].cls = AtomClass::Rel;
        list.push_back(std::move(arg[0]));
        return;
      }
      // Anything else gets the combining long solidus overlaid.
      Node n;
      n.kind = NodeKind::Text;
      n.cls = AtomClass::Rel;
      n.alphabet = Alphabet::Roman;
      // The base character keeps its code point but not its alphabet, because the Text node is
      // Roman.
      n.text = {arg[0].ch, U'\u0338'};
      list.push_back(std::move(n));
      return;
    }
    // Anything longer, or not a Char, gets a Rel solidus U+29F8 placed before the argument's nodes
    // rather than over them; \not{} leaves only the solidus.
    Node n;
    n.kind = NodeKind::Char;
    n.cls = AtomClass::Rel;
    n.ch = U'\u29F8';  // a big solidus
    list.push_back(std::move(n));
    for (Node& a : arg) list.push_back(std::move(a));
  }

  // ---- atoms ---------------------------------------------------------------------------
  void parseAtomInto(NodeList& list) {
    // An ordinary character appends exactly one node; a command may append several (\implies adds
    // three) or none (\label).
    skipSpaces();
    if (atEnd()) fail(MathErrorKind::MissingArgument, "missing argument");
    const char c = src_[pos_];
    if (c == '{') {
      ++pos_;
      Node group;
      group.kind = NodeKind::Group;
      group.body = parseGroupBody();
      list.push_back(std::move(group));
      return;
    }
    if (c == '\\') {
      ++pos_;
      parseCommand(list, readCommandName());
      return;
    }
    // '#' and '$' have no meaning inside a formula, so they fail rather than being drawn.
    if (c == '#' || c == '$') fail(MathErrorKind::Syntax, std::string("unexpected ") + c);
    if (c == '~') {
      ++pos_;
      list.push_back(spaceNode(6));
      return;
    }
    if (c == '}' || c == '&' || c == '^' || c == '_') {
      fail(MathErrorKind::Syntax, std::string("unexpected ") + c);
    }
    const std::size_t at = pos_;
    char32_t cp = nextCodepoint();
    // Control characters other than the blanks skipSpaces takes are refused; pos_ goes back so the
    // error points at the character.
    if (cp < 0x20 || cp == 0x7F) {
      pos_ = at;
      fail(MathErrorKind::Syntax, "control character");
    }
    Node n;
    // The class is taken before the two rewrites below; '-' and U+2212 are both Bin, so the result
    // is the same either way.
    n.cls = classOfCharacter(cp);
    // A hyphen is stored as the minus sign and '*' as the asterisk operator.
    if (cp == U'-') cp = U'\u2212';
    if (cp == U'*') cp = U'\u2217';
    n.ch = cp;
    // Copies the alphabet in force at this point, so a later switch does not affect this node.
    n.alphabet = alphabet_;
    list.push_back(std::move(n));
  }

  static Node spaceNode(double mu) {
    Node n;
    n.kind = NodeKind::Space;
    n.space = mu;
    return n;
  }

  // Characters the parser inserts (arrows, parentheses) default to the Default alphabet, so they
  // ignore any \bf in force.
  static Node charNode(char32_t ch, AtomClass cls, Alphabet alphabet = Alphabet::Default) {
    Node n;
    n.kind = NodeKind::Char;
    n.ch = ch;
    n.cls = cls;
    n.alphabet = alphabet;
    return n;
  }

  // Roman unless the caller overrides it, as the \text family does.
  static Node textNode(std::u32string text, AtomClass cls) {
    Node n;
    n.kind = NodeKind::Text;
    n.text = std::move(text);
    n.cls = cls;
    n.alphabet = Alphabet::Roman;
    return n;
  }

  void parseCommand(NodeList& list, std::string_view name) {
    // Index of the name's first character after the backslash; unknown-command errors point there.
    const std::size_t nameStart = pos_ - name.size();
    // The symbol table is searched first, so a name listed there shadows every branch below.
    if (const SymbolInfo* s = lookupSymbol(name)) {
      switch (s->kind) {
        case SymbolKind::Symbol:
          // Symbols take the current alphabet, so \mathbf{\alpha} becomes bold through
          // mapToAlphabet's Greek branch.
          list.push_back(charNode(s->ch, s->cls, alphabet_));
          return;
        case SymbolKind::BigOp: {
          Node n;
          n.kind = NodeKind::BigOp;
          n.cls = AtomClass::Op;
          n.ch = s->ch;
          // A table value of true means Default, leaving the choice to the style; false means
          // NoLimits, so \int keeps side scripts unless \limits follows.
          n.limits = s->limits ? LimitsMode::Default : LimitsMode::NoLimits;
          list.push_back(std::move(n));
          return;
        }
        case SymbolKind::NamedOp: {
          // \bmod is listed as a named operator but is produced as a Bin text run "mod", so it
          // spaces like a binary operator.
          if (name == "bmod") {
            list.push_back(textNode(U"mod", AtomClass::Bin));
            return;
          }
          Node n;
          n.kind = NodeKind::BigOp;
          n.cls = AtomClass::Op;
          // Copies the static view into the node's owned string.
          n.text = std::u32string(s->name);
          n.limits = s->limits ? LimitsMode::Default : LimitsMode::NoLimits;
          list.push_back(std::move(n));
          return;
        }
        case SymbolKind::Accent: {
          Node n;
          n.kind = NodeKind::Accent;
          n.ch = s->ch;
          n.stretchy = s->stretchy;
          // An accent with no argument fails with MissingArgument.
          n.body = parseArgument();
          list.push_back(std::move(n));
          return;
        }
      }
    }
    for (const auto& sp : kSpaces) {
      if (name == sp.name) {
        list.push_back(spaceNode(sp.mu));
        return;
      }
    }
    for (const auto& a : kAlphabets) {
      if (name == a.name) {
        const Alphabet saved = alphabet_;
        // alphabet_ holds only while the argument is parsed and is restored right after it. Inner
        // lists save and restore their own, so \mathrm inside \mathbf ends with its own argument.
        alphabet_ = a.alphabet;
        Node group;
        group.kind = NodeKind::Group;
        group.body = parseArgument();
        alphabet_ = saved;
        list.push_back(std::move(group));
        return;
      }
    }
    for (const auto& t : kTextCommands) {
      if (name == t.name) {
        Node n = textNode(readText(), AtomClass::Ord);
        n.alphabet = t.alphabet;
        list.push_back(std::move(n));
        return;
      }
    }
    for (const auto& k : kClassCommands) {
      if (name == k.name) {
        Node group;
        group.kind = NodeKind::Group;
        group.cls = k.cls;
        // \mathop{...} starts without limits, and a following \limits turns them on through
        // applyLimits.
        group.limits = k.cls == AtomClass::Op ? LimitsMode::NoLimits : LimitsMode::Default;
        group.body = parseArgument();
        list.push_back(std::move(group));
        return;
      }
    }
    if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac" ||
        name == "binom" || name == "dbinom" || name == "tbinom") {
      Node n;
      n.kind = NodeKind::Fraction;
      n.cls = AtomClass::Inner;
      // The first letter selects the forced style: dfrac, dbinom and cfrac get Display, tfrac and
      // tbinom get Text, while frac and binom keep the surrounding style.
      if (name[0] == 'd' || name[0] == 'c') n.style = StyleOverride::Display;
      if (name[0] == 't') n.style = StyleOverride::Text;
      // Binomials have no rule and take parentheses as their left and right delimiters.
      if (name.ends_with("binom")) {
        n.hasBar = false;
        n.left = U'(';
        n.right = U')';
      }
      n.body = parseArgument();
      n.second = parseArgument();
      list.push_back(std::move(n));
      return;
    }
    if (name == "sqrt") {
      Node n;
      n.kind = NodeKind::Radical;
      skipSpaces();
      // The optional degree is read with bracket true, so a ']' at that level ends it; "[]" gives
      // an empty second, which a Radical allows.
      if (peek() == '[') {
        ++pos_;
        Stop stop;
        n.second = parseList(stop, true);
        if (stop != Stop::Bracket) fail(MathErrorKind::Unbalanced, "missing ]");
      }
      n.body = parseArgument();
      list.push_back(std::move(n));
      return;
    }
    if (name == "left") {
      parseLeftRight(list);
      return;
    }
    if (name == "big" || name == "Big" || name == "bigg" || name == "Bigg" || name == "bigl" ||
        name == "Bigl" || name == "biggl" || name == "Biggl" || name == "bigr" || name == "Bigr" ||
        name == "biggr" || name == "Biggr" || name == "bigm" || name == "Bigm" || name == "biggm" ||
        name == "Biggm") {
      Node n;
      n.kind = NodeKind::SizedDelim;
      // The size follows the name: big 1, Big 2, bigg 3, Bigg 4, where substr(1, 3) is "igg" only
      // for the doubled forms. The last letter sets the class: biggl is Open, Bigr Close and bigm
      // Rel, while plain big or Bigg ends in 'g' and stays Ord.
      const bool capital = name[0] == 'B';
      const bool doubled = name.substr(1, 3) == "igg";
      n.size = (doubled ? 3 : 1) + (capital ? 1 : 0);
      const char suffix = name.back();
      n.cls = suffix == 'l'   ? AtomClass::Open
              : suffix == 'r' ? AtomClass::Close
              : suffix == 'm' ? AtomClass::Rel
                              : AtomClass::Ord;
      // A delimiter is required; '.' yields 0, meaning none.
      n.ch = parseDelimiter();
      list.push_back(std::move(n));
      return;
    }
    if (name == "overline" || name == "underline") {
      Node n;
      n.kind = name == "overline" ? NodeKind::Overline : NodeKind::Underline;
      n.body = parseArgument();
      list.push_back(std::move(n));
      return;
    }
    if (name == "overbrace" || name == "underbrace") {
      Node n;
      n.kind = NodeKind::Accent;
      n.over = name == "overbrace";
      n.ch = n.over ? U'\u23DE' : U'\u23DF';
      n.stretchy = true;
      n.cls = AtomClass::Op;  // its script goes above/below like a limit
      n.limits = LimitsMode::Limits;
      n.body = parseArgument();
      list.push_back(std::move(n));
      return;
    }
    if (name == "overset" || name == "underset" || name == "stackrel") {
      Node n;
      n.kind = NodeKind::OverUnder;
      n.over = name != "underset";
      n.second = parseArgument();
      n.body = parseArgument();
      // The class follows a one-character base, so \overset{!}{=} spaces as Rel; longer bases are
      // Ord, and \stackrel is always Rel.
      n.cls = name == "stackrel"                                         ? AtomClass::Rel
              : (n.body.size() == 1 && n.body[0].kind == NodeKind::Char) ? n.body[0].cls
                                                                         : AtomClass::Ord;
      list.push_back(std::move(n));
      return;
    }
    if (name == "xrightarrow" || name == "xleftarrow" || name == "xmapsto") {
      Node n;
      n.kind = NodeKind::OverUnder;
      n.cls = AtomClass::Rel;
      n.stretchy = true;
      skipSpaces();
      NodeList below;
      // The optional [text] goes below the arrow and the required argument above:
      // \xrightarrow[n]{f} puts f above and n below.
      if (peek() == '[') {
        ++pos_;
        Stop stop;
        below = parseList(stop, true);
        if (stop != Stop::Bracket) fail(MathErrorKind::Unbalanced, "missing ]");
      }
      n.second = parseArgument();
      n.body.push_back(charNode(name == "xrightarrow"  ? U'\u2192'
                                : name == "xleftarrow" ? U'\u2190'
                                                       : U'\u21A6',
                                AtomClass::Rel));
      n.sub = std::move(below);  // text under the arrow, if any
      list.push_back(std::move(n));
      return;
    }
    if (name == "operatorname" || name == "operatornamewithlimits") {
      // The starred form and \operatornamewithlimits allow limits (Default), while the plain form
      // uses NoLimits. The name is read by readText, so \operatorname{Tr} holds the characters
      // "Tr" with no math parsing.
      const bool star = consumeStar() || name == "operatornamewithlimits";
      Node n;
      n.kind = NodeKind::BigOp;
      n.cls = AtomClass::Op;
      n.text = readText();
      n.limits = star ? LimitsMode::Default : LimitsMode::NoLimits;
      list.push_back(std::move(n));
      return;
    }
    if (name == "implies" || name == "impliedby" || name == "iff") {
      // A thick 5 mu space on each side of the long double arrow.
      list.push_back(spaceNode(5));
      list.push_back(charNode(name == "implies"     ? U'\u27F9'
                              : name == "impliedby" ? U'\u27F8'
                                                    : U'\u27FA',
                              AtomClass::Rel));
      list.push_back(spaceNode(5));
      return;
    }
    if (name == "pmod" || name == "mod" || name == "pod") {
      // \mod gives 12 mu, "mod", 6 mu, then the argument; \pmod gives 8 mu, '(', "mod", 6 mu, the
      // argument and ')'; \pod gives 8 mu, '(', the argument and ')'.
      list.push_back(spaceNode(name == "mod" ? 12 : 8));
      if (name != "mod") list.push_back(charNode(U'(', AtomClass::Open));
      if (name != "pod") {
        list.push_back(textNode(U"mod", AtomClass::Ord));
        list.push_back(spaceNode(6));
      }
      Node group;
      group.kind = NodeKind::Group;
      group.body = parseArgument();
      list.push_back(std::move(group));
      if (name != "mod") list.push_back(charNode(U')', AtomClass::Close));
      return;
    }
    if (name == "phantom" || name == "hphantom" || name == "vphantom") {
      Node group;
      group.kind = NodeKind::Group;
      group.phantom = true;
      group.body = parseArgument();
      // \hphantom keeps only the width, \vphantom only the height.
      group.size = name == "hphantom" ? 1 : name == "vphantom" ? 2 : 0;
      list.push_back(std::move(group));
      return;
    }
    if (name == "hspace" || name == "mspace" || name == "kern" || name == "mkern" ||
        name == "hskip" || name == "mskip") {
      // The star is accepted and has no effect.
      consumeStar();
      skipSpaces();
      std::string dim;
      // The dimension is either braced ("\hspace{1em}") or a run of letters, digits, '.', '+' and
      // '-' ("\kern3mu") that stops at the first space or other character.
      if (peek() == '{') {
        dim = readRawGroup();
      } else {
        const std::size_t start = pos_;
        while (!atEnd() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '.' ||
                            peek() == '-' || peek() == '+')) {
          ++pos_;
        }
        dim = std::string(src_.substr(start, pos_ - start));
      }
      list.push_back(spaceNode(parseDimensionMu(dim)));
      return;
    }
    if (name == "textcolor") {
      // The colour argument is read and dropped; only the content is kept, as a plain group.
      readRawGroup();
      Node group;
      group.kind = NodeKind::Group;
      group.body = parseArgument();
      list.push_back(std::move(group));
      return;
    }
    if (name == "boxed" || name == "fbox") {
      Node n;
      n.kind = NodeKind::Group;
      // Frame code 3 as in Node's comment; \fbox reads its content as text, \boxed as math.
      n.size = 3;  // framed
      if (name == "fbox") {
        n.body.push_back(textNode(readText(), AtomClass::Ord));
      } else {
        n.body = parseArgument();
      }
      list.push_back(std::move(n));
      return;
    }
    if (name == "substack") {
      skipSpaces();
      // \substack requires braces; its rows run to the matching '}' through parseRows with an
      // empty name and split at each \\.
      if (peek() != '{') fail(MathErrorKind::MissingArgument, "missing argument");
      ++pos_;
      Node array;
      array.kind = NodeKind::Array;
      array.inheritStyle = true;
      array.tightRows = true;
      array.columns = "c";
      parseRows(array, "");
      list.push_back(std::move(array));
      return;
    }
    if (name == "begin") {
      parseEnvironment(list);
      return;
    }
    if (name == "label" || name == "tag") {
      // Labels and tags are consumed, along with an optional star, and produce nothing.
      consumeStar();
      readRawGroup();
      return;
    }
    // Layout and numbering hints that produce no node; \hline draws no rule here.
    if (name == "nonumber" || name == "notag" || name == "hline" || name == "allowbreak" ||
        name == "relax" || name == "nolinebreak" || name == "strut" || name == "displaybreak") {
      return;
    }
    // Rewound so the error points at the name.
    pos_ = nameStart;
    fail(MathErrorKind::UnknownCommand, "unknown command \\" + std::string(name));
  }

  // Converts to mu at 18 mu per em and 10 pt per em, with px counted as pt. A unit that is unknown
  // or missing gives 0, so a bare "3" gives 0. Examples: "1em" gives 18, "5pt" gives 9, "2mm"
  // gives 2 × 1.8 × 2.845 ≈ 10.24.
  static double parseDimensionMu(const std::string& dim) {
    char* end = nullptr;
    // strtod reads the leading number and leaves end at the first unused character; with no
    // number, v is 0 and the whole string becomes the unit.
    const double v = std::strtod(dim.c_str(), &end);
    std::string unit(end);
    while (!unit.empty() && isSpace(unit.front())) unit.erase(0, 1);
    while (!unit.empty() && isSpace(unit.back())) unit.pop_back();
    double mu = 0;
    if (unit == "mu")
      mu = v;
    else if (unit == "em")
      mu = v * 18;
    else if (unit == "ex")
      mu = v * 18 * 0.43;
    else if (unit == "pt")
      mu = v * 1.8;  // 10 pt to the em
    else if (unit == "px")
      mu = v * 1.8;
    else if (unit == "mm")
      mu = v * 1.8 * 2.845;
    else if (unit == "cm")
      mu = v * 1.8 * 28.45;
    else if (unit == "in")
      mu = v * 1.8 * 72.27;
    // Absurd widths would only push the formula off any screen.
    if (!(mu > -360 && mu < 360)) mu = mu < 0 ? -360 : 360;
    // The result lies within ±360 mu (20 em); anything outside, NaN included, is set to a bound,
    // so "30em" (540) becomes 360.
    return mu;
  }

  // The text of \text{...}: characters kept as typed, spaces included; a few escapes.
  std::u32string readText() {
    // Unlike math mode, spaces inside the braces are kept, and braces only group: nested pairs are
    // counted and left out of the text, so \text{a {b} c} gives "a b c".
    skipSpaces();
    if (peek() != '{') {
      // \text x takes one character, like any argument.
      if (atEnd()) fail(MathErrorKind::MissingArgument, "missing argument");
      if (peek() == '\\' || peek() == '}') fail(MathErrorKind::MissingArgument, "missing argument");
      // A bare argument is one code point; a command or '}' in that place is refused rather than
      // expanded.
      return std::u32string(1, nextCodepoint());
    }
    ++pos_;
    DepthGuard guard(*this);
    std::u32string out;
    int level = 1;
    while (!atEnd()) {
      const char c = src_[pos_];
      if (c == '}') {
        ++pos_;
        if (--level == 0) return out;
        continue;
      }
      if (c == '{') {
        ++pos_;
        // Brace depth in text is held to the same limit as parser nesting.
        if (++level > MathRenderer::kMaxNesting) {
          fail(MathErrorKind::TooDeep, "the formula is nested too deeply");
        }
        continue;
      }
      if (c == '\\') {
        ++pos_;
        const std::size_t at = pos_;
        const std::string_view name = readCommandName();
        if (name.size() == 1 &&
            std::string_view("{}%$&#_ ,;:!").find(name[0]) != std::string_view::npos) {
          out.push_back(std::string_view(",;:! ").find(name[0]) != std::string_view::npos
                            ? U' '
                            : static_cast<char32_t>(name[0]));
          continue;
        }
        if (name == "quad" || name == "qquad") {
          // \quad becomes one em space (U+2003) and \qquad two.
          out += name == "quad" ? U"\u2003" : U"\u2003\u2003";
          continue;
        }
        if (name == "textbackslash") {
          out.push_back(U'\\');
          continue;
        }
        // Rewound to the backslash so the error points at the command.
        pos_ = at - 1;
        fail(MathErrorKind::UnknownCommand, "unknown command \\" + std::string(name));
      }
      if (c == '$') fail(MathErrorKind::Syntax, "math inside \\text is not supported");
      const std::size_t at = pos_;
      char32_t cp = nextCodepoint();
      // Line breaks and tabs inside text become plain spaces.
      if (cp == U'\n' || cp == U'\t' || cp == U'\r') cp = U' ';
      if (cp < 0x20 || cp == 0x7F) {
        pos_ = at;
        fail(MathErrorKind::Syntax, "control character");
      }
      // '~' becomes the no-break space U+00A0, as in TeX.
      if (cp == U'~') cp = U'\u00A0';
      out.push_back(cp);
    }
    fail(MathErrorKind::Unbalanced, "missing }");
  }

  // A delimiter after \left, \right, \middle or \big: a character or a command; '.' is none.
  char32_t parseDelimiter() {
    // Returns the delimiter's code point, or 0 for '.'.
    skipSpaces();
    if (atEnd()) fail(MathErrorKind::MissingArgument, "missing delimiter");
    const std::size_t at = pos_;
    if (peek() == '\\') {
      ++pos_;
      const std::string_view name = readCommandName();
      // \{ and \} are matched by name and \| gives U+2016. Any other command passes only if it
      // names a Symbol that isDelimiter accepts, so \langle works and \alpha fails with "\alpha is
      // not a delimiter".
      if (name == "{" || name == "lbrace") return U'{';
      if (name == "}" || name == "rbrace") return U'}';
      if (name == "|") return U'\u2016';
      if (const SymbolInfo* s = lookupSymbol(name);
          s != nullptr && s->kind == SymbolKind::Symbol && isDelimiter(s->ch)) {
        return s->ch;
      }
      pos_ = at;
      fail(MathErrorKind::Syntax, "\\" + std::string(name) + " is not a delimiter");
    }
    if (peek() == '.') {
      ++pos_;
      return 0;
    }
    const char32_t cp = nextCodepoint();
    // '<' and '>' after \left and its relatives become angle brackets, as in TeX.
    if (cp == U'<') return U'\u27E8';
    if (cp == U'>') return U'\u27E9';
    if (!isDelimiter(cp)) {
      pos_ = at;
      fail(MathErrorKind::Syntax, "not a delimiter");
    }
    return cp;
  }

  // Reads \left's delimiter, then lists up to \right; each \middle becomes a Middle node between
  // the parts, all in one flat body. Any other terminator, including '}' or the end, fails.
  // "\left( a \middle| b \right)" gives left '(', body [a, Middle '|', b] and right ')'.
  void parseLeftRight(NodeList& list) {
    DepthGuard guard(*this);
    Node n;
    n.kind = NodeKind::LeftRight;
    n.cls = AtomClass::Inner;
    n.left = parseDelimiter();
    for (;;) {
      Stop stop;
      // Each part is its own parseList, so an alphabet switch made before \middle ends there.
      NodeList part = parseList(stop, false);
      for (Node& p : part) n.body.push_back(std::move(p));
      if (stop == Stop::Right) break;
      if (stop == Stop::Middle) {
        Node middle;
        middle.kind = NodeKind::Middle;
        middle.left = parseDelimiter();
        n.body.push_back(std::move(middle));
        continue;
      }
      fail(MathErrorKind::Unbalanced, "\\left without \\right");
    }
    // parseList has already consumed the name "right", so its delimiter comes next.
    n.right = parseDelimiter();
    list.push_back(std::move(n));
  }

  // ---- environments --------------------------------------------------------------------
  void skipRowSpacing() {
    // "\\[4pt]" adds space between rows; the gap is not kept.
    const std::size_t save = pos_;
    skipSpaces();
    // Only a '[' whose ']' lies less than 32 bytes ahead is skipped; otherwise the cursor goes
    // back to where it was, spaces included, and the '[' is read as content.
    if (peek() == '[') {
      const std::size_t close = src_.find(']', pos_);
      if (close != std::string_view::npos && close - pos_ < 32) {
        pos_ = close + 1;
        return;
      }
    }
    pos_ = save;
  }

  static void dropEmptyLastRow(std::vector<std::vector<NodeList>>& rows) {
    if (rows.size() > 1 && rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  }

  // Reads cells up to \end{name} (or the closing brace when `name` is empty).
  void parseRows(Node& array, const std::string& name) {
    DepthGuard guard(*this);
    std::vector<std::vector<NodeList>> rows(1);
    for (;;) {
      Stop stop;
      NodeList cell = parseList(stop, false);
      rows.back().push_back(std::move(cell));
      if (stop == Stop::Ampersand) continue;
      if (stop == Stop::Newline) {
        skipRowSpacing();
        rows.emplace_back();
        continue;
      }
      // An empty name means \substack, whose rows end at '}'.
      if (name.empty()) {
        if (stop != Stop::Brace) fail(MathErrorKind::Unbalanced, "missing }");
        break;
      }
      if (stop != Stop::EndEnv) {
        fail(MathErrorKind::Unbalanced, "\\begin{" + name + "} without \\end");
      }
      // \end's argument must equal the \begin name exactly, star included, so \begin{align*} needs
      // \end{align*}.
      const std::string endName = readRawGroup();
      if (endName != name) {
        fail(MathErrorKind::Unbalanced, "\\begin{" + name + "} ended by \\end{" + endName + "}");
      }
      break;
    }
    dropEmptyLastRow(rows);
    array.rows = std::move(rows);
  }

  void parseEnvironment(NodeList& list) {
    const std::size_t at = pos_;
    // The star is stripped only to choose the settings below; parseRows still compares the full
    // name.
    const std::string name = readRawGroup();
    Node array;
    array.kind = NodeKind::Array;
    // Defaults are one centred column, a 1 em gap and class Inner; each branch overrides only what
    // differs.
    array.cls = AtomClass::Inner;
    array.columns = "c";
    array.columnGapEm = 1.0;
    std::string base = name;
    if (!base.empty() && base.back() == '*') base.pop_back();
    if (base == "matrix" || base == "smallmatrix") {
      array.cls = AtomClass::Ord;
      // smallmatrix forces script style for its cells.
      if (base == "smallmatrix") array.style = StyleOverride::Script;
    } else if (base == "pmatrix") {
      array.left = U'(', array.right = U')';
    } else if (base == "bmatrix") {
      array.left = U'[', array.right = U']';
    } else if (base == "Bmatrix") {
      array.left = U'{', array.right = U'}';
    } else if (base == "vmatrix") {
      array.left = U'|', array.right = U'|';
    } else if (base == "Vmatrix") {
      array.left = U'\u2016', array.right = U'\u2016';
    } else if (base == "array" || base == "darray") {
      array.cls = AtomClass::Ord;
      // Only l, c and r are kept from the column spec, dropping rules and other letters: "{r|l}"
      // gives "rl", and a spec with none of them falls back to "c".
      std::string alignments = readRawGroup();
      array.columns.clear();
      for (char c : alignments) {
        if (c == 'l' || c == 'c' || c == 'r') array.columns.push_back(c);
      }
      if (array.columns.empty()) array.columns = "c";
    } else if (base == "cases" || base == "dcases") {
      array.left = U'{';
      array.columns = "ll";
      // cases puts a brace on the left and two left-aligned columns; dcases also sets cells in
      // display style.
      array.displayCells = base == "dcases";
    } else if (base == "rcases") {
      array.right = U'}';
      array.columns = "ll";
    } else if (base == "aligned" || base == "align" || base == "alignat" || base == "alignedat" ||
               base == "flalign" || base == "split" || base == "eqnarray") {
      // The alignat column count is read and ignored.
      if (base == "alignat" || base == "alignedat") readRawGroup();
      array.cls = AtomClass::Ord;
      array.alignedPairs = true;
      array.displayCells = true;
      // Columns stay empty because alignedPairs sets the alignment instead.
      array.columns.clear();
    } else if (base == "gathered" || base == "gather" || base == "multline" || base == "equation") {
      array.cls = AtomClass::Ord;
      array.displayCells = true;
    } else {
      // Rewound to before the name's group so the error points at it.
      pos_ = at;
      fail(MathErrorKind::BadEnvironment, "unknown environment " + name);
    }
    parseRows(array, name);
    list.push_back(std::move(array));
  }

  // A view only: the caller's buffer must stay alive for the whole parse.
  std::string_view src_;
  // A byte offset into src_, never a code-point index, so error positions are byte positions.
  std::size_t pos_ = 0;
  int depth_ = 0;
  Alphabet alphabet_ = Alphabet::Default;
};

}  // namespace

// An oversized source fails before any parsing, with position 0. A failure clears any partial
// nodes, so callers get either nodes or an error.
ParseResult parseTex(std::string_view source) {
  ParseResult result;
  if (source.size() > MathRenderer::kMaxSourceBytes) {
    result.error = {MathErrorKind::TooLong, "the formula is too long", 0};
    return result;
  }
  Parser parser(source);
  try {
    result.nodes = parser.parseTop();
  } catch (const ParseFailure& f) {
    result.error = f.error;
    result.nodes.clear();
  }
  return result;
}

}  // namespace peltrix::common::math
