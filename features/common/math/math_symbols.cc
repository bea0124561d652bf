/*
 * Maps TeX command names and typed characters to what a formula should draw. The kSymbols array is
 * the single source of data, and two hash maps are built lazily over it. One map is keyed by
 * command name and serves lookupSymbol. The other is keyed by character for the non-Ord classes
 * and serves classOfCharacter. mapToAlphabet turns letters, digits and Greek into code points of
 * the Unicode mathematical alphanumeric runs: it first checks the letters those runs leave to
 * older blocks, then adds fixed offsets. isDelimiter is a plain set test that the parser uses to
 * validate delimiters.
 */
#include "features/common/math/math_symbols.h"

#include <string>
#include <unordered_map>

namespace peltrix::common::math {

namespace {

using K = SymbolKind;
using C = AtomClass;

// Pairs a command name, without its backslash, with what it produces; both lookup maps point into
// kSymbols, so an entry's address stays valid for the whole program.
struct Entry {
  std::string_view name;
  SymbolInfo info;
};

// A plain symbol: the class decides spacing, while limits, stretchy and the name text stay empty
// because only the other kinds read them.
constexpr SymbolInfo sym(char32_t ch, C cls) {
  return {K::Symbol, ch, cls, false, false, {}};
}
// A big operator always has class Op; limits true lets limits go above and below (sum), false
// keeps them at the side (int); parseCommand turns true into LimitsMode::Default and false into
// NoLimits.
constexpr SymbolInfo op(char32_t ch, bool limits) {
  return {K::BigOp, ch, C::Op, limits, false, {}};
}
// ch stays 0 because a named operator is drawn from its text; SymbolInfo only holds a view, so the
// text must be a literal with static storage, as every call here passes.
constexpr SymbolInfo named(std::u32string_view text, bool limits) {
  return {K::NamedOp, 0, C::Op, limits, false, text};
}
// Accents are class Ord; stretchy marks the wide forms, which share a combining mark with their
// narrow partner, e.g. hat and widehat both use U+0302.
constexpr SymbolInfo accent(char32_t ch, bool stretchy) {
  return {K::Accent, ch, C::Ord, false, stretchy, {}};
}

// Names match exactly and case-sensitively (delta vs Delta). Several names share a character
// (le/leq, to/rightarrow); that is harmless for lookupSymbol, but for classTable the first non-Ord
// listing of a character decides. Control symbols such as "_", "%", "{" and "|" are keyed by the
// single character that readCommandName returns for them.
const Entry kSymbols[] = {
    // Greek: lower case (italic by default), upper case (upright).
    {"alpha", sym(U'\u03B1', C::Ord)},
    {"beta", sym(U'\u03B2', C::Ord)},
    {"gamma", sym(U'\u03B3', C::Ord)},
    {"delta", sym(U'\u03B4', C::Ord)},
    {"epsilon", sym(U'\u03F5', C::Ord)},
    {"varepsilon", sym(U'\u03B5', C::Ord)},
    {"zeta", sym(U'\u03B6', C::Ord)},
    {"eta", sym(U'\u03B7', C::Ord)},
    {"theta", sym(U'\u03B8', C::Ord)},
    {"vartheta", sym(U'\u03D1', C::Ord)},
    {"iota", sym(U'\u03B9', C::Ord)},
    {"kappa", sym(U'\u03BA', C::Ord)},
    {"varkappa", sym(U'\u03F0', C::Ord)},
    {"lambda", sym(U'\u03BB', C::Ord)},
    {"mu", sym(U'\u03BC', C::Ord)},
    {"nu", sym(U'\u03BD', C::Ord)},
    {"xi", sym(U'\u03BE', C::Ord)},
    {"omicron", sym(U'\u03BF', C::Ord)},
    {"pi", sym(U'\u03C0', C::Ord)},
    {"varpi", sym(U'\u03D6', C::Ord)},
    {"rho", sym(U'\u03C1', C::Ord)},
    {"varrho", sym(U'\u03F1', C::Ord)},
    {"sigma", sym(U'\u03C3', C::Ord)},
    {"varsigma", sym(U'\u03C2', C::Ord)},
    {"tau", sym(U'\u03C4', C::Ord)},
    {"upsilon", sym(U'\u03C5', C::Ord)},
    {"phi", sym(U'\u03D5', C::Ord)},
    {"varphi", sym(U'\u03C6', C::Ord)},
    {"chi", sym(U'\u03C7', C::Ord)},
    {"psi", sym(U'\u03C8', C::Ord)},
    {"omega", sym(U'\u03C9', C::Ord)},
    {"Gamma", sym(U'\u0393', C::Ord)},
    {"Delta", sym(U'\u0394', C::Ord)},
    {"Theta", sym(U'\u0398', C::Ord)},
    {"Lambda", sym(U'\u039B', C::Ord)},
    {"Xi", sym(U'\u039E', C::Ord)},
    {"Pi", sym(U'\u03A0', C::Ord)},
    {"Sigma", sym(U'\u03A3', C::Ord)},
    {"Upsilon", sym(U'\u03A5', C::Ord)},
    {"Phi", sym(U'\u03A6', C::Ord)},
    {"Psi", sym(U'\u03A8', C::Ord)},
    {"Omega", sym(U'\u03A9', C::Ord)},
    // Ordinary symbols.
    {"infty", sym(U'\u221E', C::Ord)},
    {"partial", sym(U'\u2202', C::Ord)},
    {"nabla", sym(U'\u2207', C::Ord)},
    {"forall", sym(U'\u2200', C::Ord)},
    {"exists", sym(U'\u2203', C::Ord)},
    {"nexists", sym(U'\u2204', C::Ord)},
    {"emptyset", sym(U'\u2205', C::Ord)},
    {"varnothing", sym(U'\u2300', C::Ord)},
    {"neg", sym(U'\u00AC', C::Ord)},
    {"lnot", sym(U'\u00AC', C::Ord)},
    {"prime", sym(U'\u2032', C::Ord)},
    {"hbar", sym(U'\u210F', C::Ord)},
    {"hslash", sym(U'\u210F', C::Ord)},
    {"ell", sym(U'\u2113', C::Ord)},
    {"Re", sym(U'\u211C', C::Ord)},
    {"Im", sym(U'\u2111', C::Ord)},
    {"wp", sym(U'\u2118', C::Ord)},
    {"aleph", sym(U'\u2135', C::Ord)},
    {"beth", sym(U'\u2136', C::Ord)},
    {"imath", sym(U'\U0001D6A4', C::Ord)},
    {"jmath", sym(U'\U0001D6A5', C::Ord)},
    {"angle", sym(U'\u2220', C::Ord)},
    {"measuredangle", sym(U'\u2221', C::Ord)},
    {"triangle", sym(U'\u25B3', C::Ord)},
    {"square", sym(U'\u25A1', C::Ord)},
    {"Box", sym(U'\u25A1', C::Ord)},
    {"top", sym(U'\u22A4', C::Ord)},
    {"bot", sym(U'\u22A5', C::Ord)},
    {"ldots", sym(U'\u2026', C::Inner)},
    {"dots", sym(U'\u2026', C::Inner)},
    {"dotsc", sym(U'\u2026', C::Inner)},
    {"dotso", sym(U'\u2026', C::Inner)},
    {"cdots", sym(U'\u22EF', C::Inner)},
    {"dotsb", sym(U'\u22EF', C::Inner)},
    {"dotsm", sym(U'\u22EF', C::Inner)},
    {"vdots", sym(U'\u22EE', C::Ord)},
    {"ddots", sym(U'\u22F1', C::Inner)},
    {"backslash", sym(U'\\', C::Ord)},
    {"surd", sym(U'\u221A', C::Ord)},
    {"flat", sym(U'\u266D', C::Ord)},
    {"natural", sym(U'\u266E', C::Ord)},
    {"sharp", sym(U'\u266F', C::Ord)},
    {"clubsuit", sym(U'\u2663', C::Ord)},
    {"diamondsuit", sym(U'\u2662', C::Ord)},
    {"heartsuit", sym(U'\u2661', C::Ord)},
    {"spadesuit", sym(U'\u2660', C::Ord)},
    {"checkmark", sym(U'\u2713', C::Ord)},
    {"degree", sym(U'\u00B0', C::Ord)},
    {"S", sym(U'\u00A7', C::Ord)},
    {"P", sym(U'\u00B6', C::Ord)},
    {"complement", sym(U'\u2201', C::Ord)},
    {"mho", sym(U'\u2127', C::Ord)},
    {"_", sym(U'_', C::Ord)},
    {"%", sym(U'%', C::Ord)},
    {"$", sym(U'$', C::Ord)},
    {"#", sym(U'#', C::Ord)},
    {"&", sym(U'&', C::Ord)},
    {"vert", sym(U'|', C::Ord)},
    {"Vert", sym(U'\u2016', C::Ord)},
    {"|", sym(U'\u2016', C::Ord)},
    // Binary operators.
    {"pm", sym(U'\u00B1', C::Bin)},
    {"mp", sym(U'\u2213', C::Bin)},
    {"times", sym(U'\u00D7', C::Bin)},
    {"div", sym(U'\u00F7', C::Bin)},
    {"cdot", sym(U'\u22C5', C::Bin)},
    {"ast", sym(U'\u2217', C::Bin)},
    {"star", sym(U'\u22C6', C::Bin)},
    {"circ", sym(U'\u2218', C::Bin)},
    {"bullet", sym(U'\u2219', C::Bin)},
    {"oplus", sym(U'\u2295', C::Bin)},
    {"ominus", sym(U'\u2296', C::Bin)},
    {"otimes", sym(U'\u2297', C::Bin)},
    {"oslash", sym(U'\u2298', C::Bin)},
    {"odot", sym(U'\u2299', C::Bin)},
    {"cup", sym(U'\u222A', C::Bin)},
    {"cap", sym(U'\u2229', C::Bin)},
    {"sqcup", sym(U'\u2294', C::Bin)},
    {"sqcap", sym(U'\u2293', C::Bin)},
    {"vee", sym(U'\u2228', C::Bin)},
    {"lor", sym(U'\u2228', C::Bin)},
    {"wedge", sym(U'\u2227', C::Bin)},
    {"land", sym(U'\u2227', C::Bin)},
    {"setminus", sym(U'\u2216', C::Bin)},
    {"smallsetminus", sym(U'\u2216', C::Bin)},
    {"uplus", sym(U'\u228E', C::Bin)},
    {"wr", sym(U'\u2240', C::Bin)},
    {"diamond", sym(U'\u22C4', C::Bin)},
    {"bigtriangleup", sym(U'\u25B3', C::Bin)},
    {"bigtriangledown", sym(U'\u25BD', C::Bin)},
    {"triangleleft", sym(U'\u25C1', C::Bin)},
    {"triangleright", sym(U'\u25B7', C::Bin)},
    {"amalg", sym(U'\u2A3F', C::Bin)},
    {"dagger", sym(U'\u2020', C::Bin)},
    {"ddagger", sym(U'\u2021', C::Bin)},
    {"ltimes", sym(U'\u22C9', C::Bin)},
    {"rtimes", sym(U'\u22CA', C::Bin)},
    {"boxplus", sym(U'\u229E', C::Bin)},
    {"boxtimes", sym(U'\u22A0', C::Bin)},
    {"bmod", named(U"mod", false)},
    // Relations.
    {"leq", sym(U'\u2264', C::Rel)},
    {"le", sym(U'\u2264', C::Rel)},
    {"geq", sym(U'\u2265', C::Rel)},
    {"ge", sym(U'\u2265', C::Rel)},
    {"leqslant", sym(U'\u2A7D', C::Rel)},
    {"geqslant", sym(U'\u2A7E', C::Rel)},
    {"neq", sym(U'\u2260', C::Rel)},
    {"ne", sym(U'\u2260', C::Rel)},
    {"equiv", sym(U'\u2261', C::Rel)},
    {"approx", sym(U'\u2248', C::Rel)},
    {"approxeq", sym(U'\u224A', C::Rel)},
    {"sim", sym(U'\u223C', C::Rel)},
    {"simeq", sym(U'\u2243', C::Rel)},
    {"cong", sym(U'\u2245', C::Rel)},
    {"ncong", sym(U'\u2247', C::Rel)},
    {"nsim", sym(U'\u2241', C::Rel)},
    {"propto", sym(U'\u221D', C::Rel)},
    {"ll", sym(U'\u226A', C::Rel)},
    {"gg", sym(U'\u226B', C::Rel)},
    {"lesssim", sym(U'\u2272', C::Rel)},
    {"gtrsim", sym(U'\u2273', C::Rel)},
    {"nleq", sym(U'\u2270', C::Rel)},
    {"ngeq", sym(U'\u2271', C::Rel)},
    {"nless", sym(U'\u226E', C::Rel)},
    {"ngtr", sym(U'\u226F', C::Rel)},
    {"subset", sym(U'\u2282', C::Rel)},
    {"supset", sym(U'\u2283', C::Rel)},
    {"subseteq", sym(U'\u2286', C::Rel)},
    {"supseteq", sym(U'\u2287', C::Rel)},
    {"subsetneq", sym(U'\u228A', C::Rel)},
    {"supsetneq", sym(U'\u228B', C::Rel)},
    {"nsubseteq", sym(U'\u2288', C::Rel)},
    {"sqsubset", sym(U'\u228F', C::Rel)},
    {"sqsupset", sym(U'\u2290', C::Rel)},
    {"sqsubseteq", sym(U'\u2291', C::Rel)},
    {"sqsupseteq", sym(U'\u2292', C::Rel)},
    {"in", sym(U'\u2208', C::Rel)},
    {"notin", sym(U'\u2209', C::Rel)},
    {"ni", sym(U'\u220B', C::Rel)},
    {"owns", sym(U'\u220B', C::Rel)},
    {"mid", sym(U'\u2223', C::Rel)},
    {"nmid", sym(U'\u2224', C::Rel)},
    {"parallel", sym(U'\u2225', C::Rel)},
    {"nparallel", sym(U'\u2226', C::Rel)},
    {"perp", sym(U'\u27C2', C::Rel)},
    {"vdash", sym(U'\u22A2', C::Rel)},
    {"dashv", sym(U'\u22A3', C::Rel)},
    {"models", sym(U'\u22A8', C::Rel)},
    {"vDash", sym(U'\u22A8', C::Rel)},
    {"asymp", sym(U'\u224D', C::Rel)},
    {"doteq", sym(U'\u2250', C::Rel)},
    {"prec", sym(U'\u227A', C::Rel)},
    {"succ", sym(U'\u227B', C::Rel)},
    {"preceq", sym(U'\u2AAF', C::Rel)},
    {"succeq", sym(U'\u2AB0', C::Rel)},
    {"bowtie", sym(U'\u22C8', C::Rel)},
    {"smile", sym(U'\u2323', C::Rel)},
    {"frown", sym(U'\u2322', C::Rel)},
    {"coloneqq", sym(U'\u2254', C::Rel)},
    {"eqqcolon", sym(U'\u2255', C::Rel)},
    {"triangleq", sym(U'\u225C', C::Rel)},
    {"therefore", sym(U'\u2234', C::Rel)},
    {"because", sym(U'\u2235', C::Rel)},
    // Arrows (relations).
    {"to", sym(U'\u2192', C::Rel)},
    {"rightarrow", sym(U'\u2192', C::Rel)},
    {"leftarrow", sym(U'\u2190', C::Rel)},
    {"gets", sym(U'\u2190', C::Rel)},
    {"leftrightarrow", sym(U'\u2194', C::Rel)},
    {"Rightarrow", sym(U'\u21D2', C::Rel)},
    {"Leftarrow", sym(U'\u21D0', C::Rel)},
    {"Leftrightarrow", sym(U'\u21D4', C::Rel)},
    {"longrightarrow", sym(U'\u27F6', C::Rel)},
    {"longleftarrow", sym(U'\u27F5', C::Rel)},
    {"longleftrightarrow", sym(U'\u27F7', C::Rel)},
    {"Longrightarrow", sym(U'\u27F9', C::Rel)},
    {"Longleftarrow", sym(U'\u27F8', C::Rel)},
    {"Longleftrightarrow", sym(U'\u27FA', C::Rel)},
    {"mapsto", sym(U'\u21A6', C::Rel)},
    {"longmapsto", sym(U'\u27FC', C::Rel)},
    {"uparrow", sym(U'\u2191', C::Rel)},
    {"downarrow", sym(U'\u2193', C::Rel)},
    {"updownarrow", sym(U'\u2195', C::Rel)},
    {"Uparrow", sym(U'\u21D1', C::Rel)},
    {"Downarrow", sym(U'\u21D3', C::Rel)},
    {"Updownarrow", sym(U'\u21D5', C::Rel)},
    {"nearrow", sym(U'\u2197', C::Rel)},
    {"searrow", sym(U'\u2198', C::Rel)},
    {"swarrow", sym(U'\u2199', C::Rel)},
    {"nwarrow", sym(U'\u2196', C::Rel)},
    {"hookrightarrow", sym(U'\u21AA', C::Rel)},
    {"hookleftarrow", sym(U'\u21A9', C::Rel)},
    {"rightharpoonup", sym(U'\u21C0', C::Rel)},
    {"rightharpoondown", sym(U'\u21C1', C::Rel)},
    {"leftharpoonup", sym(U'\u21BC', C::Rel)},
    {"leftharpoondown", sym(U'\u21BD', C::Rel)},
    {"rightleftharpoons", sym(U'\u21CC', C::Rel)},
    {"leftrightharpoons", sym(U'\u21CB', C::Rel)},
    {"rightrightarrows", sym(U'\u21C9', C::Rel)},
    {"leftleftarrows", sym(U'\u21C7', C::Rel)},
    {"twoheadrightarrow", sym(U'\u21A0', C::Rel)},
    {"rightsquigarrow", sym(U'\u21DD', C::Rel)},
    {"leadsto", sym(U'\u21DD', C::Rel)},
    // Punctuation.
    {"colon", sym(U':', C::Punct)},
    {"ldotp", sym(U'.', C::Punct)},
    {"cdotp", sym(U'\u22C5', C::Punct)},
    // Fences.
    {"langle", sym(U'\u27E8', C::Open)},
    {"rangle", sym(U'\u27E9', C::Close)},
    {"lfloor", sym(U'\u230A', C::Open)},
    {"rfloor", sym(U'\u230B', C::Close)},
    {"lceil", sym(U'\u2308', C::Open)},
    {"rceil", sym(U'\u2309', C::Close)},
    {"lbrace", sym(U'{', C::Open)},
    {"rbrace", sym(U'}', C::Close)},
    {"{", sym(U'{', C::Open)},
    {"}", sym(U'}', C::Close)},
    {"lbrack", sym(U'[', C::Open)},
    {"rbrack", sym(U']', C::Close)},
    {"lvert", sym(U'|', C::Open)},
    {"rvert", sym(U'|', C::Close)},
    {"lVert", sym(U'\u2016', C::Open)},
    {"rVert", sym(U'\u2016', C::Close)},
    {"llbracket", sym(U'\u27E6', C::Open)},
    {"rrbracket", sym(U'\u27E7', C::Close)},
    {"lgroup", sym(U'\u27EE', C::Open)},
    {"rgroup", sym(U'\u27EF', C::Close)},
    // Big operators; sums take limits above and below in display style, integrals not.
    {"sum", op(U'\u2211', true)},
    {"prod", op(U'\u220F', true)},
    {"coprod", op(U'\u2210', true)},
    {"bigcup", op(U'\u22C3', true)},
    {"bigcap", op(U'\u22C2', true)},
    {"bigvee", op(U'\u22C1', true)},
    {"bigwedge", op(U'\u22C0', true)},
    {"bigoplus", op(U'\u2A01', true)},
    {"bigotimes", op(U'\u2A02', true)},
    {"bigodot", op(U'\u2A00', true)},
    {"biguplus", op(U'\u2A04', true)},
    {"bigsqcup", op(U'\u2A06', true)},
    {"int", op(U'\u222B', false)},
    {"iint", op(U'\u222C', false)},
    {"iiint", op(U'\u222D', false)},
    {"iiiint", op(U'\u2A0C', false)},
    {"oint", op(U'\u222E', false)},
    {"oiint", op(U'\u222F', false)},
    {"oiiint", op(U'\u2230', false)},
    // Named operators.
    {"arccos", named(U"arccos", false)},
    {"arcsin", named(U"arcsin", false)},
    {"arctan", named(U"arctan", false)},
    {"arg", named(U"arg", false)},
    {"cos", named(U"cos", false)},
    {"cosh", named(U"cosh", false)},
    {"cot", named(U"cot", false)},
    {"coth", named(U"coth", false)},
    {"csc", named(U"csc", false)},
    {"deg", named(U"deg", false)},
    {"dim", named(U"dim", false)},
    {"exp", named(U"exp", false)},
    {"hom", named(U"hom", false)},
    {"ker", named(U"ker", false)},
    {"lg", named(U"lg", false)},
    {"ln", named(U"ln", false)},
    {"log", named(U"log", false)},
    {"sec", named(U"sec", false)},
    {"sin", named(U"sin", false)},
    {"sinh", named(U"sinh", false)},
    {"tan", named(U"tan", false)},
    {"tanh", named(U"tanh", false)},
    {"det", named(U"det", true)},
    {"gcd", named(U"gcd", true)},
    {"inf", named(U"inf", true)},
    {"lim", named(U"lim", true)},
    {"liminf", named(U"lim\u2009inf", true)},
    {"limsup", named(U"lim\u2009sup", true)},
    {"max", named(U"max", true)},
    {"min", named(U"min", true)},
    {"Pr", named(U"Pr", true)},
    {"sup", named(U"sup", true)},
    {"argmax", named(U"arg\u2009max", true)},
    {"argmin", named(U"arg\u2009min", true)},
    // Accents.
    {"hat", accent(U'\u0302', false)},
    {"widehat", accent(U'\u0302', true)},
    {"check", accent(U'\u030C', false)},
    {"widecheck", accent(U'\u030C', true)},
    {"tilde", accent(U'\u0303', false)},
    {"widetilde", accent(U'\u0303', true)},
    {"acute", accent(U'\u0301', false)},
    {"grave", accent(U'\u0300', false)},
    {"dot", accent(U'\u0307', false)},
    {"ddot", accent(U'\u0308', false)},
    {"dddot", accent(U'\u20DB', false)},
    {"breve", accent(U'\u0306', false)},
    {"bar", accent(U'\u0304', false)},
    {"vec", accent(U'\u20D7', false)},
    {"mathring", accent(U'\u030A', false)},
    {"overrightarrow", accent(U'\u20D7', true)},
    {"overleftarrow", accent(U'\u20D6', true)},
    {"overleftrightarrow", accent(U'\u20E1', true)},
};

// Built on the first call; C++ runs a function-local static initialiser once even with concurrent
// callers. Keys view the literal names and values point into kSymbols, both static, so the
// returned map stays valid; emplace would keep the first entry if a name were listed twice.
const std::unordered_map<std::string_view, const SymbolInfo*>& table() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, const SymbolInfo*>();
    for (const Entry& e : kSymbols) m->emplace(e.name, &e.info);
    return m;
  }();
  return *map;
}

