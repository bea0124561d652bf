/*
 * Supplies extend prompts that demand one exact JSON shape, and a reply reader that first repairs
 * the text and then tries five readers in a fixed order. The readers run in this order: the
 * {"response":…} envelope, the strict MapEdit reader, the tolerant reader, an alternate-schema
 * object and finally a bare array. The chat prompt is inherited unchanged. The alternate readers
 * share decodeAlternateList and translateAlternateItem, which map snake_case actions and keys such
 * as parent, target_id and content onto MapEdit and keep only valid edits. The envelope reader
 * instead keeps every element that builds.
 */
#include "features/ai_chat/models/strategies/gemma4_strategy.h"

#include "features/ai_chat/models/map_edit_json.h"
#include "features/ai_chat/models/reply_scan.h"
#include "features/ai_chat/models/strategies/prompt_text.h"
#include "features/ai_chat/node_ai_context_formatter.h"

namespace peltrix::ai {

using F = NodeAiContextFormatter;
using prompt_text::writeLine;

namespace {

constexpr const char* kGemmaOpening =
    "You are a mind-map assistant. Your ONLY task is to output a single JSON object in the exact "
    "format shown below. Do NOT use any other JSON structure. Do NOT invent field names or action "
    "names.";

// Shared by the format instructions of both extend prompts.
constexpr const char* kActionValues =
    "Use ONLY these action values: addChild, appendDetail, appendNote, setLink.";

// The text members of an alternate-schema item: none when absent or null.
// A member of any other type makes the whole item malformed.
class ItemReader {
 public:
  // Keeps a reference, so the object must outlive the reader.
  explicit ItemReader(const ReplyJson::Value& object) : object_(object) {}

  // Once one member has the wrong type, the reader stays malformed and every later lookup returns
  // none, so callers read all keys first and then check malformed() once. A key that is absent or
  // null is simply none and does not taint the item.
  std::optional<std::string> operator()(const char* key) {
    if (malformed_) return std::nullopt;
    std::optional<ReplyJson::Value> value = object_.find(key);
    if (!value || value->isNull()) return std::nullopt;
    if (!value->isString()) {
      malformed_ = true;
      return std::nullopt;
    }
    return std::string(value->text());
  }
  bool malformed() const { return malformed_; }

