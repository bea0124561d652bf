// libFuzzer target: reading model replies. The first byte picks the model
// strategy whose pipeline reads the rest (0 default, 1 Qwen, 2 Mistral,
// 3 Gemma); the strict and tolerant readers and every text repair also run
// on it on their own.
//
// Besides crashes, hangs and sanitizer reports it checks:
//  - every reader but the Gemma envelope returns only valid edits;
//  - each text repair gives exactly what its regular expression gives when
//    replacing every match from left to right (PCRE2, with the repairs'
//    white space and "." spelled out), for short valid UTF-8 inputs; the
//    repairs are hand-written scanners, and this holds them to the patterns;
//  - the HTML stripping of the prompt context likewise;
//  - the reply JSON reader accepts what nlohmann::json accepts (within its
//    nesting limit, and for text without NUL bytes, where nlohmann stops
//    reading) and reads the same values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/util/regex.h"
#include "core/util/text.h"
#include "features/ai_chat/models/map_edit.h"
#include "features/ai_chat/models/map_edit_json.h"
#include "features/ai_chat/models/reply_json.h"
#include "features/ai_chat/models/strategies/default_strategy.h"
#include "features/ai_chat/models/strategies/gemma4_strategy.h"
#include "features/ai_chat/models/strategies/mistral_strategy.h"
#include "features/ai_chat/models/strategies/qwen25_strategy.h"
#include "features/ai_chat/node_ai_context_formatter.h"

namespace {

using peltrix::ai::MapEdit;
using peltrix::ai::MapEditJson;
using peltrix::util::Regex;
using peltrix::util::RegexMatch;

// The repairs' \s and "." as character classes.
#define WS              \
  "[\\t\\n\\x0B\\f\\r " \
  "\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"
#define DOT "[^\\n\\r\\x{2028}\\x{2029}]"

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& ours,
                       const std::string& reference) {
  std::fprintf(stderr, "%s differs\ninput:     [%.*s]\nours:      [%s]\nreference: [%s]\n", what,
               static_cast<int>(input.size()), input.data(), ours.c_str(), reference.c_str());
  std::abort();
}

void requireValid(const std::optional<std::vector<MapEdit>>& edits, const char* reader) {
  if (!edits) return;
  for (const MapEdit& edit : *edits) {
    if (!edit.isValid()) {
      std::fprintf(stderr, "%s returned an invalid edit\n", reader);
      std::abort();
    }
  }
}

std::string group(const RegexMatch& m, std::size_t i) {
  return m.group(i);
}

void compareRepairs(std::string_view text) {
  static const Regex key("\"[mM][aA][pP][eE][dD][iI][tT][sS]\"");
  static const Regex bareId("(\"(?:parentId|nodeId|tempId)\"" WS "*:" WS
                            "*)([0-9A-Za-z][0-9A-Za-z_-]*)(" WS "*[,}\\]])");
  static const Regex commas("(\"(?:[^\"\\\\]|\\\\" DOT ")*\")([ \\t]*)\\n([ \\t]*\")");
  static const Regex actions("(\"action\"" WS "*:" WS "*\")[^a-zA-Z\"]*([a-zA-Z][^\"]*\")");
  static const Regex breaks("<[bB][rR]" WS "*/?>|</[pP]>|</[dD][iI][vV]>");
  static const Regex tags("<[^>]+>");
  static const Regex spaces(WS "+");

  std::string reference;
  try {
    reference = key.replaceAll(text, "\"mapEdits\"");
    if (const std::string ours = MapEditJson::canonicaliseKey(text); ours != reference) {
      fail("canonicaliseKey", text, ours, reference);
    }
    reference = bareId.replaceAll(text, [](const RegexMatch& m) {
      return group(m, 1) + "\"" + group(m, 2) + "\"" + group(m, 3);
    });
    if (const std::string ours = MapEditJson::quoteBareIds(text); ours != reference) {
      fail("quoteBareIds", text, ours, reference);
    }
    reference = commas.replaceAll(text, [](const RegexMatch& m) {
      return group(m, 1) + "," + group(m, 2) + "\n" + group(m, 3);
    });
    if (const std::string ours = MapEditJson::fixMissingCommas(text); ours != reference) {
      fail("fixMissingCommas", text, ours, reference);
    }
    reference =
        actions.replaceAll(text, [](const RegexMatch& m) { return group(m, 1) + group(m, 2); });
    if (const std::string ours = MapEditJson::normalizeActionNames(text); ours != reference) {
      fail("normalizeActionNames", text, ours, reference);
    }
    reference = tags.replaceAll(breaks.replaceAll(text, " "), "");
    for (const auto& [entity, plain] :
         {std::pair{"&nbsp;", " "}, std::pair{"&amp;", "&"}, std::pair{"&lt;", "<"},
          std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""}}) {
      reference = peltrix::util::replaceAll(reference, entity, plain);
    }
    reference = peltrix::util::trim(spaces.replaceAll(reference, " "));
    if (const std::string ours = peltrix::ai::NodeAiContextFormatter::stripHtml(text);
        ours != reference) {
      fail("stripHtml", text, ours, reference);
    }
  } catch (const peltrix::util::RegexError&) {
    // The reference engine hit one of its limits; nothing to compare.
  }
}

