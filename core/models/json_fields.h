// Field readers shared by the JSON forms of entities and styles. They apply
// the common reading rules: enumerations fall back on unknown names, optional
// fields read missing or null as none, and a value of the wrong JSON type
// aborts the read with a JsonFormatException naming the field.
#pragma once

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/enums.h"
#include "core/models/model_exceptions.h"

namespace peltrix::models::json_fields {

// Builds the prefix all field errors share; for example describe("Sheet", "id") gives Sheet: field
// "id", with the key in double quotes.
inline std::string describe(std::string_view owner, const char* key) {
  std::string text(owner);
  text += ": field \"";
  text += key;
  text += '"';
  return text;
}

// Always throws, so callers can test a type and call this without an else branch; the message
// names the expected kind and the actual JSON type, e.g. Sheet: field "id" must be a text, not
// number.
template <typename J>
[[noreturn]] void wrongType(std::string_view owner, const char* key, const char* expected,
                            const J& value) {
  throw JsonFormatException(describe(owner, key) + " must be " + expected + ", not " +
                            value.type_name());
}

// Checks the whole value before any field is read, so an array or scalar passed as an entity fails
// with one clear message naming the owner.
template <typename J>
void requireObject(const J& value, std::string_view owner) {
  if (!value.is_object()) {
    throw JsonFormatException(std::string(owner) + ": expected a JSON object, not " +
                              value.type_name());
  }
}

// The field's value, or nullptr when the key is missing or holds null.
template <typename J>
const J* present(const J& object, const char* key) {
  auto it = object.find(key);
  // Null is folded into absence here; readRequiredText does its own lookup so that null is not
  // reported as missing.
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

template <NamedEnum E, typename J>
E readEnum(const J& object, const char* key, E fallback = EnumInfo<E>::fallback) {
  // Unlike the other readers this never throws on type: a missing key, null or any non-text value
  // gives the fallback, and an unknown name is left to fromName, which receives the same fallback.
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fallback;
  return fromName<E>(it->template get_ref<const typename J::string_t&>(), fallback);
}

template <typename J>
std::optional<std::string> readOptionalText(const J& object, const char* key,
                                            std::string_view owner) {
  const J* value = present(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) wrongType(owner, key, "a text", *value);
  return value->template get<std::string>();
}

template <typename J>
std::string readRequiredText(const J& object, const char* key, std::string_view owner) {
  // Uses find rather than present, so an explicit null is not called missing: it reaches the type
  // check and fails as must be a text, not null.
  auto it = object.find(key);
  if (it == object.end()) {
    throw JsonFormatException(describe(owner, key) + " is missing");
  }
  if (!it->is_string()) wrongType(owner, key, "a text", *it);
  return it->template get<std::string>();
}

template <typename J>
std::optional<double> readOptionalReal(const J& object, const char* key, std::string_view owner) {
  const J* value = present(object, key);
  if (value == nullptr) return std::nullopt;
  // Any JSON number is accepted, integer or floating, and converted to double.
  if (!value->is_number()) wrongType(owner, key, "a number", *value);
  return value->template get<double>();
}

template <typename J>
bool readBool(const J& object, const char* key, std::string_view owner, bool fallback = false) {
  const J* value = present(object, key);
  // Missing or null gives the caller's fallback; only a present non-boolean throws.
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) wrongType(owner, key, "a boolean", *value);
  return value->template get<bool>();
}

template <typename J>
long long readInteger(const J& object, const char* key, std::string_view owner,
                      long long fallback) {
  const J* value = present(object, key);
  if (value == nullptr) return fallback;
  // The JSON library stores non-negative integers as unsigned, so those are handled first; a value
  // above the largest long long, such as 18446744073709551615, saturates to that maximum instead
  // of wrapping negative.
  if (value->is_number_unsigned()) {
    auto unsignedValue = value->template get<unsigned long long>();
    if (unsignedValue > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
      return std::numeric_limits<long long>::max();
    }
    return static_cast<long long>(unsignedValue);
  }
  // Floating values such as 1.5 fail here, as do texts and booleans; negative integers pass and
  // are read directly.
  if (!value->is_number_integer()) wrongType(owner, key, "an integer", *value);
  return value->template get<long long>();
}

// A list of texts: missing or null gives an empty list.
template <typename J>
std::vector<std::string> readTextList(const J& object, const char* key, std::string_view owner) {
  std::vector<std::string> result;
  const J* value = present(object, key);
  if (value == nullptr) return result;
  // The field must be an array; items are checked in order and the first non-text item aborts the
  // read with that item's own type in the message, so a partly filled list is never returned.
  if (!value->is_array()) wrongType(owner, key, "a list of texts", *value);
  result.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) wrongType(owner, key, "a list of texts", item);
    result.push_back(item.template get<std::string>());
  }
  return result;
}

}  // namespace peltrix::models::json_fields

namespace peltrix::models::json_fields {

// Parses a stored JSON text; malformed text becomes a JsonFormatException.
inline nlohmann::json parseText(std::string_view text, std::string_view owner) {
  try {
    // Only parse_error is translated; the owner name is prefixed and the library's own message
    // kept. Other exceptions pass through unchanged.
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& error) {
    throw JsonFormatException(std::string(owner) + ": invalid JSON text: " + error.what());
  }
}

}  // namespace peltrix::models::json_fields
