// The chat screen in the real application window, talking to the loopback
// chat server: a map chat whose Markdown reply (a table and a formula) is
// stopped half-way and asked for again, a node chat with the per-message
// actions, and a server that goes away mid-reply.
#include "features/ai_chat/ui/chat_screen.h"

#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/stack.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "features/common/ui/rich_content_view.h"
#include "support/ai_test_server.h"
#include "ui/library/app_harness.h"

namespace peltrix::uitest {
namespace {

using namespace std::chrono_literals;
using peltrix::testing::AiTestServer;
using peltrix::testing::openAiModelsBody;
using peltrix::testing::ScriptedReply;
using peltrix::testing::sseChatEvents;

constexpr const char* kChatPath = "/v1/chat/completions";

// A reply in pieces the way a model sends it: a heading, a table and a
// display formula.
const std::vector<std::string> kReplyPieces = {
    "## Cell sizes\n\n",
    "Most cells are *small*:\n\n",
    "| Cell | Diameter |\n",
    "|---|---|\n",
    "| Bacterium | 1 µm |\n",
    "| Red blood cell | 8 µm |\n\n",
    "Surface to volume falls with the radius:\n\n",
    "$$\\frac{A}{V} = \\frac{4\\pi r^2}{\\tfrac{4}{3}\\pi r^3} = \\frac{3}{r}$$\n\n",
    "so small cells exchange **faster**.",
};

// Concatenates the first `count` pieces; a `count` past the end is capped by the size check. So
// joined(kReplyPieces, 6) ends with the "Red blood cell" table row, and joined(kReplyPieces, 99)
// is the whole nine-piece reply.
std::string joined(const std::vector<std::string>& pieces, size_t count) {
  std::string text;
  for (size_t i = 0; i < count && i < pieces.size(); ++i) text += pieces[i];
  return text;
}

// Each test gets a fresh application harness, a loopback server of its own and an empty map named
// "Cell biology", whose id the tests pass to openChatScreen.
class ChatScreenTest : public ::testing::Test {
 protected:
  ChatScreenTest() {
    app_.createPassphrase();
    // Every GET of the models list answers with one model, "test-model", the same name configure
    // saves and the reply bubble later shows.
    server_->always("GET", "/v1/models", ScriptedReply::json(openAiModelsBody({"test-model"})));
    configure();
    map_ = app_.context().library().createEmptyMap("Cell biology");
  }

  void configure() {
    ai::AiSettings settings;
    settings.providerId = "ollama";
    // The base URL carries the "/v1" prefix, so chat requests land on kChatPath as the scripted
    // replies expect.
    settings.baseUrl = server_->baseUrl() + "/v1";
    settings.model = "test-model";
    app_.context().aiSettings().save(settings);
  }

  Gtk::Widget& screen() { return *app_.root().currentScreen(); }
  // A dynamic_cast to a reference throws std::bad_cast when the current screen is not a
  // ChatScreen, so use this only after the chat screen is open.
  ai::ui::ChatScreen& chatScreen() { return dynamic_cast<ai::ui::ChatScreen&>(screen()); }
  const ai::ChatState& state() { return chatScreen().chat().value(); }

  // Every widget named chat_message under the current screen, in widget order; in a map chat the
  // question comes first and the reply last.
  std::vector<Gtk::Widget*> bubbles() { return testing::findAllByName(screen(), "chat_message"); }
  // The Markdown the last bubble renders ("" when it shows something else).
  std::string lastMarkdown() {
    auto all = bubbles();
    if (all.empty()) return "";
    // The cast yields null once the content is no longer a MathMarkdownView, for instance after
    // "Style text" swaps it for a RichContentView, and then this returns "".
    auto* view = dynamic_cast<ui::MathMarkdownView*>(
        testing::findByName(*all.back(), "chat_message_content"));
    return view ? view->markdown() : "";
  }

