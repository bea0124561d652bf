/*
 * Turns one sheet of a map into a .mm XML document, built by string concatenation with every
 * attribute value passed through escapeXml. exportMap and exportParts choose the sheets, sorted
 * stably by displayOrder, and give each one to a fresh SheetWriter. The writer's constructor
 * indexes the sheet's nodes, numbers them with file ids and groups arrow links by source. write()
 * then arranges the nodes into one tree and walks it depth first, with openNode emitting each
 * node's attributes and child elements. The root also carries the map-style hook. Notes and
 * details are re-parsed with pugixml so that they embed as well-formed html.
 */
#include "features/export/freeplane_exporter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "core/util/text.h"
#include "features/export/export_text.h"
#include "features/export/opml_exporter.h"

namespace peltrix::exporting {
namespace {

using models::MindMapNode;

// Program icon → the Freeplane built-in icon the importer reads back as it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kIcons{{
    {"checkmark", "button_ok"},
    {"warning", "messagebox_warning"},
    {"help", "help"},
    {"idea", "idea"},
    {"flag", "flag"},
    {"link", "forward"},
    {"stop", "button_cancel"},
    {"bookmark", "bookmark"},
    {"thumbs_up", "very_positive"},
    {"thumbs_down", "very_negative"},
    {"star", "star"},
    {"important", "important"},
    {"coffee", "coffee"},
}};

// Whole numbers without a fraction (Freeplane reads sizes and widths as
// integers where it can), others in their shortest exact form.
std::string number(double value) {
  // Whole values below 1e15 in magnitude fit a long long exactly, so 12.0 is written as "12". NaN,
  // the infinities and 2.5 fall through to to_chars, which writes 2.5 as "2.5".
  if (std::isfinite(value) && std::abs(value) < 1e15 && value == std::floor(value)) {
    return std::to_string(static_cast<long long>(value));
  }
  // The shortest round-trip form of any double fits in these 32 characters.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Also true for the empty text, since all_of over nothing holds; the size checks in freeplaneColor
// then reject it.
bool isHexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// "#rrggbb" as Freeplane reads colours: the program's "#AARRGGBB" loses its
// alpha; a text that names no colour is left out rather than written for
// Freeplane to reject.
std::optional<std::string> freeplaneColor(const std::optional<std::string>& color) {
  if (!color) return std::nullopt;
  std::string digits = *color;
  // Every '#' is dropped, not only a leading one. Example: "#80AABBCC" gives "80AABBCC", which is
  // hex; its eight digits lose the first two to "AABBCC", written as "#aabbcc". "#abc" keeps three
  // digits and is left out.
  digits.erase(std::remove(digits.begin(), digits.end(), '#'), digits.end());
  if (!isHexDigits(digits)) return std::nullopt;
  if (digits.size() == 8) digits = digits.substr(2);
  if (digits.size() != 6) return std::nullopt;
  return "#" + util::toLowerUnicode(digits);
}

// XML 1.0 does not allow control bytes other than tab, newline and carriage return, so text
// holding one skips parsing and goes straight to the plain-text branch of htmlDocument.
bool hasForbiddenControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
  });
}

// format_raw prints without indentation or added newlines, so the text inside the note is written
// back as it was parsed.
std::string serialise(const pugi::xml_node& node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// parse_ws_pcdata keeps whitespace-only text nodes, so spacing between inline elements survives
// re-serialisation.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

bool parses(pugi::xml_document& document, const std::string& text) {
  return static_cast<bool>(
      document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8));
}

