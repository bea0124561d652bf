// The map and node chats end to end: a real encrypted database in a temporary
// directory, the chat client over loopback HTTP to the scriptable server, and
// a queue standing in for the main loop.
#include "features/ai_chat/chat_notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ai_test_maps.h"
#include "core/crypto/master_key.h"
#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "core/util/secure_bytes.h"
#include "support/ai_test_server.h"
#include "support/temp_dir.h"

namespace peltrix::ai {
namespace {

using namespace std::chrono_literals;
using models::ChatMessage;
using models::MessageRole;
using peltrix::testing::AiTestServer;
using peltrix::testing::openAiModelsBody;
using peltrix::testing::ScriptedReply;
using peltrix::testing::sseChatEvents;

// The two paths the client calls under the base URL: the chat stream, and the model list it checks
// first.
constexpr const char* kChatPath = "/v1/chat/completions";
constexpr const char* kModelsPath = "/v1/models";
// Ids of the root ("Cells") and "Membrane" nodes in biologyMap.
constexpr const char* kRootId = "11111111-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
constexpr const char* kMembraneId = "55555555-eeee-4eee-8eee-eeeeeeeeeeee";

// Each test gets a fresh key, an encrypted database holding the biology map, and settings pointing
// at the loopback server's /v1 with "test-model". Notifiers are built on demand over these.
class ChatNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto::ActiveMasterKey::set(
        std::make_shared<crypto::MasterKey>(util::secureRandomBytes(crypto::MasterKey::kSize)));
    openDatabase();
    map_ = std::make_shared<models::MindMap>(testing::biologyMap());
    db_->saveMindMap(*map_);
    settings_.providerId = "ollama";
    settings_.baseUrl = server_->baseUrl() + "/v1";
    settings_.model = "test-model";
    settings_.loaded = true;
    // The model list names the configured model, so the check before each chat request passes
    // unless a test overrides this route.
    server_->always("GET", kModelsPath, ScriptedReply::json(openAiModelsBody({"test-model"})));
  }

  void TearDown() override {
    // Notifiers are destroyed before the database they use is closed.
    notifiers_.clear();
    db_->close();
    crypto::ActiveMasterKey::clear();
  }

  void openDatabase() {
    const auto file = dir_.path() / storage::kDatabaseFileName;
    db_ =
        std::make_shared<storage::AppDatabase>([file] { return storage::openAppConnection(file); });
  }

  // Each call builds a new notifier over the same database, service and queue. The getters read
  // db_ and settings_ when called, so later changes by a test, such as a new base URL, are seen.
  // The interval controls how often streamed text is published.
  ChatNotifier& notifier(std::chrono::milliseconds interval = 33ms) {
    ChatDependencies deps;
    deps.database = [this] { return db_; };
    deps.settings = [this] { return settings_; };
    deps.service = &service_;
    deps.mainThread = &mainThread_;
    deps.publishInterval = interval;
    notifiers_.push_back(std::make_unique<ChatNotifier>(std::move(deps)));
    return *notifiers_.back();
  }

