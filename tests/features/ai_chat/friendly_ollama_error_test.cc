/*
 * Tests the mapping from raw Ollama, HTTP and installer failure text to a one-line message plus a
 * cleaned details string. The raw text is trimmed, whitespace runs collapse and a fixed filler
 * sentence is removed; that cleaned text is matched, ignoring case, against an ordered list of
 * rows where the first row whose words all appear wins. Unmatched text becomes the message itself,
 * and missing or blank input gives "Unknown error." with empty details. The base URL argument
 * shows up only in the unreachable message.
 */
#include "features/ai_chat/friendly_ollama_error.h"

#include <gtest/gtest.h>

#include <string>

namespace peltrix::ai {
namespace {

// kBase is the URL that kUnreachable quotes; the two must change together.
constexpr const char* kBase = "http://localhost:11434/v1";

// Shared expected messages, used where several raw phrasings must land on the same text.
constexpr const char* kUnreachable =
    "Couldn't reach Ollama at http://localhost:11434/v1. The service may have stopped.";
constexpr const char* kApproval =
    "Install canceled — administrator approval is required to install Ollama.";
constexpr const char* kNoTag =
    "Ollama doesn't have that model tag. The registry may not host it yet.";
constexpr const char* kServerError = "Ollama returned a server error. Try again shortly.";
constexpr const char* kIntegrity = "Installer integrity check failed — refusing to run it.";
constexpr const char* kNoDownload = "Could not download the Ollama installer.";

struct Case {
  const char* raw;
  const char* message;
};

TEST(FriendlyOllamaErrorTest, MapsRawFailuresToOneLine) {
  // The rows cover connection refusal including errno 111 wording, connect, receive and send
  // timeouts in both spaced and joined spellings, macOS password failures, approval cancels from
  // pkexec and osascript, missing model tags, status 401, 403, 404, 429 and 5xx, MSI exit codes,
  // checksum failures and download failures.
  const Case cases[] = {
      {"SocketException: Connection refused (OS Error: errno = 111)", kUnreachable},
      {"connection refused", kUnreachable},
      {"OS error, errno = 111", kUnreachable},
      {"The connection errored: host down", kUnreachable},
      {"DioException [connection timeout]", "Connection to Ollama timed out."},
      {"ConnectionTimeout after 10s", "Connection to Ollama timed out."},
      {"HTTP transport error (receive timeout): No data was received for 3 s.",
       "Ollama did not respond in time."},
      {"ReceiveTimeout", "Ollama did not respond in time."},
      {"send timeout while posting", "Could not send the request to Ollama."},
      {"SendTimeout", "Could not send the request to Ollama."},
      {"AuthorizationExecuteWithPrivileges error -60005",
       "Install failed — the administrator password was incorrect. Try again and enter your "
       "macOS login password."},
      {"The password was incorrect",
       "Install failed — the administrator password was "
       "incorrect. Try again and enter your macOS login password."},
      {"Enter an administrator username",
       "Install failed — the administrator password was "
       "incorrect. Try again and enter your macOS login "
       "password."},
      {"pkexec dismissed by user.", kApproval},
      {"User did not grant permission.", kApproval},
      {"osascript: User canceled. (-128)", kApproval},
      {"Operation cancelled", "Canceled."},
      {"pull model manifest: file does not exist", kNoTag},
      {"Model not found, try pulling it first", kNoTag},
      {"manifest unknown", kNoTag},
      {"Manifest Not Found", kNoTag},
      {"HTTP transport error (bad response): status 404 Not Found", kNoTag},
      {"status 401 Unauthorized", "Authentication failed (401)."},
      {"status 403 Forbidden", "Access denied (403)."},
      {"status 429 Too Many Requests", "Rate limit reached. Try again shortly."},
      {"status 500 Internal Server Error", kServerError},
      {"status 502 Bad Gateway", kServerError},
      {"status 503 Service Unavailable", kServerError},
      {"MSI exit code 1602", "Install canceled by the user."},
      {"MSI exit code 1603", "Installer encountered a fatal error."},
      {kIntegrity, kIntegrity},
      {"SHA-256 mismatch", kIntegrity},
      {"bad sha256 of download", kIntegrity},
      {"Checksum error", kIntegrity},
      {"Could not download installer from mirror", kNoDownload},
      {"Install failed: the download did not complete", kNoDownload},
      // No row matches: the cleaned text itself.
      {"Ollama installer failed (exit 3): disk full",
       "Ollama installer failed (exit 3): disk full"},
      // Status codes count only after a blank: a port or size holding the digits does not.
      {"listening on :4040", "listening on :4040"},
      // A row needs all of its words: no "fail" here.
      {"install needs a download", "install needs a download"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels every failure in this iteration with the raw input, so a failed row is
    // identifiable.
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(friendlyOllamaError(std::string(c.raw), kBase).message, c.message);
  }
}

// Each raw string here satisfies more than one row, and the expected message is the earliest of
// them. For example, "connection refused after receive timeout with status 500" meets the refused,
// receive-timeout and 500 rows, and refused wins. Reordering the mapping's rows breaks these
// cases.
TEST(FriendlyOllamaErrorTest, FirstMatchingRowWins) {
  const Case cases[] = {
      // Refused beats the timeout and status rows that follow it.
      {"connection refused after receive timeout with status 500", kUnreachable},
      // A cancelled password prompt on macOS is an approval, not a bare cancel.
      {"osascript was cancelled", kApproval},
      // "cancel" is checked before the status codes.
      {"request cancelled with status 404", "Canceled."},
      {"pkexec dismissed by user. (status 500)", kApproval},
      // 404 comes before 500.
      {"status 404 then status 500", kNoTag},
      // The status rows come before the installer rows.
      {"status 500 while checking the sha256", kServerError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(friendlyOllamaError(std::string(c.raw), kBase).message, c.message);
  }
}

TEST(FriendlyOllamaErrorTest, NamesTheBaseUrlOfAnUnreachableServer) {
  // The message quotes whatever base URL the caller passes, here a private host instead of kBase.
  EXPECT_EQ(friendlyOllamaError(std::string("Connection refused"), "http://gpu-box:11434").message,
            "Couldn't reach Ollama at http://gpu-box:11434. The service may have stopped.");
}

TEST(FriendlyOllamaErrorTest, BlankOrMissingTextIsUnknown) {
  // The whitespace-only entry shows that trimming happens before the blank check, so it is not
  // returned as a message of blanks.
  const std::optional<std::string_view> raws[] = {std::nullopt, "", "  \n\t "};
  for (const std::optional<std::string_view>& raw : raws) {
    const FriendlyOllamaError error = friendlyOllamaError(raw, kBase);
    EXPECT_EQ(error.message, "Unknown error.");
    EXPECT_EQ(error.details, "");
  }
}

TEST(FriendlyOllamaErrorTest, DetailsAreTheCleanedRawText) {
  struct DetailCase {
    const char* raw;
    const char* details;
  };
  // Details are trimmed; two or more whitespace characters become one blank even across newlines,
  // while a lone tab or newline survives, as in "d\te\nf". The "before after" row shows that
  // collapsing runs after the filler is removed.
  const DetailCase cases[] = {
      {"  disk full \n", "disk full"},
      // Two or more white-space characters become one blank; one stays as it is.
      {"a  b\t\tc \n d\te\nf", "a b c d\te\nf"},
      {"DioException [connection error]: The connection errored: refused. This indicates an "
       "error which most likely cannot be solved by the library.",
       "DioException [connection error]: The connection errored: refused."},
      // The filler in the middle leaves a double blank behind, which collapses.
      {"before This indicates an error which most likely cannot be solved by the library. after",
       "before after"},
      {"Ollama installer failed (exit 1): curl: (6) Could not resolve host",
       "Ollama installer failed (exit 1): curl: (6) Could not resolve host"},
  };
  for (const DetailCase& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(friendlyOllamaError(std::string(c.raw), kBase).details, c.details);
  }
}

// Checks the fallback message, case-insensitive matching and matching on collapsed text, each with
// one input.
TEST(FriendlyOllamaErrorTest, MatchesTheCleanedTextIgnoringCase) {
  // Without a matching row the message is the cleaned text, filler removed.
  const FriendlyOllamaError error = friendlyOllamaError(
      std::string("Disk quota exceeded. This indicates an error which most likely cannot be "
                  "solved by the library."),
      kBase);
  EXPECT_EQ(error.message, "Disk quota exceeded.");
  // Upper-case input still meets the lower-case "pull model manifest" row, so matching ignores
  // case.
  EXPECT_EQ(friendlyOllamaError(std::string("PULL MODEL MANIFEST: nope"), kBase).message, kNoTag);
  // Runs of blanks are collapsed before matching, so "receive  timeout" matches.
  EXPECT_EQ(friendlyOllamaError(std::string("receive \n timeout"), kBase).message,
            "Ollama did not respond in time.");
}

}  // namespace
}  // namespace peltrix::ai
