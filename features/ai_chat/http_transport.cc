/*
 * Runs one HTTP request on a libcurl multi handle, driven by a loop on the calling thread so the
 * loop can apply its own stall timeouts and be woken by a CancelToken. libcurl callbacks record
 * connection, upload progress, received bytes and the status line in a Transfer. They hand body
 * bytes to the caller's BodySink, or keep up to 64 KiB of the body when the status is outside 2xx.
 * After the loop, the outcome is decided in a fixed order: sink exception, consumer stop,
 * cancellation, own timeouts, failed status, then libcurl's result code mapped to a
 * TransportErrorKind in a TransportException.
 */
#include "features/ai_chat/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>

namespace peltrix::ai {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Cap on an error reply's kept body; a chunk that does not fit makes the write callback abort the
// transfer.
constexpr size_t kMaxErrorBody = 64 * 1024;
// The longest a transfer sleeps before it looks at its own deadlines again;
// cancellation does not wait for it (it wakes the transfer directly).
constexpr milliseconds kLongestWait{1000};

// curl_global_init must run once before any handle is made, and it is not safe to call
// concurrently; call_once covers requests that start together on several threads.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Fallback reason used when the status line carries none, as with "HTTP/2 404". Codes not listed
// give an empty string.
std::string phraseForStatus(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return {};
  }
}

