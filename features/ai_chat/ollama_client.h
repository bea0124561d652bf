// The Ollama server's own interface, beside its OpenAI-compatible one: which
// models are installed (with their sizes) and downloading ("pulling") a model
// with progress. Every call is one blocking request on the calling thread, to
// be run on a worker, and can be cancelled from another thread at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "features/ai_chat/http_transport.h"

namespace peltrix::ai {

// One line of a pull's progress stream.
struct PullProgress {
  std::string status;
  std::optional<std::int64_t> completed;
  std::optional<std::int64_t> total;
  std::optional<std::string> error;
  // The status was "success".
  bool done = false;
};

class OllamaClient {
 public:
  // The server's native root: the trimmed base URL without trailing "/" and
  // without a final "/v1" (in any case).
  static std::string stripV1Suffix(std::string_view baseUrl);

  // Whether GET root/api/tags answers with a 2xx status within 3 seconds. A
  // base URL that plain http may not reach (a public host) is never
  // contacted and reads as unreachable.
  bool isReachable(std::string_view baseUrl, CancelToken* cancel = nullptr) const;

  // Whether an installed model's "name" (else "model") is exactly `model`.
  // False on any failure.
  bool hasModel(std::string_view baseUrl, std::string_view model,
                CancelToken* cancel = nullptr) const;

  // Installed model name → size in bytes; empty on any failure.
  std::map<std::string, std::int64_t> installedSizes(std::string_view baseUrl,
                                                     CancelToken* cancel = nullptr) const;

  // Told each progress line in order; returning false stops the pull's
  // stream (the connection is closed, the call returns normally).
  using PullSink = std::function<bool(const PullProgress&)>;

  // Streams POST root/api/pull until a line with an error, a "success" line,
  // the end of the body, or the sink stops it. Throws
  // CleartextBlockedException before sending to a host plain http may not
  // reach; TransportException of the transport's kind with the message
  // "POST <url> failed: <reason>"; MalformedResponseException for a body that
  // is not UTF-8.
  void pullModel(std::string_view baseUrl, std::string_view model, const PullSink& onProgress,
                 CancelToken* cancel = nullptr) const;

  // Reads one line of the pull stream; nullopt for a line to skip (blank,
  // not JSON, not an object).
  static std::optional<PullProgress> readPullLine(std::string_view line);
};

}  // namespace peltrix::ai
