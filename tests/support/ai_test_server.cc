/*
 * Runs a loopback HTTP/1.1 server whose replies are scripted step by step, and builds SSE, NDJSON
 * and JSON bodies for it. The constructor binds an ephemeral port and starts acceptLoop, which
 * gives each accepted socket its own thread running serveConnection. That loop parses each
 * request, picks a reply through replyFor, records the request and plays the reply with sendReply.
 * One mutex guards the routes, handler, recorded requests and counters, and the condition variable
 * wakes waiters when requests or hang-ups are added. Shutdown writes a byte to a pipe that every
 * blocking poll watches, so hung and busy connections end before their threads are joined.
 */
#include "support/ai_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace peltrix::testing {
namespace {

// Each byte goes through unsigned char so that bytes above 127 never reach std::tolower as
// negative values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trimmed(const std::string& text) {
  // Only spaces and tabs are stripped at the front. The back also strips '\r', because getline on
  // CRLF header lines leaves it there: " text/plain\r" becomes "text/plain".
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Caps the buffered request head and each chunk-size line at 1 MiB. readUntil fails once the
// buffer grows past it.
constexpr size_t kMaxHeaderBytes = 1 << 20;

}  // namespace

// ---------------------------------------------------------------------------
// RecordedRequest
// ---------------------------------------------------------------------------

bool RecordedRequest::hasHeader(const std::string& name) const {
  // Stored header names are lower-cased when parsed, so lookups lower-case the name too and match
  // in any case.
  return headers.count(lower(name)) > 0;
}

std::string RecordedRequest::header(const std::string& name) const {
  const auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------
// ScriptedReply
// ---------------------------------------------------------------------------

ScriptedReply::ScriptedReply(int status, std::string reason)
    : status_(status), reason_(std::move(reason)) {}

ScriptedReply ScriptedReply::text(std::string body, std::string contentType, int status,
                                  std::string reason) {
  ScriptedReply reply(status, std::move(reason));
  reply.header("Content-Type", std::move(contentType));
  // An empty body adds no step, so the reply sends headers and then only its framing's end.
  if (!body.empty()) reply.chunk(std::move(body));
  return reply;
}

ScriptedReply ScriptedReply::json(std::string body, int status, std::string reason) {
  return text(std::move(body), "application/json", status, std::move(reason));
}

ScriptedReply ScriptedReply::error(int status, std::string reason) {
  // For example, error(404, "Not Found") sends the body {"error":"Not Found"} with status 404.
  const std::string body = nlohmann::json{{"error", reason}}.dump();
  return json(body, status, std::move(reason));
}

ScriptedReply ScriptedReply::sse(std::string body) {
  return text(std::move(body), "text/event-stream");
}

ScriptedReply ScriptedReply::ndjson(std::string body) {
  return text(std::move(body), "application/x-ndjson");
}

ScriptedReply& ScriptedReply::header(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
  return *this;
}

ScriptedReply& ScriptedReply::chunk(std::string bytes) {
  steps_.push_back({Step::Kind::chunk, std::move(bytes), {}});
  return *this;
}

ScriptedReply& ScriptedReply::chunks(const std::vector<std::string>& pieces) {
  for (const auto& piece : pieces) chunk(piece);
  return *this;
}

ScriptedReply& ScriptedReply::pause(std::chrono::milliseconds delay) {
  steps_.push_back({Step::Kind::pause, {}, delay});
  return *this;
}

ScriptedReply& ScriptedReply::drop() {
  steps_.push_back({Step::Kind::drop, {}, {}});
  return *this;
}

ScriptedReply& ScriptedReply::hang() {
  steps_.push_back({Step::Kind::hang, {}, {}});
  return *this;
}

ScriptedReply& ScriptedReply::raw(std::string bytes) {
  steps_.push_back({Step::Kind::raw, std::move(bytes), {}});
  return *this;
}

ScriptedReply& ScriptedReply::contentLength() {
  framing_ = Framing::contentLength;
  return *this;
}

ScriptedReply& ScriptedReply::closeDelimited() {
  framing_ = Framing::close;
  return *this;
}

ScriptedReply& ScriptedReply::chunkEvery(size_t size) {
  std::vector<Step> cut;
  // Non-chunk steps keep their place, and each chunk step is replaced by its pieces. With size 2,
  // "abcde" becomes "ab", "cd", "e". An empty chunk yields no pieces and so vanishes.
  for (auto& step : steps_) {
    if (step.kind != Step::Kind::chunk) {
      cut.push_back(std::move(step));
      continue;
    }
    for (auto& piece : splitInto(step.bytes, size)) {
      cut.push_back({Step::Kind::chunk, std::move(piece), {}});
    }
  }
  steps_ = std::move(cut);
  return *this;
}

ScriptedReply& ScriptedReply::pauseBetweenChunks(std::chrono::milliseconds delay) {
  std::vector<Step> spaced;
  bool sentChunk = false;
  for (auto& step : steps_) {
    if (step.kind == Step::Kind::chunk) {
      // A pause goes before every chunk except the first one seen. Chunk, raw, chunk becomes
      // chunk, raw, pause, chunk.
      if (sentChunk) spaced.push_back({Step::Kind::pause, {}, delay});
      sentChunk = true;
    }
    spaced.push_back(std::move(step));
  }
  steps_ = std::move(spaced);
  return *this;
}

std::vector<std::string> splitInto(const std::string& body, size_t size) {
  std::vector<std::string> pieces;
  // A zero size would never advance i, so it is treated as one byte per piece.
  if (size == 0) size = 1;
  for (size_t i = 0; i < body.size(); i += size) pieces.push_back(body.substr(i, size));
  return pieces;
}

// ---------------------------------------------------------------------------
// Protocol bodies
// ---------------------------------------------------------------------------

std::string sseChatLine(const std::string& piece) {
  const nlohmann::json event = {
      {"id", "chatcmpl-1"},
      {"object", "chat.completion.chunk"},
      {"choices", {{{"index", 0}, {"delta", {{"content", piece}}}, {"finish_reason", nullptr}}}}};
  // Ends with a single newline. sseChatEvents adds the second one, the blank line that ends an SSE
  // event.
  return "data: " + event.dump() + "\n";
}

std::string sseChatEvents(const std::vector<std::string>& pieces, bool done) {
  std::string body;
  for (const auto& piece : pieces) body += sseChatLine(piece) + "\n";
  // The "[DONE]" event already carries its blank line.
  if (done) body += "data: [DONE]\n\n";
  return body;
}

std::string openAiModelsBody(const std::vector<std::string>& ids) {
  nlohmann::json data = nlohmann::json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}});
  return nlohmann::json{{"object", "list"}, {"data", data}}.dump();
}

