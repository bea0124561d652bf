// A query result that screens show: loading, data or error. invalidate() re-reads.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/state/state_holder.h"

namespace peltrix::state {

template <typename T>
class AsyncValue {
 public:
  static AsyncValue loading() { return AsyncValue(); }
  static AsyncValue data(T value) {
    AsyncValue v;
    v.data_ = std::move(value);
    return v;
  }
  static AsyncValue error(std::string message) {
    AsyncValue v;
    v.error_ = std::move(message);
    return v;
  }

  bool isLoading() const { return !data_ && !error_; }
  bool hasData() const { return data_.has_value(); }
  bool hasError() const { return error_.has_value(); }
  const T& value() const { return *data_; }
  // Only valid with data; for changing it in place (StateHolder::modify).
  T& mutableValue() { return *data_; }
  const std::string& errorText() const { return *error_; }

 private:
  std::optional<T> data_;
  std::optional<std::string> error_;
};

// A holder that fills itself from a synchronous loader (database reads run on the main
// thread) and reloads on invalidate(). Errors become the error state with the
// exception's text.
template <typename T>
class QueryHolder : public StateHolder<AsyncValue<T>> {
 public:
  explicit QueryHolder(std::function<T()> loader)
      : StateHolder<AsyncValue<T>>(AsyncValue<T>::loading()), loader_(std::move(loader)) {}

  void invalidate() {
    try {
      this->set(AsyncValue<T>::data(loader_()));
    } catch (const std::exception& e) {
      this->set(AsyncValue<T>::error(e.what()));
    }
  }

 private:
  std::function<T()> loader_;
};

}  // namespace peltrix::state
