/*
 * Builds and sends the HTTP requests of the chat client. Free helpers normalise the base URL,
 * check whether its path already has a /v1 segment so the prefix is not doubled, join base and
 * path, and build the headers and the JSON body; requestFor combines them with the timeouts of
 * AiServiceOptions. streamChat checks the cleartext policy on the calling thread, then runs
 * streamChatBlocking on a worker through startWorkerStream, with pieces delivered on the
 * main-thread executor. fetchModels sends a GET with its own receive timeout and turns every
 * failure into an empty list.
 */
#include "features/ai_chat/ai_service.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/util/text.h"
#include "features/ai_chat/endpoint_reach.h"
#include "features/ai_chat/stream_lines.h"

namespace peltrix::ai {
namespace {

// Where "scheme://" ends, or 0.
size_t afterScheme(std::string_view url) {
  const size_t marker = url.find("://");
  if (marker == std::string_view::npos || marker == 0) return 0;
  for (size_t i = 0; i < marker; ++i) {
    const char c = url[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return 0;
  }
  return marker + 3;
}

HttpRequest requestFor(const AiSettings& settings, std::string method, std::string path,
                       const AiServiceOptions& options) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = joinUrl(settings.baseUrl, path);
  // The header map is copied entry by entry into the request's header list.
  for (const auto& header : headersFor(settings)) request.headers.push_back(header);
  request.timeouts.connect = options.connectTimeout;
  request.timeouts.send = options.sendTimeout;
  request.timeouts.receive = options.receiveTimeout;
  return request;
}

}  // namespace

std::string normalizedBaseUrl(std::string_view url) {
  std::string text = util::trim(url);
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool hasV1Prefix(std::string_view url) {
  const std::string normalized = normalizedBaseUrl(url);
  std::string_view view = normalized;
  if (const size_t start = afterScheme(view); start > 0) {
    // The path: from the first "/" after the authority to a query or fragment.
    const std::string_view rest = view.substr(start);
    const size_t slash = rest.find_first_of("/?#");
    view = slash == std::string_view::npos || rest[slash] != '/' ? std::string_view()
                                                                 : rest.substr(slash);
    view = view.substr(0, view.find_first_of("?#"));
  }
  const std::string path = util::toLowerUnicode(view);
  // "/v10" matches neither test. "/v1/extra" matches the second one.
  return util::endsWith(path, "/v1") || path.find("/v1/") != std::string::npos;
}

std::string chatCompletionsPathForBaseUrl(std::string_view url) {
  return hasV1Prefix(url) ? "/chat/completions" : "/v1/chat/completions";
}

std::string modelsPathForBaseUrl(std::string_view url) {
  return hasV1Prefix(url) ? "/models" : "/v1/models";
}

std::string joinUrl(std::string_view baseUrl, std::string_view path) {
  const std::string joined = normalizedBaseUrl(baseUrl) + std::string(path);
  const size_t start = afterScheme(joined);
  // The scheme and its "://" are copied unchanged, so collapsing starts only after them.
  std::string result = joined.substr(0, start);
  result.reserve(joined.size());
  for (size_t i = start; i < joined.size(); ++i) {
    if (joined[i] == '/' && !result.empty() && result.back() == '/' && result.size() > start) {
      continue;
    }
    result.push_back(joined[i]);
  }
  return result;
}

std::map<std::string, std::string> headersFor(const AiSettings& settings) {
  std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
  const std::string key = util::trim(settings.apiKey);
  // A blank key sends no Authorization header at all, not an empty bearer.
  if (!key.empty()) headers["Authorization"] = "Bearer " + key;
  return headers;
}

std::string chatRequestBody(const std::vector<models::ChatMessage>& messages,
                            const AiSettings& settings) {
  nlohmann::ordered_json body;
  body["model"] = settings.model;
  body["stream"] = true;
  body["messages"] = nlohmann::ordered_json::array();
  for (const auto& message : messages) body["messages"].push_back(message.toApiJson());
  // With the replace handler, invalid UTF-8 in a message is replaced during the dump instead of
  // throwing.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

AiService::AiService(state::Executor& mainThread, AiServiceOptions options)
    : mainThread_(mainThread), options_(options) {}

StreamHandle AiService::streamChat(const std::vector<models::ChatMessage>& messages,
                                   const AiSettings& settings,
                                   StreamListener<std::string> listener) const {
  // Checking here ends a blocked request through failedStream without starting a worker;
  // streamChatBlocking checks again for callers that use it directly.
  try {
    assertCleartextAllowed(settings.baseUrl);
  } catch (...) {
    return failedStream(mainThread_, std::current_exception(), std::move(listener));
  }
  return startWorkerStream<std::string>(
      mainThread_,
      [service = *this, messages, settings](const std::function<void(std::string)>& emit,
                                            CancelToken& token) {
        // The worker owns copies of the service, messages and settings; the copied service still
        // refers to the same main-thread executor.
        service.streamChatBlocking(messages, settings, emit, &token);
      },
      std::move(listener));
}

void AiService::streamChatBlocking(const std::vector<models::ChatMessage>& messages,
                                   const AiSettings& settings,
                                   const std::function<void(std::string)>& onPiece,
                                   CancelToken* cancel) const {
  assertCleartextAllowed(settings.baseUrl);
  HttpRequest request =
      requestFor(settings, "POST", chatCompletionsPathForBaseUrl(settings.baseUrl), options_);
  request.body = chatRequestBody(messages, settings);

  LineBuffer lines;
  bool done = false;
  std::string piece;
  // `piece` is filled by readSseChatLine and cleared after each move, so it is reused. Returning
  // false at "[DONE]" tells the line buffer to stop.
  const auto onLine = [&](std::string_view line) {
    switch (readSseChatLine(line, piece)) {
      case SseLineKind::skip:
        return true;
      case SseLineKind::piece:
        onPiece(std::move(piece));
        piece.clear();
        return true;
      case SseLineKind::done:
        done = true;
        return false;
    }
    return true;
  };
  performHttp(
      request, [&](std::string_view bytes) { return lines.feed(bytes, onLine); }, cancel);
  // The buffer is finished only when the body ended without "[DONE]"; after "[DONE]", any
  // remaining bytes are left unread.
  if (!done) lines.finish();
}

std::vector<std::string> AiService::fetchModels(const AiSettings& settings,
                                                CancelToken* cancel) const {
  try {
    // The listing carries the key too: it obeys the same cleartext policy.
    assertCleartextAllowed(settings.baseUrl);
    AiServiceOptions options = options_;
    // The listing uses modelsReceiveTimeout (10 s by default) instead of the 300 s chat receive
    // timeout.
    options.receiveTimeout = options_.modelsReceiveTimeout;
    const HttpRequest request =
        requestFor(settings, "GET", modelsPathForBaseUrl(settings.baseUrl), options);
    const HttpResponse response = fetchHttp(request, cancel);
    const auto json = nlohmann::json::parse(response.body);
    std::vector<std::string> ids;
    const auto data = json.find("data");
    // A missing or null "data" gives an empty list. A "data" that is not an array makes get_ref
    // throw, which is caught below and also gives an empty list.
    if (data == json.end() || data->is_null()) return ids;
    for (const auto& entry : data->get_ref<const nlohmann::json::array_t&>()) {
      if (!entry.is_object()) continue;
      const auto id = entry.find("id");
      // Entries that are not objects or have no id are skipped. A non-string id throws, which
      // discards the whole list.
      if (id == entry.end() || id->is_null()) continue;
      ids.push_back(id->get<std::string>());
    }
    // Comparing UTF-16 code units differs from byte order only for characters above U+FFFF, which
    // sort before U+E000–U+FFFF here.
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
      return util::toUtf16(a) < util::toUtf16(b);
    });
    return ids;
  } catch (const std::exception&) {
    // An unreachable or odd server looks like one without models; callers
    // treat an empty list as one they cannot check against.
    return {};
  }
}

}  // namespace peltrix::ai