// The same value built as nlohmann::json (depth is bounded by the reader).
nlohmann::json asNlohmann(const peltrix::ai::ReplyJson::Value& value) {
  using Type = peltrix::ai::ReplyJson::Type;
  switch (value.type()) {
    case Type::null:
      return nullptr;
    case Type::boolean:
      return value.source() == "true";
    case Type::number:
      return nlohmann::json::parse(value.source());
    case Type::string:
      return std::string(value.text());
    case Type::array: {
      nlohmann::json array = nlohmann::json::array();
      for (const auto& item : value.children()) array.push_back(asNlohmann(item));
      return array;
    }
    case Type::object:
      break;
  }
  // Members in order: a repeated key ends with its last value, as in nlohmann.
  nlohmann::json object = nlohmann::json::object();
  for (const auto& member : value.children()) {
    object[std::string(member.key())] = asNlohmann(member);
  }
  return object;
}

std::size_t naiveDepth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

void compareJson(std::string_view text) {
  const std::optional<peltrix::ai::ReplyJson> ours = peltrix::ai::ReplyJson::parse(text);
  const nlohmann::json reference = nlohmann::json::parse(text, nullptr, false);
  if (reference.is_discarded()) {
    if (ours) fail("ReplyJson acceptance", text, "accepted", "refused");
    return;
  }
  if (!ours) {
    if (naiveDepth(text) > peltrix::ai::ReplyJson::kMaxJsonDepth) return;
    fail("ReplyJson acceptance", text, "refused", "accepted");
  }
  const nlohmann::json built = asNlohmann(ours->root());
  if (built != reference) fail("ReplyJson values", text, built.dump(), reference.dump());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      requireValid(peltrix::ai::DefaultStrategy::instance().parseMapEdits(reply), "default");
      break;
    case 1:
      requireValid(peltrix::ai::Qwen25Strategy::instance().parseMapEdits(reply), "qwen");
      break;
    case 2:
      requireValid(peltrix::ai::MistralStrategy::instance().parseMapEdits(reply), "mistral");
      break;
    default:
      // The envelope reader returns its edits unchecked, by design.
      (void)peltrix::ai::Gemma4Strategy::instance().parseMapEdits(reply);
      break;
  }
  requireValid(MapEdit::parseMapEdits(reply), "strict");
  requireValid(MapEditJson::tolerantParse(reply), "tolerant");
  (void)MapEditJson::stripComments(reply);
  (void)peltrix::ai::NodeAiContextFormatter::shorten(reply);
  if (reply.size() <= 1024 && peltrix::util::isValidUtf8(reply)) compareRepairs(reply);
  if (reply.find('\0') == std::string_view::npos) compareJson(reply);
  return 0;
}
