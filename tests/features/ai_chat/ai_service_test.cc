// The chat client against the loopback server: real sockets, real libcurl.
#include "features/ai_chat/ai_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/state/main_thread.h"
#include "features/ai_chat/ai_errors.h"
#include "features/ai_chat/endpoint_reach.h"
#include "features/ai_chat/stream_lines.h"
#include "support/ai_test_server.h"

namespace peltrix::ai {
namespace {

using namespace std::chrono_literals;
using peltrix::testing::AiTestServer;
using peltrix::testing::ScriptedReply;
using peltrix::testing::sseChatEvents;
using peltrix::testing::sseChatLine;

// ---------------------------------------------------------------------------
// URL and header rules
// ---------------------------------------------------------------------------

TEST(AiServiceUrlTest, JoinsTheBaseAndThePath) {
  // A trailing slash or surrounding space is trimmed, repeated slashes in the path collapse, and
  // "/v1" is added only when no path segment equals v1 ignoring case; "v10" does not count, and a
  // v1 segment anywhere in the path, as in /proxy/v1/openai, is enough.
  const struct {
    const char* base;
    const char* chat;
    const char* models;
  } cases[] = {
      {"http://localhost:11434/v1/", "http://localhost:11434/v1/chat/completions",
       "http://localhost:11434/v1/models"},
      {"http://localhost:11434", "http://localhost:11434/v1/chat/completions",
       "http://localhost:11434/v1/models"},
      {"  http://localhost:11434///  ", "http://localhost:11434/v1/chat/completions",
       "http://localhost:11434/v1/models"},
      {"https://gw.example.com/proxy/v1/openai",
       "https://gw.example.com/proxy/v1/openai/chat/completions",
       "https://gw.example.com/proxy/v1/openai/models"},
      {"https://gw.example.com/V1", "https://gw.example.com/V1/chat/completions",
       "https://gw.example.com/V1/models"},
      {"https://gw.example.com/v10", "https://gw.example.com/v10/v1/chat/completions",
       "https://gw.example.com/v10/v1/models"},
      {"https://gw.example.com//api//v1", "https://gw.example.com/api/v1/chat/completions",
       "https://gw.example.com/api/v1/models"},
      // Only the path counts: a host or query naming v1 does not.
      {"https://v1.example.com", "https://v1.example.com/v1/chat/completions",
       "https://v1.example.com/v1/models"},
      {"localhost:11434/v1", "localhost:11434/v1/chat/completions", "localhost:11434/v1/models"},
  };
  for (const auto& c : cases) {
    // The base is joined with the path chosen for that same base, so the join and the path rule
    // are checked together.
    EXPECT_EQ(joinUrl(c.base, chatCompletionsPathForBaseUrl(c.base)), c.chat) << c.base;
    EXPECT_EQ(joinUrl(c.base, modelsPathForBaseUrl(c.base)), c.models) << c.base;
  }
  EXPECT_EQ(normalizedBaseUrl(" http://h/v1// "), "http://h/v1");
  EXPECT_TRUE(hasV1Prefix("http://h/v1/openai"));
  // Only the path counts; a /v1/ inside the query does not.
  EXPECT_FALSE(hasV1Prefix("http://h/api?x=/v1/"));
}

TEST(AiServiceUrlTest, AuthorizationOnlyWithAKey) {
  AiSettings settings;
  // An empty or whitespace-only key adds no Authorization header; a key with spaces is trimmed, so
  // "  sk-abc  " becomes "Bearer sk-abc".
  settings.apiKey = "";
  EXPECT_EQ(headersFor(settings),
            (std::map<std::string, std::string>{{"Content-Type", "application/json"}}));
  settings.apiKey = "   ";
  EXPECT_EQ(headersFor(settings).count("Authorization"), 0u);
  settings.apiKey = "  sk-abc  ";
  EXPECT_EQ(headersFor(settings).at("Authorization"), "Bearer sk-abc");
}

TEST(AiServiceUrlTest, RequestBodyHasModelStreamAndMessagesInOrder) {
  // The model name is not trimmed in the body, as the expected JSON keeps its spaces.
  AiSettings settings;
  settings.model = " qwen2.5:7b ";
  models::ChatMessage system = models::ChatMessage::userMessage("Be brief.");
  system.role = models::MessageRole::system;
  const std::vector<models::ChatMessage> messages = {
      system, models::ChatMessage::userMessage("Hi \"there\""),
      models::ChatMessage::assistantMessage("m")};
  // Keys come out as model, stream, messages; stream is always true, messages keep their given
  // order and embedded quotes are escaped.
  EXPECT_EQ(chatRequestBody(messages, settings),
            R"({"model":" qwen2.5:7b ","stream":true,"messages":[)"
            R"({"role":"system","content":"Be brief."},)"
            R"({"role":"user","content":"Hi \"there\""},)"
            R"({"role":"assistant","content":""}]})");
}