  // Runs the queued main-thread work until `condition` holds.
  bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    // Drains the queue, tests the condition, and sleeps 2ms between rounds. After the deadline it
    // drains once more so work that arrived late still counts.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      mainThread_.drain();
      if (condition()) return true;
      std::this_thread::sleep_for(2ms);
    }
    mainThread_.drain();
    return condition();
  }

  bool finished(ChatNotifier& chat) {
    // A chat is finished once isGenerating is false. Returns false if that does not happen within
    // 5s.
    return pumpUntil([&] { return !chat.value().isGenerating; });
  }

  // A map-level context: no focused node and no sheet nodes.
  ChatContext mapContext() const { return {map_->id, map_, std::nullopt, {}}; }
  ChatContext nodeContext(const std::string& nodeId) const {
    // A node context carries the sheet's nodes and the node with the given id. An unknown id
    // leaves node empty.
    ChatContext context{map_->id, map_, std::nullopt, map_->nodesForSheet("s1")};
    for (const auto& node : map_->nodes) {
      if (node.id == nodeId) context.node = node;
    }
    return context;
  }

  // The chat requests the server received, as JSON.
  std::vector<nlohmann::json> chatRequests() const {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : server_->requests()) {
      // Only chat calls are parsed. The model-list GETs carry no JSON body.
      if (request.path == kChatPath) bodies.push_back(nlohmann::json::parse(request.body));
    }
    return bodies;
  }

  // The stored map thread as a restarted chat shows it. (Rows of one second
  // come from the database in id order; the thread puts each question
  // before its answer.)
  std::vector<std::pair<std::string, std::string>> storedThread() {
    // A fresh notifier reads the thread from the database, not from the state of the notifier
    // under test.
    ChatNotifier& fresh = notifier();
    fresh.loadMapThread(map_->id);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& message : fresh.value().messages) {
      out.emplace_back(std::string(models::toName(message.role)), message.content);
    }
    return out;
  }

  // Extracts (role, content) pairs from the request's messages array, in the order they were sent.
  static std::vector<std::pair<std::string, std::string>> roles(const nlohmann::json& body) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& message : body["messages"]) {
      out.emplace_back(message["role"].get<std::string>(), message["content"].get<std::string>());
    }
    return out;
  }

  peltrix::testing::TempDir dir_;
  std::shared_ptr<storage::AppDatabase> db_;
  std::shared_ptr<models::MindMap> map_;
  // Held by pointer so a test can destroy the server mid-reply and start a new one.
  std::unique_ptr<AiTestServer> server_ = std::make_unique<AiTestServer>();
  state::QueueExecutor mainThread_;
  // Declared after mainThread_, which it is constructed from.
  AiService service_{mainThread_};
  AiSettings settings_;
  // Each notifier lives behind a unique_ptr, so references returned by notifier() stay valid as
  // the vector grows.
  std::vector<std::unique_ptr<ChatNotifier>> notifiers_;
};

TEST_F(ChatNotifierTest, AMapChatStreamsStoresAndComesBackAfterARestart) {
  // Three pieces sent seven units at a time with 5ms pauses, so the reply arrives over many reads.
  server_->always("POST", kChatPath,
                  ScriptedReply::sse(sseChatEvents({"Cells ", "are **small**", " units."}))
                      .chunkEvery(7)
                      .pauseBetweenChunks(5ms));
  ChatNotifier& chat = notifier();
  chat.loadMapThread(map_->id);
  // send publishes at once: the question and an empty streaming reply are present before any
  // drain.
  chat.send("What is a cell?", mapContext());
  ASSERT_TRUE(chat.value().isGenerating);
  ASSERT_EQ(chat.value().messages.size(), 2u);
  EXPECT_TRUE(chat.value().messages.back().isStreaming);
  ASSERT_TRUE(finished(chat));

  const ChatState& state = chat.value();
  ASSERT_EQ(state.messages.size(), 2u);
  EXPECT_EQ(state.messages[0].content, "What is a cell?");
  EXPECT_EQ(state.messages[1].content, "Cells are **small** units.");
  EXPECT_FALSE(state.messages[1].isStreaming);
  EXPECT_EQ(state.messages[1].modelName, "test-model");
  EXPECT_FALSE(state.error);
  EXPECT_FALSE(state.canRetry);

  // The request: system prompt with the map's context, then the question.
  auto requests = chatRequests();
  ASSERT_EQ(requests.size(), 1u);
  auto sent = roles(requests[0]);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "system");
  EXPECT_NE(sent[0].second.find("## Map context: \"Biology\""), std::string::npos);
  // The state keeps the exact system prompt that was sent.
  EXPECT_EQ(sent[0].second, state.lastSystemPrompt);
  EXPECT_EQ(sent[1], (std::pair<std::string, std::string>{"user", "What is a cell?"}));

  // Two rows, the user's without a model name.
  auto rows = db_->mapChatMessagesForMap(map_->id);
  ASSERT_EQ(rows.size(), 2u);
  // Rows are matched by role, not position, because both were stored within one second.
  for (const auto& row : rows) {
    if (row.role == "user") {
      EXPECT_EQ(row.content, "What is a cell?");
      EXPECT_FALSE(row.modelName);
    } else {
      EXPECT_EQ(row.role, "assistant");
      EXPECT_EQ(row.modelName, "test-model");
    }
  }

  // A restart: a new connection to the file and a new notifier.
  db_->close();
  openDatabase();
  ChatNotifier& reopened = notifier();
  reopened.loadMapThread(map_->id);
  ASSERT_EQ(reopened.value().messages.size(), 2u);
  EXPECT_EQ(reopened.value().messages[0].role, MessageRole::user);
  EXPECT_EQ(reopened.value().messages[1].content, "Cells are **small** units.");
  EXPECT_EQ(reopened.value().messages[1].modelName, "test-model");

  // The next question carries the whole thread.
  reopened.send("And atoms?", mapContext());
  ASSERT_TRUE(finished(reopened));
  requests = chatRequests();
  ASSERT_EQ(requests.size(), 2u);
  sent = roles(requests[1]);
  // System prompt, the two stored messages, then the new question.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].second, "What is a cell?");
  EXPECT_EQ(sent[2],
            (std::pair<std::string, std::string>{"assistant", "Cells are **small** units."}));
  EXPECT_EQ(sent[3].second, "And atoms?");
  EXPECT_EQ(db_->mapChatMessagesForMap(map_->id).size(), 4u);
}

