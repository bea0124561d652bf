/*
 * Checks how failures become user-facing text for each of the three callers, and how a list of
 * model names is shortened for display. Two helpers wrap transport exceptions in exception
 * pointers: one as a bad response carrying a status code, reason phrase and message, one with a
 * transport kind and a message. The main table gives, for each failure, the expected chat, extend
 * and research line, showing where the callers agree and where they differ.
 */
#include "features/ai_chat/ai_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "features/ai_chat/endpoint_reach.h"
#include "features/ai_chat/http_transport.h"

namespace peltrix::ai {
namespace {

// The exception takes kind, message, status code and reason in that order; the message defaults to
// empty.
std::exception_ptr status(int code, std::string reason, std::string message = "") {
  return std::make_exception_ptr(TransportException(TransportErrorKind::badResponse,
                                                    std::move(message), code, std::move(reason)));
}

std::exception_ptr transport(TransportErrorKind kind, std::string message) {
  return std::make_exception_ptr(TransportException(kind, std::move(message)));
}

TEST(FriendlyAiErrorTest, EachCallerGetsItsLine) {
  // Both timeout kinds share this line whatever their message.
  const std::string timedOut = "Connection timed out — check your network and AI settings.";
  // A connection error shows this line and drops its own message, as "refused" shows.
  const std::string unreachable = "Cannot reach AI service — check the base URL in Settings.";
  // Worked rows: 500 with phrase "Internal Server Error" and message "ignored" shows the phrase;
  // 502 with an empty phrase falls back to the message "Bad Gateway"; 599 with neither shows
  // "unknown". An exception of any other type shows its what() text.
  const struct {
    const char* name;
    std::exception_ptr error;
    std::string chat;
    std::string extend;
    std::string research;
  } cases[] = {
      {"401", status(401, "Unauthorized"),
       "Authentication failed (401) — check your API key in Settings.",
       "Authentication failed (401) — check your API key in Settings.",
       "Authentication failed (401) — check your API key in Settings."},
      {"403", status(403, ""), "Access denied (403) — check your API key.",
       "Access denied (403) — check your API key.", "Access denied (403) — check your API key."},
      {"404", status(404, "Not Found"),
       "Not found (404) — verify the AI base URL in Settings and check model/provider "
       "selection.",
       "Not found (404) — verify the AI base URL in Settings. If your provider URL has no /v1 "
       "suffix, the app now auto-tries /v1 endpoints; also re-check model name and API "
       "key/provider selection.",
       "Not found (404) — verify your API key and base URL in Settings. Some providers return "
       "404 for invalid keys or unknown model names."},
      {"429", status(429, "Too Many Requests"), "Rate limit reached (429) — try again shortly.",
       "Rate limit reached (429) — try again shortly.",
       "Rate limit reached (429) — try again shortly."},
      {"500 with a phrase", status(500, "Internal Server Error", "ignored"),
       "API error 500 — Internal Server Error", "API error 500 — Internal Server Error",
       "API error 500 — Internal Server Error"},
      {"502 without a phrase", status(502, "", "Bad Gateway"), "API error 502 — Bad Gateway",
       "API error 502 — Bad Gateway", "API error 502 — Bad Gateway"},
      {"599 without anything", status(599, ""), "API error 599 — unknown",
       "API error 599 — unknown", "API error 599 — unknown"},
      {"connect timeout", transport(TransportErrorKind::connectTimeout, "x"), timedOut, timedOut,
       timedOut},
      {"receive timeout", transport(TransportErrorKind::receiveTimeout, "x"), timedOut, timedOut,
       timedOut},
      {"connection error", transport(TransportErrorKind::connectionError, "refused"), unreachable,
       unreachable, unreachable},
      {"send timeout", transport(TransportErrorKind::sendTimeout, "Sending stalled."),
       "Sending stalled.", "HTTP transport error (send timeout): Sending stalled.",
       "Sending stalled."},
      {"certificate", transport(TransportErrorKind::certificate, "untrusted"), "untrusted",
       "HTTP transport error (certificate): untrusted", "untrusted"},
      {"unknown without a message", transport(TransportErrorKind::other, ""),
       "HTTP transport error (unknown)", "HTTP transport error (unknown)",
       "HTTP transport error (unknown)"},
      {"cleartext", std::make_exception_ptr(CleartextBlockedException("http://203.0.113.7/v1")),
       "Refusing to send data over unencrypted HTTP to a public host (http://203.0.113.7/v1). "
       "Use https:// for public servers, or a local-network address for Ollama.",
       "Refusing to send data over unencrypted HTTP to a public host (http://203.0.113.7/v1). "
       "Use https:// for public servers, or a local-network address for Ollama.",
       "Refusing to send data over unencrypted HTTP to a public host (http://203.0.113.7/v1). "
       "Use https:// for public servers, or a local-network address for Ollama."},
      {"anything else", std::make_exception_ptr(std::logic_error("odd")), "odd", "odd", "odd"},
  };
  // Each error is checked under all three callers, and the row name is streamed so a failure
  // points at its row.
  for (const auto& c : cases) {
    EXPECT_EQ(friendlyAiError(c.error, AiErrorCaller::chat), c.chat) << c.name;
    // Extend alone prefixes send-timeout and certificate messages with the kind, and gives its own
    // longer 404 hint; research also has its own 404 text.
    EXPECT_EQ(friendlyAiError(c.error, AiErrorCaller::extend), c.extend) << c.name;
    EXPECT_EQ(friendlyAiError(c.error, AiErrorCaller::research), c.research) << c.name;
  }
}

// Up to six names are joined in full; from the seventh on, the rest are replaced by a single
// "...", and an empty list shows "(none)".
TEST(FriendlyAiErrorTest, AvailableModelsList) {
  EXPECT_EQ(availableModelsText({}), "(none)");
  EXPECT_EQ(availableModelsText({"a"}), "a");
  EXPECT_EQ(availableModelsText({"a", "b", "c", "d", "e", "f"}), "a, b, c, d, e, f");
  EXPECT_EQ(availableModelsText({"a", "b", "c", "d", "e", "f", "g"}), "a, b, c, d, e, f, ...");
}

}  // namespace
}  // namespace peltrix::ai