// A stored note or details as the html document Freeplane keeps them in: an
// html document stays as it is; an XHTML fragment goes into a body; anything
// else (HTML that is not XML) keeps its text, one paragraph per line.
std::string htmlDocument(const std::string& stored) {
  // The stored text goes through sanitizeUtf8 before anything else, and every branch below,
  // including the plain-text fallback, works on that result.
  const std::string valid = util::sanitizeUtf8(stored);
  if (!hasForbiddenControl(valid)) {
    pugi::xml_document document;
    if (parses(document, valid)) {
      const pugi::xml_node root = document.document_element();
      std::size_t elements = 0;
      bool strayText = false;
      // A parse can succeed with several top-level nodes, so the text is kept whole only when
      // exactly one element stands alone, with no non-blank text beside it, and that element is
      // named html in any letter case.
      for (const pugi::xml_node& child : document.children()) {
        if (child.type() == pugi::node_element) ++elements;
        if (child.type() == pugi::node_pcdata && !util::isBlank(child.value())) strayText = true;
      }
      if (elements == 1 && !strayText && util::toLowerUnicode(root.name()) == "html") {
        return serialise(root);
      }
    }
    // A fragment such as "<p>a</p><p>b</p>" or plain "hello" becomes well-formed once placed in an
    // html body, and is written as that wrapped document.
    pugi::xml_document wrapped;
    if (parses(wrapped, "<html><head></head><body>" + valid + "</body></html>")) {
      return serialise(wrapped.document_element());
    }
  }
  // Reached when the text has a forbidden control byte or is not well-formed even when wrapped,
  // for example HTML with an unclosed "<br>". Its plain text is split at newlines and each escaped
  // line becomes one paragraph, so "a\nb" gives "<p>a</p><p>b</p>".
  std::string body;
  for (const std::string& line : util::split(htmlToPlainText(valid), '\n')) {
    body += "<p>" + escapeXml(line) + "</p>";
  }
  return "<html><head></head><body>" + body + "</body></html>";
}

// linear reaches the fallback after the switch, as does any value the switch does not list.
const char* edgeStyleName(models::EdgeStyleType style) {
  switch (style) {
    case models::EdgeStyleType::bezier:
      return "bezier";
    case models::EdgeStyleType::sharp:
      return "sharp_linear";
    case models::EdgeStyleType::hidden:
      return "hide_edge";
    case models::EdgeStyleType::linear:
      break;
  }
  return "linear";
}

// Solid and unlisted values give "SOLID"; callers write DASH only for non-solid patterns.
const char* dashName(models::DashPattern dash) {
  switch (dash) {
    case models::DashPattern::dashed:
      return "DASHED";
    case models::DashPattern::dotted:
      return "DOTTED";
    case models::DashPattern::closeDots:
      return "CLOSE_DOTS";
    case models::DashPattern::solid:
      break;
  }
  return "SOLID";
}

// arc and unlisted shapes end at the "ARC" fallback.
const char* cloudShapeName(models::CloudShape shape) {
  switch (shape) {
    case models::CloudShape::roundRect:
      return "ROUND_RECT";
    case models::CloudShape::rect:
      return "RECT";
    case models::CloudShape::star:
      return "STAR";
    case models::CloudShape::arc:
      break;
  }
  return "ARC";
}

// none and unlisted arrow types give "NONE".
const char* arrowName(models::ArrowType arrow) {
  switch (arrow) {
    case models::ArrowType::defaultArrow:
      return "DEFAULT";
    case models::ArrowType::circle:
      return "CIRCLE";
    case models::ArrowType::square:
      return "SQUARE";
    case models::ArrowType::none:
      break;
  }
  return "NONE";
}

// The STYLE attribute of a node: shapes Freeplane has; "fork" marks a
// floating node (with its cloud) and is otherwise left out, as it is the
// shape of a node without STYLE.
std::optional<std::string> shapeName(const MindMapNode& node) {
  // A floating node with a cloud is marked "fork" before its shape is looked at, so its own shape
  // is not written. A floating node without a cloud gets its shape like any other.
  if (node.nodeType == models::NodeType::floating && node.cloud) return "fork";
  switch (node.style.shape) {
    case models::NodeShape::oval:
      return "oval";
    // Both rounded shapes share one name, "bubble"; shapes not listed give no STYLE attribute.
    case models::NodeShape::roundRect:
    case models::NodeShape::bubble:
      return "bubble";
    case models::NodeShape::diamond:
      return "diamond";
    default:
      return std::nullopt;
  }
}

// Writes ` name="value"` with the value escaped. The name goes in as given, so it must already be
// a valid XML name.
void attribute(std::string& out, std::string_view name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"" + escapeXml(value) + "\"";
}

void optionalAttribute(std::string& out, std::string_view name,
                       const std::optional<std::string>& value) {
  if (value) attribute(out, name, *value);
}

// Colours, shape and font of a node or a named style.
void styleAttributes(std::string& out, const models::NodeStyle& style) {
  // A colour that freeplaneColor rejects leaves its attribute out rather than being written.
  optionalAttribute(out, "COLOR", freeplaneColor(style.color));
  optionalAttribute(out, "BACKGROUND_COLOR", freeplaneColor(style.backgroundColor));
}