// ---------------------------------------------------------------------------
// Streaming
// ---------------------------------------------------------------------------

class AiServiceTest : public ::testing::Test {
 protected:
  // Points the settings at the loopback server with the path appended, so tests vary only the path
  // and the key.
  AiSettings settingsFor(const std::string& path = "/v1", const std::string& key = "") {
    AiSettings settings;
    settings.providerId = "ollama";
    settings.baseUrl = server_.baseUrl() + path;
    settings.apiKey = key;
    settings.model = "test-model";
    return settings;
  }

  // One fixed user message, so each request body can be compared against the same expected text.
  static std::vector<models::ChatMessage> question() {
    return {models::ChatMessage::userMessage("Say hello")};
  }

  // The pieces of a blocking stream, or the error's friendly chat text.
  struct Outcome {
    // Pieces in the order the callback received them.
    std::vector<std::string> pieces;
    // The error is kept instead of thrown, so a table of cases keeps running after one fails.
    std::exception_ptr error;
    std::string text() const {
      std::string joined;
      for (const auto& piece : pieces) joined += piece;
      return joined;
    }
  };

  // streamChatBlocking calls the lambda once per piece on the calling thread; any exception it
  // throws ends up in the outcome.
  Outcome run(const AiService& service, const AiSettings& settings) {
    Outcome outcome;
    try {
      service.streamChatBlocking(question(), settings,
                                 [&](std::string piece) { outcome.pieces.push_back(piece); });
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  }

  // Runs the main-thread queue until `done` or the time is up.
  template <typename Done>
  bool pump(Done done, std::chrono::milliseconds timeout = 5s) {
    // Returns false on timeout so callers can assert instead of hanging.
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      // Sleeps only when the drain ran nothing, so queued callbacks run at once without a busy
      // spin.
      if (mainThread_.drain() == 0) std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Declaration order matters: the executor and server are built before the service that takes the
  // executor, and the service is destroyed first.
  state::QueueExecutor mainThread_;
  AiTestServer server_;
  AiService service_{mainThread_};
};

TEST_F(AiServiceTest, SendsTheRequestTheServerExpects) {
  // Both routes are scripted because the third case's base resolves to /api/v1.
  server_.always("POST", "/v1/chat/completions", ScriptedReply::sse(sseChatEvents({"Hi"})));
  server_.always("POST", "/api/v1/chat/completions", ScriptedReply::sse(sseChatEvents({"Hi"})));
  const struct {
    std::string path;
    std::string key;
    std::string expectedPath;
    std::string expectedAuthorization;
  } cases[] = {
      {"/v1/", "", "/v1/chat/completions", ""},
      {"", "  sk-test  ", "/v1/chat/completions", "Bearer sk-test"},
      {"//api//v1", "k", "/api/v1/chat/completions", "Bearer k"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(service_, settingsFor(c.path, c.key));
    EXPECT_FALSE(outcome.error) << c.path << ": "
                                << friendlyAiError(outcome.error, AiErrorCaller::chat);
    // The last recorded request is the one this iteration sent.
    const auto request = server_.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, c.expectedPath);
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.hasHeader("authorization"), !c.expectedAuthorization.empty()) << c.path;
    EXPECT_EQ(request.header("authorization"), c.expectedAuthorization);
    // The body is compared against default settings because the path and key never enter it.
    EXPECT_EQ(request.body, chatRequestBody(question(), settingsFor()));
  }
}

TEST_F(AiServiceTest, StreamEdgeCasesWhereverTheBodyIsCut) {
  // A data line that has no line feed after it.
  const std::string tail = "data: {\"choices\":[{\"delta\":{\"content\":\"lost\"}}]}";
  // Each body's name states the stream rule it tests, and text is the joined pieces the client
  // must deliver.
  const struct {
    const char* name;
    std::string body;
    std::string text;
  } cases[] = {
      {"plain", sseChatEvents({"Hel", "lo ", "wörld 😀"}), "Hello wörld 😀"},
      {"no [DONE]: ends with the body", sseChatEvents({"a", "b"}, false), "ab"},
      {"last line without a feed is lost", sseChatEvents({"kept"}, false) + tail, "kept"},
      {"[DONE] ends the stream mid-chunk",
       sseChatLine("x") + "data: [DONE]\n" + sseChatLine("after") + "\n", "x"},
      {"no blank after the colon, comments, event names",
       ": ping\nevent: message\nid: 1\ndata:{\"choices\":[{\"delta\":{\"content\":\"no\"}}]}\n" +
           sseChatLine("yes") + "\n",
       "yes"},
      {"role-only first delta",
       "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n" + sseChatEvents({"r"}),
       "r"},
      {"malformed events are skipped",
       "data: {not json\n\ndata: []\n\ndata: {\"choices\":[]}\n\n" + sseChatEvents({"ok"}), "ok"},
      {"CRLF line ends",
       "data: {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\r\n\r\n" +
           std::string("data: [DONE]\r\n"),
       "c"},
  };
  for (const auto& c : cases) {
    // Each body is replayed in chunks from 1 to 4096 bytes, so every line and multi-byte character
    // is split at some point, yet the joined text must not change.
    for (size_t size : {1, 2, 3, 5, 7, 64, 4096}) {
      // always replaces the reply scripted for that route on each round.
      server_.always("POST", "/v1/chat/completions", ScriptedReply::sse(c.body).chunkEvery(size));
      const Outcome outcome = run(service_, settingsFor());
      EXPECT_FALSE(outcome.error) << c.name << " / " << size << ": "
                                  << friendlyAiError(outcome.error, AiErrorCaller::chat);
      EXPECT_EQ(outcome.text(), c.text) << c.name << " / " << size;
      // Events that carry no content, such as the role-only delta or skipped ones, must not
      // produce empty pieces.
      for (const auto& piece : outcome.pieces) EXPECT_FALSE(piece.empty()) << c.name;
    }
  }
}

TEST_F(AiServiceTest, PiecesComeWholeEvenWhenCharactersAreSplit) {
  // Every network chunk ends inside a multi-byte character.
  const std::string body = sseChatEvents({"é", "😀😀", "€"});
  server_.always("POST", "/v1/chat/completions",
                 ScriptedReply::sse(body).chunkEvery(1).pauseBetweenChunks(1ms));
  const Outcome outcome = run(service_, settingsFor());
  ASSERT_FALSE(outcome.error);
  // Each event comes out as one whole piece, not merged with its neighbours or split.
  EXPECT_EQ(outcome.pieces, (std::vector<std::string>{"é", "😀😀", "€"}));
}

TEST_F(AiServiceTest, MalformedUtf8EndsTheStreamWithAnError) {
  // The first body puts a byte sequence that is not valid UTF-8 inside the JSON content; the
  // second ends partway through a character.
  const std::string bodies[] = {
      sseChatLine("ok") + "\ndata: {\"choices\":[{\"delta\":{\"content\":\"\xC3\x28\"}}]}\n",
      sseChatLine("ok") + "\n\xE2\x82",  // a character cut off by the end of the body
  };
  for (const auto& body : bodies) {
    server_.always("POST", "/v1/chat/completions", ScriptedReply::sse(body).chunkEvery(3));
    const Outcome outcome = run(service_, settingsFor());
    ASSERT_TRUE(outcome.error);
    EXPECT_THROW(std::rethrow_exception(outcome.error), MalformedResponseException);
    // The piece delivered before the bad bytes is still kept.
    EXPECT_EQ(outcome.text(), "ok");
  }
}

TEST_F(AiServiceTest, PiecesArriveOnTheMainThreadWhileTheReplyIsStillOpen) {
  // The reply never ends: each piece must be delivered as its line completes.
  server_.always("POST", "/v1/chat/completions",
                 ScriptedReply::sse(sseChatLine("one") + "\n" + sseChatLine("two"))
                     .chunkEvery(9)
                     .pauseBetweenChunks(2ms)
                     .hang());
  // Callbacks are posted to mainThread_ and run only inside pump's drain, which happens on this
  // thread.
  std::vector<std::string> pieces;
  bool ended = false;
  const auto mainThreadId = std::this_thread::get_id();
  StreamHandle handle =
      service_.streamChat(question(), settingsFor(),
                          {.onData =
                               [&](const std::string& piece) {
                                 EXPECT_EQ(std::this_thread::get_id(), mainThreadId);
                                 pieces.push_back(piece);
                               },
                           .onDone = [&] { ended = true; },
                           .onError = [&](std::exception_ptr) { ended = true; }});
  // Both pieces arrive although the reply never ends, so delivery does not wait for the end of the
  // body.
  ASSERT_TRUE(pump([&] { return pieces.size() == 2; }));
  EXPECT_EQ(pieces, (std::vector<std::string>{"one", "two"}));
  // The server still holds the connection open, so the stream is still active.
  EXPECT_TRUE(handle.isActive());
  handle.cancel();
  // Waiting for the worker before draining ensures nothing it could still post is missed.
  ASSERT_TRUE(handle.waitForWorker(5s));
  mainThread_.drain();
  // After cancel, neither onDone nor onError may run, even once the queue is drained.
  EXPECT_FALSE(ended) << "nothing is delivered after cancel";
}

TEST_F(AiServiceTest, CancellingANeverEndingReplyClosesTheConnectionAtOnce) {
  // The false argument leaves out [DONE], and hang keeps the connection open.
  server_.always("POST", "/v1/chat/completions",
                 ScriptedReply::sse(sseChatEvents({"first"}, false)).hang());
  std::vector<std::string> pieces;
  StreamHandle handle =
      service_.streamChat(question(), settingsFor(),
                          {.onData = [&](const std::string& piece) { pieces.push_back(piece); },
                           .onDone = [] { ADD_FAILURE() << "ended after cancel"; },
                           .onError = [](std::exception_ptr) { ADD_FAILURE() << "failed"; }});
  // Cancel only after a piece arrived, so the transfer is mid-reply.
  ASSERT_TRUE(pump([&] { return !pieces.empty(); }));
  handle.cancel();
  // The transfer is woken, not left to notice at its next chunk or wait slice.
  EXPECT_TRUE(server_.waitForHangups(1, 100ms));
  ASSERT_TRUE(handle.waitForWorker(5s));
  mainThread_.drain();
}

TEST_F(AiServiceTest, DroppingTheHandleCancels) {
  server_.always("POST", "/v1/chat/completions", ScriptedReply::sse("").hang());
  {
    // Empty callbacks are allowed; leaving this scope destroys the handle, which must cancel the
    // stream.
    StreamHandle handle = service_.streamChat(question(), settingsFor(), {});
    // Waiting for the request ensures a connection exists before the handle is dropped.
    ASSERT_TRUE(server_.waitForRequests(1, 5s));
  }
  EXPECT_TRUE(server_.waitForHangups(1, 5s));
}

TEST_F(AiServiceTest, FinishesWithDoneAfterTheLastPiece) {
  server_.always("POST", "/v1/chat/completions",
                 ScriptedReply::sse(sseChatEvents({"a", "b", "c"})).chunkEvery(4));
  std::string events;
  StreamHandle handle =
      service_.streamChat(question(), settingsFor(),
                          {.onData = [&](const std::string& piece) { events += piece; },
                           .onDone = [&] { events += "|done"; },
                           .onError = [&](std::exception_ptr) { events += "|error"; }});
  // The stream stops being active once it ends; pumping until then lets the queued onDone run.
  ASSERT_TRUE(pump([&] { return !handle.isActive(); }));
  // The order shows onDone comes after the last piece.
  EXPECT_EQ(events, "abc|done");
  ASSERT_TRUE(handle.waitForWorker(5s));
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

TEST_F(AiServiceTest, StatusErrorsBecomeTheFriendlyTexts) {
  // A code with no dedicated text shows the server's reason phrase, as 503 "Model Is Loading"
  // does.
  const struct {
    int status;
    const char* reason;
    const char* chat;
  } cases[] = {
      {401, "Unauthorized", "Authentication failed (401) — check your API key in Settings."},
      {403, "Forbidden", "Access denied (403) — check your API key."},
      {404, "Not Found",
       "Not found (404) — verify the AI base URL in Settings and check model/provider "
       "selection."},
      {429, "Too Many Requests", "Rate limit reached (429) — try again shortly."},
      {500, "Internal Server Error", "API error 500 — Internal Server Error"},
      {503, "Model Is Loading", "API error 503 — Model Is Loading"},
  };
  for (const auto& c : cases) {
    // The error reply carries a body that looks like a stream line, which must not be read as a
    // reply.
    server_.always("POST", "/v1/chat/completions",
                   ScriptedReply::error(c.status, c.reason).chunk(sseChatLine("never")));
    const Outcome outcome = run(service_, settingsFor());
    ASSERT_TRUE(outcome.error) << c.status;
    EXPECT_TRUE(outcome.pieces.empty()) << "an error body is not the reply";
    EXPECT_EQ(friendlyAiError(outcome.error, AiErrorCaller::chat), c.chat);
    try {
      std::rethrow_exception(outcome.error);
    } catch (const TransportException& error) {
      EXPECT_EQ(error.kind(), TransportErrorKind::badResponse);
      EXPECT_EQ(error.statusCode(), c.status);
      EXPECT_EQ(error.reasonPhrase(), c.reason);
      // The body the server sent is kept on the exception and contains the reason.
      EXPECT_NE(error.responseBody().find(c.reason), std::string::npos);
    }
  }
}

TEST_F(AiServiceTest, ABrokenTransferIsAConnectionError) {
  // Three ways a transfer breaks: the connection drops midway, the declared length promises bytes
  // that never come, or the chunk framing is invalid; each maps to the connection-error text.
  const ScriptedReply replies[] = {
      ScriptedReply::sse(sseChatEvents({"partial"}, false)).drop(),
      // The declared length counts bytes that never come.
      ScriptedReply::sse(sseChatEvents({"partial"}, false)).drop().chunk("rest").contentLength(),
      // Chunked framing that is not chunked framing.
      ScriptedReply::sse("").raw("zz-not-hex\r\n"),
  };
  for (const auto& reply : replies) {
    server_.always("POST", "/v1/chat/completions", reply);
    const Outcome outcome = run(service_, settingsFor());
    ASSERT_TRUE(outcome.error) << outcome.text();
    EXPECT_EQ(friendlyAiError(outcome.error, AiErrorCaller::chat),
              "Cannot reach AI service — check the base URL in Settings.");
  }
}

TEST_F(AiServiceTest, AClosedPortIsAConnectionError) {
  // The port belongs to a server already destroyed, so the request is made to a port with no live
  // test server behind it.
  int closedPort = 0;
  {
    AiTestServer gone;
    closedPort = gone.port();
  }
  AiSettings settings = settingsFor();
  settings.baseUrl = "http://127.0.0.1:" + std::to_string(closedPort) + "/v1";
  const Outcome outcome = run(service_, settings);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(friendlyAiError(outcome.error, AiErrorCaller::chat),
            "Cannot reach AI service — check the base URL in Settings.");
}

TEST_F(AiServiceTest, ReceiveTimeoutIsAStallNotATotal) {
  // The timeout is 300 ms of silence; with chunks 60 ms apart, bytes keep coming and the stream
  // never times out.
  AiService quick(mainThread_, {.receiveTimeout = 300ms});
  // Slow tokens that keep coming never time out...
  server_.always("POST", "/v1/chat/completions",
                 ScriptedReply::sse(sseChatEvents({"s", "l", "o", "w"}))
                     .chunkEvery(20)
                     .pauseBetweenChunks(60ms));
  const Outcome slow = run(quick, settingsFor());
  EXPECT_FALSE(slow.error) << friendlyAiError(slow.error, AiErrorCaller::chat);
  EXPECT_EQ(slow.text(), "slow");

  // ...but a server that goes quiet does, before or after the first piece.
  for (auto reply :
       {ScriptedReply::sse("").hang(), ScriptedReply::sse(sseChatEvents({"half"}, false)).hang()}) {
    // Both a reply that sends nothing and one that stops after a piece must fail with the
    // receive-timeout kind.
    server_.always("POST", "/v1/chat/completions", reply);
    const Outcome quiet = run(quick, settingsFor());
    ASSERT_TRUE(quiet.error);
    EXPECT_EQ(friendlyAiError(quiet.error, AiErrorCaller::chat),
              "Connection timed out — check your network and AI settings.");
    try {
      std::rethrow_exception(quiet.error);
    } catch (const TransportException& error) {
      EXPECT_EQ(error.kind(), TransportErrorKind::receiveTimeout);
    }
  }
}

TEST_F(AiServiceTest, CleartextToAPublicHostIsRefusedBeforeAnyConnection) {
  // An IPv4-mapped IPv6 address counts as public, yet it would reach the
  // loopback server: a request that got out would show up there.
  AiSettings settings = settingsFor();
  // This address is classified as public yet reaches the loopback server, so any request that
  // escaped would be recorded there.
  settings.baseUrl = "http://[::ffff:127.0.0.1]:" + std::to_string(server_.port()) + "/v1";
  // A key is set so a request that escaped would also carry it.
  settings.apiKey = "secret";
  ASSERT_EQ(classifyEndpointReach(settings.baseUrl), EndpointReach::publicInternet);
  server_.always("POST", "/v1/chat/completions", ScriptedReply::sse(sseChatEvents({"leak"})));
  server_.always("GET", "/v1/models",
                 ScriptedReply::json(peltrix::testing::openAiModelsBody({"m"})));

  // The blocking call, the streaming call and the model fetch are each checked against the same
  // refusal.
  const Outcome blocking = run(service_, settings);
  ASSERT_TRUE(blocking.error);
  EXPECT_THROW(std::rethrow_exception(blocking.error), CleartextBlockedException);

  std::exception_ptr streamed;
  StreamHandle handle =
      service_.streamChat(question(), settings,
                          {.onData = [](const std::string&) { ADD_FAILURE() << "data"; },
                           .onDone = [] { ADD_FAILURE() << "done"; },
                           .onError = [&](std::exception_ptr error) { streamed = error; }});
  // The streamed refusal arrives through onError on the main thread, never through onData or
  // onDone.
  ASSERT_TRUE(pump([&] { return streamed != nullptr; }));
  EXPECT_EQ(friendlyAiError(streamed, AiErrorCaller::chat),
            "Refusing to send data over unencrypted HTTP to a public host (" + settings.baseUrl +
                "). Use https:// for public servers, or a local-network address for Ollama.");

  // The model fetch returns an empty list instead of throwing.
  EXPECT_TRUE(service_.fetchModels(settings).empty());
  // No connection at all proves the refusal happens before any socket is opened.
  EXPECT_EQ(server_.connectionCount(), 0u);
}

// ---------------------------------------------------------------------------
// Models
// ---------------------------------------------------------------------------

TEST_F(AiServiceTest, FetchModelsSortsIdsAndSendsTheKey) {
  // Entries that are not objects or lack an id are skipped; the rest sort by UTF-16 code units, so
  // "Zeta" precedes lower-case names and the surrogate pair (D83D) comes before U+FF5E, though in
  // UTF-8 byte order it would follow.
  server_.always("GET", "/v1/models",
                 ScriptedReply::json(R"({"data":[{"id":"qwen2.5:7b"},{"id":"Zeta"},{"no":"id"},)"
                                     R"("skip me",{"id":"llama3.2:3b"},{"id":"ä"},{"id":"\uFF5E"},)"
                                     R"({"id":"\uD83D\uDE00"}]})"));
  // An empty path gets /v1 added, and " key " is trimmed to "Bearer key".
  const auto ids = service_.fetchModels(settingsFor("", " key "));
  EXPECT_EQ(ids, (std::vector<std::string>{"Zeta", "llama3.2:3b", "qwen2.5:7b", "ä", "😀",
                                           "\xEF\xBD\x9E"}))
      << "UTF-16 order puts a surrogate pair before U+FF5E";
  const auto request = server_.requests().back();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/v1/models");
  EXPECT_EQ(request.header("authorization"), "Bearer key");
}

TEST_F(AiServiceTest, FetchModelsIsEmptyOnAnyFailure) {
  // The models timeout is 200 ms, so the last reply's 2 s pause makes it time out.
  AiService quick(mainThread_, {.modelsReceiveTimeout = 200ms});
  // An error status, non-JSON text, missing, null or non-array data, a top-level array, a slow
  // reply, and even one non-string id among good ones each give an empty list.
  const ScriptedReply replies[] = {
      ScriptedReply::error(404, "Not Found"),
      ScriptedReply::text("<html>not json</html>", "text/html"),
      ScriptedReply::json(R"({"object":"list"})"),
      ScriptedReply::json(R"({"data":null})"),
      ScriptedReply::json(R"({"data":{"id":"x"}})"),
      ScriptedReply::json(R"({"data":[{"id":"fine"},{"id":7}]})"),
      ScriptedReply::json(R"([1,2])"),
      ScriptedReply::json(R"({"data":[{"id":"late"}]})").pause(2s),
  };
  for (const auto& reply : replies) {
    server_.always("GET", "/v1/models", reply);
    // Each failure must give an empty list rather than an exception.
    EXPECT_TRUE(quick.fetchModels(settingsFor()).empty());
  }
  // A good reply after all the failures still parses, so no failure sticks to the service.
  server_.always("GET", "/v1/models", ScriptedReply::json(R"({"data":[{"id":"back"}]})"));
  EXPECT_EQ(quick.fetchModels(settingsFor()), std::vector<std::string>{"back"});
}

}  // namespace
}  // namespace peltrix::ai
