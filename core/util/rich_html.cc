/*
 * Converts between stored HTML fragments and RichDocument, the list of attributed text runs the
 * editor works on. Reading goes through FragmentReader, which scans for '<'…'>' pairs and turns
 * recognised formatting tags into changes of its current attributes. It inserts the text between
 * tags with those attributes and turns br and block ends into single line breaks. Writing splits
 * the runs at "\n" into paragraphs of segments pointing into the runs, then wraps each segment in
 * its formatting tags inside one p per paragraph.
 */
#include "core/util/rich_html.h"

#include <utility>

#include "core/util/text.h"

namespace peltrix::util {

namespace {

// Tag names are matched on ASCII letters and digits only, lowered without regard to locale.
bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Reads fragments the way the stored form is defined: split at tags, text
// between them inserted with the formatting in force, block ends as line
// breaks, everything else dropped.
class FragmentReader {
 public:
  RichDocument read(std::string_view html) {
    std::size_t at = 0;
    while (at < html.size()) {
      const std::size_t open = html.find('<', at);
      if (open == std::string_view::npos) {
        text(html.substr(at));
        break;
      }
      const std::size_t close = html.find('>', open + 1);
      if (close == std::string_view::npos) {
        // An unterminated tag is not a tag: the rest is text.
        text(html.substr(at));
        break;
      }
      text(html.substr(at, open - at));
      tag(html.substr(open + 1, close - open - 1));
      at = close + 1;
    }
    // The closing line break is added even after a block end: "<p>a</p>" reads as "a\n\n", and
    // writing drops the trailing empty line again.
    document_.insert("\n");
    return std::move(document_);
  }

 private:
  void text(std::string_view raw) {
    if (raw.empty()) return;
    std::string decoded = decodeHtmlEntities(raw);
    // Text from files may be broken UTF-8 or hold NULs, which no text
    // widget takes.
    if (!isValidUtf8(decoded)) decoded = sanitizeUtf8(decoded);
    // A NUL byte survives sanitizeUtf8 as a NUL, so each one is replaced by U+FFFD here.
    if (decoded.find('\0') != std::string::npos)
      decoded = replaceAll(decoded, std::string_view("\0", 1), "\uFFFD");
    if (decoded.empty()) return;
    document_.insert(decoded, attributes_);
    atLineStart_ = false;
  }

  void tag(std::string_view inner) {
    std::string content = trim(inner);
    bool closing = false;
    // A leading '/' marks a closing tag, with spaces trimmed on both sides of it, as in "< / b >".
    if (!content.empty() && content.front() == '/') {
      closing = true;
      content = trim(std::string_view(content).substr(1));
    }
    std::string name;
    for (char c : content) {
      // A namespaced name ("xhtml:p") is read by its local part.
      if (c == ':' && !name.empty()) {
        name.clear();
        continue;
      }
      // The name ends at the first other character, so "br/" and "b class=x" read as "br" and "b".
      if (!isAsciiAlnum(c)) break;
      name += asciiLower(c);
    }
    if (name.empty()) return;
    if (name == "b" || name == "strong") {
      // A closing tag clears the attribute even while an outer tag of the same kind is open, so
      // "<b><strong>x</strong>y</b>" leaves y plain.
      attributes_.bold = !closing;
    } else if (name == "i" || name == "em") {
      attributes_.italic = !closing;
    } else if (name == "u") {
      attributes_.underline = !closing;
    } else if (name == "s" || name == "strike" || name == "del") {
      attributes_.strike = !closing;
    } else if (name == "mark") {
      attributes_.background = closing ? std::string() : std::string(kHighlightBackground);
    } else if (name == "br") {
      lineBreak();
    } else if (closing && (name == "p" || name == "div" || name == "li")) {
      lineBreak();
    }
  }

  // Empty paragraphs and block ends in a row make no empty lines, and the
  // document never starts with one.
  void lineBreak() {
    if (atLineStart_) return;
    document_.insert("\n");
    atLineStart_ = true;
  }

