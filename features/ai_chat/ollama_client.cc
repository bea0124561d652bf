/*
 * Talks to an Ollama server's native endpoints. Three queries share one GET of /api/tags, built by
 * getTags; tagEntries and entryName walk its JSON reply. pullModel streams a POST to /api/pull
 * through a LineBuffer: readPullLine turns each line into a PullProgress, which goes to the
 * caller's sink. Every call checks isCleartextAllowed before contacting the server. The queries
 * swallow every exception and answer false or empty, while pullModel rethrows transport failures
 * with the request line in front.
 */
#include "features/ai_chat/ollama_client.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/util/text.h"
#include "features/ai_chat/endpoint_reach.h"
#include "features/ai_chat/stream_lines.h"

namespace peltrix::ai {
namespace {

using std::chrono::seconds;

HttpRequest getTags(std::string_view baseUrl, seconds receive) {
  HttpRequest request;
  request.method = "GET";
  request.url = OllamaClient::stripV1Suffix(baseUrl) + "/api/tags";
  request.timeouts.receive = receive;
  // A host that swallows packets answers no sooner than one that is slow.
  request.timeouts.connect = receive;
  return request;
}

// The entries of "models" in an /api/tags reply; an empty array when the
// member is missing or the reply is not JSON.
nlohmann::json tagEntries(const std::string& body) {
  // With exceptions off, a body that is not JSON parses to a discarded value, which is not an
  // object, so it gives the empty array.
  const nlohmann::json json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return nlohmann::json::array();
  const auto models = json.find("models");
  if (models == json.end() || !models->is_array()) return nlohmann::json::array();
  return *models;
}

// "name", else "model"; nothing when neither is a text.
std::optional<std::string> entryName(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  // A null member falls through to "model", but any other non-text "name" ends the search:
  // {"name":null,"model":"m"} gives "m", while {"name":5,"model":"m"} gives nothing.
  for (const char* key : {"name", "model"}) {
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) continue;
    if (it->is_string()) return it->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

// Accepts signed integers, unsigned ones up to the int64 maximum, and finite floats truncated
// toward zero, so 1536.9 gives 1536; any other type or an absent key gives nothing.
std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_float()) {
    const double value = it->get<double>();
    // Sizes beyond what 64 bits hold are not sizes.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

}  // namespace

std::string OllamaClient::stripV1Suffix(std::string_view baseUrl) {
  std::string root = util::trim(baseUrl);
  while (!root.empty() && root.back() == '/') root.pop_back();
  if (root.size() >= 3) {
    std::string tail = root.substr(root.size() - 3);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == "/v1") root.resize(root.size() - 3);
  }
  return root;
}

bool OllamaClient::isReachable(std::string_view baseUrl, CancelToken* cancel) const {
  if (!isCleartextAllowed(baseUrl)) return false;
  try {
    // Any exception from fetchHttp, including one from a cancelled request, reads as unreachable.
    fetchHttp(getTags(baseUrl, seconds(3)), cancel);
    return true;
  } catch (...) {
    return false;
  }
}

bool OllamaClient::hasModel(std::string_view baseUrl, std::string_view model,
                            CancelToken* cancel) const {
  if (!isCleartextAllowed(baseUrl)) return false;
  try {
    const HttpResponse response = fetchHttp(getTags(baseUrl, seconds(10)), cancel);
    // An entry without a usable name yields nullopt, which never equals `model`.
    for (const nlohmann::json& entry : tagEntries(response.body)) {
      if (entryName(entry) == model) return true;
    }
  } catch (...) {
  }
  return false;
}

std::map<std::string, std::int64_t> OllamaClient::installedSizes(std::string_view baseUrl,
                                                                 CancelToken* cancel) const {
  std::map<std::string, std::int64_t> sizes;
  if (!isCleartextAllowed(baseUrl)) return sizes;
  try {
    const HttpResponse response = fetchHttp(getTags(baseUrl, seconds(10)), cancel);
    for (const nlohmann::json& entry : tagEntries(response.body)) {
      const std::optional<std::string> name = entryName(entry);
      if (!name) continue;
      // When names repeat, the later entry's size wins. Entries without an integer "size" are left
      // out.
      if (const auto size = integerMember(entry, "size")) sizes[*name] = *size;
    }
  } catch (...) {
    // On failure, entries already collected are dropped and an empty map is returned.
    return {};
  }
  return sizes;
}

std::optional<PullProgress> OllamaClient::readPullLine(std::string_view line) {
  const std::string text = util::trim(line);
  if (text.empty()) return std::nullopt;
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;

  PullProgress progress;
  // The status is read before the error, so an error line still carries it. Counts and done are
  // left unset on error lines.
  if (const auto status = json.find("status"); status != json.end() && status->is_string()) {
    progress.status = status->get<std::string>();
  }
  if (const auto error = json.find("error"); error != json.end() && !error->is_null()) {
    // A non-text error is kept as its JSON text, for example {"code":1}.
    progress.error = error->is_string() ? error->get<std::string>() : error->dump();
    return progress;
  }
  progress.completed = integerMember(json, "completed");
  progress.total = integerMember(json, "total");
  // Only the exact status "success" marks the end.
  progress.done = progress.status == "success";
  return progress;
}

void OllamaClient::pullModel(std::string_view baseUrl, std::string_view model,
                             const PullSink& onProgress, CancelToken* cancel) const {
  // Throws before a request is even built.
  assertCleartextAllowed(baseUrl);
  HttpRequest request;
  request.method = "POST";
  request.url = stripV1Suffix(baseUrl) + "/api/pull";
  request.headers = {{"Content-Type", "application/json"}};
  // With "stream" true, the server sends one JSON object per line, which LineBuffer splits.
  request.body = nlohmann::json{{"name", std::string(model)}, {"stream", true}}.dump();
  request.timeouts.send = seconds(30);
  // The long receive timeout lets multi-gigabyte downloads run with long pauses between lines.
  request.timeouts.receive = seconds(7200);

  LineBuffer lines;
  // Returning true keeps reading. Unreadable lines are skipped rather than stopping the stream.
  const auto onLine = [&onProgress](std::string_view line) {
    const std::optional<PullProgress> progress = readPullLine(line);
    if (!progress) return true;
    // A line with an error or the final "success" ends the stream.
    return onProgress(*progress) && !progress->error && !progress->done;
  };
  bool stopped = false;
  try {
    performHttp(
        request,
        [&](std::string_view bytes) {
          // When feed reports that a line stopped the stream, false is handed to performHttp so it
          // stops reading. `stopped` remembers this for the finish step below.
          stopped = !lines.feed(bytes, onLine);
          return !stopped;
        },
        cancel);
  } catch (const TransportException& failure) {
    // Falls back to the full text when the failure carries no message of its own.
    const std::string reason = failure.message().empty() ? failure.fullText() : failure.message();
    throw TransportException(failure.kind(), "POST " + request.url + " failed: " + reason,
                             failure.statusCode(), failure.reasonPhrase(), failure.responseBody());
  }
  // finish runs only for a stream that no line stopped, so the sink hears nothing after it has
  // asked to stop.
  if (!stopped) lines.finish();
}

}  // namespace peltrix::ai
