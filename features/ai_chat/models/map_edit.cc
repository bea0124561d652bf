#include "features/ai_chat/models/map_edit.h"

#include <array>
#include <unordered_set>
#include <utility>

#include "core/util/text.h"
#include "features/ai_chat/models/reply_scan.h"

namespace peltrix::ai {

namespace {

constexpr std::array<std::pair<MapEditAction, std::string_view>, 6> kActionNames{{
    {MapEditAction::addChild, "addChild"},
    {MapEditAction::renameNode, "renameNode"},
    {MapEditAction::deleteNode, "deleteNode"},
    {MapEditAction::appendDetail, "appendDetail"},
    {MapEditAction::appendNote, "appendNote"},
    {MapEditAction::setLink, "setLink"},
}};

constexpr std::string_view kQuotedKey = "\"mapEdits\"";
constexpr std::string_view kFenceOpen = "```json";
constexpr std::string_view kFence = "```";

// How a non-text action value reads in the error message.
std::string describeValue(const nlohmann::json* value) {
  if (!value || value->is_null()) return "null";
  if (value->is_string()) return value->get<std::string>();
  return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> textMember(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    throw MapEditTypeException(std::string("Map edit member \"") + key + "\" must be text, not " +
                               value->type_name());
  }
  return value->get<std::string>();
}

// Ids are shown to the model in square brackets, and models echo them so.
std::optional<std::string> idMember(const nlohmann::json& object, const char* key) {
  std::optional<std::string> raw = textMember(object, key);
  if (!raw) return std::nullopt;
  std::string cleaned;
  cleaned.reserve(raw->size());
  for (char c : *raw) {
    if (c != '[' && c != ']') cleaned.push_back(c);
  }
  return util::trim(cleaned);
}

bool filled(const std::optional<std::string>& value) {
  return value && !value->empty();
}

using Edits = std::vector<MapEdit>;

std::optional<Edits> parseFromFences(std::string_view reply) {
  Edits edits;
  bool found = false;
  std::size_t from = 0;
  while (true) {
    const std::size_t open = reply.find(kFenceOpen, from);
    if (open == std::string_view::npos) break;
    const std::size_t start = open + kFenceOpen.size();
    const std::size_t close = reply.find(kFence, start);
    if (close == std::string_view::npos) break;
    if (auto block = map_edit_detail::tryDecodeEdits(reply.substr(start, close - start))) {
      edits.insert(edits.end(), std::make_move_iterator(block->begin()),
                   std::make_move_iterator(block->end()));
      found = true;
    }
    from = close + kFence.size();
  }
  if (!found) return std::nullopt;
  return edits;
}

// Every "{" paired with the "}" that closes it, counting braces only (string
// contents are not skipped); unclosed ones stay npos. One pass, so that many
// "mapEdits" keys in one reply do not rescan it each.
std::vector<std::size_t> braceClosers(std::string_view reply) {
  std::vector<std::size_t> closer(reply.size(), std::string_view::npos);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    if (reply[i] == '{') {
      open.push_back(i);
    } else if (reply[i] == '}' && !open.empty()) {
      closer[open.back()] = i;
      open.pop_back();
    }
  }
  return closer;
}

std::optional<Edits> parseBareMapEditsObject(std::string_view reply) {
  std::size_t key = reply.find(kQuotedKey);
  if (key == std::string_view::npos) return std::nullopt;
  const std::vector<std::size_t> closer = braceClosers(reply);
  std::unordered_set<std::size_t> tried;
  std::size_t lastOpen = std::string_view::npos;
  std::size_t scanned = 0;
  for (; key != std::string_view::npos; key = reply.find(kQuotedKey, key + 1)) {
    for (; scanned <= key; ++scanned) {
      if (reply[scanned] == '{') lastOpen = scanned;
    }
    if (lastOpen == std::string_view::npos) continue;
    const std::size_t close = closer[lastOpen];
    if (close == std::string_view::npos) continue;
    // Several keys inside one object give the same span, and its answer.
    if (!tried.insert(lastOpen).second) continue;
    if (auto edits =
            map_edit_detail::tryDecodeEdits(reply.substr(lastOpen, close - lastOpen + 1))) {
      return edits;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view mapEditActionName(MapEditAction action) {
  for (const auto& [value, name] : kActionNames) {
    if (value == action) return name;
  }
  return "addChild";
}

std::optional<MapEditAction> mapEditActionFromName(std::string_view name) {
  for (const auto& [value, known] : kActionNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

MapEdit MapEdit::fromJson(const nlohmann::json& object) {
  if (!object.is_object()) {
    throw MapEditTypeException(std::string("A map edit must be an object, not ") +
                               object.type_name());
  }
  const nlohmann::json* actionValue = member(object, "action");
  std::optional<MapEditAction> action;
  if (actionValue && actionValue->is_string()) {
    action = mapEditActionFromName(actionValue->get_ref<const std::string&>());
  }
  if (!action) {
    throw MapEditFormatException("Unknown map edit action: " + describeValue(actionValue));
  }
  MapEdit edit;
  edit.action = *action;
  edit.nodeId = idMember(object, "nodeId");
  edit.parentId = idMember(object, "parentId");
  edit.tempId = idMember(object, "tempId");
  edit.text = textMember(object, "text");
  edit.url = textMember(object, "url");
  return edit;
}

bool MapEdit::isValid() const {
  switch (action) {
    case MapEditAction::addChild:
      return filled(parentId) && filled(text);
    case MapEditAction::renameNode:
    case MapEditAction::appendDetail:
    case MapEditAction::appendNote:
      return filled(nodeId) && filled(text);
    case MapEditAction::deleteNode:
      return filled(nodeId);
    case MapEditAction::setLink:
      return filled(nodeId) && filled(url);
  }
  return false;
}

std::optional<std::vector<MapEdit>> MapEdit::parseMapEdits(std::string_view reply) {
  if (auto edits = parseFromFences(reply)) return edits;
  if (auto edits = parseBareMapEditsObject(reply)) return edits;
  return map_edit_detail::tryDecodeEdits(reply);
}

namespace map_edit_detail {

std::optional<std::vector<MapEdit>> tryDecodeEdits(std::string_view candidate) {
  std::string_view text = reply_scan::trim(candidate);
  // Prose or a comment after the JSON would spoil it.
  const std::size_t last = text.find_last_of("}]");
  if (last != std::string_view::npos) text = text.substr(0, last + 1);

  std::optional<nlohmann::json> root = reply_scan::parseJson(text);
  if (!root || !root->is_object()) return std::nullopt;
  auto list = root->find("mapEdits");
  if (list == root->end() || !list->is_array()) return std::nullopt;
  Edits edits;
  try {
    for (const nlohmann::json& element : *list) {
      if (!element.is_object()) continue;
      MapEdit edit = MapEdit::fromJson(element);
      if (edit.isValid()) edits.push_back(std::move(edit));
    }
  } catch (const MapEditException&) {
    return std::nullopt;
  }
  if (edits.empty()) return std::nullopt;
  return edits;
}

}  // namespace map_edit_detail

}  // namespace peltrix::ai
