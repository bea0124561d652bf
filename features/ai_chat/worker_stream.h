// A stream of values produced on a worker and delivered on the main thread,
// in order, through a state::Executor; the subscription is a StreamHandle
// that cancels on destruction. After cancel() returns (on the main thread)
// no callback of that stream runs any more, and the transfer behind it is
// woken and closed at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/state/main_thread.h"
#include "features/ai_chat/http_transport.h"

namespace peltrix::ai {

template <typename T>
struct StreamListener {
  // Each value, in order.
  std::function<void(const T&)> onData;
  // The stream ended normally.
  std::function<void()> onDone;
  // The stream ended with this failure.
  std::function<void(std::exception_ptr)> onError;
};

namespace detail {

struct StreamState {
  CancelToken token;
  // Main thread only: false once cancelled or ended.
  bool active = true;
  std::mutex mutex;
  std::condition_variable workerLeft;
  bool workerDone = false;
};

}  // namespace detail

class StreamHandle {
 public:
  StreamHandle() = default;
  explicit StreamHandle(std::shared_ptr<detail::StreamState> state) : state_(std::move(state)) {}
  StreamHandle(StreamHandle&&) noexcept = default;
  StreamHandle& operator=(StreamHandle&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  StreamHandle(const StreamHandle&) = delete;
  StreamHandle& operator=(const StreamHandle&) = delete;
  ~StreamHandle() { cancel(); }

  // Main thread. Stops delivery and the transfer; harmless when already ended.
  void cancel() {
    if (!state_) return;
    state_->active = false;
    state_->token.cancel();
  }

  // Main thread: neither ended nor cancelled.
  bool isActive() const { return state_ && state_->active; }

  // Waits until the worker has let go of everything (tests, shutdown).
  bool waitForWorker(std::chrono::milliseconds timeout) const {
    if (!state_) return true;
    std::unique_lock lock(state_->mutex);
    return state_->workerLeft.wait_for(lock, timeout, [this] { return state_->workerDone; });
  }

 private:
  std::shared_ptr<detail::StreamState> state_;
};

// Calls the producer on a new worker thread with an `emit` function and the
// stream's cancel token; what it emits is delivered to `listener.onData` on
// `executor`'s thread. Its return ends the stream normally, an exception it
// throws ends it with that error; neither is delivered after cancel(). The
// executor must outlive the worker.
template <typename T>
StreamHandle startWorkerStream(
    state::Executor& executor,
    std::function<void(const std::function<void(T)>& emit, CancelToken& token)> produce,
    StreamListener<T> listener) {
  auto state = std::make_shared<detail::StreamState>();
  auto callbacks = std::make_shared<StreamListener<T>>(std::move(listener));
  std::thread([&executor, state, callbacks, produce = std::move(produce)] {
    const auto post = [&executor, &state](std::function<void()> task) {
      if (state->token.isCancelled()) return;
      executor.post([state, task = std::move(task)] {
        if (state->active) task();
      });
    };
    std::exception_ptr error;
    try {
      produce(
          [&post, &callbacks](T value) {
            post([callbacks, value = std::move(value)] {
              if (callbacks->onData) callbacks->onData(value);
            });
          },
          state->token);
    } catch (...) {
      error = std::current_exception();
    }
    post([state, callbacks, error] {
      state->active = false;
      if (error) {
        if (callbacks->onError) callbacks->onError(error);
      } else if (callbacks->onDone) {
        callbacks->onDone();
      }
    });
    std::lock_guard lock(state->mutex);
    state->workerDone = true;
    state->workerLeft.notify_all();
  }).detach();
  return StreamHandle(state);
}

// A stream that fails at once, without a worker (a request refused before it
// is sent).
template <typename T>
StreamHandle failedStream(state::Executor& executor, std::exception_ptr error,
                          StreamListener<T> listener) {
  auto state = std::make_shared<detail::StreamState>();
  state->workerDone = true;
  executor.post([state, error, onError = std::move(listener.onError)] {
    if (!state->active) return;
    state->active = false;
    if (onError) onError(error);
  });
  return StreamHandle(state);
}

}  // namespace peltrix::ai
