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

// How the action value reads in the error message: a string as its text,
// anything else as written.
std::string describeValue(const std::optional<ReplyJson::Value>& value) {
  if (!value || value->isNull()) return "null";
  if (value->isString()) return std::string(value->text());
  return std::string(value->source());
}

// The member, or none when it is absent or null.
std::optional<ReplyJson::Value> member(const ReplyJson::Value& object, const char* key) {
  std::optional<ReplyJson::Value> value = object.find(key);
  if (value && value->isNull()) return std::nullopt;
  return value;
}

// Why an edit object could not be read. Readers of whole replies meet many
// bad elements and only need to know that one failed, so the message is
// only written when asked for, and nothing is thrown on their path.
struct ReadFailure {
  bool format = false;  // else a type failure
  std::string message;
};

// Reads a text member into `out`; false (and the failure, when wanted) for a
// member of another type.
bool readText(const ReplyJson::Value& object, const char* key, std::optional<std::string>& out,
              ReadFailure* failure) {
  std::optional<ReplyJson::Value> value = member(object, key);
  if (!value) return true;
  if (!value->isString()) {
    if (failure) {
      *failure = {false, std::string("Map edit member \"") + key + "\" must be text, not " +
                             value->typeName()};
    }
    return false;
  }
  out = std::string(value->text());
  return true;
}

// Ids are shown to the model in square brackets, and models echo them so.
bool readId(const ReplyJson::Value& object, const char* key, std::optional<std::string>& out,
            ReadFailure* failure) {
  if (!readText(object, key, out, failure)) return false;
  if (out) {
    std::string cleaned;
    cleaned.reserve(out->size());
    for (char c : *out) {
      if (c != '[' && c != ']') cleaned.push_back(c);
    }
    out = util::trim(cleaned);
  }
  return true;
}

std::optional<MapEdit> readEdit(const ReplyJson::Value& object, ReadFailure* failure) {
  if (!object.isObject()) {
    if (failure) {
      *failure = {false, std::string("A map edit must be an object, not ") + object.typeName()};
    }
    return std::nullopt;
  }
  const std::optional<ReplyJson::Value> actionValue = member(object, "action");
  std::optional<MapEditAction> action;
  if (actionValue && actionValue->isString()) action = mapEditActionFromName(actionValue->text());
  if (!action) {
    if (failure) *failure = {true, "Unknown map edit action: " + describeValue(actionValue)};
    return std::nullopt;
  }
  MapEdit edit;
  edit.action = *action;
  if (readId(object, "nodeId", edit.nodeId, failure) &&
      readId(object, "parentId", edit.parentId, failure) &&
      readId(object, "tempId", edit.tempId, failure) &&
      readText(object, "text", edit.text, failure) && readText(object, "url", edit.url, failure)) {
    return edit;
  }
  return std::nullopt;
}

bool filled(const std::optional<std::string>& value) {
  return value && !value->empty();
}

using Edits = std::vector<MapEdit>;

// Decodes the candidates of one reply. The steps of the strict reader often
// come upon the same text (a fenced object is also the bare object around
// its key, and may be the whole reply): a text that gave nothing once is not
// parsed again.
class CandidateDecoder {
 public:
  std::optional<Edits> decode(std::string_view candidate) {
    const std::string_view text = map_edit_detail::candidateText(candidate);
    if (!failed_.insert({text.data(), text.size()}).second) return std::nullopt;
    std::optional<Edits> edits = map_edit_detail::decodeCandidateText(text);
    if (edits) failed_.erase({text.data(), text.size()});
    return edits;
  }

