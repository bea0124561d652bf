/*
 * Maps icon names from Freeplane files and XMind markers to this program's icon names through two
 * lookup tables, each built once on first use as a function-local static. Both public functions
 * lower-case the incoming name before the lookup, so every key must be written in lower case; a
 * name missing from the table yields no value.
 */
#include "parsers/shared/icon_normalizer.h"

#include <string>
#include <unordered_map>

#include "core/util/text.h"

namespace peltrix::parsers {
namespace {

using IconTable = std::unordered_map<std::string, std::string>;

// Freeplane's numbered "full-N" icons are priorities; they are added in a
// loop below rather than spelled out nine times.
const IconTable& freeplaneTable() {
  // The lambda runs only on the first call and later calls reuse the built table; C++ makes this
  // static initialization thread-safe, which matters because parsers may run on worker threads.
  static const IconTable table = [] {
    IconTable t{
        {"yes", "checkmark"},
        {"button_ok", "checkmark"},
        {"messagebox_warning", "warning"},
        {"dialog-warning", "warning"},
        {"help", "help"},
        {"idea", "idea"},
        {"flag", "flag"},
        {"forward", "link"},
        {"back", "link"},
        {"negative", "stop"},
        {"button_cancel", "stop"},
        {"clanbomber", "stop"},
        {"password", "bookmark"},
        {"kaddressbook", "bookmark"},
        {"bookmark", "bookmark"},
        {"very_positive", "thumbs_up"},
        {"positive", "thumbs_up"},
        {"neutral", "thumbs_down"},
        {"very_negative", "thumbs_down"},
        {"broken-line", "thumbs_down"},
        {"star", "star"},
        {"important", "important"},
        {"coffee", "coffee"},
    };
    // Adds full-1 → priority_1 through full-9 → priority_9; emplace leaves an existing key
    // untouched, so a literal entry with the same name would win.
    for (int i = 1; i <= 9; ++i) {
      t.emplace("full-" + std::to_string(i), "priority_" + std::to_string(i));
    }
    return t;
  }();
  return table;
}

const IconTable& xmindMarkerTable() {
  static const IconTable table = [] {
    IconTable t{
        {"flag-green", "checkmark"},    {"other-lightbulb", "idea"},
        {"other-exclam", "important"},  {"other-coffee-cup", "coffee"},
        {"other-smiley", "thumbs_up"},  {"other-sad", "thumbs_down"},
        {"other-stop", "stop"},         {"other-bomb", "stop"},
        {"task-start", "checkmark"},    {"task-done", "checkmark"},
        {"task-todo", "checkmark"},     {"task-inf", "checkmark"},
        {"task-quarter", "priority_4"}, {"task-half", "priority_5"},
        {"task-3quar", "priority_7"},
    };
    // Green is left out of this loop because flag-green is already listed as checkmark, and
    // emplace would not replace that entry anyway.
    for (const char* colour : {"red", "orange", "yellow", "blue", "purple"}) {
      t.emplace(std::string("flag-") + colour, "flag");
    }
    for (const char* colour : {"green", "red", "orange", "yellow", "blue", "purple"}) {
      t.emplace(std::string("star-") + colour, "star");
    }
    for (int i = 1; i <= 9; ++i) {
      t.emplace("priority-" + std::to_string(i), "priority_" + std::to_string(i));
    }
    return t;
  }();
  return table;
}

std::optional<std::string> lookUp(const IconTable& table, std::string_view name) {
  // Lower-casing the query makes the lookup ignore letter case.
  const auto it = table.find(util::toLowerUnicode(name));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<std::string> IconNormalizer::fromFreeplane(std::string_view name) {
  return lookUp(freeplaneTable(), name);
}

std::optional<std::string> IconNormalizer::fromXMindMarker(std::string_view markerId) {
  return lookUp(xmindMarkerTable(), markerId);
}

}  // namespace peltrix::parsers
