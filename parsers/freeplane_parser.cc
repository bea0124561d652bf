/*
 * Reads a Freeplane .mm file into a mind map with a single sheet. parse checks the bytes are
 * UTF-8, parses the XML, reads map properties and named styles from a "MapStyle" hook, then hands
 * the first `node` element to a Converter. Converter walks the node tree twice in the same order:
 * fillIdTable enters every file identifier into an IdTable and records each element's entry, then
 * convert builds the nodes parents first, reading those entries by position. convert must
 * therefore follow fillIdTable on the same root. Arrow links look up their destinations in the
 * same table, so a link may point at a node that is converted later.
 */
#include "parsers/freeplane_parser.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/util/text.h"
#include "core/util/uuid.h"
#include "parsers/import_exceptions.h"
#include "parsers/shared/icon_normalizer.h"
#include "parsers/shared/import_ids.h"
#include "parsers/shared/import_limits.h"
#include "parsers/shared/import_time.h"
#include "parsers/shared/root_balance.h"
#include "parsers/shared/text_rules.h"
#include "parsers/shared/utf8_check.h"
#include "parsers/shared/xml_support.h"

namespace peltrix::parsers {
namespace {

using models::MindMapNode;

// Tells a missing attribute (nullopt) apart from one that is present but empty ("").
std::optional<std::string> attributeText(const pugi::xml_node& element, const char* name) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

// Only a missing attribute gives the fallback; a present but empty attribute gives "".
std::string attributeOr(const pugi::xml_node& element, const char* name,
                        std::string_view fallback = "") {
  const pugi::xml_attribute attribute = element.attribute(name);
  return attribute ? std::string(attribute.value()) : std::string(fallback);
}

// nullopt when the attribute is missing; otherwise whatever parseReal makes of its value.
std::optional<double> attributeReal(const pugi::xml_node& element, const char* name) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) return std::nullopt;
  return parseReal(attribute.value());
}

// A missing attribute reads as pugixml's empty value, so the result is "" and callers fall through
// to their default case.
std::string lower(const pugi::xml_node& element, const char* name) {
  return util::toLowerUnicode(element.attribute(name).value());
}

std::string upper(const pugi::xml_node& element, const char* name) {
  return util::toUpperUnicode(element.attribute(name).value());
}

// The match ignores case because of lower(); both "bubble" and "round_rect" give roundRect, and
// anything else, including no STYLE, gives fork.
models::NodeShape shapeOf(const pugi::xml_node& element) {
  const std::string style = lower(element, "STYLE");
  if (style == "oval") return models::NodeShape::oval;
  if (style == "bubble" || style == "round_rect") {
    return models::NodeShape::roundRect;
  }
  if (style == "diamond") return models::NodeShape::diamond;
  return models::NodeShape::fork;
}

// The side of the root a node stands on. Files up to Freeplane 1.10 write
// "left" and "right"; later ones "top_or_left" and "bottom_or_right". Anything
// else, and no attribute, means the right side.
models::PositionSide sideOf(std::string_view position) {
  // The comparison is case-sensitive, so "LEFT" lands on bottomOrRight.
  return position == "top_or_left" || position == "left" ? models::PositionSide::topOrLeft
                                                         : models::PositionSide::bottomOrRight;
}

// Callers pass the value through upper(), so the match ignores case in effect; unknown or missing
// values give solid.
models::DashPattern dashOf(const std::string& dash) {
  if (dash == "DASHED") return models::DashPattern::dashed;
  if (dash == "DOTTED") return models::DashPattern::dotted;
  if (dash == "CLOSE_DOTS") return models::DashPattern::closeDots;
  return models::DashPattern::solid;
}

// As with dashOf, callers upper-case the value; unknown or missing values give none.
models::ArrowType arrowOf(const std::string& arrow) {
  if (arrow == "DEFAULT") return models::ArrowType::defaultArrow;
  if (arrow == "CIRCLE") return models::ArrowType::circle;
  if (arrow == "SQUARE") return models::ArrowType::square;
  return models::ArrowType::none;
}