TEST_F(ChatNotifierTest, WithoutMapContextTheSystemPromptIsTheBareInstruction) {
  // With map context off, the prompt drops the context section but still names the map by its
  // title.
  settings_.useMapContext = false;
  server_->always("POST", kChatPath, ScriptedReply::sse(sseChatEvents({"ok"})));
  ChatNotifier& chat = notifier();
  chat.send("Hi", mapContext());
  ASSERT_TRUE(finished(chat));
  const auto sent = roles(chatRequests().at(0));
  EXPECT_EQ(sent[0].second.find("Map context"), std::string::npos);
  EXPECT_NE(sent[0].second.find("\"Biology\""), std::string::npos);
}

TEST_F(ChatNotifierTest, PiecesArrivingFasterThanTheIntervalAreShownTogether) {
  std::vector<std::string> pieces;
  std::string whole;
  for (int i = 0; i < 200; ++i) {
    pieces.push_back("w" + std::to_string(i) + " ");
    whole += pieces.back();
  }
  server_->always("POST", kChatPath, ScriptedReply::sse(sseChatEvents(pieces)));
  // An interval longer than the whole reply: nothing is shown before the end.
  ChatNotifier& chat = notifier(1h);
  int updates = 0;
  auto subscription = chat.listen([&](const ChatState& state) {
    if (state.isGenerating) ++updates;
  });
  chat.send("Count", mapContext());
  ASSERT_TRUE(finished(chat));
  // One publication for the question, one for all 200 pieces together.
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(chat.value().messages.back().content, whole);
}

TEST_F(ChatNotifierTest, ASlowPieceIsShownWithoutWaitingForTheNextOne) {
  server_->always("POST", kChatPath,
                  ScriptedReply::sse(sseChatEvents({"first", " second"}, false)).hang());
  ChatNotifier& chat = notifier();
  chat.send("Go", mapContext());
  // The server says nothing after the first piece; it still appears.
  EXPECT_TRUE(pumpUntil([&] { return chat.value().messages.back().content == "first second"; }));
  EXPECT_TRUE(chat.value().isGenerating);
  EXPECT_TRUE(chat.value().messages.back().isStreaming);
  chat.stop();
}

