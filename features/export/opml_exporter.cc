/*
 * Writes an OPML 2.0 document: a head with the escaped title and RFC 822 dates, then a body where
 * writeOutline recurses over the export tree, one element per node. escapeXml walks sanitized
 * UTF-8 one sequence at a time, decoding each one only to test it against the characters XML 1.0
 * allows, then escapes ASCII markup and whitespace and copies every other sequence whole.
 */
#include "features/export/opml_exporter.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "core/util/text.h"
#include "features/export/export_text.h"
#include "features/export/export_tree.h"

namespace peltrix::exporting {
namespace {

// Length of the UTF-8 sequence starting with this lead byte (input is valid).
size_t sequenceLength(unsigned char lead) {
  // Only lead bytes reach here because the text was sanitized first: below 0x80 is ASCII,
  // 0xC0–0xDF starts two bytes, 0xE0–0xEF three, and anything higher four.
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

bool allowedInXml(uint32_t codePoint) {
  // Tab, line feed and carriage return are the only C0 controls XML 1.0 accepts; everything else
  // below 0x20 is refused.
  if (codePoint < 0x20) return codePoint == 0x09 || codePoint == 0x0A || codePoint == 0x0D;
  return codePoint != 0xFFFE && codePoint != 0xFFFF;
}

// Strips each byte's length marker and joins the payload bits; for example the bytes 0xC3 0xA9
// give (0x03 << 6) | 0x29 = 0xE9.
uint32_t decode(std::string_view sequence) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(sequence[i]); };
  switch (sequence.size()) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    case 3:
      return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    default:
      return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 |
             (byte(3) & 0x3Fu);
  }
}

void writeOutline(std::string& out, const ExportTreeNode& tree, size_t depth) {
  // Roots sit at four spaces, one level inside <body>, and each level adds two more.
  const std::string indent((depth + 2) * 2, ' ');
  out += indent + "<outline text=\"" + escapeXml(exportTitle(tree.node)) + "\"";
  if (const std::string* link = usableLink(tree.node)) {
    out += " type=\"link\" url=\"" + escapeXml(util::trim(*link)) + "\"";
  }
  const std::string note = htmlToPlainText(tree.node.noteHtml);
  if (!note.empty()) out += " _note=\"" + escapeXml(note) + "\"";
  // A node without children is written as a self-closing element, so no closing tag is needed.
  if (tree.children.empty()) {
    out += "/>\n";
    return;
  }
  out += ">\n";
  for (const auto& child : tree.children) writeOutline(out, child, depth + 1);
  out += indent + "</outline>\n";
}

}  // namespace

std::string escapeXml(std::string_view text) {
  // Sanitizing first means every lead byte is valid, which sequenceLength and decode rely on to
  // never read past the string.
  const std::string valid = util::sanitizeUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size();) {
    const size_t length = sequenceLength(static_cast<unsigned char>(valid[i]));
    const std::string_view sequence = std::string_view(valid).substr(i, length);
    i += length;
    // Dropped characters leave nothing behind, so "a\x01b" becomes "ab".
    if (!allowedInXml(decode(sequence))) continue;
    // Multibyte lead bytes are all 0x80 or above, so they never match an ASCII case and fall
    // through to the default copy.
    switch (sequence[0]) {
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
      case '\'':
        out += "&apos;";
        break;
      // XML attribute-value normalization turns literal tabs and line breaks into spaces;
      // character references survive it, so multi-line notes keep their breaks.
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += sequence;
    }
  }
  return out;
}

std::string rfc822Date(const util::DateTime& when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = static_cast<std::time_t>(when.epochSeconds());
  std::tm utc{};
  // When the time cannot be converted, the element is written with empty content.
  if (gmtime_r(&seconds, &utc) == nullptr) return "";
  char buffer[64];
  // tm_wday counts from Sunday as 0 and tm_mon from January as 0, matching the order of the two
  // tables.
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return buffer;
}

std::string OpmlExporter::exportMap(const models::MindMap& map) const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n";
  out += "  <head>\n";
  out += "    <title>" + escapeXml(map.title) + "</title>\n";
  // A map that never had its times set carries the epoch: leave them out.
  const util::DateTime unset;
  // A default-constructed DateTime is the unset value, so only times that were actually set are
  // written.
  if (map.createdAt != unset) {
    out += "    <dateCreated>" + rfc822Date(map.createdAt) + "</dateCreated>\n";
  }
  if (map.modifiedAt != unset) {
    out += "    <dateModified>" + rfc822Date(map.modifiedAt) + "</dateModified>\n";
  }
  out += "  </head>\n  <body>\n";
  for (const auto& root : buildExportTree(map)) writeOutline(out, root, 0);
  out += "  </body>\n</opml>\n";
  return out;
}

}  // namespace peltrix::exporting