std::string ollamaTagsBody(const std::vector<std::pair<std::string, long long>>& models) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, size] : models) {
    list.push_back({{"name", name}, {"model", name}, {"size", size}});
  }
  return nlohmann::json{{"models", list}}.dump();
}

std::string ollamaPullBody(const std::vector<PullProgressLine>& lines) {
  std::string body;
  for (const auto& line : lines) {
    nlohmann::json object = {{"status", line.status}};
    // A negative total or completed is left out of the object, which matches a status-only
    // progress line.
    if (line.total >= 0) object["total"] = line.total;
    if (line.completed >= 0) object["completed"] = line.completed;
    body += object.dump() + "\n";
  }
  return body;
}

std::string ollamaChatBody(const std::string& content, const std::string& model) {
  return nlohmann::json{
      {"model", model}, {"message", {{"role", "assistant"}, {"content", content}}}, {"done", true}}
      .dump();
}

// ---------------------------------------------------------------------------
// AiTestServer
// ---------------------------------------------------------------------------

AiTestServer::AiTestServer() {
  int pipeFds[2];
  // The pipe is only a wake-up signal. Its read end is polled by every loop and never drained.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back into port_.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0) {
    ::close(listener_);
    throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The accept thread starts last, after the listener and pipe descriptors it polls are set.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

AiTestServer::~AiTestServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that acceptLoop, which checks it under the same lock before adding a
    // thread, cannot start a connection after shutdown begins.
    stopping_ = true;
  }
  // The pipe stays readable from here on: every poll below wakes at once.
  const char byte = 1;
  // The byte is never read, so every later poll on wakeRead_, in any thread, returns at once.
  [[maybe_unused]] const auto written = ::write(wakeWrite_, &byte, 1);
  // The accept thread is joined before the swap, so no connection thread can be appended after the
  // list is taken.
  acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(connectionThreads_);
  }
  for (auto& thread : threads) thread.join();
  ::close(listener_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

std::string AiTestServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void AiTestServer::on(const std::string& method, const std::string& path, ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  // Appends to the route's queue. replyFor keeps the last entry, so it answers every later
  // request.
  routes_[{method, path}].push_back(std::move(reply));
}

void AiTestServer::always(const std::string& method, const std::string& path, ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = {std::move(reply)};
}

void AiTestServer::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> AiTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t AiTestServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool AiTestServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Gives the predicate's result at the deadline, so false means fewer than count requests arrived
  // in time.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

size_t AiTestServer::connectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

size_t AiTestServer::hangups() const {
  std::lock_guard lock(mutex_);
  return hangups_;
}

bool AiTestServer::waitForHangups(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return hangups_ >= count; });
}