TEST_F(ChatNotifierTest, StoppingKeepsThePartialReplyAndRetryReplacesIt) {
  // The first reply sends half a table and hangs; the second, used by retry, sends the whole
  // table.
  server_->on("POST", kChatPath,
              ScriptedReply::sse(sseChatEvents({"| a | b |\n", "|---|"}, false)).hang());
  server_->on("POST", kChatPath,
              ScriptedReply::sse(sseChatEvents({"| a | b |\n|---|---|\n| 1 | $x^2$ |"})));
  ChatNotifier& chat = notifier();
  chat.loadMapThread(map_->id);
  chat.send("Table please", mapContext());
  ASSERT_TRUE(
      pumpUntil([&] { return chat.value().messages.back().content == "| a | b |\n|---|"; }));

  // Stopping keeps the partial text, ends streaming, allows retry without an error, and stores
  // both messages.
  chat.stop();
  EXPECT_FALSE(chat.value().isGenerating);
  EXPECT_TRUE(chat.value().canRetry);
  EXPECT_FALSE(chat.value().error);
  EXPECT_FALSE(chat.value().messages.back().isStreaming);
  EXPECT_EQ(chat.value().messages.back().content, "| a | b |\n|---|");
  // The transfer is really closed, not just ignored.
  EXPECT_TRUE(server_->waitForHangups(1, 5s));
  using Thread = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(storedThread(), (Thread{{"user", "Table please"}, {"assistant", "| a | b |\n|---|"}}));

  // Nothing late from the stopped stream changes the thread.
  mainThread_.drain();
  EXPECT_EQ(chat.value().messages.back().content, "| a | b |\n|---|");

  // Retry drops the cut-off answer, resends only the question, and replaces the stored answer.
  chat.retry(mapContext());
  ASSERT_TRUE(finished(chat));
  ASSERT_EQ(chat.value().messages.size(), 2u);
  EXPECT_EQ(chat.value().messages[1].content, "| a | b |\n|---|---|\n| 1 | $x^2$ |");
  EXPECT_FALSE(chat.value().canRetry);
  // The question is asked again without the cut-off answer.
  const auto sent = roles(chatRequests().at(1));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], (std::pair<std::string, std::string>{"user", "Table please"}));
  EXPECT_EQ(storedThread(), (Thread{{"user", "Table please"},
                                    {"assistant", "| a | b |\n|---|---|\n| 1 | $x^2$ |"}}));
}

TEST_F(ChatNotifierTest, StoppingBeforeAnyTextKeepsOnlyTheQuestion) {
  server_->always("POST", kChatPath, ScriptedReply::sse("").hang());
  ChatNotifier& chat = notifier();
  chat.send("Anyone?", mapContext());
  // Two requests: the model-list GET and the chat POST. Stopping before any text removes the empty
  // reply, leaving only the question in state and in the database.
  ASSERT_TRUE(server_->waitForRequests(2, 5s));
  chat.stop();
  ASSERT_EQ(chat.value().messages.size(), 1u);
  EXPECT_EQ(chat.value().messages[0].content, "Anyone?");
  EXPECT_TRUE(chat.value().canRetry);
  ASSERT_EQ(db_->mapChatMessagesForMap(map_->id).size(), 1u);
}

TEST_F(ChatNotifierTest, AServerThatStopsMidReplyKeepsTheTextAndShowsTheReason) {
  server_->always("POST", kChatPath,
                  ScriptedReply::sse(sseChatEvents({"Half of it"}, false)).hang());
  ChatNotifier& chat = notifier();
  chat.loadMapThread(map_->id);
  chat.send("Tell me", mapContext());
  ASSERT_TRUE(pumpUntil([&] { return chat.value().messages.back().content == "Half of it"; }));
  server_.reset();  // the server goes away with the reply half sent
  ASSERT_TRUE(finished(chat));

  const ChatState& state = chat.value();
  EXPECT_EQ(state.messages.back().content, "Half of it");
  EXPECT_FALSE(state.messages.back().isStreaming);
  // Losing the connection mid-reply keeps the partial text and stores it, with this banner and
  // retry allowed.
  EXPECT_EQ(state.error, "Cannot reach AI service — check the base URL in Settings.");
  EXPECT_TRUE(state.canRetry);
  using Thread = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(storedThread(), (Thread{{"user", "Tell me"}, {"assistant", "Half of it"}}));

  // The server is back: asking again replaces the broken reply.
  server_ = std::make_unique<AiTestServer>();
  settings_.baseUrl = server_->baseUrl() + "/v1";
  server_->always("POST", kChatPath, ScriptedReply::sse(sseChatEvents({"Whole"})));
  chat.retry(mapContext());
  ASSERT_TRUE(finished(chat));
  EXPECT_EQ(chat.value().messages.back().content, "Whole");
  EXPECT_FALSE(chat.value().error);
  EXPECT_EQ(storedThread(), (Thread{{"user", "Tell me"}, {"assistant", "Whole"}}));
}

