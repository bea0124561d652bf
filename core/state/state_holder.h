// Reactive state: a holder publishes one immutable value at a time; listeners
// subscribe with RAII handles and are told of every new value.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace peltrix::state {

// Ends a subscription when destroyed (or on reset()).
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }
  explicit operator bool() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

template <typename T>
class StateHolder {
 public:
  using Listener = std::function<void(const T&)>;

  explicit StateHolder(T initial = T())
      : value_(std::move(initial)), listeners_(std::make_shared<Map>()) {}
  virtual ~StateHolder() = default;
  StateHolder(const StateHolder&) = delete;
  StateHolder& operator=(const StateHolder&) = delete;

  const T& value() const { return value_; }

  // Publishes a new value to every listener. Listeners are called over a copy of the
  // list, so one may unsubscribe (or subscribe others) while being told.
  void set(T value) {
    value_ = std::move(value);
    publish();
  }

  // Changes the value in place, then publishes it: for values too large to
  // copy for every change. When `change` throws, nothing is published.
  template <typename F>
  void modify(F&& change) {
    change(value_);
    publish();
  }

  template <typename F>
  void update(F&& change) {
    set(change(value_));
  }

  // The listener is called for later values; with `fireNow` also at once.
  [[nodiscard]] Subscription listen(Listener listener, bool fireNow = false) {
    const int id = nextId_++;
    (*listeners_)[id] = std::move(listener);
    if (fireNow) (*listeners_)[id](value_);
    std::weak_ptr<Map> weak = listeners_;
    return Subscription([weak, id] {
      if (auto map = weak.lock()) map->erase(id);
    });
  }

  size_t listenerCount() const { return listeners_->size(); }

 private:
  using Map = std::map<int, Listener>;

  void publish() {
    auto snapshot = *listeners_;
    for (auto& [id, listener] : snapshot) {
      if (listeners_->count(id)) listener(value_);
    }
  }
  T value_;
  std::shared_ptr<Map> listeners_;
  int nextId_ = 0;
};

// Holders keyed by a string, created on first use.
template <typename Holder>
class Family {
 public:
  using Factory = std::function<std::unique_ptr<Holder>(const std::string&)>;
  explicit Family(Factory factory) : factory_(std::move(factory)) {}

  Holder& operator()(const std::string& key) {
    auto it = holders_.find(key);
    if (it == holders_.end()) it = holders_.emplace(key, factory_(key)).first;
    return *it->second;
  }
  bool contains(const std::string& key) const { return holders_.count(key) > 0; }
  void remove(const std::string& key) { holders_.erase(key); }
  void clear() { holders_.clear(); }

 private:
  Factory factory_;
  std::map<std::string, std::unique_ptr<Holder>> holders_;
};

}  // namespace peltrix::state
