/*
 * Turns the exception of a failed AI call into the one line the user sees. friendlyAiError
 * rethrows the stored exception: a TransportException goes to forTransport, and anything else to
 * util::describeError. forTransport hands failures that got an HTTP response to forStatus, and
 * words timeouts and connection errors itself. The caller only changes the 404 wording and the
 * fallback text for other transport failures.
 */
#include "features/ai_chat/ai_errors.h"

#include <algorithm>

#include "core/util/errors.h"
#include "core/util/text.h"
#include "features/ai_chat/http_transport.h"

namespace peltrix::ai {
namespace {

std::string forStatus(const TransportException& error, AiErrorCaller caller) {
  // A response without a status code counts as 0, which matches no case and ends as "API error 0 —
  // ...".
  const int status = error.statusCode().value_or(0);
  switch (status) {
    case 401:
      return "Authentication failed (401) — check your API key in Settings.";
    case 403:
      return "Access denied (403) — check your API key.";
    case 404:
      switch (caller) {
        case AiErrorCaller::chat:
          return "Not found (404) — verify the AI base URL in Settings and check model/provider "
                 "selection.";
        case AiErrorCaller::extend:
          return "Not found (404) — verify the AI base URL in Settings. If your provider URL has "
                 "no /v1 suffix, the app now auto-tries /v1 endpoints; also re-check model name "
                 "and API key/provider selection.";
        case AiErrorCaller::research:
          return "Not found (404) — verify your API key and base URL in Settings. Some providers "
                 "return 404 for invalid keys or unknown model names.";
      }
      // Reached only when `caller` holds a value outside the enum; the generic text below then
      // applies.
      break;
    case 429:
      return "Rate limit reached (429) — try again shortly.";
    default:
      break;
  }
  // Detail falls back from the reason phrase to the message, then to "unknown": a 500 with phrase
  // "Internal Server Error" gives "API error 500 — Internal Server Error".
  std::string detail = error.reasonPhrase();
  if (detail.empty()) detail = error.message();
  if (detail.empty()) detail = "unknown";
  return "API error " + std::to_string(status) + " — " + detail;
}

std::string forTransport(const TransportException& error, AiErrorCaller caller) {
  if (error.hasResponse()) return forStatus(error, caller);
  switch (error.kind()) {
    case TransportErrorKind::connectTimeout:
    case TransportErrorKind::receiveTimeout:
      return "Connection timed out — check your network and AI settings.";
    case TransportErrorKind::connectionError:
      return "Cannot reach AI service — check the base URL in Settings.";
    default:
      break;
  }
  // The extend sheets always get the full text; the other callers prefer the shorter message when
  // it is not empty.
  if (caller == AiErrorCaller::extend) return error.fullText();
  const std::string message = error.message();
  return message.empty() ? error.fullText() : message;
}

}  // namespace

std::string friendlyAiError(const std::exception_ptr& error, AiErrorCaller caller) {
  // rethrow_exception needs a non-null pointer, so the empty case is answered first.
  if (!error) return "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const TransportException& transport) {
    return forTransport(transport, caller);
  } catch (...) {
  }
  return util::describeError(error);
}

std::string availableModelsText(const std::vector<std::string>& models) {
  if (models.empty()) return "(none)";
  // Eight ids show the first six plus ", ..."; exactly six show no ellipsis.
  const std::vector<std::string> shown(models.begin(),
                                       models.begin() + std::min<size_t>(models.size(), 6));
  return util::join(shown, ", ") + (models.size() > 6 ? ", ..." : "");
}

}  // namespace peltrix::ai