// Answers classOfCharacter for characters typed directly, such as a pasted ≤. Only non-Ord Symbol
// entries and BigOps are stored, because a miss already means Ord. emplace ignores later
// duplicates, so '|' gets Open from lvert (vert is Ord and skipped), U+22C5 gets Bin from cdot
// rather than Punct from cdotp, and U+25B3 gets Bin from bigtriangleup since triangle is Ord.
const std::unordered_map<char32_t, AtomClass>& classTable() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<char32_t, AtomClass>();
    for (const Entry& e : kSymbols) {
      // NamedOp and Accent entries contribute nothing here; a NamedOp's ch is 0.
      if (e.info.kind == K::Symbol && e.info.cls != C::Ord) m->emplace(e.info.ch, e.info.cls);
      if (e.info.kind == K::BigOp) m->emplace(e.info.ch, C::Op);
    }
    return m;
  }();
  return *map;
}

// Letters the Unicode math alphabets leave out because older blocks hold them.
char32_t letterlikeException(char32_t c, Alphabet a) {
  // Returns 0 when the letter has no exception, and mapToAlphabet reads 0 as "use the offset
  // formula"; every exception returned is nonzero, so the sentinel cannot collide.
  switch (a) {
    // Italic and Default share a single gap: 'h' becomes U+210E; every other letter returns 0 and
    // goes through the offset.
    case Alphabet::Italic:
    case Alphabet::Default:
      return c == U'h' ? U'\u210E' : 0;
    // Eight capitals and three small letters have fixed slots; e.g. 'B' returns U+212C before
    // latin() is ever consulted.
    case Alphabet::Script:
      switch (c) {
        case U'B':
          return U'\u212C';
        case U'E':
          return U'\u2130';
        case U'F':
          return U'\u2131';
        case U'H':
          return U'\u210B';
        case U'I':
          return U'\u2110';
        case U'L':
          return U'\u2112';
        case U'M':
          return U'\u2133';
        case U'R':
          return U'\u211B';
        case U'e':
          return U'\u212F';
        case U'g':
          return U'\u210A';
        case U'o':
          return U'\u2134';
        default:
          return 0;
      }
    case Alphabet::Fraktur:
      switch (c) {
        case U'C':
          return U'\u212D';
        case U'H':
          return U'\u210C';
        case U'I':
          return U'\u2111';
        case U'R':
          return U'\u211C';
        case U'Z':
          return U'\u2128';
        default:
          return 0;
      }
    case Alphabet::DoubleStruck:
      switch (c) {
        case U'C':
          return U'\u2102';
        case U'H':
          return U'\u210D';
        case U'N':
          return U'\u2115';
        case U'P':
          return U'\u2119';
        case U'Q':
          return U'\u211A';
        case U'R':
          return U'\u211D';
        case U'Z':
          return U'\u2124';
        default:
          return 0;
      }
    // Bold, sans-serif, monospace and the rest have no exceptions; Roman never gets here because
    // mapToAlphabet returns early.
    default:
      return 0;
  }
}