// Shape, colours and font: what a node and a named style share.
models::NodeStyle nodeStyleOf(const pugi::xml_node& element) {
  // Font fields are set only when a font child exists; bold and italic need exactly lowercase
  // "true".
  models::NodeStyle style;
  style.shape = shapeOf(element);
  style.color = attributeText(element, "COLOR");
  style.backgroundColor = attributeText(element, "BACKGROUND_COLOR");
  if (const pugi::xml_node font = firstChildLocal(element, "font")) {
    style.fontFamily = attributeText(font, "NAME");
    style.fontSize = attributeReal(font, "SIZE");
    style.bold = std::string_view(font.attribute("BOLD").value()) == "true";
    style.italic = std::string_view(font.attribute("ITALIC").value()) == "true";
  }
  return style;
}

// With no edge child the node gets no edge style at all, not a linear one; an unrecognised STYLE
// does give linear.
std::optional<models::EdgeStyle> edgeStyleOf(const pugi::xml_node& element) {
  const pugi::xml_node edge = firstChildLocal(element, "edge");
  if (!edge) return std::nullopt;
  models::EdgeStyle style;
  const std::string kind = lower(edge, "STYLE");
  if (kind == "bezier") {
    style.style = models::EdgeStyleType::bezier;
  } else if (kind == "sharp_linear" || kind == "sharp") {
    style.style = models::EdgeStyleType::sharp;
  } else if (kind == "hide_edge") {
    style.style = models::EdgeStyleType::hidden;
  } else {
    style.style = models::EdgeStyleType::linear;
  }
  style.color = attributeText(edge, "COLOR");
  style.width = attributeReal(edge, "WIDTH");
  style.dash = dashOf(upper(edge, "DASH"));
  return style;
}

// No cloud child gives nullopt; an unrecognised SHAPE gives arc.
std::optional<models::CloudStyle> cloudOf(const pugi::xml_node& element) {
  const pugi::xml_node cloud = firstChildLocal(element, "cloud");
  if (!cloud) return std::nullopt;
  models::CloudStyle style;
  style.color = attributeText(cloud, "COLOR");
  const std::string shape = upper(cloud, "SHAPE");
  if (shape == "ROUND_RECT") {
    style.shape = models::CloudShape::roundRect;
  } else if (shape == "RECT") {
    style.shape = models::CloudShape::rect;
  } else if (shape == "STAR") {
    style.shape = models::CloudShape::star;
  } else {
    style.shape = models::CloudShape::arc;
  }
  return style;
}

// Plain text of a rich-content element, for a node's title.
std::optional<std::string> richText(const pugi::xml_node& richcontent) {
  // The html child wins, but when its collapsed text is empty the text child is tried next.
  if (const pugi::xml_node html = firstChildLocal(richcontent, "html")) {
    std::string text = collapseWhitespace(textContent(html));
    if (!text.empty()) return text;
  }
  const pugi::xml_node textElement = firstChildLocal(richcontent, "text");
  if (!textElement) return std::nullopt;
  const std::string content = trimSpace(textContent(textElement));
  if (content.empty()) return std::nullopt;
  // Content without '<' holds no markup and is returned as it stands.
  if (content.find('<') == std::string::npos) return content;
  // Markup written as text: its plain text when it parses as XML.
  pugi::xml_document fragment;
  // The wrapper lets several top-level elements or leading text parse as one document;
  // parse_ws_pcdata keeps whitespace-only text nodes, so words split by them stay apart before
  // collapsing.
  const std::string wrapped = "<root>" + content + "</root>";
  if (!fragment.load_buffer(wrapped.data(), wrapped.size(),
                            pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8)) {
    // When the markup does not parse, the trimmed raw text becomes the title.
    return content;
  }
  std::string text = collapseWhitespace(textContent(fragment.document_element()));
  // Markup with no text, such as "<b></b>", falls back to the raw content rather than an empty
  // title.
  return text.empty() ? content : text;
}

