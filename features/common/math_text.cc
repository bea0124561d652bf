/*
 * Finds TeX formulas in text by scanning for their delimiters by hand, and rewrites Markdown,
 * LaTeX and HTML snippets around them. Each scanner walks forward over possible openers and asks
 * NextFinder caches for the closers, so a scan that moves forward through one text searches for
 * each closer only when its cached answer no longer holds. The find functions build a fresh
 * scanner per call, while allMatches and InlineMathMatcher keep one scanner across calls. The
 * rewriting functions, except decodeBasicEntities, replace invalid UTF-8 via sanitizeUtf8 before
 * running their compiled regular expressions.
 */
#include "features/common/math_text.h"

#include "core/util/text.h"

namespace peltrix::common {

namespace {

// Means "not found"; as the largest size_t it compares greater than any real position, which the
// newline checks below rely on.
constexpr size_t kNone = std::string_view::npos;

// Bytes in the UTF-8 character starting at `at` (1 for a stray byte).
size_t charLength(std::string_view text, size_t at) {
  // Lead bytes from 0xF0 give 4, from 0xE0 give 3, from 0xC0 give 2, and anything else,
  // continuation bytes included, gives 1. The min keeps a sequence cut off at the end inside the
  // text: a lone 0xC3 as the last byte gives min(2, 1) = 1.
  const auto c = static_cast<unsigned char>(text[at]);
  size_t length = 1;
  if (c >= 0xF0) {
    length = 4;
  } else if (c >= 0xE0) {
    length = 3;
  } else if (c >= 0xC0) {
    length = 2;
  }
  return std::min(length, text.size() - at);
}

// The first position at or after `from` answered by `search`, remembered so
// that a scan asking with growing `from` values reads the text once.
template <typename Search>
class NextFinder {
 public:
  explicit NextFinder(Search search) : search_(std::move(search)) {}

  size_t at(size_t from) {
    // The cached answer stays right for any `from` between `asked_` and `found_`. If nothing was
    // found from `asked_`, nothing lies after any later `from` either. Example: a hit at 40 for
    // from 10 serves from 25, but from 41 or from 5 searches again.
    if (!known_ || from < asked_ || (found_ != kNone && from > found_)) {
      found_ = search_(from);
      asked_ = from;
      known_ = true;
    }
    return found_;
  }

 private:
  Search search_;
  bool known_ = false;
  size_t asked_ = 0;
  size_t found_ = kNone;
};

// Deduces the lambda's type, so each kind of search gets its own NextFinder type.
template <typename Search>
NextFinder<Search> finder(Search search) {
  return NextFinder<Search>(std::move(search));
}

// Captures only views, so the text must outlive the finder.
auto literal(std::string_view text, std::string_view needle) {
  return finder([text, needle](size_t from) { return text.find(needle, from); });
}

// A "$" that is neither preceded nor followed by another: the closing half of
// (?<!\$)\$(?!\$) once at least one character separates it from its opener.
bool loneDollarAt(std::string_view text, size_t q) {
  return text[q] == '$' && (q == 0 || text[q - 1] != '$') &&
         (q + 1 == text.size() || text[q + 1] != '$');
}

auto loneDollar(std::string_view text) {
  // Visits each "$" in turn and returns the first lone one; both halves of a "$$" fail the test
  // and are skipped.
  return finder([text](size_t from) {
    for (size_t q = text.find('$', from); q != kNone; q = text.find('$', q + 1)) {
      if (loneDollarAt(text, q)) return q;
    }
    return kNone;
  });
}

// Offsets are into `text`. groups[0] is always the whole span, followed by one entry per capture
// group, so group numbers match the expression's.
util::RegexMatch makeMatch(std::string_view text, size_t begin, size_t end,
                           std::vector<std::optional<std::pair<size_t, size_t>>> groups) {
  util::RegexMatch match;
  match.begin = begin;
  match.end = end;
  match.groups.emplace_back(std::string(text.substr(begin, end - begin)));
  for (const auto& group : groups) {
    if (group) {
      match.groups.emplace_back(
          std::string(text.substr(group->first, group->second - group->first)));
    } else {
      match.groups.emplace_back(std::nullopt);
    }
  }
  return match;
}

bool startsAt(std::string_view text, size_t at, std::string_view what) {
  return text.compare(at, what.size(), what) == 0;
}

// Scanners keep their finders between calls, so finding every match of a
// text stays linear in its length.
class BlockMathScanner {
 public:
  explicit BlockMathScanner(std::string_view text)
      : text_(text), bracket_(literal(text, "\\]")), dollars_(literal(text, "$$")) {}