// A CR or LF would end the header line early and start another; the check covers all bytes below
// 0x20 and DEL.
bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// Example: 30000 ms gives "30 s" and 1500 ms gives "1500 ms".
std::string seconds(milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

// What one transfer knows while it runs; the callbacks write it on the same
// thread as the loop that reads it.
struct Transfer {
  const BodySink* onBody = nullptr;
  CancelToken* cancel = nullptr;

  // From the last status line ("HTTP/1.1 404 Not Found").
  std::string reasonPhrase;
  long status = 0;
  bool statusKnown = false;
  bool failedStatus = false;
  std::string errorBody;
  bool stoppedByConsumer = false;
  std::exception_ptr sinkError;

  bool connected = false;
  bool sent = false;
  curl_off_t uploaded = 0;
  curl_off_t uploadTotal = 0;
  Clock::time_point lastUpload;
  Clock::time_point lastReceive;
  CURL* easy = nullptr;

  // Reads the code only once, on the first body chunk or after the transfer. Body bytes come only
  // after the headers, so the code is final by then.
  void checkStatus() {
    if (statusKnown) return;
    statusKnown = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    failedStatus = status < 200 || status > 299;
  }
};

// Each header line refreshes lastReceive, so a slowly arriving header block counts as progress
// against the receive timeout.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer->lastReceive = Clock::now();
  std::string_view line(data, length);
  // Only status lines are parsed; when interim responses come before the final one, the last
  // status line wins.
  if (line.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 200 OK\r\n": the phrase is everything after the code.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const size_t firstSpace = line.find(' ');
    // Example: "HTTP/1.1 404 Not Found" has its second space before "Not", so the phrase is "Not
    // Found". "HTTP/2 404" has no second space, so the phrase is empty.
    const size_t secondSpace =
        firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    transfer->reasonPhrase = secondSpace == std::string_view::npos
                                 ? std::string()
                                 : std::string(line.substr(secondSpace + 1));
  }
  // Returning anything other than the full length would make libcurl abort the transfer.
  return length;
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer->lastReceive = Clock::now();
  // Cancellation is checked on every chunk; CURL_WRITEFUNC_ERROR stops the transfer with a write
  // error, which the code after the loop reports as cancelled.
  if (transfer->cancel && transfer->cancel->isCancelled()) return CURL_WRITEFUNC_ERROR;
  transfer->checkStatus();
  if (transfer->failedStatus) {
    // Example: with 65000 bytes kept and a 1000-byte chunk, room is 536. Those 536 bytes are
    // appended and the transfer is aborted. failedStatus stays set, so the call still ends in
    // badResponse, carrying the truncated body.
    const size_t room = kMaxErrorBody - std::min(kMaxErrorBody, transfer->errorBody.size());
    transfer->errorBody.append(data, std::min(room, length));
    return room >= length ? length : CURL_WRITEFUNC_ERROR;
  }
  try {
    // A false return ends the call normally with the status; it is not reported as an error.
    if (!(*transfer->onBody)(std::string_view(data, length))) {
      transfer->stoppedByConsumer = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    transfer->sinkError = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// Only the upload count is used. lastUpload moves only when the count grows, so a stalled upload
// ages toward the send timeout. A nonzero return aborts the transfer with
// CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  if (uploaded > transfer->uploaded) transfer->lastUpload = Clock::now();
  transfer->uploaded = uploaded;
  return transfer->cancel && transfer->cancel->isCancelled() ? 1 : 0;
}

// libcurl calls this once the connection is made and before the request goes out; it starts the
// send-stall clock.
int onConnected(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->connected = true;
  transfer->lastUpload = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl's own timeout before a connection exists is a connect timeout; one after connecting is
// counted as a receive timeout.
TransportErrorKind kindOf(CURLcode code, bool connected) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? TransportErrorKind::receiveTimeout : TransportErrorKind::connectTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TransportErrorKind::certificate;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
      return TransportErrorKind::connectionError;
    case CURLE_ABORTED_BY_CALLBACK:
      return TransportErrorKind::cancelled;
    default:
      return TransportErrorKind::other;
  }
}

// Deleters that let unique_ptr release the libcurl handles and the header list on every exit path.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// ---------------------------------------------------------------------------

void CancelToken::cancel() {
  // The flag is stored before the lock is taken, so a loop that has no waker yet still sees the
  // cancel on its next check. Calling the waker under the lock keeps clearWaker from finishing
  // while the multi handle is being woken.
  cancelled_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (wake_) wake_();
}

void CancelToken::setWaker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void CancelToken::clearWaker() {
  std::lock_guard lock(mutex_);
  wake_ = nullptr;
}

std::string_view transportErrorKindName(TransportErrorKind kind) {
  switch (kind) {
    case TransportErrorKind::connectTimeout:
      return "connect timeout";
    case TransportErrorKind::sendTimeout:
      return "send timeout";
    case TransportErrorKind::receiveTimeout:
      return "receive timeout";
    case TransportErrorKind::badResponse:
      return "bad response";
    case TransportErrorKind::connectionError:
      return "connection error";
    case TransportErrorKind::cancelled:
      return "cancelled";
    case TransportErrorKind::certificate:
      return "certificate";
    case TransportErrorKind::other:
      return "unknown";
  }
  return "unknown";
}

TransportException::TransportException(TransportErrorKind kind, std::string message,
                                       std::optional<int> statusCode, std::string reasonPhrase,
                                       std::string responseBody)
    : std::runtime_error(std::move(message)),
      kind_(kind),
      statusCode_(statusCode),
      reasonPhrase_(std::move(reasonPhrase)),
      responseBody_(std::move(responseBody)) {}

// Example: a 404 with phrase "Not Found" reads "HTTP transport error (bad response): status 404
// Not Found: Not Found", since the message is the phrase.
std::string TransportException::fullText() const {
  std::string text = "HTTP transport error (" + std::string(transportErrorKindName(kind_)) + ")";
  if (statusCode_) {
    text += ": status " + std::to_string(*statusCode_);
    if (!reasonPhrase_.empty()) text += " " + reasonPhrase_;
  }
  if (const std::string m = message(); !m.empty()) text += ": " + m;
  return text;
}

// ---------------------------------------------------------------------------

int performHttp(const HttpRequest& request, const BodySink& onBody, CancelToken* cancel) {
  // Headers are checked before libcurl is touched, so bad input throws invalid_argument without
  // any network work. A ':' in a name is rejected too, because it would shift where the value
  // starts.
  for (const auto& [name, value] : request.headers) {
    if (hasControlCharacter(name) || hasControlCharacter(value) ||
        name.find(':') != std::string::npos) {
      throw std::invalid_argument("The request header \"" + name +
                                  "\" holds a line break or another control character.");
    }
  }
  initCurlOnce();
  // A token cancelled before the call gives up without creating any handle.
  if (cancel && cancel->isCancelled()) {
    throw TransportException(TransportErrorKind::cancelled, "The request was cancelled.");
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    throw TransportException(TransportErrorKind::other, "Cannot start an HTTP request.");
  }
  Transfer transfer;
  transfer.onBody = &onBody;
  transfer.cancel = cancel;
  transfer.easy = easy.get();
  transfer.uploadTotal = static_cast<curl_off_t>(request.body.size());
  char errorText[CURL_ERROR_SIZE] = {0};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    // curl_slist_append returns the new list head; release and reset keep that head owned by the
    // unique_ptr.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  // Send the body at once rather than waiting for "100 Continue".
  headers.reset(curl_slist_append(headers.release(), "Expect:"));

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without NOSIGNAL, libcurl may use signals for timeouts, which does not work when requests run
  // on several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Cancelling during a name lookup must not wait for the lookup.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  // The method string is sent as given, overriding the POST that setting POSTFIELDS would
  // otherwise imply.
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // A POST with an empty body still gets a size of 0, so it is sent with an empty body. libcurl
  // reads request.body directly, so the body must stay unchanged until the call returns.
  if (!request.body.empty() || request.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
  }
  // A zero connect timeout sets nothing, leaving libcurl's default connect limit in place.
  if (request.timeouts.connect.count() > 0) {
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.timeouts.connect.count()));
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBodyBytes);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  // The progress callback is called only when NOPROGRESS is 0.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onConnected);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer);

  curl_multi_add_handle(multi.get(), e);
  struct Detach {
    CancelToken* cancel;
    CURLM* multi;
    CURL* easy;
    // Detach is declared after the two unique_ptrs, so its destructor runs first on every exit,
    // including throws, and the handles are still alive then.
    ~Detach() {
      // Before the handles go: a late cancel() must not wake a freed handle.
      if (cancel) cancel->clearWaker();
      curl_multi_remove_handle(multi, easy);
    }
  } detach{cancel, multi.get(), e};
  if (cancel) {
    CURLM* m = multi.get();
    // curl_multi_wakeup may be called from another thread; it makes a pending curl_multi_poll
    // return at once.
    cancel->setWaker([m] { curl_multi_wakeup(m); });
  }

  std::optional<TransportErrorKind> timedOut;
  CURLcode result = CURLE_OK;
  while (true) {
    int running = 0;
    // A failure of the multi interface itself is mapped to CURLE_FAILED_INIT, which kindOf reports
    // as other.
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    // The loop only stops here; the code after the loop turns the cancel into an exception.
    if (cancel && cancel->isCancelled()) break;
    if (running == 0) {
      int left = 0;
      // Reads every queued message; with a single easy handle, its DONE message carries the
      // transfer's result.
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }

    const auto now = Clock::now();
    // The request counts as sent once it is connected and the whole body is uploaded; an empty
    // body (total 0) counts as sent right after connecting. The receive clock starts at that
    // moment.
    if (transfer.connected && !transfer.sent && transfer.uploaded >= transfer.uploadTotal) {
      transfer.sent = true;
      transfer.lastReceive = now;
    }
    // Before the connection exists there is no deadline of our own; only libcurl's connect limit
    // applies.
    Clock::time_point deadline = Clock::time_point::max();
    if (transfer.connected && !transfer.sent) {
      deadline = transfer.lastUpload + request.timeouts.send;
      if (now >= deadline) timedOut = TransportErrorKind::sendTimeout;
    } else if (transfer.sent) {
      deadline = transfer.lastReceive + request.timeouts.receive;
      if (now >= deadline) timedOut = TransportErrorKind::receiveTimeout;
    }
    if (timedOut) break;
    milliseconds wait = kLongestWait;
    if (deadline != Clock::time_point::max()) {
      // Example: a deadline 250.7 ms away truncates to 250 ms, and the +1 makes it 251 ms. Waking
      // just before the deadline would only make the loop poll again.
      wait = std::min(wait,
                      std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1));
    }
    // Returns on socket activity, on a wakeup from cancel(), or when the wait runs out.
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }

  // An exception from the sink outranks every other outcome, including cancellation.
  if (transfer.sinkError) std::rethrow_exception(transfer.sinkError);
  // The status is known here, because the sink is only ever called after checkStatus.
  if (transfer.stoppedByConsumer) return static_cast<int>(transfer.status);
  if (cancel && cancel->isCancelled()) {
    throw TransportException(TransportErrorKind::cancelled, "The request was cancelled.");
  }
  if (timedOut == TransportErrorKind::sendTimeout) {
    throw TransportException(
        *timedOut, "Sending the request stalled for " + seconds(request.timeouts.send) + ".");
  }
  if (timedOut == TransportErrorKind::receiveTimeout) {
    throw TransportException(*timedOut,
                             "No data was received for " + seconds(request.timeouts.receive) + ".");
  }
  // Covers failed replies with no body, such as a bare 404, where the write callback never ran. An
  // abort caused by the error-body cap still reaches this point through failedStatus.
  if (result == CURLE_OK || transfer.failedStatus) transfer.checkStatus();
  if (transfer.failedStatus) {
    // When the status line carried no phrase, the message falls back to phraseForStatus, while the
    // exception's reasonPhrase stays empty.
    const std::string phrase = transfer.reasonPhrase;
    throw TransportException(
        TransportErrorKind::badResponse, phrase.empty() ? phraseForStatus(transfer.status) : phrase,
        static_cast<int>(transfer.status), phrase, std::move(transfer.errorBody));
  }
  if (result == CURLE_OK) return static_cast<int>(transfer.status);
  const TransportErrorKind kind = kindOf(result, transfer.connected);
  // libcurl's detailed text is preferred; curl_easy_strerror gives only the generic wording for
  // the code.
  std::string message = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
  // libcurl words a refused or unreachable connection as "Couldn't connect to
  // server"; the system's own reason ("Connection refused", "No route to
  // host") is what tells the user, and the friendly texts, what happened.
  long systemError = 0;
  // Only connection errors with a nonzero system error get the extra reason. It is appended in
  // parentheses unless the message already contains it.
  if (kind == TransportErrorKind::connectionError &&
      curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &systemError) == CURLE_OK &&
      systemError != 0) {
    const std::string reason =
        std::error_code(static_cast<int>(systemError), std::generic_category()).message();
    if (message.find(reason) == std::string::npos) message += " (" + reason + ")";
  }
  if (kind == TransportErrorKind::connectTimeout) {
    message = "Connecting to the server timed out (" + message + ").";
  } else if (kind == TransportErrorKind::certificate) {
    message = "The server's TLS certificate could not be verified: " + message;
  }
  throw TransportException(kind, std::move(message));
}

// The sink always returns true, so the whole body is collected; statuses outside 2xx throw from
// performHttp before any response is returned.
HttpResponse fetchHttp(const HttpRequest& request, CancelToken* cancel) {
  HttpResponse response;
  response.status = performHttp(
      request,
      [&response](std::string_view bytes) {
        response.body.append(bytes);
        return true;
      },
      cancel);
  return response;
}

}  // namespace peltrix::ai