  RichDocument document_;
  InlineAttributes attributes_;
  // Starts true, so a block end before any text adds no leading empty line.
  bool atLineStart_ = true;
};

// A slice of one run's text with a pointer to that run's attributes; both stay valid only while
// the document passed to deltaToHtml lives.
struct Segment {
  std::string_view text;
  const InlineAttributes* attributes;
};

void appendSegment(std::string& out, const Segment& segment) {
  const InlineAttributes& a = *segment.attributes;
  // Opened outermost first, so the innermost tag sits right around the text.
  if (!a.background.empty()) out += "<mark>";
  if (a.strike) out += "<s>";
  if (a.underline) out += "<u>";
  if (a.italic) out += "<i>";
  if (a.bold) out += "<b>";
  out += escapeHtmlText(segment.text);
  if (a.bold) out += "</b>";
  if (a.italic) out += "</i>";
  if (a.underline) out += "</u>";
  if (a.strike) out += "</s>";
  if (!a.background.empty()) out += "</mark>";
}

}  // namespace

void RichDocument::insert(std::string_view text, const InlineAttributes& attributes) {
  if (text.empty()) return;
  // Merging keeps runs maximal: inserting "a" and then "b" with equal attributes leaves one run
  // "ab". Embeds never merge.
  if (!runs_.empty() && !runs_.back().embed && runs_.back().attributes == attributes) {
    runs_.back().text.append(text);
    return;
  }
  runs_.push_back({std::string(text), attributes, false});
}

void RichDocument::insertEmbed() {
  runs_.push_back({std::string(), {}, true});
}

std::string RichDocument::text() const {
  std::string all;
  for (const RichRun& run : runs_) all += run.text;
  return all;
}

bool RichDocument::emptyOfText() const {
  for (const RichRun& run : runs_) {
    if (run.embed) return false;
    if (run.text.find_first_not_of('\n') != std::string::npos) return false;
  }
  return true;
}

RichDocument htmlToDelta(std::string_view html) {
  return FragmentReader().read(html);
}

std::string deltaToHtml(const RichDocument& document) {
  std::vector<std::vector<Segment>> paragraphs(1);
  for (const RichRun& run : document.runs()) {
    if (run.embed) continue;
    const std::string_view text = run.text;
    std::size_t start = 0;
    // Each "\n" in a run starts a new paragraph, and text after the last one continues into the
    // next run. Runs "a\nb" and "c" give paragraphs [a] and [b, c].
    for (bool first = true;; first = false) {
      const std::size_t end = text.find('\n', start);
      const std::string_view piece =
          text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (!first) paragraphs.emplace_back();
      if (!piece.empty()) paragraphs.back().push_back({piece, &run.attributes});
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  // Segments are only ever non-empty, so an empty list is an empty line.
  while (paragraphs.size() >= 2 && paragraphs.back().empty()) paragraphs.pop_back();
  std::string out;
  for (const auto& paragraph : paragraphs) {
    out += "<p>";
    for (const Segment& segment : paragraph) appendSegment(out, segment);
    out += "</p>";
  }
  // A document with no text, such as a lone "\n", gives the empty string rather than one empty
  // paragraph.
  if (out == "<p></p>") return {};
  return out;
}

RichDocument documentFromHtml(const std::optional<std::string>& html) {
  // Blank text, such as "  ", opens as a single "\n" without being parsed.
  if (!html || isBlank(*html)) {
    RichDocument empty;
    empty.insert("\n");
    return empty;
  }
  return htmlToDelta(*html);
}

std::optional<std::string> htmlOrNone(const RichDocument& document) {
  std::string html = deltaToHtml(document);
  // Besides the empty document, any fragment that trims to nothing also becomes none.
  if (isBlank(html)) return std::nullopt;
  return html;
}

std::string escapeHtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string decodeHtmlEntities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out(text);
  for (const auto& [entity, character] :
       {std::pair<std::string_view, std::string_view>{"&nbsp;", " "},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&quot;", "\""},
        {"&#39;", "'"},
        {"&amp;", "&"}}) {
    // "&amp;" comes last, so "&amp;lt;" decodes to "&lt;" and not to "<".
    if (out.find(entity) != std::string::npos) out = replaceAll(out, entity, character);
  }
  return out;
}

}  // namespace peltrix::util