  std::optional<util::RegexMatch> next(size_t from) {
    // Both openers are two bytes, so no opener can start at the last byte.
    for (size_t p = from; p + 1 < text_.size(); ++p) {
      if (startsAt(text_, p, "\\[")) {
        // The search starts right after the opener, so empty content matches: "\[\]" gives an
        // empty group 1. Without a closer the loop moves on to the next position, as the regex
        // would.
        const size_t q = bracket_.at(p + 2);
        if (q != kNone) return makeMatch(text_, p, q + 2, {{{p + 2, q}}, std::nullopt});
      } else if (startsAt(text_, p, "$$")) {
        const size_t q = dollars_.at(p + 2);
        if (q != kNone) return makeMatch(text_, p, q + 2, {std::nullopt, {{p + 2, q}}});
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  decltype(literal({}, {})) bracket_;
  decltype(literal({}, {})) dollars_;
};

class InlineMathScanner {
 public:
  explicit InlineMathScanner(std::string_view text)
      : text_(text),
        paren_(literal(text, "\\)")),
        newline_(literal(text, "\n")),
        dollar_(loneDollar(text)) {}

  std::optional<util::RegexMatch> at(size_t p) {
    const size_t n = text_.size();
    if (p + 1 >= n) return std::nullopt;
    if (startsAt(text_, p, "\\(")) {
      // \\\((.+?)\\\) without crossing a line break.
      const size_t c = p + 2;
      if (c >= n || text_[c] == '\n') return std::nullopt;
      // .+? needs at least one content character, so the closer is searched for after the first
      // whole character. Example: in "\(\)x\)" the content is "\)x", not empty.
      const size_t q = paren_.at(c + charLength(text_, c));
      // A closer beyond the first newline after the content start means the content crosses a
      // line. With no newline at all, kNone is never smaller than q.
      if (q == kNone || q > newline_.at(c)) return std::nullopt;
      return makeMatch(text_, p, q + 2, {{{c, q}}, std::nullopt});
    }
    if (text_[p] == '$' && (p == 0 || text_[p - 1] != '$') && text_[p + 1] != '$' &&
        text_[p + 1] != '\n') {
      // (?<!\$)\$(?!\$)([^\n]+?)(?<!\$)\$(?!\$)
      const size_t c = p + 1;
      // The closer must be a lone "$" found after at least one whole content character; the match
      // ends one byte past it.
      const size_t q = dollar_.at(c + charLength(text_, c));
      if (q == kNone || q > newline_.at(c)) return std::nullopt;
      return makeMatch(text_, p, q + 1, {std::nullopt, {{c, q}}});
    }
    return std::nullopt;
  }

  std::optional<util::RegexMatch> next(size_t from) {
    for (size_t p = from; p < text_.size(); ++p) {
      // Only these two bytes can start either opener.
      if (text_[p] != '\\' && text_[p] != '$') continue;
      if (auto match = at(p)) return match;
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  decltype(literal({}, {})) paren_;
  decltype(literal({}, {})) newline_;
  decltype(loneDollar({})) dollar_;
};

class MathSpanScanner {
 public:
  explicit MathSpanScanner(std::string_view text)
      : text_(text),
        dollars_(literal(text, "$$")),
        bracket_(literal(text, "\\]")),
        paren_(literal(text, "\\)")),
        dollar_(loneDollar(text)) {}

  std::optional<util::RegexMatch> next(size_t from) {
    const size_t n = text_.size();
    // At each position the alternatives are tried in the pattern's order: "$$", "\[", "\(", then a
    // lone "$".
    for (size_t p = from; p < n; ++p) {
      if (startsAt(text_, p, "$$")) {
        const size_t q = dollars_.at(p + 2);
        // The span pattern has no capture groups, so only groups[0] is filled.
        if (q != kNone) return makeMatch(text_, p, q + 2, {});
      } else if (startsAt(text_, p, "\\[")) {
        const size_t q = bracket_.at(p + 2);
        if (q != kNone) return makeMatch(text_, p, q + 2, {});
      } else if (startsAt(text_, p, "\\(")) {
        const size_t q = paren_.at(p + 2);
        if (q != kNone) return makeMatch(text_, p, q + 2, {});
      } else if (text_[p] == '$' && (p == 0 || text_[p - 1] != '$')) {
        // Not "$$" here, so the look-ahead holds; the closer needs one
        // character between, which its own look-behind already demands.
        const size_t q = dollar_.at(p + 1);
        if (q != kNone) return makeMatch(text_, p, q + 1, {});
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  decltype(literal({}, {})) dollars_;
  decltype(literal({}, {})) bracket_;
  decltype(literal({}, {})) paren_;
  decltype(loneDollar({})) dollar_;
};

class ParenthesisedMathScanner {
 public:
  explicit ParenthesisedMathScanner(std::string_view text)
      : text_(text), paren_(literal(text, "\\)")) {}

  std::optional<util::RegexMatch> next(size_t from) {
    for (size_t p = text_.find("\\(", from); p != kNone; p = text_.find("\\(", p + 1)) {
      const size_t q = paren_.at(p + 2);
      if (q == kNone) return std::nullopt;  // no closer after this one, nor after later ones
      return makeMatch(text_, p, q + 2, {{{p + 2, q}}});
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  decltype(literal({}, {})) paren_;
};

template <typename Scanner>
std::vector<util::RegexMatch> allMatches(std::string_view text) {
  Scanner scanner(text);
  std::vector<util::RegexMatch> out;
  // Each search starts at the previous match's end, so matches never overlap. Every match is at
  // least three bytes long, so `pos` strictly grows and the finders are only asked at growing
  // positions.
  size_t pos = 0;
  while (auto match = scanner.next(pos)) {
    pos = match->end;
    out.push_back(std::move(*match));
  }
  return out;
}

// Each pattern is compiled once, on its first use.
const util::Regex& doublyEscapedDelimiter() {
  static const util::Regex regex(kDoublyEscapedDelimiterPattern);
  return regex;
}

const util::Regex& indentedMathBullet() {
  static const util::Regex regex(kIndentedMathBulletPattern, util::Regex::kMultiline);
  return regex;
}

const util::Regex& arrayColumnSpec() {
  static const util::Regex regex(kArrayColumnSpecPattern);
  return regex;
}

const util::Regex& tag() {
  static const util::Regex regex(kTagPattern);
  return regex;
}

}  // namespace

// Builds a new scanner on every call, so calling this in a loop searches afresh each time;
// findAllBlockMath keeps one scanner instead.
std::optional<util::RegexMatch> findBlockMath(std::string_view text, size_t from) {
  return BlockMathScanner(text).next(from);
}

std::optional<util::RegexMatch> findInlineMath(std::string_view text, size_t from) {
  return InlineMathScanner(text).next(from);
}

// InlineMathScanner lives in this file's anonymous namespace, so the header can only hold it
// behind this struct.
struct InlineMathMatcher::Impl {
  explicit Impl(std::string_view text) : scanner(text) {}
  InlineMathScanner scanner;
};

InlineMathMatcher::InlineMathMatcher(std::string_view text) : impl_(std::make_unique<Impl>(text)) {}
InlineMathMatcher::~InlineMathMatcher() = default;

// Does not scan ahead; returns only a match that begins exactly at `position`.
std::optional<util::RegexMatch> InlineMathMatcher::at(size_t position) {
  return impl_->scanner.at(position);
}

std::optional<util::RegexMatch> findMathSpan(std::string_view text, size_t from) {
  return MathSpanScanner(text).next(from);
}

std::optional<util::RegexMatch> findParenthesisedMath(std::string_view text, size_t from) {
  return ParenthesisedMathScanner(text).next(from);
}

std::vector<util::RegexMatch> findAllBlockMath(std::string_view text) {
  return allMatches<BlockMathScanner>(text);
}

std::vector<util::RegexMatch> findAllMathSpans(std::string_view text) {
  return allMatches<MathSpanScanner>(text);
}

std::string formulaSource(const util::RegexMatch& match) {
  // A "$$x$$" block match has groups {"$$x$$", nullopt, "x"}, so group 1 is unset and group 2,
  // "x", is returned.
  if (match.groups.size() > 1 && match.groups[1]) return *match.groups[1];
  return match.group(2);
}

std::string normalizeMathMarkdownForLoomMath(std::string_view input) {
  const std::string valid =
      util::isValidUtf8(input) ? std::string(input) : util::sanitizeUtf8(input);
  // The doubled escapes are undone first, so the paren scan below also sees formulas written as
  // "\\(x\\)".
  std::string text = doublyEscapedDelimiter().replaceAll(
      valid, [](const util::RegexMatch& m) { return "\\" + m.group(1); });
  // "    - see \(x\)" becomes "   - see \(x\)".
  text = indentedMathBullet().replaceAll(
      text, [](const util::RegexMatch& m) { return "   " + m.group(1); });

  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (const auto& match : allMatches<ParenthesisedMathScanner>(text)) {
    out.append(text, copied, match.begin - copied);
    const std::string content = match.group(1);
    // Only a formula whose content holds a newline changes: "\(a\nb\)" becomes "\[a\nb\]". All
    // other matches are copied unchanged.
    if (content.find('\n') != std::string::npos) {
      out += "\\[" + content + "\\]";
    } else {
      out += match.text();
    }
    copied = match.end;
  }
  out.append(text, copied);
  return out;
}

std::string normalizeLatexForLoomMath(std::string_view tex) {
  std::string out = util::trim(util::isValidUtf8(tex) ? std::string(tex) : util::sanitizeUtf8(tex));
  // "\begin{array}{cc} a & b \end{array}" becomes "\begin{matrix} a & b \end{matrix}", with the
  // column list dropped.
  out = arrayColumnSpec().replaceAll(out, "\\begin{matrix}");
  return util::replaceAll(out, "\\end{array}", "\\end{matrix}");
}

std::string decodeBasicEntities(std::string_view text) {
  std::string out = util::replaceAll(text, "&nbsp;", "\u00A0");
  out = util::replaceAll(out, "&lt;", "<");
  out = util::replaceAll(out, "&gt;", ">");
  out = util::replaceAll(out, "&quot;", "\"");
  out = util::replaceAll(out, "&#39;", "'");
  // "&amp;" is decoded last so that "&amp;lt;" becomes "&lt;" and not "<".
  return util::replaceAll(out, "&amp;", "&");
}

std::string removeTags(std::string_view text) {
  const std::string valid = util::isValidUtf8(text) ? std::string(text) : util::sanitizeUtf8(text);
  // "a <b>c</b>" becomes "a c".
  return tag().replaceAll(valid, "");
}

}  // namespace peltrix::common