// Index of a Greek variant letter (ϵ ϑ ϰ ϕ ϱ ϖ) after ∂ in the math Greek blocks, or -1.
int greekVariantIndex(char32_t c) {
  // The index is added to capitalBase + 51 inside mapToAlphabet's greek(), so variant k lands k
  // slots after ∂; e.g. italic ϵ (U+03F5) gives 0x1D6E2 + 51 + 1 = 0x1D716. Upright ∂ itself is
  // not listed, so greek() returns it unchanged.
  switch (c) {
    case U'\u03F5':
      return 1;
    case U'\u03D1':
      return 2;
    case U'\u03F0':
      return 3;
    case U'\u03D5':
      return 4;
    case U'\u03F1':
      return 5;
    case U'\u03D6':
      return 6;
    default:
      return -1;
  }
}

}  // namespace

// name is the command without its backslash; a null result lets parseCommand go on to its own
// command tables, and a hit points into the static kSymbols.
const SymbolInfo* lookupSymbol(std::string_view name) {
  const auto& t = table();
  auto it = t.find(name);
  return it == t.end() ? nullptr : it->second;
}

// ASCII punctuation is decided by the switch, and everything else comes from classTable,
// defaulting to Ord for letters, digits and anything unlisted. ':' is Rel here while \colon is
// Punct; '!' and '?' are Close. The hyphen and U+2212 are both Bin, which matters because
// parseAtomInto takes the class before it rewrites '-'.
AtomClass classOfCharacter(char32_t c) {
  switch (c) {
    case U'+':
    case U'*':
    case U'\u2212':
      return C::Bin;
    case U'-':
      return C::Bin;
    case U'=':
    case U'<':
    case U'>':
    case U':':
      return C::Rel;
    case U',':
    case U';':
      return C::Punct;
    case U'(':
    case U'[':
      return C::Open;
    case U')':
    case U']':
    case U'!':
    case U'?':
      return C::Close;
    default:
      break;
  }
  const auto& t = classTable();
  auto it = t.find(c);
  return it == t.end() ? C::Ord : it->second;
}