  void type(const std::string& text) {
    auto* editor = dynamic_cast<editor::InlineStyleEditor*>(
        testing::findByName(screen(), "chat_input_editor"));
    ASSERT_NE(editor, nullptr);
    // Sets the buffer text directly rather than typing keys. ASSERT_NE inside a void helper only
    // returns from the helper, leaving the calling test to go on.
    editor->controller().buffer()->set_text(text);
  }
  // With no modifiers this is a plain Enter, which sends; the node test passes GDK_SHIFT_MASK to
  // check that nothing is sent.
  void pressEnterInInput(GdkModifierType modifiers = GdkModifierType(0)) {
    auto* editor = dynamic_cast<editor::InlineStyleEditor*>(
        testing::findByName(screen(), "chat_input_editor"));
    ASSERT_NE(editor, nullptr);
    testing::pressKey(editor->field(), GDK_KEY_Return, modifiers);
  }
  std::string visibleSendControl() {
    auto* stack = dynamic_cast<Gtk::Stack*>(testing::findByName(screen(), "chat_send_control"));
    // The tests see "send" while idle and "generating" while a reply streams; the result is ""
    // when the stack is absent.
    return stack ? stack->get_visible_child_name() : "";
  }
  std::string bannerText() {
    Gtk::Widget* banner = testing::findByName(screen(), "chat_error_banner");
    // "" stands for "no error shown", whether the banner is missing or merely hidden, so tests can
    // compare against "".
    if (!banner || !banner->get_visible()) return "";
    return dynamic_cast<Gtk::Label*>(testing::findByName(*banner, "chat_error_text"))->get_text();
  }
  std::vector<nlohmann::json> chatRequests() {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : server_->requests()) {
      // Request bodies are parsed in the order the server recorded them; the models GETs are left
      // out by the path check.
      if (request.path == kChatPath) bodies.push_back(nlohmann::json::parse(request.body));
    }
    return bodies;
  }

  AppHarness app_;
  // Held through a unique_ptr so a test can destroy the server mid-reply with reset().
  std::unique_ptr<AiTestServer> server_ = std::make_unique<AiTestServer>();
  library::MapRef map_;
};

TEST_F(ChatScreenTest, AMapChatStreamsAMarkdownReplyThatCanBeStoppedAndAskedAgain) {
  // First the reply stops coming after its table; asked again, it comes whole.
  server_->on(
      "POST", kChatPath,
      ScriptedReply::sse(sseChatEvents({kReplyPieces.begin(), kReplyPieces.begin() + 6}, false))
          .pauseBetweenChunks(20ms)
          .hang());
  server_->on(
      "POST", kChatPath,
      ScriptedReply::sse(sseChatEvents(kReplyPieces)).chunkEvery(16).pauseBetweenChunks(5ms));
  ai::ui::openChatScreen(app_.context(), map_.id);
  ASSERT_TRUE(testing::runUntil([&] { return app_.find("chat_screen") != nullptr; }));
  EXPECT_EQ(app_.labelText("chat_title"), "Chat — Cell biology");
  EXPECT_TRUE(app_.shows("chat_empty"));
  EXPECT_EQ(app_.labelText("chat_empty_title"), "Ask anything about this map");
  EXPECT_FALSE(app_.shows("chat_clear"));
  app_.screenshots("chat-map-empty");

  type("How small are cells?");
  pressEnterInInput();
  // The wait ends once the last bubble holds exactly the table. Because the reply hangs there, the
  // checks that follow still see generation in progress.
  ASSERT_TRUE(testing::runUntil([&] { return lastMarkdown() == joined(kReplyPieces, 6); }));
  EXPECT_EQ(visibleSendControl(), "generating");
  EXPECT_TRUE(app_.shows("chat_stop"));
  EXPECT_TRUE(state().isGenerating);
  // The input was emptied and the question is the first bubble.
  ASSERT_EQ(bubbles().size(), 2u);
  // The question sits at index 1; index 0 holds the system prompt, which the node test reads.
  EXPECT_EQ(chatRequests().back()["messages"][1]["content"], "How small are cells?");
  app_.window().screenshot("chat-map-streaming-light");

  ASSERT_TRUE(app_.clickNamed("chat_stop"));
  ASSERT_TRUE(testing::runUntil([&] { return bannerText() == "Reply stopped."; }));
  EXPECT_EQ(visibleSendControl(), "send");
  // Stopping keeps the partial text and only adds the "Reply stopped." banner.
  EXPECT_EQ(lastMarkdown(), joined(kReplyPieces, 6));
  // Confirms that the server saw the hanging connection closed once Stop was pressed.
  EXPECT_TRUE(server_->waitForHangups(1, 5s));
  app_.screenshots("chat-map-stopped");

  ASSERT_TRUE(app_.clickNamed("chat_retry"));
  ASSERT_TRUE(testing::runUntil(
      [&] { return !state().isGenerating && lastMarkdown() == joined(kReplyPieces, 99); }, 10s));
  EXPECT_EQ(bannerText(), "");
  // Still two bubbles: the retry replaced the stopped reply rather than adding a third bubble.
  ASSERT_EQ(bubbles().size(), 2u);
  Gtk::Widget& reply = *bubbles().back();
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(testing::findByName(reply, "chat_message_model"))->get_text(),
            "test-model");
  EXPECT_TRUE(testing::findByName(reply, "chat_message_footer")->get_visible());
  EXPECT_TRUE(app_.shows("chat_clear"));
  testing::runFor(400ms);  // the list's scroll to the end
  app_.screenshots("chat-map-reply");