// Stored form of a note or details element.
std::optional<std::string> richContent(const pugi::xml_node& richcontent) {
  // Unlike richText, the html is kept as serialised markup, not flattened to text.
  if (const pugi::xml_node html = firstChildLocal(richcontent, "html")) {
    return serialiseXml(html);
  }
  const pugi::xml_node textElement = firstChildLocal(richcontent, "text");
  if (!textElement) return std::nullopt;
  std::string content = trimSpace(textContent(textElement));
  // Whitespace-only text counts as no content.
  if (content.empty()) return std::nullopt;
  return content;
}

std::string nodeText(const pugi::xml_node& element) {
  // A non-empty TEXT attribute wins; otherwise the first richcontent of TYPE "NODE" with non-empty
  // text is used, and with neither the title is "".
  std::string text = trimSpace(element.attribute("TEXT").value());
  if (!text.empty()) return text;
  // children() matches the exact element name, and TYPE must be exactly "NODE".
  for (const pugi::xml_node& rich : element.children("richcontent")) {
    if (std::string_view(rich.attribute("TYPE").value()) != "NODE") continue;
    if (auto richTitle = richText(rich); richTitle && !richTitle->empty()) {
      return *richTitle;
    }
  }
  return {};
}

// Without a properties child the default-constructed properties are returned.
models::MapProperties mapPropertiesOf(const pugi::xml_node& hook) {
  models::MapProperties properties;
  const pugi::xml_node element = firstChildLocal(hook, "properties");
  if (!element) return properties;
  // Empty pieces, as in "#f00,,#0f0", are dropped.
  for (std::string& colour :
       util::split(element.attribute("edgeColorConfiguration").value(), ',')) {
    if (!colour.empty()) {
      properties.edgeColorConfiguration.push_back(std::move(colour));
    }
  }
  const auto value = [&](const char* name) {
    return std::string_view(element.attribute(name).value());
  };
  properties.autoCompactLayout = value("auto_compact_layout") == "true";
  // The defaults differ: note icons and icons beside nodes are on unless turned off explicitly;
  // compact layout and fit to viewport are off unless exactly "true". A missing attribute reads as
  // "".
  properties.showNoteIcons = value("show_note_icons") != "false";
  properties.showIconsBesideNodes = value("show_icons") != "HIDE";
  properties.showTagsUnderNodes = true;
  properties.fitToViewport = value("fit_to_viewport") == "true";
  return properties;
}

std::vector<models::NamedStyle> namedStylesOf(const pugi::xml_node& hook,
                                              const std::string& mapId) {
  std::vector<models::NamedStyle> styles;
  // Style nodes without LOCALIZED_TEXT are skipped; each kept one gets a fresh UUID, so repeated
  // names give separate styles.
  for (const pugi::xml_node& styleNode : descendantsNamed(hook, "stylenode")) {
    const pugi::xml_attribute name = styleNode.attribute("LOCALIZED_TEXT");
    if (!name) continue;
    styles.push_back({util::uuidV4(), mapId, name.value(), nodeStyleOf(styleNode)});
  }
  return styles;
}

// Only direct element children are searched, and NAME must be exactly "MapStyle"; with no match a
// null node comes back.
pugi::xml_node mapStyleHook(const pugi::xml_node& parent) {
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() == pugi::node_element && localName(child) == "hook" &&
        std::string_view(child.attribute("NAME").value()) == "MapStyle") {
      return child;
    }
  }
  return {};
}

class Converter {
 public:
  Converter(std::string mapId, std::string sheetId, util::DateTime now)
      : mapId_(std::move(mapId)), sheetId_(std::move(sheetId)), now_(now) {}