void AiTestServer::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is checked first, so a pending connection is left unaccepted once shutdown
    // starts.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(socket);
      return;
    }
    ++connections_;
    // Added under the lock so the destructor's swap sees and joins every started thread.
    connectionThreads_.emplace_back([this, socket] {
      try {
        // Parse errors such as std::stoul on a bad length throw. They are caught here so only this
        // connection ends and the socket is still closed.
        serveConnection(socket);
      } catch (const std::exception&) {
        // A request the server cannot read ends its connection, nothing more.
      }
      ::close(socket);
    });
  }
}

// Gives true only when a timed delay runs out. In timed mode it polls only the wake pipe. With
// untilPeerCloses it waits with no timeout, reads and throws away client data, and counts a
// hang-up when recv gives 0 or an error.
bool AiTestServer::wait(int socket, std::chrono::milliseconds delay, bool untilPeerCloses) {
  const auto deadline = std::chrono::steady_clock::now() + delay;
  while (true) {
    int timeout = -1;
    if (!untilPeerCloses) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // A zero or already passed delay returns true without polling.
      if (left.count() <= 0) return true;
      timeout = static_cast<int>(left.count());
    }
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {socket, POLLIN, 0}};
    const int ready = ::poll(fds, untilPeerCloses ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) return false;
    // Interruptions and poll timeouts loop back, and the remaining time is worked out again.
    if (ready <= 0) continue;
    if (fds[0].revents) return false;
    if (untilPeerCloses && fds[1].revents) {
      char scratch[512];
      const ssize_t got = ::recv(socket, scratch, sizeof scratch, 0);
      if (got <= 0) {
        noteHangup();
        return false;
      }
    }
  }
}

void AiTestServer::noteHangup() {
  std::lock_guard lock(mutex_);
  ++hangups_;
  changed_.notify_all();
}

// Polls for writability and then sends without blocking. MSG_NOSIGNAL turns a closed peer into
// EPIPE instead of SIGPIPE. A broken pipe, reset or POLLERR/POLLHUP counts as a hang-up, and a
// shutdown returns false without counting one.
bool AiTestServer::sendAll(int socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {socket, POLLOUT, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents) return false;
    // A client that cancels can be gone before the reply reaches its hang:
    // that is a hang-up too.
    if (fds[1].revents & (POLLERR | POLLHUP)) {
      noteHangup();
      return false;
    }
    const ssize_t n =
        ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (errno == EPIPE || errno == ECONNRESET) noteHangup();
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Reads from the socket into `buffer` until `done(buffer)` or the peer closes,
// the server stops or the limit is passed.
template <typename Done>
bool readUntil(int socket, int wake, std::string& buffer, Done done, size_t limit) {
  // The check comes before any read, so bytes already in the buffer from a pipelined request are
  // used first.
  while (!done(buffer)) {
    if (buffer.size() > limit) return false;
    pollfd fds[2] = {{wake, POLLIN, 0}, {socket, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents) return false;
    char scratch[16384];
    const ssize_t got = ::recv(socket, scratch, sizeof scratch, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer.append(scratch, static_cast<size_t>(got));
  }
  return true;
}

}  // namespace

void AiTestServer::serveConnection(int socket) {
  // Holds bytes read past the current request. They carry over to the next request on this
  // kept-alive connection.
  std::string buffer;
  while (true) {
    if (!readUntil(
            socket, wakeRead_, buffer,
            [](const std::string& b) { return b.find("\r\n\r\n") != std::string::npos; },
            kMaxHeaderBytes)) {
      return;
    }
    const size_t headerEnd = buffer.find("\r\n\r\n");
    std::istringstream head(buffer.substr(0, headerEnd));
    // Drops the head and its blank line, so the buffer starts at the body.
    buffer.erase(0, headerEnd + 4);

    RecordedRequest request;
    std::string line;
    std::getline(head, line);
    std::istringstream requestLine(line);
    std::string version;
    // A malformed request line leaves fields empty instead of failing. An empty method or path
    // then simply matches no route.
    requestLine >> request.method >> request.target >> version;
    request.path = request.target.substr(0, request.target.find('?'));
    while (std::getline(head, line)) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = lower(trimmed(line.substr(0, colon)));
      const std::string value = trimmed(line.substr(colon + 1));
      auto [it, inserted] = request.headers.emplace(name, value);
      // A repeated header is joined to the earlier value: two "Accept: a" and "Accept: b" lines
      // become "a, b".
      if (!inserted) it->second += ", " + value;
    }

    // The client waits for this interim reply before sending the body, so it must go out before
    // the body is read.
    if (lower(request.header("expect")) == "100-continue" &&
        !sendAll(socket, "HTTP/1.1 100 Continue\r\n\r\n")) {
      return;
    }
    if (lower(request.header("transfer-encoding")).find("chunked") != std::string::npos) {
      while (true) {
        if (!readUntil(
                socket, wakeRead_, buffer,
                [](const std::string& b) { return b.find("\r\n") != std::string::npos; },
                kMaxHeaderBytes)) {
          return;
        }
        const size_t lineEnd = buffer.find("\r\n");
        // The size line is hex: "1a\r\n" gives 26 bytes. std::stoul stops at the first non-hex
        // character.
        const size_t size = std::stoul(buffer.substr(0, lineEnd), nullptr, 16);
        buffer.erase(0, lineEnd + 2);
        if (!readUntil(
                socket, wakeRead_, buffer,
                [size](const std::string& b) { return b.size() >= size + 2; }, size + 16)) {
          return;
        }
        request.body += buffer.substr(0, size);
        buffer.erase(0, size + 2);
        // A zero-size chunk ends the body. Its CRLF has already been consumed above.
        if (size == 0) break;
      }
    } else if (request.hasHeader("content-length")) {
      // Without chunked encoding or Content-Length, the body is taken as empty.
      const size_t size = std::stoul(request.header("content-length"));
      if (!readUntil(
              socket, wakeRead_, buffer, [size](const std::string& b) { return b.size() >= size; },
              size)) {
        return;
      }
      request.body = buffer.substr(0, size);
      buffer.erase(0, size);
    }

    const bool clientCloses = lower(request.header("connection")) == "close";
    // The reply is chosen before the request is recorded. A handler therefore runs before
    // requests() shows the request, and waitForRequests can return before the reply is sent.
    const std::optional<ScriptedReply> reply = replyFor(request);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      changed_.notify_all();
    }
    // Unrouted requests get the scripted 404 with a JSON error body.
    if (!sendReply(socket, reply.value_or(ScriptedReply::error(404, "Not Found")))) return;
    if (clientCloses) return;
  }
}

