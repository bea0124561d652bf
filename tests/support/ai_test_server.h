// A small HTTP/1.1 server on 127.0.0.1 for tests of the AI clients: real
// sockets, an ephemeral port, its own threads (one per connection, so a reply
// that never ends does not hold up the others). It speaks whatever each test
// scripts, with helpers for the two protocols the clients use: the
// OpenAI-compatible "/v1/chat/completions" (server-sent events) and
// "/v1/models", and Ollama's "/api/tags", "/api/pull" (NDJSON), "/api/chat"
// and "/api/show".
//
// Scripting, in short:
//
//   AiTestServer server;                       // listening once constructed
//   server.on("POST", "/v1/chat/completions",
//             ScriptedReply::sse(sseChatEvents({"Hel", "lo"})));
//   settings.baseUrl = server.baseUrl() + "/v1";  // "http://127.0.0.1:<port>/v1"
//   ... run the client ...
//   auto sent = server.requests();             // method, target, path, headers, body
//
// A ScriptedReply is a status line, headers and a list of steps run in order:
// chunk(bytes) sends body bytes (one HTTP chunk with chunked framing), pause(ms)
// waits, drop() resets the connection (the client sees a broken transfer),
// hang() keeps the connection open and silent until the client goes away or
// the server stops, raw(bytes) writes bytes outside any framing (for broken
// framing). Framing is chunked by default; contentLength() declares the length
// of all chunk() bytes up front, closeDelimited() ends the body by closing.
// splitInto(body, n) and the chunkEvery(n) reply option cut a body into pieces
// of n bytes, so boundaries fall in the middle of lines and of UTF-8
// characters; pauseBetweenChunks(ms) spaces them out (slow tokens).
//
// Routes match the method and the path without its query. Each route keeps a
// queue: a request takes the next reply and the last one repeats; always()
// replaces the queue with one reply (handy in table-driven loops). setHandler
// answers dynamically instead. Anything unrouted gets 404 "Not Found".
//
// hangups() counts the replies whose client went away before they ended (while
// hung, or while still being sent); waitForHangups()
// lets a cancellation test see that the client really closed the connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace peltrix::testing {

struct RecordedRequest {
  std::string method;
  // As sent: the path and any query.
  std::string target;
  // The target without its query.
  std::string path;
  // Names lower-cased; repeated headers joined with ", ".
  std::map<std::string, std::string> headers;
  std::string body;

  bool hasHeader(const std::string& name) const;
  // "" when absent.
  std::string header(const std::string& name) const;
};

class ScriptedReply {
 public:
  enum class Framing { chunked, contentLength, close };

  struct Step {
    enum class Kind { chunk, pause, drop, hang, raw };
    Kind kind = Kind::chunk;
    std::string bytes;
    std::chrono::milliseconds delay{0};
  };

  explicit ScriptedReply(int status = 200, std::string reason = "OK");

  // --- Ready-made replies ---------------------------------------------------
  // A whole JSON (or any) body with the given content type.
  static ScriptedReply text(std::string body, std::string contentType = "application/json",
                            int status = 200, std::string reason = "OK");
  static ScriptedReply json(std::string body, int status = 200, std::string reason = "OK");
  // An error status with a small JSON body {"error": reason}.
  static ScriptedReply error(int status, std::string reason);
  // A "text/event-stream" body.
  static ScriptedReply sse(std::string body);
  // An "application/x-ndjson" body.
  static ScriptedReply ndjson(std::string body);

  // --- Building ---------------------------------------------------------------
  ScriptedReply& header(std::string name, std::string value);
  ScriptedReply& chunk(std::string bytes);
  ScriptedReply& chunks(const std::vector<std::string>& pieces);
  ScriptedReply& pause(std::chrono::milliseconds delay);
  ScriptedReply& drop();
  ScriptedReply& hang();
  ScriptedReply& raw(std::string bytes);
  ScriptedReply& contentLength();
  ScriptedReply& closeDelimited();
  // Cuts every chunk() step into pieces of at most `size` bytes.
  ScriptedReply& chunkEvery(size_t size);
  // Inserts a pause between consecutive chunk() steps.
  ScriptedReply& pauseBetweenChunks(std::chrono::milliseconds delay);

  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  const std::vector<Step>& steps() const { return steps_; }
  Framing framing() const { return framing_; }

 private:
  int status_;
  std::string reason_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::vector<Step> steps_;
  Framing framing_ = Framing::chunked;
};

// Cuts `body` into pieces of `size` bytes (the last may be shorter).
std::vector<std::string> splitInto(const std::string& body, size_t size);

// --- Protocol bodies -----------------------------------------------------------
// Server-sent events of a streamed chat completion: one "data: {...}" event per
// piece (choices[0].delta.content), each followed by a blank line, then
// "data: [DONE]" when `done`.
std::string sseChatEvents(const std::vector<std::string>& pieces, bool done = true);
// One event line for a piece, without the blank line after it.
std::string sseChatLine(const std::string& piece);
// {"object":"list","data":[{"id":...},...]}
std::string openAiModelsBody(const std::vector<std::string>& ids);
// Ollama's /api/tags: {"models":[{"name":...,"model":...,"size":...},...]}
std::string ollamaTagsBody(const std::vector<std::pair<std::string, long long>>& models);
// Ollama's /api/pull progress: one JSON object per line. Each entry is
// {status, total, completed}; total and completed are left out when negative.
struct PullProgressLine {
  std::string status;
  long long total = -1;
  long long completed = -1;
};
std::string ollamaPullBody(const std::vector<PullProgressLine>& lines);
// Ollama's non-streamed /api/chat reply.
std::string ollamaChatBody(const std::string& content, const std::string& model = "test-model");

class AiTestServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  // Binds 127.0.0.1 on a free port and starts listening. Throws
  // std::runtime_error when that fails.
  AiTestServer();
  // Stops listening, ends every connection (hung ones included) and joins the
  // threads.
  ~AiTestServer();
  AiTestServer(const AiTestServer&) = delete;
  AiTestServer& operator=(const AiTestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>", no trailing slash.
  std::string baseUrl() const;

  // Queues `reply` for requests with this method and path.
  void on(const std::string& method, const std::string& path, ScriptedReply reply);
  // Replaces the route's queue: every later request gets `reply`.
  void always(const std::string& method, const std::string& path, ScriptedReply reply);
  // Answers every request (routes are then ignored).
  void setHandler(Handler handler);

  std::vector<RecordedRequest> requests() const;
  size_t requestCount() const;
  // True once at least `count` requests have arrived.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;
  // Connections accepted so far.
  size_t connectionCount() const;
  // Hung replies whose client closed the connection.
  size_t hangups() const;
  bool waitForHangups(size_t count, std::chrono::milliseconds timeout) const;

 private:
  void acceptLoop();
  void serveConnection(int socket);
  std::optional<ScriptedReply> replyFor(const RecordedRequest& request);
  // Sends the reply; false when the connection must end afterwards.
  bool sendReply(int socket, const ScriptedReply& reply);
  // Waits up to `delay` (or until stopped, or, with `untilPeerCloses`, until
  // the peer closes). Returns false when the connection must end.
  bool wait(int socket, std::chrono::milliseconds delay, bool untilPeerCloses);
  bool sendAll(int socket, const std::string& bytes);

  int listener_ = -1;
  int port_ = 0;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread acceptThread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<std::thread> connectionThreads_;
  std::map<std::pair<std::string, std::string>, std::vector<ScriptedReply>> routes_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  size_t connections_ = 0;
  size_t hangups_ = 0;
  void noteHangup();
};

}  // namespace peltrix::testing
