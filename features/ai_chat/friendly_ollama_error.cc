/*
 * Maps the raw text of a failed Ollama step to one short user message by looking for lowercase
 * substrings in a fixed order. The first rule that matches wins. First the library filler sentence
 * is removed, the text is trimmed and its white-space runs are collapsed. That cleaned text
 * becomes the details. Matching then runs on an ASCII-lowercased copy. When no rule matches, the
 * cleaned text itself becomes the message.
 */
#include "features/ai_chat/friendly_ollama_error.h"

#include <algorithm>
#include <initializer_list>

#include "core/util/text.h"

namespace peltrix::ai {
namespace {

// A sentence some HTTP clients append to every failure; it says nothing here.
constexpr std::string_view kLibraryFiller =
    "This indicates an error which most likely cannot be solved by the library.";

// Shared by the pkexec and osascript rules below, so both kinds of dismissed approval read the
// same.
constexpr const char* kApprovalRequired =
    "Install canceled — administrator approval is required to install Ollama.";

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Runs of two or more white-space characters become one blank; a single
// white-space character stays as it is.
std::string collapseSpaceRuns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!isSpace(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = i;
    while (end < text.size() && isSpace(text[end])) ++end;
    // Example: "a \t b" holds a run of three and becomes "a b", while "a\tb" keeps its tab.
    if (end - i >= 2) {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
    i = end;
  }
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    // Only ASCII letters change; bytes of multibyte UTF-8 characters fall outside 'A'..'Z' and
    // pass through unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(), [text](std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
  });
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

}  // namespace

FriendlyOllamaError friendlyOllamaError(std::optional<std::string_view> raw,
                                        std::string_view baseUrl) {
  // A missing or blank text gives empty details, so there is nothing for the user to unfold.
  if (!raw || util::isBlank(*raw)) return {"", "Unknown error."};

  // The filler is removed before trimming, so the blanks it leaves at either end are trimmed away
  // as well.
  const std::string cleaned =
      collapseSpaceRuns(util::trim(util::replaceAll(*raw, kLibraryFiller, "")));
  const std::string text = asciiLower(cleaned);
  const auto result = [&cleaned](std::string message) {
    return FriendlyOllamaError{cleaned, std::move(message)};
  };

  // Reachability and timeout rules come first, so a refused connection whose text also mentions a
  // status or "cancel" still reads as unreachable.
  if (containsAny(text,
                  {"connection refused", "errno = 111", "socketexception", "connection errored"})) {
    return result("Couldn't reach Ollama at " + std::string(baseUrl) +
                  ". The service may have stopped.");
  }
  if (containsAny(text, {"connection timeout", "connectiontimeout"})) {
    return result("Connection to Ollama timed out.");
  }
  if (containsAny(text, {"receive timeout", "receivetimeout"})) {
    return result("Ollama did not respond in time.");
  }
  if (containsAny(text, {"send timeout", "sendtimeout"})) {
    return result("Could not send the request to Ollama.");
  }
  if (containsAny(text, {"-60005", "password was incorrect", "administrator username"})) {
    return result(
        "Install failed — the administrator password was incorrect. Try again and enter your "
        "macOS login password.");
  }
  if (containsAny(text, {"pkexec dismissed", "user did not grant permission"})) {
    return result(kApprovalRequired);
  }
  // This must come before the plain "cancel" rule, or a dismissed osascript prompt would read only
  // "Canceled.". Because "cancel" also matches "cancelled", a cancelled transport request reads
  // "Canceled.".
  if (contains(text, "osascript") && contains(text, "cancel")) return result(kApprovalRequired);
  if (contains(text, "cancel")) return result("Canceled.");
  // The leading space in " 404" matches a status written after a word, as in "status 404", but not
  // digits inside a longer number such as "1404".
  if (containsAny(text, {"model not found", "pull model manifest", "manifest unknown",
                         "manifest not found", " 404"})) {
    return result("Ollama doesn't have that model tag. The registry may not host it yet.");
  }
  if (contains(text, " 401")) return result("Authentication failed (401).");
  if (contains(text, " 403")) return result("Access denied (403).");
  if (contains(text, " 429")) return result("Rate limit reached. Try again shortly.");
  if (containsAny(text, {" 500", " 502", " 503"})) {
    return result("Ollama returned a server error. Try again shortly.");
  }
  // These installer codes have no leading space, so they match anywhere in the text, including
  // inside longer numbers. They are checked only after every HTTP status rule.
  if (contains(text, "1602")) return result("Install canceled by the user.");
  if (contains(text, "1603")) return result("Installer encountered a fatal error.");
  if (containsAny(text, {"integrity", "sha-256", "sha256", "checksum"})) {
    return result("Installer integrity check failed — refusing to run it.");
  }
  // Either the exact phrase matches, or all three words appear anywhere. Because they are
  // substrings, "installer" and "failed" also count.
  if (contains(text, "could not download installer") ||
      (contains(text, "install") && contains(text, "download") && contains(text, "fail"))) {
    return result("Could not download the Ollama installer.");
  }
  return result(cleaned);
}

}  // namespace peltrix::ai
