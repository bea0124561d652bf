/*
 * Turns the bytes of an .xmind ZIP archive into a MindMap. parse pulls content.json, content.xml
 * and styles.xml out of the archive, prefers the JSON content when both exist, and hands its text
 * to readXMindJsonContent or readXMindXmlContent. Topic styles and the map's multi-line edge
 * colours come from styles.xml when it is present. After the content is read, refusePlaceholder
 * throws if the nodes look like XMind's warning topic, and balanceRoots runs over the sheet roots
 * before the map is filled in. parseAsSeparateMaps runs parse once and then splits its result by
 * sheet id into one map per sheet.
 */
#include "parsers/xmind_parser.h"

#include <array>
#include <utility>

#include "core/util/text.h"
#include "core/util/uuid.h"
#include "parsers/import_exceptions.h"
#include "parsers/shared/root_balance.h"
#include "parsers/shared/text_rules.h"
#include "parsers/shared/utf8_check.h"
#include "parsers/shared/xml_support.h"
#include "parsers/shared/zip_archive.h"
#include "parsers/xmind_content.h"

namespace peltrix::parsers {
namespace {

// Entry names looked up in the archive; parse asks readZipEntries for just these three.
const std::string kContentXml = "content.xml";
const std::string kContentJson = "content.json";
const std::string kStylesXml = "styles.xml";

// What styles.xml yields: one named style per topic style, and map properties holding the edge
// colours.
struct XMindStyles {
  std::vector<models::NamedStyle> namedStyles;
  models::MapProperties properties;
};

// Tells an absent attribute (nullopt) apart from one that is present with an empty value (empty
// string).
std::optional<std::string> attributeText(const pugi::xml_node& element, const char* name) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

// "12pt" → 12: everything but digits and "." is dropped before reading.
std::optional<double> fontSizeOf(const pugi::xml_node& properties) {
  const pugi::xml_attribute attribute = properties.attribute("fo:font-size");
  if (!attribute) return std::nullopt;
  std::string digits;
  for (const char c : std::string_view(attribute.value())) {
    if ((c >= '0' && c <= '9') || c == '.') digits.push_back(c);
  }
  // Every other character is dropped, so "10.5px" gives "10.5", and the final reading is left to
  // parseReal.
  return parseReal(digits);
}

XMindStyles readStyles(std::string_view text, const std::string& mapId) {
  // The entry name is passed along so any encoding or parse failure names styles.xml.
  requireUtf8(text, kStylesXml);
  const auto document = parseXml(text, kStylesXml);
  XMindStyles styles;
  // Only the first style of type "map" is read; later map styles are ignored.
  bool mapStyleSeen = false;
  for (const pugi::xml_node& style : descendantsNamed(*document, "style")) {
    const std::string_view type = style.attribute("type").value();
    // Topic styles without an id are skipped, because the id is stored as the named style's key.
    if (type == "topic" && style.attribute("id")) {
      const pugi::xml_node properties = firstChildLocal(style, "topic-properties");
      if (!properties) continue;
      models::NodeStyle nodeStyle;
      // Every imported topic style gets the fork shape; only colours, font family and font size
      // come from the properties.
      nodeStyle.shape = models::NodeShape::fork;
      nodeStyle.backgroundColor = attributeText(properties, "svg:fill");
      nodeStyle.color = attributeText(properties, "fo:color");
      nodeStyle.fontFamily = attributeText(properties, "fo:font-family");
      nodeStyle.fontSize = fontSizeOf(properties);
      // Each named style gets a fresh uuid as its own id, and the XMind style id is kept beside
      // it.
      styles.namedStyles.push_back(
          {util::uuidV4(), mapId, style.attribute("id").value(), nodeStyle});
    } else if (type == "map" && !mapStyleSeen) {
      mapStyleSeen = true;
      // A map style without map-properties yields an empty colour list, because pugixml returns
      // empty values from a null node.
      const pugi::xml_node properties = firstChildLocal(style, "map-properties");
      std::string colours = properties.attribute("multi-line-colors").value();
      for (char& c : colours) {
        // Tabs and line breaks become spaces, so one split on ' ' covers any whitespace; for
        // example "#a\t#b\n#c" gives three colours.
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
      }
      for (std::string& colour : util::split(colours, ' ')) {
        // Runs of spaces leave empty pieces, and these are dropped.
        if (!colour.empty()) {
          styles.properties.edgeColorConfiguration.push_back(std::move(colour));
        }
      }
    }
  }
  return styles;
}

// The file counts as the placeholder only when a warning word and one of the phrases below are
// both found.
constexpr std::array<std::string_view, 5> kWarningWords = {"warning", "warnung", "attention",
                                                           "警告", "경고"};
constexpr std::array<std::string_view, 5> kPlaceholderPhrases = {
    "can not be opened normally", "cannot be opened normally", "xmind 8 update 3", "永久性丢失",
    "영구적으로 손실"};

// Newer XMind versions put a single warning topic in "content.xml" for old
// readers; importing it would silently lose the real map.
void refusePlaceholder(const std::vector<models::MindMapNode>& nodes) {
  // Both flags carry across nodes, so the word and the phrase may come from different topics.
  bool warning = false;
  bool phrase = false;
  for (const auto& node : nodes) {
    if (isBlank(node.text)) continue;
    // Lower-cased so the check ignores case; every needle is already lower case.
    const std::string text = util::toLowerUnicode(node.text);
    const auto contains = [&](std::string_view needle) {
      return text.find(needle) != std::string::npos;
    };
    warning = warning || std::any_of(kWarningWords.begin(), kWarningWords.end(), contains);
    phrase =
        phrase || std::any_of(kPlaceholderPhrases.begin(), kPlaceholderPhrases.end(), contains);
    // Throws as soon as both have been seen, without scanning the remaining nodes.
    if (warning && phrase) {
      throw ImportFormatException(
          "XMind warning placeholder detected. Please open and resave this "
          "file in XMind 8 Update 3+ (or a newer XMind version), then import "
          "again.");
    }
  }
}

// Keeps the part before the first dot, so "plan.v2.xmind" gives "plan"; a name without a dot is
// kept whole.
std::string titleFromFileName(std::string_view fileName) {
  const size_t dot = fileName.find('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

}  // namespace

models::MindMap XMindParser::parse(std::string_view bytes, std::string_view fileName) const {
  auto entries = readZipEntries(bytes, {kContentXml, kContentJson, kStylesXml});
  // When both content entries exist, content.json is used and content.xml is ignored.
  const bool hasJson = entries.count(kContentJson) != 0;
  if (!hasJson && entries.count(kContentXml) == 0) {
    throw ImportFormatException("Neither content.xml nor content.json found in .xmind archive");
  }

  models::MindMap map;
  map.id = util::uuidV4();
  // This one timestamp becomes the map's creation and modification time and is also passed to the
  // content readers.
  const util::DateTime now = util::DateTime::now();

  // Styles are read first so the named styles carry map.id; without styles.xml the map keeps its
  // default styles and properties.
  if (const auto styles = entries.find(kStylesXml); styles != entries.end()) {
    XMindStyles read = readStyles(styles->second, map.id);
    map.namedStyles = std::move(read.namedStyles);
    map.properties = std::move(read.properties);
  }

  XMindContent content;
  if (hasJson) {
    const std::string& text = entries[kContentJson];
    requireUtf8(text, kContentJson);
    content = readXMindJsonContent(text, map.id, now);
  } else {
    const std::string& text = entries[kContentXml];
    requireUtf8(text, kContentXml);
    content = readXMindXmlContent(text, map.id, now);
  }
  // Checked before balancing and before anything is moved into the map, so a placeholder file is
  // refused outright.
  refusePlaceholder(content.nodes);

  std::vector<std::string> rootIds;
  // Root ids are collected in sheet order and passed to balanceRoots together with all of the
  // nodes.
  for (const auto& sheet : content.sheets) rootIds.push_back(sheet.rootNodeId);
  balanceRoots(content.nodes, rootIds);
  // With no sheets the title comes from the file name; otherwise it is the first sheet's title.
  map.title = content.sheets.empty() ? titleFromFileName(fileName) : content.sheets.front().title;
  map.sourceFormat = models::SourceFormat::xmind;
  map.createdAt = now;
  map.modifiedAt = now;
  map.sheets = std::move(content.sheets);
  map.nodes = std::move(content.nodes);
  map.edges = std::move(content.edges);
  map.boundaries = std::move(content.boundaries);
  return map;
}

std::vector<models::MindMap> XMindParser::parseAsSeparateMaps(std::string_view bytes,
                                                              std::string_view fileName) const {
  models::MindMap whole = parse(bytes, fileName);
  std::vector<models::MindMap> maps;
  // With zero or one sheet the whole map is returned as it is, keeping its id and title.
  if (whole.sheets.size() < 2) {
    maps.push_back(std::move(whole));
    return maps;
  }
  // Each sheet becomes a new map with a new id. Its nodes, edges and boundaries are picked by
  // sheet id and copied with mapId rewritten, while their own ids stay the same.
  for (const models::Sheet& sourceSheet : whole.sheets) {
    models::MindMap map;
    map.id = util::uuidV4();
    map.sourceFormat = whole.sourceFormat;
    map.createdAt = whole.createdAt;
    map.modifiedAt = whole.modifiedAt;
    map.lastOpened = whole.lastOpened;
    map.properties = whole.properties;

    models::Sheet sheet = sourceSheet;
    sheet.mapId = map.id;
    // Reset to 0 because each new map holds only this sheet.
    sheet.displayOrder = 0;
    std::string rootText;
    for (const auto& node : whole.nodes) {
      if (node.sheetId != sheet.id) continue;
      // The root node's text is kept for the map title.
      if (node.id == sheet.rootNodeId) rootText = node.text;
      models::MindMapNode copy = node;
      copy.mapId = map.id;
      map.nodes.push_back(std::move(copy));
    }
    for (const auto& edge : whole.edges) {
      if (edge.sheetId != sheet.id) continue;
      models::MindMapEdge copy = edge;
      copy.mapId = map.id;
      map.edges.push_back(std::move(copy));
    }
    for (const auto& boundary : whole.boundaries) {
      if (boundary.sheetId != sheet.id) continue;
      models::Boundary copy = boundary;
      copy.mapId = map.id;
      map.boundaries.push_back(std::move(copy));
    }
    // Every new map gets a copy of every named style, each with a fresh id, whether or not its
    // nodes use it.
    for (const auto& style : whole.namedStyles) {
      models::NamedStyle copy = style;
      copy.id = util::uuidV4();
      copy.mapId = map.id;
      map.namedStyles.push_back(std::move(copy));
    }
    // Title order: the root text with whitespace collapsed, then the collapsed sheet title, then
    // the raw sheet title. A root text that collapses to nothing falls through to the next choice.
    map.title = collapseWhitespace(rootText);
    if (map.title.empty()) map.title = collapseWhitespace(sheet.title);
    if (map.title.empty()) map.title = sheet.title;
    map.sheets.push_back(std::move(sheet));
    maps.push_back(std::move(map));
  }
  return maps;
}

}  // namespace peltrix::parsers
