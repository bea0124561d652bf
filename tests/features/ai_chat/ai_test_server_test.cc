// The loopback server the AI client tests stand on, checked with plain libcurl:
// what it sends must be what the scripts say, or every test above it lies.
#include "support/ai_test_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace peltrix::testing {
namespace {

using namespace std::chrono_literals;

// What one transfer produced: curl's result code, the HTTP status, and the body both joined and as
// curl's write callback delivered it.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  // Body bytes per write callback, in order.
  std::vector<std::string> writes;
};

// A libcurl write callback. Returning size * count tells curl every byte was taken; any other
// count makes curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* fetched = static_cast<Fetched*>(user);
  fetched->body.append(data, size * count);
  fetched->writes.emplace_back(data, size * count);
  return size * count;
}

// Performs a GET, or a POST when postBody is non-empty. Two fixed headers are sent so the server's
// request record can be checked.
Fetched fetch(const std::string& url, const std::string& postBody = "", long timeoutMs = 5000) {
  Fetched fetched;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters because one test
  // calls fetch on its own thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched);
  curl_slist* headers = curl_slist_append(nullptr, "X-Probe: one");
  headers = curl_slist_append(headers, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // COPYPOSTFIELDS copies the body into curl, and setting it turns the request into a POST.
  if (!postBody.empty()) curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, postBody.c_str());
  fetched.code = curl_easy_perform(curl);
  // The status stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return fetched;
}

TEST(AiTestServerTest, EveryFramingDeliversTheScriptedBody) {
  // The body contains multi-byte characters, so splitting it every 3, 5 or 7 units can cut inside
  // one. Each framing (chunked, with Content-Length, and ended by closing) must still deliver it
  // unchanged.
  const std::string body = "data: {\"x\":\"é€😀\"}\n\ndata: [DONE]\n\n";
  const ScriptedReply replies[] = {
      ScriptedReply::sse(body).chunkEvery(3),
      ScriptedReply::sse(body).chunkEvery(5).contentLength(),
      ScriptedReply::sse(body).chunkEvery(7).closeDelimited(),
  };
  for (const auto& reply : replies) {
    AiTestServer server;
    server.on("GET", "/v1/stream", reply);
    const Fetched fetched = fetch(server.baseUrl() + "/v1/stream?x=1");
    EXPECT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, body);
  }
}

TEST(AiTestServerTest, PausedChunksArriveSeparately) {
  AiTestServer server;
  // With a 40ms pause between chunks of two, curl receives each chunk in a write of its own.
  server.on("GET", "/slow",
            ScriptedReply::text("abcdef", "text/plain").chunkEvery(2).pauseBetweenChunks(40ms));
  const Fetched fetched = fetch(server.baseUrl() + "/slow");
  EXPECT_EQ(fetched.writes, (std::vector<std::string>{"ab", "cd", "ef"}));
}

TEST(AiTestServerTest, RecordsRequestsAndRepeatsTheLastReply) {
  AiTestServer server;
  // Replies registered for one route are used in order, and the last one repeats. The unregistered
  // path gets a 404 and is still recorded, which makes four requests.
  server.on("POST", "/api/chat", ScriptedReply::json("first"));
  server.on("POST", "/api/chat", ScriptedReply::json("second"));
  EXPECT_EQ(fetch(server.baseUrl() + "/api/chat", "{\"a\":1}").body, "first");
  EXPECT_EQ(fetch(server.baseUrl() + "/api/chat", "{\"a\":2}").body, "second");
  EXPECT_EQ(fetch(server.baseUrl() + "/api/chat", "{\"a\":3}").body, "second");

  const Fetched unrouted = fetch(server.baseUrl() + "/api/other");
  EXPECT_EQ(unrouted.status, 404);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/chat");
  EXPECT_EQ(requests[0].body, "{\"a\":1}");
  // Header lookup ignores case.
  EXPECT_EQ(requests[0].header("x-probe"), "one");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].hasHeader("authorization"));
  EXPECT_EQ(requests[3].method, "GET");
}

TEST(AiTestServerTest, StatusLinesCarryTheReason) {
  AiTestServer server;
  server.on("GET", "/limited", ScriptedReply::error(429, "Too Many Requests"));
  const Fetched fetched = fetch(server.baseUrl() + "/limited");
  EXPECT_EQ(fetched.status, 429);
  EXPECT_EQ(fetched.body, "{\"error\":\"Too Many Requests\"}");
}

TEST(AiTestServerTest, ADroppedConnectionBreaksTheTransfer) {
  // drop() ends the connection after what was queued before it. The chunk added afterwards is
  // never delivered, and curl reports an error in both framings.
  for (auto reply : {ScriptedReply::sse("data: one\n").drop(),
                     ScriptedReply::sse("data: one\n").drop().contentLength()}) {
    AiTestServer server;
    reply.chunk("never sent");
    server.on("GET", "/drop", reply);
    const Fetched fetched = fetch(server.baseUrl() + "/drop");
    EXPECT_NE(fetched.code, CURLE_OK);
    EXPECT_EQ(fetched.body.find("never"), std::string::npos);
  }
}

TEST(AiTestServerTest, AHungReplyNoticesTheClientLeaving) {
  AiTestServer server;
  server.on("GET", "/hang", ScriptedReply::sse(sseChatLine("x")).hang());
  // The 200ms client timeout ends the transfer. The server must still notice the client has gone.
  const Fetched fetched = fetch(server.baseUrl() + "/hang", "", 200);
  EXPECT_EQ(fetched.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(fetched.body, sseChatLine("x"));
  EXPECT_TRUE(server.waitForHangups(1, 5s));
}

TEST(AiTestServerTest, StopsPromptlyWithAHungConnectionOpen) {
  auto server = std::make_unique<AiTestServer>();
  server->on("GET", "/hang", ScriptedReply::sse("").hang());
  Fetched fetched;
  // The client runs on its own thread with a 10s timeout. Destroying the server must close the
  // hung connection, so the client fails quickly with an error that is not a timeout.
  std::thread client([&] { fetched = fetch(server->baseUrl() + "/hang", "", 10000); });
  ASSERT_TRUE(server->waitForRequests(1, 5s));
  server.reset();
  client.join();
  // The server closed the chunked body without its end: a broken transfer.
  EXPECT_NE(fetched.code, CURLE_OK);
  EXPECT_NE(fetched.code, CURLE_OPERATION_TIMEDOUT);
}

}  // namespace
}  // namespace peltrix::testing