  // The thread is kept: reopening shows it at once.
  app_.root().pop();
  ai::ui::openChatScreen(app_.context(), map_.id);
  // After pop and reopen for the same map id, the stored thread reappears: the question and the
  // complete reply.
  ASSERT_TRUE(testing::runUntil([&] { return bubbles().size() == 2u; }));
  EXPECT_EQ(lastMarkdown(), joined(kReplyPieces, 99));
}

TEST_F(ChatScreenTest, ANodeChatSendsTheNodeContextAndOffersTheMessageActions) {
  // Every POST gets the same one-piece reply, so each send in this test completes at once.
  server_->always("POST", kChatPath,
                  ScriptedReply::sse(sseChatEvents({"Cells are the **smallest** units of life."})));
  const auto& loaded = app_.context().mapData()(map_.id).value();
  ASSERT_TRUE(loaded.hasData());
  // The first stored node is the one the chat is opened on; its id and text feed the title, the
  // system prompt check and the database query.
  const models::MindMapNode root = loaded.value()->nodes.at(0);
  ai::ui::openChatScreen(app_.context(), map_.id, root.id);
  ASSERT_TRUE(testing::runUntil([&] { return app_.find("chat_screen") != nullptr; }));
  EXPECT_EQ(app_.labelText("chat_title"), "AI Chat: " + root.text);

  // Shift+Enter is the editor's own (a new line); it sends nothing.
  type("What is a cell?");
  pressEnterInInput(GDK_SHIFT_MASK);
  testing::runFor(100ms);
  // Enter with Shift must not send; after 100 ms no message exists.
  EXPECT_TRUE(state().messages.empty());
  ASSERT_TRUE(app_.clickNamed("chat_send"));
  ASSERT_TRUE(
      testing::runUntil([&] { return state().messages.size() == 2 && !state().isGenerating; }));
  const auto system = chatRequests().back()["messages"][0]["content"].get<std::string>();
  EXPECT_NE(system.find("focused on the node \"" + root.text + "\""), std::string::npos);
  const auto rows =
      app_.context().databaseProvider().get()->nodeChatMessagesForNode(map_.id, root.id);
  EXPECT_EQ(rows.size(), 2u);

  // Copy: the Markdown goes to the clipboard, and "Copied" shows for a moment.
  Gtk::Widget& reply = *bubbles().back();
  ASSERT_TRUE(testing::click(*testing::findByName(reply, "chat_message_copy")));
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "Cells are the **smallest** units of life.");
  EXPECT_TRUE(testing::findByName(reply, "chat_message_copied")->get_visible());
  EXPECT_TRUE(testing::runUntil(
      [&] { return !testing::findByName(reply, "chat_message_copied")->get_visible(); }, 3s));

  // Style text: the editor opens on the reply as HTML; "Done" keeps the HTML.
  ASSERT_TRUE(testing::click(*testing::findByName(reply, "chat_message_style")));
  auto* editor = dynamic_cast<editor::InlineStyleEditor*>(
      testing::findByName(reply, "chat_message_editor_editor"));
  ASSERT_NE(editor, nullptr);
  // The editor shows the Markdown rendered, with "**" removed from the plain text and turned into
  // <b> in the HTML.
  EXPECT_EQ(editor->controller().plainText(), "Cells are the smallest units of life.");
  EXPECT_TRUE(editor->controller().toHtml()->find("<b>smallest</b>") != std::string::npos);
  app_.screenshots("chat-node-styling");
  ASSERT_TRUE(testing::click(*testing::findByName(reply, "chat_edit_done")));
  // After Done, the bubble's content turns into a RichContentView. The Markdown source is kept in
  // content, and the styled form goes to contentHtml.
  ASSERT_TRUE(testing::runUntil([&] {
    return dynamic_cast<ui::RichContentView*>(
               testing::findByName(*bubbles().back(), "chat_message_content")) != nullptr;
  }));
  EXPECT_TRUE(state().messages.back().contentHtml.has_value());
  EXPECT_EQ(state().messages.back().content, "Cells are the **smallest** units of life.");

  // Delete the question, confirming in the dialog.
  ASSERT_TRUE(testing::click(*testing::findByName(*bubbles().front(), "chat_message_delete")));
  Gtk::Window* dialog = nullptr;
  // The assignment inside the lambda hands the found dialog back to the test once it appears.
  ASSERT_TRUE(testing::runUntil([&] { return (dialog = findWindow("chat_delete_dialog")); }));
  EXPECT_NE(testing::findByText(*dialog, "Delete message?"), nullptr);
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "chat_delete_confirm")));
  ASSERT_TRUE(testing::runUntil([&] { return bubbles().size() == 1u; }));
  // Deleting the question removes its stored row too, so one row is left.
  EXPECT_EQ(
      app_.context().databaseProvider().get()->nodeChatMessagesForNode(map_.id, root.id).size(),
      1u);
}

