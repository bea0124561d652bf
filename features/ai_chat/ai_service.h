// The client of OpenAI-compatible chat servers (in practice the local Ollama
// server's compatible endpoint): a streamed chat completion read from
// server-sent events, and the list of models the server offers. It keeps no
// state; every call builds its request from the settings it is given.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/chat_message.h"
#include "core/state/main_thread.h"
#include "features/ai_chat/ai_settings.h"
#include "features/ai_chat/http_transport.h"
#include "features/ai_chat/worker_stream.h"

namespace peltrix::ai {

struct AiServiceOptions {
  // Zero: no connect limit of our own.
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds sendTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds receiveTimeout{std::chrono::seconds(300)};
  // The receive timeout of the model listing.
  std::chrono::milliseconds modelsReceiveTimeout{std::chrono::seconds(10)};
};

// The trimmed URL without trailing slashes.
std::string normalizedBaseUrl(std::string_view url);
// Whether the normalized URL's path (lower-cased) ends with "/v1" or contains
// "/v1/"; the whole URL is looked at when it has no "scheme://".
bool hasV1Prefix(std::string_view url);
// "/chat/completions" when the base already has "/v1", else "/v1/chat/completions".
std::string chatCompletionsPathForBaseUrl(std::string_view url);
// "/models" when the base already has "/v1", else "/v1/models".
std::string modelsPathForBaseUrl(std::string_view url);
// The normalized base with `path` appended as text, runs of "/" after the
// scheme's "://" collapsed to one.
std::string joinUrl(std::string_view baseUrl, std::string_view path);
// "Content-Type: application/json", and "Authorization: Bearer <key>" only
// when the trimmed key is not empty (sent trimmed).
std::map<std::string, std::string> headersFor(const AiSettings& settings);
// {"model": ..., "stream": true, "messages": [{"role", "content"}, ...]}.
std::string chatRequestBody(const std::vector<models::ChatMessage>& messages,
                            const AiSettings& settings);

class AiService {
 public:
  // Pieces are delivered on `mainThread`, which must outlive every stream.
  explicit AiService(state::Executor& mainThread, AiServiceOptions options = {});

  // Streams the reply to `messages` as non-empty text pieces whose
  // concatenation is the reply. Plain http to a public host ends the stream
  // with CleartextBlockedException before any connection is made. The stream
  // ends normally at "[DONE]" or at the end of the body, and with
  // TransportException, MalformedResponseException or the like on failure.
  StreamHandle streamChat(const std::vector<models::ChatMessage>& messages,
                          const AiSettings& settings, StreamListener<std::string> listener) const;

  // The same on the calling thread: each piece goes to `onPiece` as soon as
  // its line is complete. Throws what the stream would end with.
  void streamChatBlocking(const std::vector<models::ChatMessage>& messages,
                          const AiSettings& settings,
                          const std::function<void(std::string)>& onPiece,
                          CancelToken* cancel = nullptr) const;

  // The model ids the server reports, sorted by UTF-16 code unit; empty on
  // any failure, and without a request when the cleartext policy forbids one.
  // Blocks: call it on a worker.
  std::vector<std::string> fetchModels(const AiSettings& settings,
                                       CancelToken* cancel = nullptr) const;

  const AiServiceOptions& options() const { return options_; }

 private:
  state::Executor& mainThread_;
  AiServiceOptions options_;
};

}  // namespace peltrix::ai