 private:
  struct Hash {
    std::size_t operator()(const std::pair<const char*, std::size_t>& span) const {
      return std::hash<const char*>()(span.first) ^ (span.second * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_set<std::pair<const char*, std::size_t>, Hash> failed_;
};

std::optional<Edits> parseFromFences(std::string_view reply, CandidateDecoder& decoder) {
  Edits edits;
  bool found = false;
  std::size_t from = 0;
  while (true) {
    const std::size_t open = reply.find(kFenceOpen, from);
    if (open == std::string_view::npos) break;
    const std::size_t start = open + kFenceOpen.size();
    const std::size_t close = reply.find(kFence, start);
    if (close == std::string_view::npos) break;
    if (auto block = decoder.decode(reply.substr(start, close - start))) {
      edits.insert(edits.end(), std::make_move_iterator(block->begin()),
                   std::make_move_iterator(block->end()));
      found = true;
    }
    from = close + kFence.size();
  }
  if (!found) return std::nullopt;
  return edits;
}

// For each occurrence of the quoted key, the span from the last "{" at or
// before it to the "}" that closes that brace, counting braces only (string
// contents are not skipped). Braces are paired in one pass, so that many keys
// in one reply do not rescan it each.
std::optional<Edits> parseBareMapEditsObject(std::string_view reply, CandidateDecoder& decoder) {
  std::size_t key = reply.find(kQuotedKey);
  if (key == std::string_view::npos) return std::nullopt;
  std::vector<std::size_t> opens;    // positions of "{", in order
  std::vector<std::size_t> closers;  // the "}" closing each, or npos
  std::vector<std::size_t> pending;  // indexes into opens not closed yet
  for (std::size_t i = 0; i < reply.size(); ++i) {
    if (reply[i] == '{') {
      pending.push_back(opens.size());
      opens.push_back(i);
      closers.push_back(std::string_view::npos);
    } else if (reply[i] == '}' && !pending.empty()) {
      closers[pending.back()] = i;
      pending.pop_back();
    }
  }
  std::size_t nextOpen = 0;  // opens[0, nextOpen) lie at or before the key
  std::size_t triedOpen = std::string_view::npos;
  for (; key != std::string_view::npos; key = reply.find(kQuotedKey, key + 1)) {
    while (nextOpen < opens.size() && opens[nextOpen] <= key) ++nextOpen;
    if (nextOpen == 0) continue;
    const std::size_t index = nextOpen - 1;
    // Several keys inside one object give the same span, and its answer.
    if (index == triedOpen || closers[index] == std::string_view::npos) continue;
    triedOpen = index;
    if (auto edits =
            decoder.decode(reply.substr(opens[index], closers[index] - opens[index] + 1))) {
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

MapEdit MapEdit::fromJson(const ReplyJson::Value& object) {
  ReadFailure failure;
  std::optional<MapEdit> edit = readEdit(object, &failure);
  if (edit) return std::move(*edit);
  if (failure.format) throw MapEditFormatException(failure.message);
  throw MapEditTypeException(failure.message);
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
  CandidateDecoder decoder;
  if (auto edits = parseFromFences(reply, decoder)) return edits;
  if (auto edits = parseBareMapEditsObject(reply, decoder)) return edits;
  return decoder.decode(reply);
}

namespace map_edit_detail {

std::string_view candidateText(std::string_view candidate) {
  std::string_view text = reply_scan::trim(candidate);
  // Prose or a comment after the JSON would spoil it.
  const std::size_t last = text.find_last_of("}]");
  if (last != std::string_view::npos) text = text.substr(0, last + 1);
  return text;
}

std::optional<std::vector<MapEdit>> decodeCandidateText(std::string_view text) {
  if (!reply_scan::mayHoldKey(text, kQuotedKey)) return std::nullopt;
  const std::optional<ReplyJson> document = ReplyJson::parse(text);
  if (!document || !document->root().isObject()) return std::nullopt;
  const std::optional<ReplyJson::Value> list = document->root().find("mapEdits");
  if (!list || !list->isArray()) return std::nullopt;
  Edits edits;
  for (const ReplyJson::Value& element : list->children()) {
    if (!element.isObject()) continue;
    std::optional<MapEdit> edit = readEdit(element, nullptr);
    if (!edit) return std::nullopt;
    if (edit->isValid()) edits.push_back(std::move(*edit));
  }
  if (edits.empty()) return std::nullopt;
  return edits;
}

std::optional<std::vector<MapEdit>> tryDecodeEdits(std::string_view candidate) {
  return decodeCandidateText(candidateText(candidate));
}

std::optional<MapEdit> tryFromJson(const ReplyJson::Value& object) {
  return readEdit(object, nullptr);
}

}  // namespace map_edit_detail

}  // namespace peltrix::ai