void fontElement(std::string& out, const models::NodeStyle& style) {
  // No font element is written when family, size, bold and italic are all unset. Once any one is
  // set, BOLD and ITALIC are always written, so a style with only a size gets BOLD="false"
  // ITALIC="false".
  if (!style.fontFamily && !style.fontSize && !style.bold && !style.italic) return;
  out += "<font";
  optionalAttribute(out, "NAME", style.fontFamily);
  if (style.fontSize) attribute(out, "SIZE", number(*style.fontSize));
  attribute(out, "BOLD", style.bold ? "true" : "false");
  attribute(out, "ITALIC", style.italic ? "true" : "false");
  out += "/>\n";
}

std::string milliseconds(const util::DateTime& time) {
  // CREATED and MODIFIED are in milliseconds since the epoch. The microsecond count is divided
  // with truncation toward zero, so 1500999 µs gives 1500.
  return std::to_string(time.epochMicros() / 1000);
}

// "default" and names starting with "defaultstyle." go under styles.predefined in
// writeNamedStyles.
bool isPredefinedStyle(std::string_view name) {
  return name == "default" || util::startsWith(name, "defaultstyle.");
}

// Serves one write() of one sheet. It keeps references to the map and the sheet, which must
// outlive it. Its string_view keys point into the id strings of the map's nodes and edges, so the
// map must not change while the writer is in use.
class SheetWriter {
 public:
  SheetWriter(const models::MindMap& map, const models::Sheet& sheet) : map_(map), sheet_(sheet) {
    // Keeps map order, which later fixes the file ids and the order of children and loose nodes.
    for (const MindMapNode& node : map.nodes) {
      if (node.sheetId == sheet.id) nodes_.push_back(&node);
    }
    for (const MindMapNode* node : nodes_) {
      // Ids run ID_1, ID_2, … in map order. A repeated node id is not inserted again, so the size
      // does not grow: nodes a, a, b give a→ID_1 and b→ID_2.
      fileIds_.emplace(node->id, "ID_" + std::to_string(fileIds_.size() + 1));
    }
    for (const models::MindMapEdge& edge : map.edges) {
      // Links are grouped by source id so that openNode writes each link inside its source's
      // element. A link whose source is not a node of this sheet is never written.
      if (edge.sheetId == sheet.id) linksFrom_[edge.sourceId].push_back(&edge);
    }
  }

  std::string write() {
    std::string out = "<map version=\"freeplane 1.7.0\">\n";
    out +=
        "<!--To view this file, download free mind mapping software Freeplane from "
        "https://www.freeplane.org -->\n";
    // An empty sheet still gets one root node, carrying the sheet title and ID_0, a number the
    // counter above never hands out.
    if (nodes_.empty()) {
      out += "<node TEXT=\"" + escapeXml(sheet_.title) + "\" ID=\"ID_0\">\n";
      writeMapStyle(out);
      out += "</node>\n</map>\n";
      return out;
    }
    // Freeplane holds one tree: the sheet's root, with every node that hangs
    // under no placed parent (floating nodes, orphans) as one of its children.
    std::unordered_map<std::string_view, std::vector<const MindMapNode*>> children;
    std::vector<const MindMapNode*> loose;
    const MindMapNode* root = nullptr;
    for (const MindMapNode* node : nodes_) {
      // If several nodes carry the root id, the last one wins. If none does, the sheet's first
      // node in map order becomes the root.
      if (node->id == sheet_.rootNodeId) root = node;
    }
    if (root == nullptr) root = nodes_.front();
    for (const MindMapNode* node : nodes_) {
      if (node == root) continue;
      // A node goes under its parent only when that parent is on this sheet and is not the node
      // itself. A node with no parent, or with a parent on another sheet, becomes loose.
      if (node->parentId && fileIds_.count(*node->parentId) != 0 && *node->parentId != node->id) {
        children[*node->parentId].push_back(node);
      } else {
        loose.push_back(node);
      }
    }
    // Loose nodes follow the root's own children, in map order.
    for (const MindMapNode* node : loose) children[root->id].push_back(node);
    writeTree(out, *root, children);
    out += "</map>\n";
    return out;
  }

 private:
  using ChildTable = std::unordered_map<std::string_view, std::vector<const MindMapNode*>>;