TEST_F(ChatNotifierTest, FailuresBeforeAnyTextBecomeTheReplyAndTheBanner) {
  // A failure before any text sets the banner and becomes the reply, prefixed with "⚠ ". The
  // unmapped 503 falls back to "API error" with the status and reason.
  const struct {
    ScriptedReply reply;
    std::string text;
  } cases[] = {
      {ScriptedReply::error(401, "Unauthorized"),
       "Authentication failed (401) — check your API key in Settings."},
      {ScriptedReply::error(404, "Not Found"),
       "Not found (404) — verify the AI base URL in Settings and check model/provider "
       "selection."},
      {ScriptedReply::error(429, "Too Many Requests"),
       "Rate limit reached (429) — try again shortly."},
      {ScriptedReply::error(503, "Service Unavailable"), "API error 503 — Service Unavailable"},
  };
  for (const auto& c : cases) {
    server_->always("POST", kChatPath, c.reply);
    // A fresh notifier per case, all on the same map thread, so stored rows build up at two per
    // case.
    ChatNotifier& chat = notifier();
    chat.send("Q", {map_->id, map_, std::nullopt, {}});
    ASSERT_TRUE(finished(chat));
    EXPECT_EQ(chat.value().error, c.text);
    EXPECT_EQ(chat.value().messages.back().content, std::string("⚠ ") + c.text);
    EXPECT_TRUE(chat.value().canRetry);
  }
  // Each failed exchange was stored like a normal one.
  EXPECT_EQ(db_->mapChatMessagesForMap(map_->id).size(), 2 * std::size(cases));
}

TEST_F(ChatNotifierTest, AServerWithoutTheModelFailsBeforeTheChatRequest) {
  // Eight models and no exact "test-model": "test-model:latest" does not count as a match. The
  // message names only the first six before the ellipsis.
  server_->always("GET", kModelsPath,
                  ScriptedReply::json(openAiModelsBody(
                      {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "test-model:latest"})));
  ChatNotifier& chat = notifier();
  chat.send("Q", mapContext());
  ASSERT_TRUE(finished(chat));
  const std::string text =
      "Model \"test-model\" not found on provider. Available models: m1, m2, m3, m4, m5, m6, "
      ".... Update Settings -> Model and try again.";
  EXPECT_EQ(chat.value().error, text);
  EXPECT_EQ(chat.value().messages.back().content, "⚠ " + text);
  // The failed check stops the chat POST from being sent at all.
  EXPECT_TRUE(chatRequests().empty());
}

TEST_F(ChatNotifierTest, AModelListThatCannotBeReadLetsTheRequestGoAhead) {
  // A model list that fails with 404 skips the check, and the chat goes ahead.
  server_->always("GET", kModelsPath, ScriptedReply::error(404, "Not Found"));
  server_->always("POST", kChatPath, ScriptedReply::sse(sseChatEvents({"fine"})));
  ChatNotifier& chat = notifier();
  chat.send("Q", mapContext());
  ASSERT_TRUE(finished(chat));
  EXPECT_EQ(chat.value().messages.back().content, "fine");
  EXPECT_FALSE(chat.value().error);
}

