// The HTTP transport of the AI clients, on libcurl: one request per call, run
// on the calling (worker) thread, the body handed over piece by piece as it
// arrives. Timeouts are measured as stalls, so a long reply that keeps
// streaming never times out; cancellation wakes the transfer at once and
// closes the connection. TLS peer and host verification are always on, only
// http and https are spoken, and redirects are not followed (a redirect would
// take the request somewhere the cleartext policy never looked at).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace peltrix::ai {

// Cancels a transfer from any thread. A token is for one request (or one
// stream); once cancelled it stays cancelled.
class CancelToken {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // The transfer registers how to wake itself while it runs.
  void setWaker(std::function<void()> wake);
  void clearWaker();

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::function<void()> wake_;
};

struct HttpTimeouts {
  // Zero: no limit of our own (libcurl's connect limit still applies).
  std::chrono::milliseconds connect{0};
  // Longest time without upload progress while the request is being sent.
  std::chrono::milliseconds send{std::chrono::seconds(30)};
  // Longest time without a received byte once the request is sent.
  std::chrono::milliseconds receive{std::chrono::seconds(300)};
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Values must not hold line breaks or other control characters.
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent when not empty (or when the method is POST).
  std::string body;
  HttpTimeouts timeouts;
};

enum class TransportErrorKind {
  connectTimeout,
  sendTimeout,
  receiveTimeout,
  // The server answered with a status outside 200–299.
  badResponse,
  // Refused, unreachable, unresolvable, reset or broken off.
  connectionError,
  cancelled,
  // The server's TLS certificate did not verify.
  certificate,
  other,
};

std::string_view transportErrorKindName(TransportErrorKind kind);

class TransportException : public std::runtime_error {
 public:
  TransportException(TransportErrorKind kind, std::string message,
                     std::optional<int> statusCode = std::nullopt, std::string reasonPhrase = {},
                     std::string responseBody = {});

  TransportErrorKind kind() const { return kind_; }
  // Set when the server answered (badResponse).
  std::optional<int> statusCode() const { return statusCode_; }
  bool hasResponse() const { return statusCode_.has_value(); }
  // As the status line gave it; empty when it had none.
  const std::string& reasonPhrase() const { return reasonPhrase_; }
  // The start of an error reply's body (at most 64 KiB).
  const std::string& responseBody() const { return responseBody_; }
  // The message alone; may be empty.
  std::string message() const { return what(); }
  // Kind, message and status in one line.
  std::string fullText() const;

 private:
  TransportErrorKind kind_;
  std::optional<int> statusCode_;
  std::string reasonPhrase_;
  std::string responseBody_;
};

// Receives body bytes in arrival order; returns false to stop reading, which
// closes the connection and ends the call normally. An exception it throws
// ends the transfer and propagates.
using BodySink = std::function<bool(std::string_view bytes)>;

// Runs the request to its end on this thread and returns the status (2xx).
// Throws TransportException for a
// status outside 200–299 (carrying code, reason phrase and the start of the
// body), timeouts, connection and certificate failures and cancellation;
// std::invalid_argument for a header value with a line break.
int performHttp(const HttpRequest& request, const BodySink& onBody, CancelToken* cancel = nullptr);

struct HttpResponse {
  int status = 0;
  std::string body;
};

// The whole body (2xx only; other statuses throw as above).
HttpResponse fetchHttp(const HttpRequest& request, CancelToken* cancel = nullptr);

}  // namespace peltrix::ai
