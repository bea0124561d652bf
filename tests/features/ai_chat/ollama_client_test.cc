/*
 * Exercises OllamaClient against a local AiTestServer that scripts a reply per method and path and
 * records every request. The calls checked are the reachability probe on /api/tags, the model
 * lookup and installed sizes read from the tags list, and the streamed /api/pull with its progress
 * sink, cancel token and failure kinds. Base URLs are given in the /v1 form, and the client maps
 * them to the server root before adding its native paths. Proxy variables are cleared so requests
 * go straight to the test server, except where one test routes plain http through it on purpose to
 * catch anything sent.
 */
#include "features/ai_chat/ollama_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "features/ai_chat/endpoint_reach.h"
#include "features/ai_chat/friendly_ollama_error.h"
#include "features/ai_chat/stream_lines.h"
#include "support/ai_test_server.h"
#include "support/fake_path.h"

namespace peltrix::ai {
namespace {

using namespace std::chrono_literals;
using testing::AiTestServer;
using testing::ScopedEnv;
using testing::ScriptedReply;

// stripV1Suffix trims surrounding spaces and trailing slashes, then removes one final "/v1"
// segment regardless of case. Longer segments such as "v12" or "v1beta" and other path parts stay
// in place.
TEST(OllamaClientRootTest, StripsSlashesAndAFinalV1) {
  const struct {
    const char* baseUrl;
    const char* root;
  } cases[] = {
      {"http://localhost:11434/v1/", "http://localhost:11434"},
      {"http://localhost:11434/v1", "http://localhost:11434"},
      {"  http://localhost:11434/V1  ", "http://localhost:11434"},
      {"http://localhost:11434", "http://localhost:11434"},
      {"http://localhost:11434///", "http://localhost:11434"},
      {"http://gpu-box:11434/ollama/v1", "http://gpu-box:11434/ollama"},
      // Only a final "/v1" goes, and only once.
      {"http://h/v1/v1", "http://h/v1"},
      {"http://h/v12", "http://h/v12"},
      {"http://h/api/v1beta", "http://h/api/v1beta"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OllamaClient::stripV1Suffix(c.baseUrl), c.root) << c.baseUrl;
  }
}

// The ScopedEnv members are declared first, so the proxy variables are already unset when the
// server and client are built.
class OllamaClientTest : public ::testing::Test {
 protected:
  // Requests to other hosts would go through a proxy; none is wanted here.
  ScopedEnv httpProxy_{"http_proxy", std::nullopt};
  ScopedEnv noProxy_{"no_proxy", std::nullopt};
  // Each test gets a fresh server. Tests that need a different reply or a closed port build their
  // own AiTestServer.
  AiTestServer server_;
  OllamaClient client_;
  // The OpenAI-compatible base URL, as the settings hold it.
  std::string baseUrl() const { return server_.baseUrl() + "/v1/"; }
};

TEST_F(OllamaClientTest, ReachableMeansTagsAnswerWithSuccess) {
  server_.on("GET", "/api/tags", ScriptedReply::json(testing::ollamaTagsBody({})));
  // A success status on /api/tags is all the probe needs, even with an empty models list, and it
  // sends exactly one GET.
  EXPECT_TRUE(client_.isReachable(baseUrl()));
  ASSERT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(server_.requests()[0].method, "GET");
  EXPECT_EQ(server_.requests()[0].target, "/api/tags");

  // Any error status counts as unreachable. So does a closed port, made by letting a server go out
  // of scope before probing its address.
  for (int status : {404, 500, 503}) {
    AiTestServer failing;
    failing.on("GET", "/api/tags", ScriptedReply::error(status, "no"));
    EXPECT_FALSE(client_.isReachable(failing.baseUrl())) << status;
  }
  // Nothing listens there any more.
  std::string closed;
  {
    AiTestServer gone;
    closed = gone.baseUrl();
  }
  EXPECT_FALSE(client_.isReachable(closed));
}

TEST_F(OllamaClientTest, ASilentServerIsUnreachableAfterThreeSeconds) {
  server_.on("GET", "/api/tags", ScriptedReply().hang());
  // The probe gives up by itself on a server that never answers, and waitForHangups confirms that
  // the client closed the connection.
  EXPECT_FALSE(client_.isReachable(baseUrl()));
  EXPECT_TRUE(server_.waitForHangups(1, 5s));
}

TEST_F(OllamaClientTest, ACancelledCheckEndsAtOnce) {
  server_.on("GET", "/api/tags", ScriptedReply().hang());
  CancelToken token;
  // The canceller waits until the request has arrived, so the cancel hits a probe that is already
  // in flight.
  std::thread canceller([&] {
    server_.waitForRequests(1, 5s);
    token.cancel();
  });
  // With the 3-second limit the hangup would come later than the wait below allows.
  EXPECT_FALSE(client_.isReachable(baseUrl(), &token));
  canceller.join();
  // One second is below the probe's own three-second limit, so the hangup must come from the
  // cancel.
  EXPECT_TRUE(server_.waitForHangups(1, 1s));
}

TEST_F(OllamaClientTest, PlainHttpToAPublicHostIsNeverSent) {
  // Route every plain-http request through the test server as a proxy: a
  // request for any host would show up there.
  ScopedEnv proxy("http_proxy", server_.baseUrl());
  server_.on("POST", "/api/pull", ScriptedReply::ndjson("{\"status\":\"success\"}\n"));

  // For a public address over plain http, the three query calls quietly return false or empty, and
  // pullModel throws. The zero request count shows that nothing went out through the proxy.
  const std::string publicUrl = "http://203.0.113.7:11434/v1";
  EXPECT_FALSE(client_.isReachable(publicUrl));
  EXPECT_FALSE(client_.hasModel(publicUrl, "m"));
  EXPECT_TRUE(client_.installedSizes(publicUrl).empty());
  EXPECT_THROW(client_.pullModel(publicUrl, "m", [](const PullProgress&) { return true; }),
               CleartextBlockedException);
  EXPECT_EQ(server_.requestCount(), 0u);

  // The proxy does catch what is allowed: a local-network host.
  client_.isReachable("http://10.9.8.7:11434/v1");
  ASSERT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "http://10.9.8.7:11434/api/tags");
}

// The lookup matches "qwen2.5:7b" exactly, including tag and case. An entry's name is used when
// present, and model only when name is missing or null. Non-object entries and entries with a
// non-string name are passed over. A missing models key, a models value that is not an array, or a
// body that is not JSON all mean the model is absent.
TEST_F(OllamaClientTest, HasModelComparesNamesExactly) {
  const struct {
    const char* name;
    std::string body;
    bool has;
  } cases[] = {
      {"by name", testing::ollamaTagsBody({{"qwen2.5:7b", 1}, {"llama3.2:3b", 2}}), true},
      {"by model when no name", R"({"models":[{"model":"qwen2.5:7b","size":1}]})", true},
      {"name before model", R"({"models":[{"name":"other","model":"qwen2.5:7b"}]})", false},
      {"a null name falls back", R"({"models":[{"name":null,"model":"qwen2.5:7b"}]})", true},
      {"tag must match", testing::ollamaTagsBody({{"qwen2.5:14b", 1}, {"qwen2.5", 1}}), false},
      {"case matters", testing::ollamaTagsBody({{"Qwen2.5:7b", 1}}), false},
      {"odd entries skipped", R"({"models":[5,"qwen2.5:7b",{"name":7},{"name":"qwen2.5:7b"}]})",
       true},
      {"no list", R"({"other":[]})", false},
      {"list of the wrong type", R"({"models":{"name":"qwen2.5:7b"}})", false},
      {"not JSON", "qwen2.5:7b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AiTestServer server;
    server.on("GET", "/api/tags", ScriptedReply::json(c.body));
    EXPECT_EQ(client_.hasModel(server.baseUrl() + "/v1", "qwen2.5:7b"), c.has);
  }
  // An error status also yields false instead of throwing.
  server_.on("GET", "/api/tags", ScriptedReply::error(500, "broken"));
  EXPECT_FALSE(client_.hasModel(baseUrl(), "qwen2.5:7b"));
}

TEST_F(OllamaClientTest, InstalledSizesMapsNamesToWholeBytes) {
  server_.on("GET", "/api/tags", ScriptedReply::json(R"({"models":[
      {"name":"qwen2.5:7b","size":4683087332},
      {"model":"llama3.2:3b","size":2019393189.9},
      {"name":"no-size"},
      {"name":"text-size","size":"12"},
      {"size":5},
      {"name":"phi3:mini","model":"ignored","size":0}]})"));
  // Fractional sizes are cut to whole bytes (2019393189.9 becomes 2019393189), and a zero size is
  // kept. Entries with no numeric size or no name at all are left out, including a size given as a
  // string. Name wins over model.
  const std::map<std::string, std::int64_t> expected = {
      {"qwen2.5:7b", 4683087332}, {"llama3.2:3b", 2019393189}, {"phi3:mini", 0}};
  EXPECT_EQ(client_.installedSizes(baseUrl()), expected);

  AiTestServer broken;
  broken.on("GET", "/api/tags", ScriptedReply::text("{\"models\": [", "application/json"));
  // A truncated JSON body and a closed port both give an empty map rather than an exception.
  EXPECT_TRUE(client_.installedSizes(broken.baseUrl()).empty());
  std::string closed;
  {
    AiTestServer gone;
    closed = gone.baseUrl();
  }
  EXPECT_TRUE(client_.installedSizes(closed).empty());
}

// Renders one progress event as "status completed/total" plus any error and a done marker, so a
// whole stream can be compared as a list of strings.
std::string describe(const PullProgress& p) {
  std::string text = p.status;
  if (p.completed) text += " " + std::to_string(*p.completed);
  if (p.total) text += "/" + std::to_string(*p.total);
  if (p.error) text += " error=" + *p.error;
  if (p.done) text += " (done)";
  return text;
}

// Runs a pull whose sink accepts every event and returns what it saw. Exceptions from pullModel
// reach the caller.
std::vector<std::string> pull(OllamaClient& client, const std::string& baseUrl,
                              const std::string& model = "qwen2.5:7b") {
  std::vector<std::string> seen;
  client.pullModel(baseUrl, model, [&seen](const PullProgress& progress) {
    seen.push_back(describe(progress));
    return true;
  });
  return seen;
}

TEST_F(OllamaClientTest, PullPostsTheModelAndStreamsItsProgress) {
  const std::string body =
      "{\"status\":\"pulling manifest\"}\n"
      "\n"
      "  {\"status\":\"Lädt – 🚀\",\"digest\":\"sha256:ab\",\"total\":1000,\"completed\":250}  \n"
      "not json\n"
      "[1,2]\n"
      "{\"total\":1000.0,\"completed\":999.7}\n"
      "{\"status\":\"verifying sha256 digest\"}\n"
      "{\"status\":\"success\"}\n"
      "{\"status\":\"after the end\"}\n";
  // The same body is served in chunks of 1, 2, 3, 7 and 4096 bytes, so line splitting must hold
  // when a line or a multi-byte character spans several reads.
  for (size_t piece : {1u, 2u, 3u, 7u, 4096u}) {
    SCOPED_TRACE(piece);
    AiTestServer server;
    server.on("POST", "/api/pull", ScriptedReply::ndjson(body).chunkEvery(piece));
    // Blank, non-JSON and non-object lines are dropped, and spaces around a line are ignored.
    // Fractional counts become whole (999.7 becomes 999), a missing status shows as empty,
    // "success" is marked done, and nothing after it is reported.
    EXPECT_EQ(pull(client_, server.baseUrl() + "/v1"),
              (std::vector<std::string>{"pulling manifest", "Lädt – 🚀 250/1000", " 999/1000",
                                        "verifying sha256 digest", "success (done)"}));
    ASSERT_EQ(server.requestCount(), 1u);
    const testing::RecordedRequest request = server.requests()[0];
    EXPECT_EQ(request.target, "/api/pull");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // The request body names the model and asks for a streamed reply.
    EXPECT_EQ(nlohmann::json::parse(request.body),
              (nlohmann::json{{"name", "qwen2.5:7b"}, {"stream", true}}));
  }
}

TEST_F(OllamaClientTest, AnErrorLineEndsThePull) {
  server_.on("POST", "/api/pull",
             ScriptedReply::ndjson("{\"status\":\"pulling manifest\"}\n"
                                   "{\"error\":\"pull model manifest: file does not exist\"}\n"
                                   "{\"status\":\"success\"}\n"));
  // The error line arrives as an event with an empty status and its error text. The pull then
  // returns normally and never reports the later success line.
  EXPECT_EQ(pull(client_, baseUrl()),
            (std::vector<std::string>{"pulling manifest",
                                      " error=pull model manifest: file does not exist"}));
}

TEST_F(OllamaClientTest, ABodyEndingWithoutSuccessEndsThePullQuietly) {
  // The last line has no line feed: it is not a line.
  server_.on("POST", "/api/pull",
             ScriptedReply::ndjson("{\"status\":\"pulling manifest\"}\n{\"status\":\"success\"}"));
  // An early end of the body is not an exception; the caller just sees the events before it.
  EXPECT_EQ(pull(client_, baseUrl()), std::vector<std::string>{"pulling manifest"});
}

TEST_F(OllamaClientTest, MalformedTextFailsThePull) {
  server_.on(
      "POST", "/api/pull",
      ScriptedReply::ndjson("{\"status\":\"pulling manifest\"}\n{\"status\":\"\xC3\x28\"}\n"));
  // A status whose bytes are not well-formed text raises MalformedResponseException, unlike a
  // non-JSON line, which is skipped.
  EXPECT_THROW(pull(client_, baseUrl()), MalformedResponseException);
}

TEST_F(OllamaClientTest, TransportFailuresNameTheRequest) {
  const std::string url = server_.baseUrl() + "/api/pull";
  server_.on("POST", "/api/pull", ScriptedReply::error(500, "Internal Server Error"));
  try {
    pull(client_, baseUrl());
    FAIL() << "no failure";
  } catch (const TransportException& failure) {
    EXPECT_EQ(failure.kind(), TransportErrorKind::badResponse);
    EXPECT_EQ(failure.statusCode(), 500);
    // A failing status becomes a badResponse failure that carries the code, with a message built
    // from the method, the full URL and the reply's text.
    EXPECT_EQ(failure.message(), "POST " + url + " failed: Internal Server Error");
  }

  AiTestServer dropping;
  dropping.on("POST", "/api/pull",
              ScriptedReply::ndjson("{\"status\":\"pulling manifest\"}\n").drop());
  std::vector<std::string> seen;
  try {
    client_.pullModel(dropping.baseUrl(), "m", [&seen](const PullProgress& progress) {
      seen.push_back(progress.status);
      return true;
    });
    FAIL() << "no failure";
  } catch (const TransportException& failure) {
    EXPECT_EQ(failure.kind(), TransportErrorKind::connectionError);
    EXPECT_EQ(failure.message().rfind("POST " + dropping.baseUrl() + "/api/pull failed: ", 0), 0u)
        << failure.message();
  }
  EXPECT_EQ(seen, std::vector<std::string>{"pulling manifest"});
}

// A stopped service refuses the connection. Its failure must carry the
// system's reason so the provisioning sheet can say the service is gone
// instead of showing the transport's raw words.
TEST_F(OllamaClientTest, AStoppedServiceReadsAsUnreachable) {
  std::string stoppedBase;
  {
    AiTestServer stopped;
    stoppedBase = stopped.baseUrl() + "/v1";
  }
  try {
    pull(client_, stoppedBase);
    FAIL() << "no failure";
  } catch (const TransportException& failure) {
    EXPECT_EQ(failure.kind(), TransportErrorKind::connectionError);
    EXPECT_NE(failure.message().find("(Connection refused)"), std::string::npos)
        << failure.message();
    // fullText() must carry the system's refused-connection reason, because friendlyOllamaError
    // picks the stopped-service wording from it and repeats the base URL as given.
    EXPECT_EQ(friendlyOllamaError(failure.fullText(), stoppedBase).message,
              "Couldn't reach Ollama at " + stoppedBase + ". The service may have stopped.");
  }
}

TEST_F(OllamaClientTest, CancellingAPullClosesTheConnectionAtOnce) {
  server_.on("POST", "/api/pull",
             ScriptedReply::ndjson("{\"status\":\"pulling manifest\"}\n").hang());
  CancelToken token;
  std::vector<std::string> seen;
  try {
    client_.pullModel(
        baseUrl(), "m",
        [&](const PullProgress& progress) {
          seen.push_back(progress.status);
          // Cancelled from another thread, as the screen would.
          std::thread([&token] { token.cancel(); }).join();
          return true;
        },
        &token);
    FAIL() << "no failure";
  } catch (const TransportException& failure) {
    // A cancel while the server holds the connection open ends the pull with a cancelled failure,
    // after the first event only.
    EXPECT_EQ(failure.kind(), TransportErrorKind::cancelled);
  }
  EXPECT_EQ(seen, std::vector<std::string>{"pulling manifest"});
  EXPECT_TRUE(server_.waitForHangups(1, 5s));
}

TEST_F(OllamaClientTest, TheSinkCanStopThePull) {
  server_.on("POST", "/api/pull",
             ScriptedReply::ndjson("{\"status\":\"one\"}\n{\"status\":\"two\"}\n").hang());
  std::vector<std::string> seen;
  client_.pullModel(baseUrl(), "m", [&seen](const PullProgress& progress) {
    seen.push_back(progress.status);
    // Returning false from the sink ends the pull after the first event without an exception, and
    // the client still closes the held-open connection.
    return false;
  });
  EXPECT_EQ(seen, std::vector<std::string>{"one"});
  EXPECT_TRUE(server_.waitForHangups(1, 5s));
}

}  // namespace
}  // namespace peltrix::ai
