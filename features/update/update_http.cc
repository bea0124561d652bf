/*
 * Runs every update request through one libcurl easy handle per call. fetchText and downloadToFile
 * each fill a Transfer with their sink and limits, and perform sets up the handle, runs it and
 * turns the Transfer's flags and curl's result into one UpdateHttpException. The write, progress
 * and connect callbacks all receive the same Transfer, so they share its timing and failure state
 * with perform, which reads the flags only after curl_easy_perform returns. resolveUrl and
 * isHttpsUrl parse addresses with curl's URL API and never touch the network.
 */
#include "features/update/update_http.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace peltrix::update {
namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init must not race with other threads, so call_once runs it a single time however
// many workers start requests.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Formats a limit for messages: 12000 ms gives "12 s", and 1500 ms stays "1500 ms".
std::string secondsText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

// Per-request state shared by perform and the callbacks. Exactly one of body and file is set, and
// a callback that fails records why in one of the flags before aborting.
struct Transfer {
  const UpdateCancelToken* cancel = nullptr;
  const DownloadProgress* onProgress = nullptr;
  std::chrono::milliseconds receiveTimeout{0};
  Clock::time_point lastReceive = Clock::now();
  curl_off_t lastReceived = 0;
  bool stalled = false;
  bool cancelled = false;

  // Memory sink.
  std::string* body = nullptr;
  std::size_t maxBytes = 0;
  bool tooLarge = false;
  // File sink.
  std::FILE* file = nullptr;
  bool writeFailed = false;

  CURL* easy = nullptr;
};

// Any answer outside 200–299 counts as failed, including 0 before a status line has been read.
bool failedStatus(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status < 200 || status > 299;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  // An error reply's body is not the document asked for.
  if (failedStatus(transfer->easy)) return length;
  // The feed sink refuses the chunk that would cross maxBytes, so the body never exceeds the
  // limit; returning CURL_WRITEFUNC_ERROR makes curl stop the transfer.
  if (transfer->body) {
    if (transfer->body->size() + length > transfer->maxBytes) {
      transfer->tooLarge = true;
      return CURL_WRITEFUNC_ERROR;
    }
    transfer->body->append(data, length);
    return length;
  }
  // File sink: a short write aborts the transfer and is reported as a write failure rather than as
  // curl's generic error.
  if (std::fwrite(data, 1, length, transfer->file) != length) {
    transfer->writeFailed = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// Returning nonzero aborts the transfer. Cancellation is checked first on every call. Otherwise a
// change in the received count restarts the stall clock and reports progress, while an unchanged
// count held for receiveTimeout marks the transfer stalled; with a 30 s limit, a count that has
// not moved for 30 s ends the download.
int onProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (transfer->cancel && transfer->cancel->load()) {
    transfer->cancelled = true;
    return 1;
  }
  if (received != transfer->lastReceived) {
    transfer->lastReceived = received;
    transfer->lastReceive = now;
    // Progress is withheld while the status is not 2xx, since those bytes are an error reply that
    // onBody discards.
    if (transfer->onProgress && *transfer->onProgress && !failedStatus(transfer->easy)) {
      (*transfer->onProgress)(static_cast<std::int64_t>(received),
                              static_cast<std::int64_t>(total));
    }
  } else if (now - transfer->lastReceive >= transfer->receiveTimeout) {
    transfer->stalled = true;
    return 1;
  }
  return 0;
}

// The time of the last byte restarts when the connection is made, so a slow
// handshake counts against the connect limit only.
int onConnected(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->lastReceive = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// Non-https addresses are rejected before any handle exists. Curl is also limited to https and
// follows no redirects, so a redirect comes back as a 3xx status and ends as badStatus.
void perform(const std::string& url, Transfer& transfer, const UpdateHttpSettings& settings,
             std::chrono::milliseconds receiveTimeout) {
  if (!isHttpsUrl(url)) {
    throw UpdateHttpException(UpdateHttpErrorKind::other,
                              "the address is not an https address: " + url);
  }
  initCurlOnce();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw UpdateHttpException(UpdateHttpErrorKind::other, "cannot start a request");
  CURL* e = easy.get();
  transfer.easy = e;
  transfer.receiveTimeout = receiveTimeout;
  char errorText[CURL_ERROR_SIZE] = {0};

  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, (std::string("User-Agent: ") + kUpdateUserAgent).c_str()));
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Clearing CAPATH leaves the named PEM file as the only source of trusted authorities.
  if (!settings.certificateAuthorities.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, settings.certificateAuthorities.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onConnected);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer);

  const CURLcode result = curl_easy_perform(e);
  // The flags are checked before the curl code because an abort from a callback surfaces as a
  // generic curl error; the flags say which limit or request caused it.
  if (transfer.cancelled) {
    throw UpdateHttpException(UpdateHttpErrorKind::cancelled, "the download was cancelled");
  }
  if (transfer.stalled) {
    throw UpdateHttpException(UpdateHttpErrorKind::timeout,
                              "no data was received for " + secondsText(receiveTimeout));
  }
  if (transfer.tooLarge) {
    throw UpdateHttpException(
        UpdateHttpErrorKind::tooLarge,
        "the reply is larger than " + std::to_string(transfer.maxBytes / 1024) + " KiB");
  }
  if (transfer.writeFailed) {
    throw UpdateHttpException(UpdateHttpErrorKind::other, "the file could not be written");
  }
  if (result == CURLE_OPERATION_TIMEDOUT) {
    throw UpdateHttpException(UpdateHttpErrorKind::timeout,
                              errorText[0] ? errorText : curl_easy_strerror(result));
  }
  if (result != CURLE_OK) {
    throw UpdateHttpException(UpdateHttpErrorKind::other,
                              errorText[0] ? errorText : curl_easy_strerror(result));
  }
  // A transfer can finish with CURLE_OK while the server answered, say, 404; onBody dropped that
  // body, so only the status is reported.
  if (failedStatus(e)) {
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    throw UpdateHttpException(UpdateHttpErrorKind::badStatus,
                              "the server answered with status " + std::to_string(status));
  }
}

}  // namespace

