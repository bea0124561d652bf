// Reads the older XMind content document, "content.xml".
#include <utility>

#include "core/util/text.h"
#include "core/util/uuid.h"
#include "parsers/shared/icon_normalizer.h"
#include "parsers/shared/import_time.h"
#include "parsers/shared/text_rules.h"
#include "parsers/shared/xml_support.h"
#include "parsers/xmind_content.h"

namespace peltrix::parsers {
namespace {

// Tells an absent attribute (nullopt) apart from one present with an empty value.
std::optional<std::string> attributeText(const pugi::xml_node& element, const char* name) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

std::string childText(const pugi::xml_node& element, std::string_view name) {
  return textContent(firstChildLocal(element, name));
}

// Raw identifiers of the topics attached to `topic`, in order.
std::vector<std::string> attachedIds(const pugi::xml_node& topic) {
  std::vector<std::string> ids;
  const pugi::xml_node children = firstChildLocal(topic, "children");
  for (const pugi::xml_node& group : children.children("topics")) {
    if (std::string_view(group.attribute("type").value()) != "attached") {
      continue;
    }
    for (const pugi::xml_node& child : group.children("topic")) {
      const std::string_view id = child.attribute("id").value();
      // Children without an id are left out, so range positions count only the topics that have
      // ids.
      if (!id.empty()) ids.emplace_back(id);
    }
    // Only the first topics group of type "attached" is used.
    break;
  }
  return ids;
}

std::vector<std::string> rangeOf(const pugi::xml_node& element,
                                 const std::vector<std::string>& attached) {
  const auto range = parseRangeText(element.attribute("range").value());
  // A missing or unreadable range, or one whose first index is past its last, covers no topics.
  if (!range || range->first > range->second) return {};
  return pickRange(attached, range->first, range->second);
}

// Reads content.xml in two passes. fillIdTable first enters every element id into the builder's id
// table, so relationships, summaries and boundaries can refer to topics anywhere in the document.
// Then each sheet is read in document order.
class XmlContentReader {
 public:
  XmlContentReader(const std::string& mapId, const util::DateTime& now) : builder_(mapId, now) {}

  XMindContent read(const pugi::xml_node& document) {
    fillIdTable(document);
    // The index counts every sheet element, including those skipped for lacking a root topic, so
    // display orders and fallback titles can have gaps.
    size_t index = 0;
    for (const pugi::xml_node& sheet : descendantsNamed(document, "sheet")) {
      readSheet(sheet, index++);
    }
    return std::move(builder_.content());
  }

 private:
  std::string tableEntryOrNew(const pugi::xml_node& element) {
    const std::string id = element.attribute("id").value();
    // An element without an id gets a fresh uuid that is not entered in the table; one with an id
    // goes through enter, which fillIdTable has already called for it.
    if (id.empty()) return util::uuidV4();
    return builder_.ids().enter(id);
  }

