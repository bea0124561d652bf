// One entry of a change set for the copy operations of immutable values:
// either "keep the current value" (default) or "replace it with this value".
// For optional fields, assigning std::nullopt replaces the value with none.
#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace peltrix::models {

template <typename T>
class Change {
 public:
  Change() = default;

  // Implicit on purpose: keeps change sets short, e.g. {.text = "Idea"}.
  template <typename U>
  requires std::constructible_from<T, U&&> &&(!std::same_as<std::remove_cvref_t<U>, Change>)
      Change(U&& value)  // NOLINT(google-explicit-constructor)
      : value_(std::in_place, std::forward<U>(value)) {}

  bool isSet() const { return value_.has_value(); }

  void applyTo(T& target) const {
    if (value_) target = *value_;
  }

 private:
  std::optional<T> value_;
};

}  // namespace peltrix::models