  // Enters every node identifier of the tree, in document order, and makes
  // room for all its nodes.
  void fillIdTable(const pugi::xml_node& root) {
    // Counted first, so neither the tables nor the node list grow on the way.
    std::vector<pugi::xml_node> stack{root};
    // First pass only counts node elements, using the same stack walk as the second.
    size_t count = 0;
    while (!stack.empty()) {
      const pugi::xml_node element = stack.back();
      stack.pop_back();
      pushChildNodes(stack, element);
      ++count;
    }
    ids_.reserve(count);
    claimed_.reserve(count);
    nodes_.reserve(count);
    entries_.reserve(count);
    stack.push_back(root);
    while (!stack.empty()) {
      const pugi::xml_node element = stack.back();
      stack.pop_back();
      const pugi::xml_attribute id = element.attribute("ID");
      // An element without an ID gets a null entry; elements sharing an ID share the entry
      // returned by enter().
      entries_.push_back(id ? &ids_.enter(id.value()) : nullptr);
      pushChildNodes(stack, element);
    }
  }

  // Converts the tree, parents before children, children in document order.
  void convert(const pugi::xml_node& root) {
    struct Pending {
      pugi::xml_node element;
      std::optional<std::string> parentId;
      size_t depth;
    };
    // The root starts at depth 1; each node's depth is checked before it is converted.
    std::vector<Pending> stack{{root, std::nullopt, 1}};
    while (!stack.empty()) {
      Pending current = std::move(stack.back());
      stack.pop_back();
      checkImportDepth(current.depth);
      // convertNode reads entries_ by position, so this walk must visit elements in fillIdTable's
      // order. Both pop from a stack fed by pushChildNodes: for root A with children B and C, and
      // D under B, both visit A, B, D, C.
      const std::string id = convertNode(current.element, current.parentId);
      // The pushed Pending entries hold their own node handles, so clearing the shared buffer for
      // the next node is harmless.
      children_.clear();
      pushChildNodes(children_, current.element);
      for (const pugi::xml_node& child : children_) {
        stack.push_back({child, id, current.depth + 1});
      }
    }
  }

  std::vector<MindMapNode>& nodes() { return nodes_; }
  std::vector<models::MindMapEdge>& edges() { return edges_; }

 private:
  // Pushes the `node` children in reverse, so that popping visits them in
  // document order.
  static void pushChildNodes(std::vector<pugi::xml_node>& stack, const pugi::xml_node& element) {
    // Example: with stack [X] and children B, C, pushing gives [X, B, C] and reversing from mark
    // gives [X, C, B], so B pops first.
    const size_t mark = stack.size();
    for (const pugi::xml_node& child : element.children("node")) {
      stack.push_back(child);
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }

  // A missing attribute gives the import time; a present one goes through importTimestamp, which
  // also receives the import time alongside the parsed integer.
  util::DateTime timeAttribute(const pugi::xml_node& element, const char* name) const {
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute) return now_;
    return importTimestamp(parseInteger(attribute.value()), now_);
  }