  void fillIdTable(const pugi::xml_node& document) {
    std::vector<pugi::xml_node> stack{document};
    while (!stack.empty()) {
      const pugi::xml_node element = stack.back();
      stack.pop_back();
      const std::string id = element.attribute("id").value();
      if (!id.empty()) builder_.ids().enter(id);
      // Children are pushed and then reversed so they pop in document order, which gives a
      // pre-order walk without recursion. For example, A, B, C are pushed, reversed to C, B, A,
      // and A pops first.
      const size_t mark = stack.size();
      for (const pugi::xml_node& child : element.children()) {
        if (child.type() == pugi::node_element) stack.push_back(child);
      }
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
  }

  void readSheet(const pugi::xml_node& sheetElement, size_t index) {
    const std::string sheetId = builder_.uniqueSheetId(tableEntryOrNew(sheetElement));
    const pugi::xml_node rootTopic = firstChildLocal(sheetElement, "topic");
    // A sheet without a root topic is dropped entirely, together with its relationships.
    if (!rootTopic) return;

    models::Sheet sheet;
    sheet.id = sheetId;
    sheet.mapId = builder_.mapId();
    sheet.title =
        fallbackSheetTitle(childText(rootTopic, "title"), childText(sheetElement, "title"), index);
    // The tree is converted before the relationships are read, so every topic of this sheet is
    // already appended.
    sheet.rootNodeId = convertTree(rootTopic, sheetId);
    sheet.displayOrder = static_cast<int>(index);

    const pugi::xml_node relationships = firstChildLocal(sheetElement, "relationships");
    for (const pugi::xml_node& relationship : relationships.children("relationship")) {
      const pugi::xml_attribute end1 = relationship.attribute("end1");
      const pugi::xml_attribute end2 = relationship.attribute("end2");
      // Relationships missing either end are skipped.
      if (!end1 || !end2) continue;
      models::MindMapEdge edge;
      edge.id = builder_.uniqueEdgeId(tableEntryOrNew(relationship));
      edge.mapId = builder_.mapId();
      edge.sheetId = sheetId;
      // Ends go through the same id table as the topics, so they match the converted node ids.
      edge.sourceId = builder_.ids().translateOrKeep(end1.value());
      edge.targetId = builder_.ids().translateOrKeep(end2.value());
      std::string label = trimSpace(childText(relationship, "title"));
      // An empty or blank label leaves the edge without a label.
      if (!label.empty()) edge.label = std::move(label);
      builder_.content().edges.push_back(std::move(edge));
    }
    // The sheet is appended only after its edges.
    builder_.content().sheets.push_back(std::move(sheet));
  }

  // Converts a topic and its subtree without recursion. Each topic is
  // visited twice: on entry (the node, then its children) and on exit (its
  // summaries and boundaries, which refer to the converted children).
  std::string convertTree(const pugi::xml_node& rootTopic, const std::string& sheetId) {
    struct Visit {
      pugi::xml_node topic;
      std::optional<std::string> parentId;
      std::optional<models::NodeType> forcedType;
      size_t depth;
      bool exit;
    };
    std::string rootId;
    std::vector<Visit> stack{{rootTopic, std::nullopt, std::nullopt, 1, false}};
    while (!stack.empty()) {
      Visit visit = std::move(stack.back());
      stack.pop_back();
      if (visit.exit) {
        readSummaries(visit.topic);
        readBoundaries(visit.topic, sheetId);
        continue;
      }
      // Checked on every entry visit; the root topic counts as depth 1.
      checkImportDepth(visit.depth);
      const std::string id =
          builder_.append(convertTopic(visit.topic, sheetId, visit.parentId, visit.forcedType));
      // The first node appended is the root, whose id the sheet records.
      if (rootId.empty()) rootId = id;
      // The exit marker sits below the children on the stack, so it pops only after the whole
      // subtree has been converted.
      stack.push_back({visit.topic, std::nullopt, std::nullopt, visit.depth, true});

      std::vector<Visit> children;
      const pugi::xml_node childrenElement = firstChildLocal(visit.topic, "children");
      for (const pugi::xml_node& group : childrenElement.children("topics")) {
        const std::string_view type = group.attribute("type").value();
        std::optional<models::NodeType> forced;
        // Detached topics are forced to normal and summary topics to summary; attached topics have
        // no forced type and fall back to normal.
        if (type == "detached") forced = models::NodeType::normal;
        if (type == "summary") forced = models::NodeType::summary;
        for (const pugi::xml_node& child : group.children("topic")) {
          children.push_back({child, id, forced, visit.depth + 1, false});
        }
      }
      // Pushed in reverse so the first child pops first and topics are appended in document order.
      stack.insert(stack.end(), std::make_move_iterator(children.rbegin()),
                   std::make_move_iterator(children.rend()));
    }
    return rootId;
  }

  models::MindMapNode convertTopic(const pugi::xml_node& topic, const std::string& sheetId,
                                   const std::optional<std::string>& parentId,
                                   const std::optional<models::NodeType>& forcedType) {
    models::MindMapNode node = builder_.newNode(tableEntryOrNew(topic), sheetId, parentId);
    node.text = trimSpace(childText(topic, "title"));
    // The style-id is kept as a reference to a named style's XMind id.
    node.localisedStyleRef = attributeText(topic, "style-id");
    const pugi::xml_attribute timestamp = topic.attribute("timestamp");
    if (timestamp) {
      node.createdAt = importTimestamp(parseInteger(timestamp.value()), builder_.now());
      node.modifiedAt = node.createdAt;
    }
    node.link = externalLink(attributeText(topic, "xlink:href"));
    // Only notes held in an html child are kept, serialised as XML.
    if (const pugi::xml_node html = firstChildLocal(firstChildLocal(topic, "notes"), "html")) {
      node.noteHtml = serialiseXml(html);
    }
    node.imageRef = imageReference(attributeText(firstChildNamed(topic, "img"), "src"));
    for (const pugi::xml_node& marker :
         firstChildLocal(topic, "marker-refs").children("marker-ref")) {
      if (auto icon = IconNormalizer::fromXMindMarker(
              util::toLowerUnicode(marker.attribute("marker-id").value()))) {
        node.icons.push_back(std::move(*icon));
      }
    }
    for (const pugi::xml_node& label : firstChildLocal(topic, "labels").children("label")) {
      std::string tag = trimSpace(textContent(label));
      // Labels that are empty after trimming are not added as tags.
      if (!tag.empty()) node.tags.push_back(std::move(tag));
    }
    // Any structure-class containing "curve" gives the node a solid bezier edge style.
    if (std::string_view(topic.attribute("structure-class").value()).find("curve") !=
        std::string_view::npos) {
      models::EdgeStyle edge;
      edge.style = models::EdgeStyleType::bezier;
      edge.dash = models::DashPattern::solid;
      node.edgeStyle = edge;
    }
    node.nodeType = forcedType.value_or(models::NodeType::normal);
    return node;
  }

  void readSummaries(const pugi::xml_node& topic) {
    const pugi::xml_node summaries = firstChildLocal(topic, "summaries");
    // Runs at exit time, so the children that the summaries cover are already converted.
    if (!summaries) return;
    const std::vector<std::string> attached = attachedIds(topic);
    for (const pugi::xml_node& summary : summaries.children("summary")) {
      const pugi::xml_attribute topicId = summary.attribute("topic-id");
      // A summary without a topic-id is skipped, as is one whose range covers no attached topics.
      if (!topicId) continue;
      std::vector<std::string> covered = rangeOf(summary, attached);
      for (std::string& id : covered) id = builder_.ids().translateOrKeep(id);
      if (covered.empty()) continue;
      builder_.markSummary(builder_.ids().translateOrKeep(topicId.value()), std::move(covered));
    }
  }

  void readBoundaries(const pugi::xml_node& topic, const std::string& sheetId) {
    const pugi::xml_node boundaries = firstChildLocal(topic, "boundaries");
    if (!boundaries) return;
    const std::vector<std::string> attached = attachedIds(topic);
    // Unlike summaries, a boundary with an empty or invalid range is still kept, with no node ids.
    for (const pugi::xml_node& element : boundaries.children("boundary")) {
      models::Boundary boundary;
      boundary.id = builder_.uniqueBoundaryId(tableEntryOrNew(element));
      boundary.mapId = builder_.mapId();
      boundary.sheetId = sheetId;
      boundary.nodeIds = rangeOf(element, attached);
      for (std::string& id : boundary.nodeIds) {
        id = builder_.ids().translateOrKeep(id);
      }
      std::string title = trimSpace(childText(element, "title"));
      if (!title.empty()) boundary.title = std::move(title);
      builder_.content().boundaries.push_back(std::move(boundary));
    }
  }

  XMindContentBuilder builder_;
};

}  // namespace

XMindContent readXMindXmlContent(std::string_view text, const std::string& mapId,
                                 const util::DateTime& now) {
  // Parses the text and then hands the document to a fresh reader.
  const auto document = parseXml(text, "content.xml");
  XmlContentReader reader(mapId, now);
  return reader.read(*document);
}

}  // namespace peltrix::parsers