TEST_F(ChatScreenTest, AServerThatGoesAwayMidReplyLeavesTheTextAndAFriendlyError) {
  server_->always(
      "POST", kChatPath,
      ScriptedReply::sse(sseChatEvents({"Mitochondria make ATP", " by"}, false)).hang());
  ai::ui::openChatScreen(app_.context(), map_.id);
  ASSERT_TRUE(testing::runUntil([&] { return app_.find("chat_screen") != nullptr; }));
  type("What do mitochondria do?");
  pressEnterInInput();
  ASSERT_TRUE(testing::runUntil([&] { return lastMarkdown() == "Mitochondria make ATP by"; }));
  // Destroying the server cuts the open reply. The screen must keep the partial text, show the
  // connection error and offer Retry.
  server_.reset();
  ASSERT_TRUE(testing::runUntil(
      [&] { return bannerText() == "Cannot reach AI service — check the base URL in Settings."; }));
  EXPECT_EQ(lastMarkdown(), "Mitochondria make ATP by");
  EXPECT_TRUE(app_.shows("chat_retry"));
  EXPECT_EQ(visibleSendControl(), "send");
  testing::runFor(400ms);
  app_.screenshots("chat-map-server-gone");
}

TEST_F(ChatScreenTest, WithoutConfiguredAiTheScreenOffersTheSettings) {
  // An empty base URL counts as unconfigured. The screen shows the settings button in place of the
  // input editor.
  ai::AiSettings settings;
  settings.providerId = "ollama";
  settings.baseUrl = "";
  app_.context().aiSettings().save(settings);
  // The general chat has no map or node, so its title is plain "AI Chat".
  ai::ui::openGeneralChatScreen(app_.context());
  ASSERT_TRUE(testing::runUntil([&] { return app_.find("chat_screen") != nullptr; }));
  EXPECT_EQ(app_.labelText("chat_title"), "AI Chat");
  EXPECT_EQ(app_.labelText("chat_empty_title"), "No AI configured");
  EXPECT_EQ(app_.labelText("chat_empty_text"), "Open Settings to enter your API key.");
  EXPECT_TRUE(app_.shows("chat_configure"));
  EXPECT_FALSE(app_.shows("chat_input_editor"));
}

TEST_F(ChatScreenTest, TheLibraryOpensTheGeneralChat) {
  // The library screen's chat button opens the general chat, and chat_back returns to the library.
  ASSERT_TRUE(testing::runUntil([&] { return app_.find("library_ai_chat") != nullptr; }));
  ASSERT_TRUE(app_.clickNamed("library_ai_chat"));
  ASSERT_TRUE(testing::runUntil([&] { return app_.find("chat_screen") != nullptr; }));
  EXPECT_EQ(app_.labelText("chat_title"), "AI Chat");
  ASSERT_TRUE(app_.clickNamed("chat_back"));
  EXPECT_TRUE(testing::runUntil([&] { return app_.find("library_screen") != nullptr; }));
}

}  // namespace
}  // namespace peltrix::uitest