  std::string convertNode(const pugi::xml_node& element,
                          const std::optional<std::string>& parentId) {
    MindMapNode node;
    // convert() visits the elements in the order fillIdTable() entered them.
    const std::string* entry = entries_[nodes_.size()];
    // The table gives every distinct file identifier its own fresh UUID, so
    // only a file identifier used twice can repeat one: its first node keeps
    // the entry, later ones get a UUID of their own. Entries are told apart
    // by address, which spares hashing each 36-character identifier again.
    node.id = entry != nullptr && claimed_.insert(entry).second ? *entry : util::uuidV4();
    node.mapId = mapId_;
    node.sheetId = sheetId_;
    node.parentId = parentId;
    node.text = nodeText(element);
    node.collapsed = std::string_view(element.attribute("FOLDED").value()) == "true";
    node.link = attributeText(element, "LINK");
    node.localisedStyleRef = attributeText(element, "LOCALIZED_STYLE_REF");
    node.positionSide = sideOf(element.attribute("POSITION").value());
    const bool hasCloud = static_cast<bool>(firstChildLocal(element, "cloud"));
    // Floating needs STYLE exactly "fork" (case-sensitive, unlike shapeOf) together with a cloud
    // child.
    node.nodeType = std::string_view(element.attribute("STYLE").value()) == "fork" && hasCloud
                        ? models::NodeType::floating
                        : models::NodeType::normal;
    node.createdAt = timeAttribute(element, "CREATED");
    node.modifiedAt = timeAttribute(element, "MODIFIED");
    node.style = nodeStyleOf(element);
    node.edgeStyle = edgeStyleOf(element);
    node.cloud = cloudOf(element);

    // Icons with an empty BUILTIN, or a name IconNormalizer does not map, are dropped.
    for (const pugi::xml_node& icon : element.children("icon")) {
      const std::string_view name = icon.attribute("BUILTIN").value();
      if (name.empty()) continue;
      if (auto normalised = IconNormalizer::fromFreeplane(name)) {
        node.icons.push_back(std::move(*normalised));
      }
    }
    // Every attribute element is kept, duplicates included; a missing NAME or VALUE becomes "".
    for (const pugi::xml_node& attribute : element.children("attribute")) {
      node.attributes.push_back({attributeOr(attribute, "NAME"), attributeOr(attribute, "VALUE")});
    }
    if (const pugi::xml_node tags = firstChildLocal(element, "tags")) {
      for (const pugi::xml_node& tag : tags.children("tag")) {
        std::string text = trimSpace(textContent(tag));
        if (!text.empty()) node.tags.push_back(std::move(text));
      }
    }
    // A later NOTE or DETAILS element replaces an earlier one of the same type.
    for (const pugi::xml_node& rich : element.children("richcontent")) {
      const std::string_view type = rich.attribute("TYPE").value();
      if (type == "NOTE") {
        node.noteHtml = richContent(rich);
      } else if (type == "DETAILS") {
        node.detailHtml = richContent(rich);
      }
    }
    // Only the first ExternalObject hook counts, even when it has no URI.
    for (const pugi::xml_node& hook : element.children("hook")) {
      if (std::string_view(hook.attribute("NAME").value()) == "ExternalObject") {
        node.imageRef = attributeText(hook, "URI");
        break;
      }
    }
    // Links without DESTINATION are skipped; the destination's node may come later in the walk,
    // which works because fillIdTable entered every identifier beforehand.
    for (const pugi::xml_node& arrow : element.children("arrowlink")) {
      const pugi::xml_attribute destination = arrow.attribute("DESTINATION");
      if (!destination) continue;
      edges_.push_back(arrowLinkOf(arrow, node.id, ids_.translateOrKeep(destination.value())));
    }
    nodes_.push_back(std::move(node));
    return nodes_.back().id;
  }

  models::MindMapEdge arrowLinkOf(const pugi::xml_node& arrow, const std::string& sourceId,
                                  std::string targetId) const {
    models::MindMapEdge edge;
    edge.id = util::uuidV4();
    edge.mapId = mapId_;
    edge.sheetId = sheetId_;
    edge.sourceId = sourceId;
    edge.targetId = std::move(targetId);
    models::ArrowLinkStyle& style = edge.style;
    const std::string shape = upper(arrow, "SHAPE");
    // LINE and LINEAR_PATH draw straight; every other shape, including none, draws a cubic curve.
    style.shape = shape == "LINE" || shape == "LINEAR_PATH" ? models::ArrowLinkShape::straight
                                                            : models::ArrowLinkShape::cubicCurve;
    style.color = attributeText(arrow, "COLOR");
    style.width = attributeReal(arrow, "WIDTH");
    // An alpha value outside 0..255 would wrap when painted.
    const auto transparency = parseInteger(arrow.attribute("TRANSPARENCY").value());
    // Missing or unparsable gives 200; 300 becomes 255 and -5 becomes 0.
    style.transparency =
        transparency ? static_cast<int>(std::clamp<int64_t>(*transparency, 0, 255)) : 200;
    style.dash = dashOf(upper(arrow, "DASH"));
    style.startArrow = arrowOf(upper(arrow, "STARTARROW"));
    style.endArrow = arrowOf(upper(arrow, "ENDARROW"));
    style.labelFontSize = attributeReal(arrow, "FONT_SIZE");
    style.labelFontFamily = attributeText(arrow, "FONT_FAMILY");
    return edge;
  }