  // Depth first without recursion, so no tree is too deep to write; a parent
  // cycle in damaged data is written once.
  void writeTree(std::string& out, const MindMapNode& root, ChildTable& children) {
    struct Frame {
      const MindMapNode* node;
      std::size_t next;
    };
    // Keyed by id, so a second node with an id already written is skipped as well.
    std::unordered_map<std::string_view, bool> written;
    std::vector<Frame> stack;
    openNode(out, root, true);
    written[root.id] = true;
    stack.push_back({&root, 0});
    while (!stack.empty()) {
      // frame refers into stack and is used only before the push_back below, which may reallocate
      // the vector.
      Frame& frame = stack.back();
      const auto found = children.find(frame.node->id);
      if (found != children.end() && frame.next < found->second.size()) {
        const MindMapNode* child = found->second[frame.next++];
        // A node reached a second time is skipped, so each node is opened at most once and the
        // loop ends.
        if (written[child->id]) continue;
        written[child->id] = true;
        // Only children of the root, when the stack holds the root's frame alone, get rootParent
        // and so a POSITION attribute.
        openNode(out, *child, false, stack.size() == 1 ? frame.node : nullptr);
        stack.push_back({child, 0});
        continue;
      }
      // All children are written, so this node is closed and control returns to its parent's
      // frame.
      out += "</node>\n";
      stack.pop_back();
    }
  }

  void openNode(std::string& out, const MindMapNode& node, bool isRoot,
                const MindMapNode* rootParent = nullptr) {
    out += "<node";
    attribute(out, "TEXT", node.text);
    // Every node reaching here comes from nodes_, so at() finds its file id.
    attribute(out, "ID", fileIds_.at(node.id));
    attribute(out, "CREATED", milliseconds(node.createdAt));
    attribute(out, "MODIFIED", milliseconds(node.modifiedAt));
    if (node.collapsed) attribute(out, "FOLDED", "true");
    if (node.link) attribute(out, "LINK", fileLink(*node.link));
    if (rootParent != nullptr) {
      // Any side other than topOrLeft is written as right.
      attribute(out, "POSITION",
                node.positionSide == models::PositionSide::topOrLeft ? "left" : "right");
    }
    optionalAttribute(out, "STYLE", shapeName(node));
    styleAttributes(out, node.style);
    optionalAttribute(out, "LOCALIZED_STYLE_REF", node.localisedStyleRef);
    out += ">\n";
    // The map-style hook goes directly after the root's start tag, before its font and the rest of
    // its content.
    if (isRoot) writeMapStyle(out);
    fontElement(out, node.style);
    if (node.edgeStyle) {
      out += "<edge";
      attribute(out, "STYLE", edgeStyleName(node.edgeStyle->style));
      optionalAttribute(out, "COLOR", freeplaneColor(node.edgeStyle->color));
      if (node.edgeStyle->width) attribute(out, "WIDTH", number(*node.edgeStyle->width));
      if (node.edgeStyle->dash != models::DashPattern::solid) {
        attribute(out, "DASH", dashName(node.edgeStyle->dash));
      }
      out += "/>\n";
    }
    if (node.cloud) {
      out += "<cloud";
      optionalAttribute(out, "COLOR", freeplaneColor(node.cloud->color));
      attribute(out, "SHAPE", cloudShapeName(node.cloud->shape));
      out += "/>\n";
    }
    for (const std::string& icon : node.icons) {
      // Icons that freeplaneIconName knows no name for are left out.
      if (auto name = freeplaneIconName(icon)) out += "<icon BUILTIN=\"" + *name + "\"/>\n";
    }
    for (const models::NodeAttribute& pair : node.attributes) {
      out += "<attribute";
      attribute(out, "NAME", pair.key);
      attribute(out, "VALUE", pair.value);
      out += "/>\n";
    }
    if (!node.tags.empty()) {
      out += "<tags>\n";
      for (const std::string& tag : node.tags) out += "<tag>" + escapeXml(tag) + "</tag>\n";
      out += "</tags>\n";
    }
    writeRich(out, "NOTE", node.noteHtml);
    writeRich(out, "DETAILS", node.detailHtml);
    if (node.imageRef) {
      out += "<hook";
      attribute(out, "URI", *node.imageRef);
      // The image reference becomes the URI of an ExternalObject hook and is escaped like any
      // attribute.
      out += " NAME=\"ExternalObject\"/>\n";
    }
    // Arrow links come last in the node's own content, before the child nodes that writeTree adds.
    if (const auto links = linksFrom_.find(node.id); links != linksFrom_.end()) {
      for (const models::MindMapEdge* edge : links->second) writeArrowLink(out, *edge);
    }
  }

  static void writeRich(std::string& out, std::string_view type,
                        const std::optional<std::string>& html) {
    // A missing or blank note writes nothing. The html document sits on its own lines between the
    // richcontent tags.
    if (!html || util::isBlank(*html)) return;
    out += "<richcontent TYPE=\"";
    out += type;
    out += "\" CONTENT-TYPE=\"xml/\">\n" + htmlDocument(*html) + "\n</richcontent>\n";
  }