TEST_F(ChatNotifierTest, SettingsNotReadyOrNotConfiguredSendNothing) {
  const struct {
    bool loaded;
    std::string baseUrl;
    std::string text;
  } cases[] = {
      {false, "set below", "Loading settings, please wait..."},
      {true, "", "API key not configured — open Settings to add one."},
  };
  for (const auto& c : cases) {
    settings_.loaded = c.loaded;
    // "set below" is only a marker meaning the live server's URL.
    settings_.baseUrl = c.baseUrl == "set below" ? server_->baseUrl() + "/v1" : c.baseUrl;
    ChatNotifier& chat = notifier();
    chat.send("Q", mapContext());
    mainThread_.drain();
    EXPECT_EQ(chat.value().error, c.text);
    EXPECT_TRUE(chat.value().messages.empty());
    EXPECT_FALSE(chat.value().isGenerating);
  }
  // Not even the model list was requested.
  EXPECT_EQ(server_->requestCount(), 0u);
  EXPECT_TRUE(db_->mapChatMessagesForMap(map_->id).empty());
}

TEST_F(ChatNotifierTest, SendingWhileAReplyStreamsOrWithBlankTextDoesNothing) {
  server_->always("POST", kChatPath, ScriptedReply::sse(sseChatEvents({"x"}, false)).hang());
  ChatNotifier& chat = notifier();
  // Blank text is ignored outright. A second send while a reply streams is ignored too, leaving
  // only the first question and its reply.
  chat.send("  \n ", mapContext());
  EXPECT_TRUE(chat.value().messages.empty());
  chat.send("First", mapContext());
  chat.send("Second", mapContext());
  ASSERT_EQ(chat.value().messages.size(), 2u);
  EXPECT_EQ(chat.value().messages[0].content, "First");
  chat.stop();
}

TEST_F(ChatNotifierTest, AQuestionDeletedWhileItsReplyStreamsIsNotStoredAfterwards) {
  // The 50ms pause lets the question be deleted before the reply ends. Only the assistant row is
  // then stored.
  server_->always("POST", kChatPath,
                  ScriptedReply::sse(sseChatEvents({"Late"}, false)).pauseBetweenChunks(50ms));
  ChatNotifier& chat = notifier();
  chat.send("Never mind", mapContext());
  const std::string questionId = chat.value().messages[0].id;
  chat.deleteMessage(questionId, map_->id, std::nullopt);
  ASSERT_TRUE(finished(chat));
  const auto rows = db_->mapChatMessagesForMap(map_->id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].role, "assistant");
  EXPECT_EQ(rows[0].content, "Late");
}

TEST_F(ChatNotifierTest, ANodeThreadIsStoredPerNodeAndClearedAlone) {
  server_->always("POST", kChatPath, ScriptedReply::sse(sseChatEvents({"Lipids."})));
  // Three notifiers: the map thread, the root's node thread, and Membrane's, which is checked and
  // then cleared.
  ChatNotifier& mapChat = notifier();
  mapChat.send("About the map", mapContext());
  ASSERT_TRUE(finished(mapChat));
  ChatNotifier& rootChat = notifier();
  rootChat.send("About the root", nodeContext(kRootId));
  ASSERT_TRUE(finished(rootChat));
  ChatNotifier& chat = notifier();
  chat.loadNodeThread(map_->id, kMembraneId);
  chat.send("What is it made of?", nodeContext(kMembraneId));
  ASSERT_TRUE(finished(chat));

  const auto sent = roles(chatRequests().back());
  // A node prompt names the focused node and its path from the root.
  EXPECT_NE(sent[0].second.find("focused on the node \"Membrane\""), std::string::npos);
  EXPECT_NE(sent[0].second.find("Path from root: Cells > Membrane"), std::string::npos);
  const auto rows = db_->nodeChatMessagesForNode(map_->id, kMembraneId);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].content, "What is it made of?");
  EXPECT_EQ(rows[1].content, "Lipids.");
  EXPECT_EQ(rows[1].modelName, "test-model");

  // clear removes only Membrane's thread. The root's thread and the map thread keep two rows each.
  chat.clear(map_->id, kMembraneId);
  EXPECT_TRUE(chat.value().messages.empty());
  EXPECT_TRUE(db_->nodeChatMessagesForNode(map_->id, kMembraneId).empty());
  EXPECT_EQ(db_->nodeChatMessagesForNode(map_->id, kRootId).size(), 2u);
  EXPECT_EQ(db_->mapChatMessagesForMap(map_->id).size(), 2u);
}