  std::string mapId_;
  std::string sheetId_;
  util::DateTime now_;
  IdTable ids_;
  // The table's entry for each node element in document order (null for an
  // element without an identifier), so no identifier is looked up twice.
  std::vector<const std::string*> entries_;
  // The table entries already given to a node.
  std::unordered_set<const std::string*> claimed_;
  std::vector<MindMapNode> nodes_;
  std::vector<models::MindMapEdge> edges_;
  // The children of the node being converted (reused from node to node).
  std::vector<pugi::xml_node> children_;
};

// Cuts at the first dot: "plan.v2.mm" gives "plan", and a name without a dot is kept whole.
std::string titleFromFileName(std::string_view fileName) {
  const size_t dot = fileName.find('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

}  // namespace

models::MindMap FreeplaneParser::parse(std::string_view bytes, std::string_view fileName) const {
  // This name goes to requireUtf8 and parseXml; an empty file name is replaced by a generic one.
  const std::string documentName =
      fileName.empty() ? std::string("The .mm file") : std::string(fileName);
  requireUtf8(bytes, documentName);
  const auto document = parseXml(bytes, documentName);
  const pugi::xml_node rootElement = document->document_element();

  models::MindMap map;
  map.id = util::uuidV4();
  // One timestamp serves nodes without times and the map's own times.
  const util::DateTime now = util::DateTime::now();

  const pugi::xml_node rootNode = firstChildLocal(rootElement, "node");
  // Freeplane itself writes the map style inside the root node; a hook
  // directly under the root element is looked at first.
  pugi::xml_node mapStyle = mapStyleHook(rootElement);
  // A hook directly under the root element is preferred over one inside the root node.
  if (!mapStyle && rootNode) mapStyle = mapStyleHook(rootNode);
  if (mapStyle) {
    map.properties = mapPropertiesOf(mapStyle);
    map.namedStyles = namedStylesOf(mapStyle, map.id);
  }
  // The styles read above are discarded when there is no root node.
  if (!rootNode) throw ImportFormatException("No root node in .mm file");

  models::Sheet sheet;
  sheet.id = util::uuidV4();
  sheet.mapId = map.id;
  sheet.displayOrder = 0;

  Converter converter(map.id, sheet.id, now);
  // Must run before convert, which reads the entries this fills.
  converter.fillIdTable(rootNode);
  converter.convert(rootNode);

  map.nodes = std::move(converter.nodes());
  map.edges = std::move(converter.edges());
  // front() is the root because convert converts it first, and map.nodes is non-empty since
  // rootNode exists.
  const MindMapNode& root = map.nodes.front();
  // An empty root title falls back to the file name, which is "" when fileName is empty.
  map.title = root.text.empty() ? titleFromFileName(fileName) : root.text;
  sheet.title = map.title;
  sheet.rootNodeId = root.id;
  // Balances the sheet's single root, whose identifier is passed as the only entry of the list.
  balanceRoots(map.nodes, {sheet.rootNodeId});

  map.sourceFormat = models::SourceFormat::freeplane;
  map.createdAt = now;
  map.modifiedAt = now;
  map.sheets.push_back(std::move(sheet));
  return map;
}

}  // namespace peltrix::parsers