  void writeArrowLink(std::string& out, const models::MindMapEdge& edge) const {
    const models::ArrowLinkStyle& style = edge.style;
    out += "<arrowlink";
    attribute(out, "SHAPE",
              style.shape == models::ArrowLinkShape::cubicCurve ? "CUBIC_CURVE" : "LINE");
    optionalAttribute(out, "COLOR", freeplaneColor(style.color));
    if (style.width) attribute(out, "WIDTH", number(*style.width));
    // Clamped to the 0–255 range, so 300 is written as 255 and -5 as 0.
    attribute(out, "TRANSPARENCY", std::to_string(std::clamp(style.transparency, 0, 255)));
    if (style.dash != models::DashPattern::solid) attribute(out, "DASH", dashName(style.dash));
    if (style.labelFontSize) attribute(out, "FONT_SIZE", number(*style.labelFontSize));
    optionalAttribute(out, "FONT_FAMILY", style.labelFontFamily);
    // A target outside this file keeps its text, as the importer kept it.
    const auto target = fileIds_.find(edge.targetId);
    attribute(out, "DESTINATION", target != fileIds_.end() ? target->second : edge.targetId);
    attribute(out, "STARTARROW", arrowName(style.startArrow));
    attribute(out, "ENDARROW", arrowName(style.endArrow));
    out += "/>\n";
  }

  // Links to nodes of this sheet become Freeplane's "#ID" links.
  std::string fileLink(const std::string& link) const {
    // A "node:" link whose id is on this sheet becomes a file-local link: "node:abc", with abc
    // numbered ID_3, gives "#ID_3". Any other link is returned unchanged.
    if (util::startsWith(link, "node:")) {
      const auto target = fileIds_.find(link.substr(5));
      if (target != fileIds_.end()) return "#" + target->second;
    }
    return link;
  }

  void writeMapStyle(std::string& out) const {
    const models::MapProperties& properties = map_.properties;
    const models::MapProperties defaults;
    // A default-constructed MapProperties is the reference, so a map left at its defaults and
    // without named styles gets no MapStyle hook.
    if (properties == defaults && map_.namedStyles.empty()) return;
    out += "<hook NAME=\"MapStyle\">\n<properties";
    if (!properties.edgeColorConfiguration.empty()) {
      attribute(out, "edgeColorConfiguration", util::join(properties.edgeColorConfiguration, ","));
    }
    // Once the hook is written, the three booleans always are too; show_icons appears only when
    // icons are hidden.
    attribute(out, "auto_compact_layout", properties.autoCompactLayout ? "true" : "false");
    attribute(out, "show_note_icons", properties.showNoteIcons ? "true" : "false");
    if (!properties.showIconsBesideNodes) attribute(out, "show_icons", "HIDE");
    attribute(out, "fit_to_viewport", properties.fitToViewport ? "true" : "false");
    out += "/>\n";
    if (!map_.namedStyles.empty()) writeNamedStyles(out);
    out += "</hook>\n";
  }

  // Freeplane's style tree: the root style holding the predefined styles, the
  // user's styles and the level styles. Containers the map has no style for
  // are written bare.
  void writeNamedStyles(std::string& out) const {
    // Linear search; when names repeat, the first style with that name is used.
    const auto find = [&](std::string_view name) -> const models::NamedStyle* {
      for (const auto& style : map_.namedStyles) {
        if (style.name == name) return &style;
      }
      return nullptr;
    };
    // Writes only the start tag, and the caller closes it. A name with a stored style gets its
    // shape, colours and font, while any other name becomes a bare container.
    const auto open = [&](std::string_view name) {
      out += "<stylenode";
      attribute(out, "LOCALIZED_TEXT", std::string(name));
      if (const models::NamedStyle* style = find(name)) {
        optionalAttribute(out, "STYLE", shapeOfStyle(style->style));
        styleAttributes(out, style->style);
        out += ">\n";
        fontElement(out, style->style);
      } else {
        out += ">\n";
      }
    };
    const auto leaf = [&](const models::NamedStyle& style) {
      open(style.name);
      out += "</stylenode>\n";
    };
    // Styles bearing these names only give attributes to the container of that name and are never
    // written again as leaves.
    static constexpr std::string_view kContainers[] = {
        "styles.root_node", "styles.predefined", "styles.user-defined", "styles.AutomaticLayout"};
    const auto isContainer = [](std::string_view name) {
      return std::find(std::begin(kContainers), std::end(kContainers), name) !=
             std::end(kContainers);
    };
    out += "<map_styles>\n";
    open("styles.root_node");
    open("styles.predefined");
    for (const auto& style : map_.namedStyles) {
      if (isPredefinedStyle(style.name)) leaf(style);
    }
    out += "</stylenode>\n";
    open("styles.user-defined");
    for (const auto& style : map_.namedStyles) {
      if (!isContainer(style.name) && !isPredefinedStyle(style.name) &&
          !util::startsWith(style.name, "AutomaticLayout.")) {
        leaf(style);
      }
    }
    out += "</stylenode>\n";
    // The level container is opened on the first "AutomaticLayout." style and closed once after
    // the loop, so a map without level styles writes no such container.
    bool levels = false;
    for (const auto& style : map_.namedStyles) {
      if (!util::startsWith(style.name, "AutomaticLayout.")) continue;
      if (!levels) open("styles.AutomaticLayout");
      levels = true;
      leaf(style);
    }
    if (levels) out += "</stylenode>\n";
    // Closes styles.root_node, then map_styles.
    out += "</stylenode>\n</map_styles>\n";
  }

