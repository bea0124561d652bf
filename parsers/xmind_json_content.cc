// Reads the newer XMind content document, "content.json". Keys vary between
// XMind versions, so most values are looked up under several names.
#include <cmath>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/util/text.h"
#include "core/util/uuid.h"
#include "parsers/import_exceptions.h"
#include "parsers/shared/icon_normalizer.h"
#include "parsers/shared/import_time.h"
#include "parsers/shared/text_rules.h"
#include "parsers/xmind_content.h"

namespace peltrix::parsers {
namespace {

using Json = nlohmann::json;

// Null when `object` is not an object or lacks `key`; the pointer refers into `object` and lives
// only as long as it does.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The value of `key` when it is an object; anything else counts as missing.
const Json* objectAt(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

const Json* listAt(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_array() ? value : nullptr;
}

// The text of the first key whose value is a text.
std::optional<std::string> firstText(const Json& object, std::initializer_list<const char*> keys) {
  // A key whose value is present but not a string is passed over, so the next name in the list is
  // tried.
  for (const char* key : keys) {
    const Json* value = member(object, key);
    if (value != nullptr && value->is_string()) return value->get<std::string>();
  }
  return std::nullopt;
}

// An integer, a number cut to an integer, or a text holding an integer.
// Values beyond 64 bits saturate.
std::optional<int64_t> integerOf(const Json& value) {
  // nlohmann's is_number_integer is also true for unsigned values, so the unsigned case is tested
  // first, where values above the int64_t maximum can be capped.
  if (value.is_number_unsigned()) {
    const auto raw = value.get<uint64_t>();
    return raw > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(raw);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    // Truncation is toward zero: 2.9 gives 2 and -2.9 gives -2. The ±9.2e18 bounds sit just inside
    // the int64_t range, so the cast below stays in range, and infinities land on these bounds.
    const double number = std::trunc(value.get<double>());
    if (std::isnan(number)) return std::nullopt;
    if (number >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (number <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(number);
  }
  // Text goes through parseInteger, so " 42 " and "+42" count while "4.2" does not; booleans,
  // null, arrays and objects give none.
  if (value.is_string()) return parseInteger(value.get<std::string>());
  return std::nullopt;
}

util::DateTime timestampOf(const Json& topic, const util::DateTime& now) {
  const Json* value = member(topic, "timestamp");
  if (value == nullptr) return now;
  if (value->is_number_float()) return importTimestampReal(value->get<double>(), now);
  // Unsigned values too large for int64_t are passed on as a double rather than through integerOf,
  // which would cap them at the int64_t maximum.
  if (value->is_number_unsigned() &&
      value->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return importTimestampReal(static_cast<double>(value->get<uint64_t>()), now);
  }
  return importTimestamp(integerOf(*value), now);
}

std::optional<std::string> noteOf(const Json& topic) {
  const Json* notes = member(topic, "notes");
  if (notes == nullptr) return std::nullopt;
  if (notes->is_string()) return notes->get<std::string>();
  if (!notes->is_object()) return std::nullopt;
  // The first of plain, html and markdown with non-blank content or text wins; if none has any,
  // content or text placed directly on the notes object is the fallback, blank or not.
  for (const char* kind : {"plain", "html", "markdown"}) {
    if (const Json* part = objectAt(*notes, kind)) {
      auto text = firstText(*part, {"content", "text"});
      if (text && !isBlank(*text)) return text;
    }
  }
  return firstText(*notes, {"content", "text"});
}

std::vector<std::string> rangeOf(const Json* range, const std::vector<std::string>& attached) {
  if (range == nullptr) return {};
  std::optional<int64_t> start;
  std::optional<int64_t> end;
  if (range->is_string()) {
    const auto parsed = parseRangeText(range->get<std::string>());
    // A reversed text range such as "(3,1)" selects nothing.
    if (!parsed || parsed->first > parsed->second) return {};
    return pickRange(attached, parsed->first, parsed->second);
  }
  if (range->is_array() && range->size() >= 2) {
    start = integerOf((*range)[0]);
    end = integerOf((*range)[1]);
  } else if (range->is_object()) {
    if (const Json* s = member(*range, "start")) start = integerOf(*s);
    if (const Json* e = member(*range, "end")) end = integerOf(*e);
  }
  if (!start || !end) return {};
  // Negative bounds clamp to 0, and an end before the start is raised to it, so [3, 1] picks only
  // position 3 and [-2, 1] picks positions 0 and 1.
  const auto first = static_cast<size_t>(std::max<int64_t>(*start, 0));
  const auto last = std::max(first, static_cast<size_t>(std::max<int64_t>(*end, 0)));
  return pickRange(attached, first, last);
}

class JsonContentReader {
 public:
  JsonContentReader(const std::string& mapId, const util::DateTime& now) : builder_(mapId, now) {}

  // Sheets come from a top-level array, else from the first non-empty "sheet" or "sheets" list,
  // else from the document itself when it has a root topic. Non-object entries are skipped, and
  // the builder's content is moved out at the end.
  XMindContent read(const Json& document) {
    std::vector<const Json*> sheets;
    const auto collect = [&](const Json& list) {
      for (const Json& element : list) {
        if (element.is_object()) sheets.push_back(&element);
      }
    };
    if (document.is_array()) {
      collect(document);
    } else if (document.is_object()) {
      const Json* sheet = listAt(document, "sheet");
      const Json* many = listAt(document, "sheets");
      if (sheet != nullptr && !sheet->empty()) {
        collect(*sheet);
      } else if (many != nullptr && !many->empty()) {
        collect(*many);
      } else if (document.contains("rootTopic") || document.contains("topic")) {
        sheets.push_back(&document);
      }
    }
    // The position here drives the fallback title and displayOrder, and it also counts sheets that
    // readSheet later drops.
    for (size_t i = 0; i < sheets.size(); ++i) readSheet(*sheets[i], i);
    return std::move(builder_.content());
  }

 private:
  // Table entry for the "id" text (entered on first use), else a new UUID.
  std::string idOf(const Json& object) {
    // Each id text goes through the table's enter, the same call that relationship ends use. An
    // object without an id text gets a fresh UUID.
    const auto id = firstText(object, {"id"});
    return id ? builder_.ids().enter(*id) : util::uuidV4();
  }

  void readSheet(const Json& sheetObject, size_t index) {
    // The sheet identifier is claimed before the root check, so a sheet without a root topic still
    // uses one up and adds nothing.
    const std::string sheetId = builder_.uniqueSheetId(idOf(sheetObject));
    const Json* rootTopic = objectAt(sheetObject, "rootTopic");
    if (rootTopic == nullptr) rootTopic = objectAt(sheetObject, "topic");
    if (rootTopic == nullptr) rootTopic = objectAt(sheetObject, "root");
    if (rootTopic == nullptr) return;

    models::Sheet sheet;
    sheet.id = sheetId;
    sheet.mapId = builder_.mapId();
    sheet.title = fallbackSheetTitle(firstText(*rootTopic, {"title"}).value_or(""),
                                     firstText(sheetObject, {"title"}).value_or(""), index);
    sheet.rootNodeId = convertTree(*rootTopic, sheetId);
    sheet.displayOrder = static_cast<int>(index);

    // Both lists are read when both are present, and all of their edges belong to this sheet.
    for (const char* key : {"relationships", "associations"}) {
      const Json* list = listAt(sheetObject, key);
      if (list == nullptr) continue;
      for (const Json& link : *list) readRelationship(link, sheetId);
    }
    builder_.content().sheets.push_back(std::move(sheet));
  }

  void readRelationship(const Json& link, const std::string& sheetId) {
    if (!link.is_object()) return;
    const auto source = firstText(link, {"end1", "end1Id", "sourceId", "source"});
    const auto target = firstText(link, {"end2", "end2Id", "targetId", "target"});
    if (!source || !target) return;
    models::MindMapEdge edge;
    edge.id = builder_.uniqueEdgeId(idOf(link));
    edge.mapId = builder_.mapId();
    edge.sheetId = sheetId;
    // Ends go through the same table as topic ids and are kept even when no topic carries that id.
    edge.sourceId = builder_.ids().enter(*source);
    edge.targetId = builder_.ids().enter(*target);
    std::string label = trimSpace(firstText(link, {"title", "label"}).value_or(""));
    if (!label.empty()) edge.label = std::move(label);
    builder_.content().edges.push_back(std::move(edge));
  }

  // Same two-visit walk as the XML form: summaries and boundaries are read
  // once the topic's children exist.
  std::string convertTree(const Json& rootTopic, const std::string& sheetId) {
    // Each topic is visited twice: once by an entry visit that converts it, and later by an exit
    // visit, flagged by `exit`, that carries the raw id texts of its attached children.
    struct Visit {
      const Json* topic;
      std::optional<std::string> parentId;
      std::optional<models::NodeType> forcedType;
      size_t depth;
      bool exit;
      std::vector<std::string> attached;
    };
    std::string rootId;
    std::vector<Visit> stack;
    // The root starts at depth 1, and each child level adds one before checkImportDepth sees it.
    stack.push_back({&rootTopic, std::nullopt, std::nullopt, 1, false, {}});
    while (!stack.empty()) {
      Visit visit = std::move(stack.back());
      stack.pop_back();
      // An exit pops only after every descendant has been appended, so summary topics with an id
      // text from the "summary" group are in the id table and in nodeIndex_ when readSummaries
      // looks them up.
      if (visit.exit) {
        readSummaries(*visit.topic, visit.attached);
        readBoundaries(*visit.topic, visit.attached, sheetId);
        continue;
      }
      checkImportDepth(visit.depth);
      const std::string id =
          builder_.append(convertTopic(*visit.topic, sheetId, visit.parentId, visit.forcedType));
      // The root is the first node appended, so this is set once.
      if (rootId.empty()) rootId = id;

      std::vector<Visit> children;
      std::vector<std::string> attached;
      if (const Json* childObject = objectAt(*visit.topic, "children")) {
        const std::pair<const char*, std::optional<models::NodeType>> groups[] = {
            {"attached", std::nullopt},
            {"detached", models::NodeType::normal},
            {"summary", models::NodeType::summary}};
        for (const auto& [key, forced] : groups) {
          const Json* list = listAt(*childObject, key);
          if (list == nullptr) continue;
          for (const Json& child : *list) {
            if (!child.is_object()) continue;
            // Only attached children make up the positions that summary and boundary ranges index
            // into; detached children become normal nodes and summary children become summary
            // nodes.
            if (!forced) {
              if (auto childId = firstText(child, {"id"})) {
                attached.push_back(std::move(*childId));
              }
            }
            children.push_back({&child, id, forced, visit.depth + 1, false, {}});
          }
        }
      }
      // The exit is pushed under the children, and the children are pushed in reverse so they pop
      // in document order: with root R and children A and B, the order is R, A and its subtree, B
      // and its subtree, then R's exit.
      stack.push_back(
          {visit.topic, std::nullopt, std::nullopt, visit.depth, true, std::move(attached)});
      stack.insert(stack.end(), std::make_move_iterator(children.rbegin()),
                   std::make_move_iterator(children.rend()));
    }
    return rootId;
  }

  models::MindMapNode convertTopic(const Json& topic, const std::string& sheetId,
                                   const std::optional<std::string>& parentId,
                                   const std::optional<models::NodeType>& forcedType) {
    models::MindMapNode node = builder_.newNode(idOf(topic), sheetId, parentId);
    node.localisedStyleRef = firstText(topic, {"styleId", "style-id"});
    // Replaces the import-moment defaults from newNode with the topic's own timestamp when it has
    // one.
    node.createdAt = timestampOf(topic, builder_.now());
    node.modifiedAt = node.createdAt;
    // The title is trimmed, but its inner white space is kept as written, unlike the sheet title.
    node.text = trimSpace(firstText(topic, {"title"}).value_or(""));
    node.link = externalLink(firstText(topic, {"href", "link", "xlink:href"}));
    node.noteHtml = noteOf(topic);
    // An image object takes precedence over an imageRef key even when it has no usable src or
    // source.
    if (const Json* image = objectAt(topic, "image")) {
      node.imageRef = imageReference(firstText(*image, {"src", "source"}));
    } else {
      node.imageRef = imageReference(firstText(topic, {"imageRef"}));
    }
    if (const Json* markers = listAt(topic, "markers")) {
      for (const Json& marker : *markers) {
        std::optional<std::string> markerId;
        if (marker.is_string()) {
          markerId = marker.get<std::string>();
        } else {
          markerId = firstText(marker, {"markerId", "marker-id", "id"});
        }
        if (!markerId) continue;
        // Marker ids are lower-cased before lookup, and markers the normaliser does not map are
        // dropped.
        if (auto icon = IconNormalizer::fromXMindMarker(util::toLowerUnicode(*markerId))) {
          node.icons.push_back(std::move(*icon));
        }
      }
    }
    if (const Json* labels = listAt(topic, "labels")) {
      for (const Json& label : *labels) {
        std::optional<std::string> text;
        if (label.is_string()) {
          text = label.get<std::string>();
        } else {
          text = firstText(label, {"text", "title", "label"});
        }
        if (!text) continue;
        std::string tag = trimSpace(*text);
        if (!tag.empty()) node.tags.push_back(std::move(tag));
      }
    }
    // Topics outside a forced group, the root and attached children, are normal.
    node.nodeType = forcedType.value_or(models::NodeType::normal);
    return node;
  }

  void readSummaries(const Json& topic, const std::vector<std::string>& attached) {
    const Json* summaries = listAt(topic, "summaries");
    if (summaries == nullptr) return;
    for (const Json& summary : *summaries) {
      if (!summary.is_object()) continue;
      const auto topicId = firstText(summary, {"topicId", "topic-id"});
      if (!topicId) continue;
      // The summary's topic must already be known to the id table; the table entry, not the raw
      // text, is the identifier passed to markSummary.
      const std::string* entry = builder_.ids().find(*topicId);
      if (entry == nullptr) continue;
      std::vector<std::string> covered = rangeOf(member(summary, "range"), attached);
      // The attached list holds the raw id texts from the JSON, so each covered entry is passed
      // through the id table before use.
      for (std::string& id : covered) id = builder_.ids().translateOrKeep(id);
      // A summary that covers no topics leaves its node unmarked.
      if (covered.empty()) continue;
      builder_.markSummary(*entry, std::move(covered));
    }
  }

  void readBoundaries(const Json& topic, const std::vector<std::string>& attached,
                      const std::string& sheetId) {
    const Json* boundaries = listAt(topic, "boundaries");
    if (boundaries == nullptr) return;
    for (const Json& element : *boundaries) {
      if (!element.is_object()) continue;
      models::Boundary boundary;
      boundary.id = builder_.uniqueBoundaryId(idOf(element));
      boundary.mapId = builder_.mapId();
      boundary.sheetId = sheetId;
      // Unlike summaries, a boundary is kept even when its range covers nothing.
      boundary.nodeIds = rangeOf(member(element, "range"), attached);
      for (std::string& id : boundary.nodeIds) {
        id = builder_.ids().translateOrKeep(id);
      }
      std::string title = trimSpace(firstText(element, {"title"}).value_or(""));
      if (!title.empty()) boundary.title = std::move(title);
      builder_.content().boundaries.push_back(std::move(boundary));
    }
  }

  XMindContentBuilder builder_;
};

}  // namespace

XMindContent readXMindJsonContent(std::string_view text, const std::string& mapId,
                                  const util::DateTime& now) {
  Json document;
  try {
    // Any nlohmann exception from parsing, a parse error among them, becomes JsonParseException
    // with the library's message appended; errors from reading the tree propagate unchanged.
    document = Json::parse(text);
  } catch (const Json::exception& error) {
    throw JsonParseException(std::string("content.json is not valid JSON: ") + error.what());
  }
  JsonContentReader reader(mapId, now);
  return reader.read(document);
}

}  // namespace peltrix::parsers