 private:
  const ReplyJson::Value& object_;
  bool malformed_ = false;
};

// Non-object elements and items that do not translate or fail isValid() are skipped. A list with
// no survivors gives none rather than an empty vector, so the caller treats it as a failed read.
std::optional<std::vector<MapEdit>> decodeAlternateList(const ReplyJson::Value& list) {
  std::vector<MapEdit> edits;
  for (const ReplyJson::Value& element : list.children()) {
    if (!element.isObject()) continue;
    std::optional<MapEdit> edit = gemma_readers::translateAlternateItem(element);
    if (edit && edit->isValid()) edits.push_back(std::move(*edit));
  }
  if (edits.empty()) return std::nullopt;
  return edits;
}

// Only the first balanced object in the text is parsed; none when there is no such object or it
// does not parse.
std::optional<ReplyJson> firstObjectDocument(std::string_view text) {
  std::optional<std::string_view> span = gemma_readers::firstJsonObject(text);
  if (!span) return std::nullopt;
  return ReplyJson::parse(*span);
}

}  // namespace

namespace gemma_readers {

// The search starts at the first "{" wherever it is, even inside prose: for the text ok {"a":{}}
// done the span is {"a":{}}, as closingPartner gives the matching brace's index and the length is
// close - open + 1.
std::optional<std::string_view> firstJsonObject(std::string_view text) {
  const std::size_t open = text.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  std::optional<std::size_t> close = reply_scan::closingPartner(text, open);
  if (!close) return std::nullopt;
  return text.substr(open, *close - open + 1);
}

std::optional<std::vector<MapEdit>> unwrapEnvelope(std::string_view text) {
  // A quick look for the quoted key skips the JSON parse when the text cannot hold an envelope.
  if (!reply_scan::mayHoldKey(text, "\"response\"")) return std::nullopt;
  const std::optional<ReplyJson> document = firstObjectDocument(text);
  // Only the first object is examined, so an envelope that is not the first object in the reply is
  // not found.
  if (!document || !document->root().isObject()) return std::nullopt;
  const std::optional<ReplyJson::Value> response = document->root().find("response");
  if (!response || !response->isObject()) return std::nullopt;
  const std::optional<ReplyJson::Value> list = response->find("mapEdits");
  if (!list || !list->isArray()) return std::nullopt;
  std::vector<MapEdit> edits;
  for (const ReplyJson::Value& element : list->children()) {
    if (!element.isObject()) continue;
    // Elements that do not build are skipped; the applier drops edits that
    // lack what they need.
    if (std::optional<MapEdit> edit = map_edit_detail::tryFromJson(element)) {
      edits.push_back(std::move(*edit));
    }
  }
  // An empty vector is returned as a value. An envelope whose list is empty, or holds nothing that
  // builds, therefore ends parseMapEdits without trying the later readers.
  return edits;
}

std::optional<std::vector<MapEdit>> parseAlternateObject(std::string_view text) {
  // Like the envelope reader, but the array sits directly under the first object and its items are
  // read in the alternate schema.
  if (!reply_scan::mayHoldKey(text, "\"mapEdits\"")) return std::nullopt;
  const std::optional<ReplyJson> document = firstObjectDocument(text);
  if (!document || !document->root().isObject()) return std::nullopt;
  const std::optional<ReplyJson::Value> list = document->root().find("mapEdits");
  if (!list || !list->isArray()) return std::nullopt;
  return decodeAlternateList(*list);
}

std::optional<std::vector<MapEdit>> parseBareArray(std::string_view text) {
  // The first "[" anywhere, so this may also pick an array nested inside an object; that span must
  // parse to an array on its own.
  const std::size_t open = text.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  std::optional<std::size_t> close = reply_scan::closingPartner(text, open);
  if (!close) return std::nullopt;
  const std::optional<ReplyJson> document = ReplyJson::parse(text.substr(open, *close - open + 1));
  if (!document || !document->root().isArray()) return std::nullopt;
  return decodeAlternateList(document->root());
}

std::optional<MapEdit> translateAlternateItem(const ReplyJson::Value& object) {
  ItemReader text(object);
  // Leading non-letters are dropped from the action, so "- add_child" and "1. appendNote" are read
  // as add_child and appendNote.
  std::string action = text("action").value_or("");
  std::size_t letter = 0;
  while (letter < action.size() && !reply_scan::isAsciiLetter(action[letter])) ++letter;
  action.erase(0, letter);
  // Each field prefers the alternate key and falls back to the standard one. The target falls back
  // further to the parent, so {"action":"append","parent":"p1","content":"x"} becomes an
  // appendNote on p1.
  std::optional<std::string> parent = text("parent");
  if (!parent) parent = text("parentId");
  std::optional<std::string> target = text("target_id");
  if (!target) target = text("nodeId");
  if (!target) target = parent;
  std::optional<std::string> content = text("content");
  if (!content) content = text("text");
  std::optional<std::string> tempId = text("tempId");
  // Checked only after every key is read: one non-string member rejects the whole item, even in a
  // key that a fallback would otherwise have replaced.
  if (text.malformed()) return std::nullopt;

  MapEdit edit;
  // Only these three action families translate; any other action, including an empty or missing
  // one, gives none. A tempId is kept only on addChild, and the text always comes from content or
  // text.
  if (action == "add_child" || action == "addChild") {
    if (!parent || !content) return std::nullopt;
    edit.action = MapEditAction::addChild;
    edit.parentId = std::move(parent);
    edit.tempId = std::move(tempId);
  } else if (action == "append" || action == "add_note" || action == "appendNote") {
    if (!target || !content) return std::nullopt;
    edit.action = MapEditAction::appendNote;
    edit.nodeId = std::move(target);
  } else if (action == "add_detail" || action == "appendDetail") {
    if (!target || !content) return std::nullopt;
    edit.action = MapEditAction::appendDetail;
    edit.nodeId = std::move(target);
  } else {
    return std::nullopt;
  }
  edit.text = std::move(content);
  return edit;
}

}  // namespace gemma_readers

const Gemma4Strategy& Gemma4Strategy::instance() {
  static const Gemma4Strategy strategy;
  return strategy;
}

// The example ids are placeholders of the eight-character form that the outline and context block
// print. The rules insist on the camelCase key and the action names that the strict reader
// expects.
std::string Gemma4Strategy::buildMapExtendSystemPrompt(const MapExtendContext& context) const {
  const models::MindMap& map = prompt_text::requireMap(context.map);
  std::string out = kGemmaOpening;
  writeLine(out, "\n\n## Mind map: \"" + map.title + "\"");
  writeLine(out, F::buildMapContextBlock(map));
  writeLine(out, "\n## REQUIRED OUTPUT FORMAT");
  writeLine(out, std::string("Output ONLY this JSON (no other text before or after). Replace "
                             "placeholder strings with real content. Use node IDs from the map "
                             "outline above as parentId / nodeId values. ") +
                     kActionValues);
  writeLine(out, prompt_text::kFenceOpen);
  writeLine(out, "{\"mapEdits\":[");
  writeLine(out,
            "  {\"action\":\"addChild\",\"parentId\":\"<8-char-id-from-outline>\",\"text\":\"New "
            "subtopic\",\"tempId\":\"t1\"},");
  writeLine(out,
            "  {\"action\":\"appendDetail\",\"nodeId\":\"<8-char-id-from-outline>\",\"text\":"
            "\"Factual definition.\"},");
  writeLine(out,
            "  {\"action\":\"appendNote\",\"nodeId\":\"<8-char-id-from-outline>\",\"text\":"
            "\"Analysis or key facts.\"}");
  writeLine(out, "]}");
  writeLine(out, prompt_text::kFenceClose);
  writeLine(out,
            "RULES (mandatory):\n"
            "  • The top-level key MUST be \"mapEdits\" (camelCase, exactly as shown).\n"
            "  • \"action\" MUST be one of: addChild, appendDetail, appendNote, setLink.\n"
            "  • \"parentId\" / \"nodeId\" MUST be an 8-char id from the outline or a tempId you "
            "defined.\n"
            "  • Do NOT use actions named add_child, update, or anything else.\n"
            "  • Do NOT invent node IDs — use only IDs from the map outline.\n"
            "  • \"text\" must be plain text (no HTML, no markdown).");
  return out;
}

// The node's short id is written into every example and rule, so the model edits only this node or
// its own temp ids. The map outline comes last as background, cut to 40 lines by
// truncatedMapOutline.
std::string Gemma4Strategy::buildNodeExtendSystemPrompt(const NodeExtendContext& context) const {
  const models::MindMap& map = prompt_text::requireMap(context.map);
  const std::string& text = context.node.text;
  const std::string sid = shortNodeId(context.node.id);
  std::string out = kGemmaOpening;
  writeLine(out, "\n\n## Node to expand: \"" + text + "\"");
  writeLine(out, "Node ID: " + sid);
  writeLine(out, F::buildNodeContextBlock(context.nodes, context.node));
  writeLine(out, "\n## REQUIRED OUTPUT FORMAT");
  writeLine(out, "Output ONLY this JSON about \"" + text + "\" (node " + sid +
                     "). Replace the placeholder strings with real content specific to \"" + text +
                     "\". " + kActionValues);
  writeLine(out, prompt_text::kFenceOpen);
  writeLine(out, "{\"mapEdits\":[");
  // Each label is paired with the tempId of its example line, giving t1, t2 and t3.
  const char* ordinals[][2] = {{"First", "t1"}, {"Second", "t2"}, {"Third", "t3"}};
  for (const auto& [ordinal, tempId] : ordinals) {
    writeLine(out, "  {\"action\":\"addChild\",\"parentId\":\"" + sid + "\",\"text\":\"" + ordinal +
                       " subtopic of " + text + "\",\"tempId\":\"" + tempId + "\"},");
  }
  writeLine(out, "  {\"action\":\"appendDetail\",\"nodeId\":\"" + sid +
                     "\",\"text\":\"One or two sentence factual definition of " + text + ".\"},");
  writeLine(out, "  {\"action\":\"appendNote\",\"nodeId\":\"" + sid +
                     "\",\"text\":\"Longer analysis, key facts, and insights about " + text +
                     ".\"}");
  writeLine(out, "]}");
  writeLine(out, prompt_text::kFenceClose);
  writeLine(out, "RULES (mandatory):\n  • ALL edits must be about \"" + text +
                     "\" specifically — not about the overall map.\n"
                     "  • The top-level key MUST be \"mapEdits\" (camelCase, exactly as shown).\n"
                     "  • \"action\" MUST be one of: addChild, appendDetail, appendNote, setLink.\n"
                     "  • \"parentId\" / \"nodeId\" MUST be \"" +
                     sid +
                     "\" or a tempId you defined above.\n"
                     "  • Do NOT use actions named add_child, update, or anything else.\n"
                     "  • Do NOT invent node IDs — use only \"" +
                     sid +
                     "\" and your own tempIds.\n"
                     "  • \"text\" must be plain text (no HTML, no markdown).");
  writeLine(out, "\n## Map outline (background context only — do NOT expand these nodes)");
  // No line feed follows, so the prompt ends with the outline or its omission note.
  out += F::truncatedMapOutline(map);
  return out;
}

std::optional<std::vector<MapEdit>> Gemma4Strategy::parseMapEdits(std::string_view reply) const {
  // canonicaliseKey runs before quoteBareIds, and every reader below sees the same repaired text.
  const std::string repaired = MapEditJson::quoteBareIds(MapEditJson::canonicaliseKey(reply));
  // The first reader that returns a value wins; an empty vector counts as a value.
  if (auto edits = gemma_readers::unwrapEnvelope(repaired)) return edits;
  if (auto edits = MapEdit::parseMapEdits(repaired)) return edits;
  if (auto edits = MapEditJson::tolerantParse(repaired)) return edits;
  if (auto edits = gemma_readers::parseAlternateObject(repaired)) return edits;
  return gemma_readers::parseBareArray(repaired);
}

}  // namespace peltrix::ai