  // A default node carrying only this style lets shapeName map the shape the same way it does for
  // nodes.
  static std::optional<std::string> shapeOfStyle(const models::NodeStyle& style) {
    MindMapNode node;
    node.style = style;
    return shapeName(node);
  }

  const models::MindMap& map_;
  const models::Sheet& sheet_;
  std::vector<const MindMapNode*> nodes_;
  std::unordered_map<std::string_view, std::string> fileIds_;
  std::unordered_map<std::string_view, std::vector<const models::MindMapEdge*>> linksFrom_;
};

// stable_sort keeps map order among sheets with equal displayOrder.
std::vector<const models::Sheet*> sheetsInOrder(const models::MindMap& map) {
  std::vector<const models::Sheet*> sheets;
  for (const models::Sheet& sheet : map.sheets) sheets.push_back(&sheet);
  std::stable_sort(sheets.begin(), sheets.end(),
                   [](const auto* a, const auto* b) { return a->displayOrder < b->displayOrder; });
  return sheets;
}

}  // namespace

// The table is checked first. Then "priority_1" to "priority_9" map to "full-1" to "full-9";
// "priority_0" and "priority_10" get no icon.
std::optional<std::string> freeplaneIconName(std::string_view programIcon) {
  for (const auto& [program, freeplane] : kIcons) {
    if (program == programIcon) return std::string(freeplane);
  }
  constexpr std::string_view kPriority = "priority_";
  if (util::startsWith(programIcon, kPriority) && programIcon.size() == kPriority.size() + 1) {
    const char digit = programIcon.back();
    if (digit >= '1' && digit <= '9') return std::string("full-") + digit;
  }
  return std::nullopt;
}

std::string FreeplaneExporter::exportSheet(const models::MindMap& map, const models::Sheet& sheet) {
  // A new writer on each call, since its indexes belong to one sheet.
  return SheetWriter(map, sheet).write();
}

std::string FreeplaneExporter::exportMap(const models::MindMap& map) const {
  const auto sheets = sheetsInOrder(map);
  if (!sheets.empty()) return exportSheet(map, *sheets.front());
  // A map without sheets: all its nodes as one sheet.
  models::MindMap whole = map;
  models::Sheet sheet;
  sheet.title = map.title;
  for (MindMapNode& node : whole.nodes) node.sheetId = sheet.id;
  for (models::MindMapEdge& edge : whole.edges) edge.sheetId = sheet.id;
  if (!whole.nodes.empty()) sheet.rootNodeId = whole.nodes.front().id;
  return exportSheet(whole, sheet);
}

std::vector<ExportPart> FreeplaneExporter::exportParts(const models::MindMap& map,
                                                       const ExportOptions& options) const {
  const auto sheets = sheetsInOrder(map);
  // One untitled part when the selection is not every sheet or there are fewer than two sheets.
  // Otherwise there is one part per sheet, titled with the sheet title, in display order.
  if (options.sheets != SheetSelection::every || sheets.size() < 2) {
    return {{std::nullopt, exportMap(map)}};
  }
  std::vector<ExportPart> parts;
  for (const models::Sheet* sheet : sheets) {
    parts.push_back({sheet->title, exportSheet(map, *sheet)});
  }
  return parts;
}

}  // namespace peltrix::exporting