TEST_F(ChatNotifierTest, RestylingChangesOnlyTheHtmlAndDeletingRemovesTheRow) {
  server_->always("POST", kChatPath, ScriptedReply::sse(sseChatEvents({"**Bold** claim"})));
  ChatNotifier& chat = notifier();
  chat.send("Q1", mapContext());
  ASSERT_TRUE(finished(chat));
  const std::string replyId = chat.value().messages[1].id;
  const std::string questionId = chat.value().messages[0].id;

  // editMessageHtml sets only contentHtml on the reply. The Markdown content is unchanged, and
  // only that row stores HTML.
  chat.editMessageHtml(replyId, "<p><mark>Bold</mark> claim</p>", map_->id, std::nullopt);
  EXPECT_EQ(chat.value().messages[1].contentHtml, "<p><mark>Bold</mark> claim</p>");
  EXPECT_EQ(chat.value().messages[1].content, "**Bold** claim");
  for (const auto& row : db_->mapChatMessagesForMap(map_->id)) {
    EXPECT_EQ(row.contentHtml, row.id == replyId
                                   ? std::optional<std::string>("<p><mark>Bold</mark> claim</p>")
                                   : std::nullopt);
  }

  chat.send("Q2", mapContext());
  ASSERT_TRUE(finished(chat));
  // The Markdown goes out, not the restyled HTML.
  EXPECT_EQ(roles(chatRequests().back())[2].second, "**Bold** claim");

  // Deleting the first question removes just that message, so four messages become three.
  chat.deleteMessage(questionId, map_->id, std::nullopt);
  ASSERT_EQ(chat.value().messages.size(), 3u);
  const auto rows = db_->mapChatMessagesForMap(map_->id);
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) EXPECT_NE(row.id, questionId);
}

TEST_F(ChatNotifierTest, AQuestionAndItsAnswerInOneSecondLoadInTheOrderAsked) {
  const auto second = util::DateTime::fromLocal(2026, 5, 1, 10, 0, 0);
  // The answer's id sorts first; the question must still come first.
  db_->insertMapChatMessage({.id = "aaaa",
                             .mapId = map_->id,
                             .role = "assistant",
                             .content = "Answer",
                             .contentHtml = std::nullopt,
                             .modelName = std::string("m"),
                             .createdAt = second});
  db_->insertMapChatMessage({.id = "zzzz",
                             .mapId = map_->id,
                             .role = "user",
                             .content = "Question",
                             .contentHtml = std::nullopt,
                             .modelName = std::nullopt,
                             .createdAt = second});
  db_->insertMapChatMessage({.id = "bbbb",
                             .mapId = map_->id,
                             .role = "moderator",
                             .content = "Later",
                             .contentHtml = std::nullopt,
                             .modelName = std::nullopt,
                             .createdAt = second.addSeconds(1)});
  ChatNotifier& chat = notifier();
  chat.loadMapThread(map_->id);
  const auto& messages = chat.value().messages;
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].content, "Question");
  EXPECT_EQ(messages[1].content, "Answer");
  // An unknown role reads as the user.
  EXPECT_EQ(messages[2].role, MessageRole::user);

  // Loading the same thread again does not read it again.
  db_->clearMapChatThread(map_->id);
  // The notifier already holds this thread, so clearing it in the database does not change what is
  // shown.
  chat.loadMapThread(map_->id);
  EXPECT_EQ(chat.value().messages.size(), 3u);
}

TEST(ChatKeyTest, NamesTheThread) {
  // A node id wins over the map id and the node key omits the map. With neither id the key is
  // "global".
  EXPECT_EQ(chatKey("m", "n"), "node:n");
  EXPECT_EQ(chatKey("m", std::nullopt), "map:m");
  EXPECT_EQ(chatKey(std::nullopt, std::nullopt), "global");
}

}  // namespace
}  // namespace peltrix::ai