std::string fetchText(const std::string& url, const UpdateHttpSettings& settings) {
  std::string body;
  Transfer transfer;
  transfer.body = &body;
  transfer.maxBytes = settings.maxFeedBytes;
  perform(url, transfer, settings, settings.receiveTimeout);
  return body;
}

void downloadToFile(const std::string& url, const std::filesystem::path& target,
                    const UpdateHttpSettings& settings, const UpdateCancelToken* cancel,
                    const DownloadProgress& onProgress) {
  if (cancel && cancel->load()) {
    throw UpdateHttpException(UpdateHttpErrorKind::cancelled, "the download was cancelled");
  }
  // Mode "x" makes fopen fail when the file already exists, so an existing file is never written
  // over.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(target.c_str(), "wbx"));
  if (!file) {
    throw UpdateHttpException(UpdateHttpErrorKind::other,
                              "cannot create " + target.filename().string());
  }
  Transfer transfer;
  transfer.file = file.get();
  transfer.cancel = cancel;
  transfer.onProgress = &onProgress;
  perform(url, transfer, settings, settings.downloadReceiveTimeout);
  if (std::fflush(file.get()) != 0) {
    throw UpdateHttpException(UpdateHttpErrorKind::other, "the file could not be written");
  }
}

std::string resolveUrl(const std::string& base, const std::string& reference) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return {};
  if (curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
  // With a URL already set, a relative reference is resolved against it.
  if (curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) return {};
  char* text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
  std::string resolved(text);
  curl_free(text);
  return resolved;
}

// An address without a scheme fails to parse here, so relative references are rejected as well as
// other schemes.
bool isHttpsUrl(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const bool https = std::string(scheme) == "https";
  curl_free(scheme);
  return https;
}

}  // namespace peltrix::update
