// The map-edit reply protocol: the edits a model sends back when it is asked
// to extend a map or a node, read from a JSON object whose member "mapEdits"
// lists them, and the strict reader that finds that object in a reply.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "features/ai_chat/models/reply_json.h"

namespace peltrix::ai {

enum class MapEditAction { addChild, renameNode, deleteNode, appendDetail, appendNote, setLink };

// The JSON name of an action ("addChild" …).
std::string_view mapEditActionName(MapEditAction action);
// The action with exactly this JSON name (case-sensitive), else none.
std::optional<MapEditAction> mapEditActionFromName(std::string_view name);

// Base of the failures of reading one edit object.
class MapEditException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "action" names no known action.
class MapEditFormatException : public MapEditException {
 public:
  using MapEditException::MapEditException;
};

// An id, "text" or "url" member (or the object itself) has the wrong JSON type.
class MapEditTypeException : public MapEditException {
 public:
  using MapEditException::MapEditException;
};

struct MapEdit {
  MapEditAction action = MapEditAction::addChild;
  // Node acted on: a short id, a full id or a temp id.
  std::optional<std::string> nodeId;
  // Parent of a new node (addChild only).
  std::optional<std::string> parentId;
  // New node text, new name, or detail or note text.
  std::optional<std::string> text;
  // Link target (setLink only).
  std::optional<std::string> url;
  // Name a new node gets for later edits of the same reply.
  std::optional<std::string> tempId;

  // One edit object. Ids lose every "[" and "]" and are trimmed; text and url
  // are kept as given; absent and null members are none. Throws
  // MapEditFormatException "Unknown map edit action: <value>" and
  // MapEditTypeException for a member of the wrong type.
  static MapEdit fromJson(const ReplyJson::Value& object);

  // The fields the action needs are present and not empty.
  bool isValid() const;

  // The strict reader: the edits of every ```json fence, else of the first
  // bare object around a "mapEdits" key that reads, else of the whole reply;
  // none when nothing could be read. Never throws.
  static std::optional<std::vector<MapEdit>> parseMapEdits(std::string_view reply);

  bool operator==(const MapEdit&) const = default;
};

namespace map_edit_detail {

// One candidate text decoded as a whole: trimmed, cut after its last "}" or
// "]", parsed, and its "mapEdits" array built edit by edit keeping the valid
// ones. None for an empty result or any error (bad JSON, a wrong type, one
// unknown action anywhere in the array).
std::optional<std::vector<MapEdit>> tryDecodeEdits(std::string_view candidate);

// The two halves of tryDecodeEdits: the trimmed and cut text, and its edits.
std::string_view candidateText(std::string_view candidate);
std::optional<std::vector<MapEdit>> decodeCandidateText(std::string_view text);

// MapEdit::fromJson without the exception: none where it would throw.
std::optional<MapEdit> tryFromJson(const ReplyJson::Value& object);

}  // namespace map_edit_detail

}  // namespace peltrix::ai