std::optional<ScriptedReply> AiTestServer::replyFor(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied under the lock and called after it is released. A handler can then
    // call requests() or other locking methods without deadlocking on the non-recursive mutex.
    handler = handler_;
    if (!handler) {
      auto it = routes_.find({request.method, request.path});
      if (it == routes_.end() || it->second.empty()) return std::nullopt;
      ScriptedReply reply = it->second.front();
      // The front is removed only while more than one reply is queued. With on(A) then on(B),
      // requests get A, B, B, B, and so on.
      if (it->second.size() > 1) it->second.erase(it->second.begin());
      return reply;
    }
  }
  return handler(request);
}

bool AiTestServer::sendReply(int socket, const ScriptedReply& reply) {
  using Kind = ScriptedReply::Step::Kind;
  using Framing = ScriptedReply::Framing;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status()) + " " + reply.reason() + "\r\n";
  for (const auto& [name, value] : reply.headers()) head += name + ": " + value + "\r\n";
  switch (reply.framing()) {
    case Framing::chunked:
      head += "Transfer-Encoding: chunked\r\n";
      break;
    // Only chunk() bytes are counted. raw() bytes are sent on top of the declared length.
    case Framing::contentLength: {
      size_t length = 0;
      for (const auto& step : reply.steps()) {
        if (step.kind == Kind::chunk) length += step.bytes.size();
      }
      head += "Content-Length: " + std::to_string(length) + "\r\n";
      break;
    }
    case Framing::close:
      // This framing also makes sendReply return false, so the connection is closed after the
      // body.
      head += "Connection: close\r\n";
      break;
  }
  head += "\r\n";
  if (!sendAll(socket, head)) return false;

  for (const auto& step : reply.steps()) {
    switch (step.kind) {
      case Kind::chunk: {
        // Steps made by chunks() or a split can be empty.
        if (step.bytes.empty()) break;  // an empty HTTP chunk would end the body
        std::string bytes = step.bytes;
        if (reply.framing() == Framing::chunked) {
          std::ostringstream framed;
          // A 26-byte piece goes out as "1a\r\n", then the bytes, then "\r\n".
          framed << std::hex << bytes.size() << "\r\n" << bytes << "\r\n";
          bytes = framed.str();
        }
        if (!sendAll(socket, bytes)) return false;
        break;
      }
      case Kind::raw:
        if (!sendAll(socket, step.bytes)) return false;
        break;
      case Kind::pause:
        if (!wait(socket, step.delay, false)) return false;
        break;
      case Kind::drop: {
        // A reset rather than an orderly close: the transfer is broken, not ended.
        const linger reset{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return false;
      }
      case Kind::hang:
        // The result is ignored: whether the peer left or the server stopped, the connection ends.
        wait(socket, {}, true);
        return false;
    }
  }
  // The zero-length chunk ends a chunked body, so a script without drop or hang finishes cleanly.
  if (reply.framing() == Framing::chunked && !sendAll(socket, "0\r\n\r\n")) return false;
  return reply.framing() != Framing::close;
}

}  // namespace peltrix::testing