// Anything outside the handled ranges comes back unchanged, so callers may pass any character. The
// order is: Roman returns at once, then the letterlike exceptions, then offsets into the math
// runs. Example: 'x' with Default is latin(0x1D434) for a small letter, 0x1D434 + 26 + 23 =
// 0x1D465.
char32_t mapToAlphabet(char32_t c, Alphabet a) {
  if (a == Alphabet::Roman) return c;
  if (char32_t e = letterlikeException(c, a)) return e;
  const bool upper = c >= U'A' && c <= U'Z';
  const bool lower = c >= U'a' && c <= U'z';
  const bool digit = c >= U'0' && c <= U'9';
  // The capital range test skips U+03A2, so that code point is returned as is instead of being
  // offset.
  const bool greekUpper = c >= U'\u0391' && c <= U'\u03A9' && c != U'\u03A2';
  const bool greekLower = c >= U'\u03B1' && c <= U'\u03C9';
  const int greekVariant = greekVariantIndex(c);
  // Each Latin run holds 52 letters, capitals first, so a small letter sits 26 past the base; the
  // switch calls this only after testing upper || lower.
  auto latin = [&](char32_t base) -> char32_t {
    return upper ? base + (c - U'A') : base + 26 + (c - U'a');
  };
  // Greek blocks: 25 capitals, nabla, 25 small letters, then ∂ and the six variants.
  auto greek = [&](char32_t capitalBase) -> char32_t {
    if (greekUpper) return capitalBase + (c - U'\u0391');
    if (greekLower) return capitalBase + 26 + (c - U'\u03B1');
    if (greekVariant >= 0) return capitalBase + 51 + greekVariant;
    return c;
  };
  switch (a) {
    // Follows the enum's description of Default: Latin letters, small Greek and the variants go
    // italic, while capital Greek and digits come back unchanged (upright).
    case Alphabet::Default:
      if (upper || lower) return latin(U'\U0001D434');
      if (greekLower || greekVariant >= 0) return greek(U'\U0001D6E2');
      return c;
    // Unlike Default, Italic slants capital Greek as well; digits go through greek() and come back
    // unchanged.
    case Alphabet::Italic:
      if (upper || lower) return latin(U'\U0001D434');
      return greek(U'\U0001D6E2');
    // Bold and BoldItalic take digits from the same run, so '7' becomes 0x1D7CE + 7 = 0x1D7D5 in
    // either.
    case Alphabet::Bold:
      if (upper || lower) return latin(U'\U0001D400');
      if (digit) return U'\U0001D7CE' + (c - U'0');
      return greek(U'\U0001D6A8');
    case Alphabet::BoldItalic:
      if (upper || lower) return latin(U'\U0001D468');
      if (digit) return U'\U0001D7CE' + (c - U'0');
      return greek(U'\U0001D71C');
    // DoubleStruck, Script and Fraktur have no Greek here. After the exceptions, letters are
    // offset and other characters pass through; e.g. double-struck 'R' was already caught as
    // U+211D, while 'A' becomes 0x1D538.
    case Alphabet::DoubleStruck:
      if (upper || lower) return latin(U'\U0001D538');
      if (digit) return U'\U0001D7D8' + (c - U'0');
      return c;
    case Alphabet::Script:
      if (upper || lower) return latin(U'\U0001D49C');
      return c;
    case Alphabet::Fraktur:
      if (upper || lower) return latin(U'\U0001D504');
      return c;
    case Alphabet::SansSerif:
      if (upper || lower) return latin(U'\U0001D5A0');
      if (digit) return U'\U0001D7E2' + (c - U'0');
      return c;
    // This is the only sans-serif alphabet with Greek; plain SansSerif leaves Greek upright.
    case Alphabet::SansSerifBold:
      if (upper || lower) return latin(U'\U0001D5D4');
      if (digit) return U'\U0001D7EC' + (c - U'0');
      return greek(U'\U0001D756');
    case Alphabet::Monospace:
      if (upper || lower) return latin(U'\U0001D670');
      if (digit) return U'\U0001D7F6' + (c - U'0');
      return c;
    // Unreachable, since Roman returns at the top of the function.
    case Alphabet::Roman:
      return c;
  }
  // Reached only for a value outside the enumerators, for which the character is returned
  // unchanged.
  return c;
}

bool isDelimiter(char32_t c) {
  switch (c) {
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'{':
    case U'}':
    case U'|':
    case U'/':
    case U'\\':
    case U'\u2016':
    case U'\u27E8':
    case U'\u27E9':
    case U'\u230A':
    case U'\u230B':
    case U'\u2308':
    case U'\u2309':
    case U'\u27E6':
    case U'\u27E7':
    case U'\u27EE':
    case U'\u27EF':
    case U'\u2191':
    case U'\u2193':
    case U'\u2195':
    case U'\u21D1':
    case U'\u21D3':
    case U'\u21D5':
    case U'\u2223':
    case U'\u2225':
      return true;
    default:
      return false;
  }
}

}  // namespace peltrix::common::math
