// The AI research and extend sheets as the map screen opens them, in real
// windows over a real encrypted database, talking to a scripted loopback
// server: what is kept as a note, what one applied reply writes, what the
// banner's Undo takes back, and what a failed or cut-off reply leaves (nothing).
#include <gtkmm/menu.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/menuitem.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "core/state/main_thread.h"
#include "core/theme/theme_mode.h"
#include "core/util/text.h"
#include "features/ai_chat/models/strategies/default_strategy.h"
#include "features/ai_chat/ui/extend_sheet.h"
#include "features/ai_chat/ui/research_extend_wiring.h"
#include "features/ai_chat/ui/research_sheet.h"
#include "features/common/rich_document.h"
#include "features/common/ui/rich_content_view.h"
#include "support/ai_test_server.h"
#include "tests/ui/map_screen/map_screen_test_support.h"
#include "tests/ui/security/accessibility.h"

namespace peltrix::ui::testing {
namespace {

using peltrix::testing::AiTestServer;
using peltrix::testing::click;
using peltrix::testing::drainEvents;
using peltrix::testing::findAs;
using peltrix::testing::findByName;
using peltrix::testing::runFor;
using peltrix::testing::runUntil;
using peltrix::testing::ScriptedReply;
using peltrix::testing::sseChatEvents;
using peltrix::testing::visibleTexts;

// Drives the AI research and extend sheets end to end over the map screen. The fixture stores a
// rich map, points the AI settings at the loopback server's /v1 base, and answers every model
// listing with a body that names kModel, so the model check passes unless a test registers another
// list. Each test scripts the chat-completions reply (streamed, cut off or left hanging), opens a
// sheet through a canvas action or the map's AI menu, and waits on named labels with runUntil. It
// then checks the request body the server recorded, the stored map and contributions, the pending
// state of sheet "plan" and the map's undo stack. Screenshots are taken in light and dark, and the
// theme is put back to light afterwards.
constexpr const char* kModel = "qwen2.5:7b";

// True only when some visible text equals the given text exactly. "Apply" does not match a label
// reading "Apply 12 changes".
bool shows(Gtk::Widget& root, const std::string& text) {
  const auto texts = visibleTexts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A missing label yields "<missing NAME>" rather than a null dereference, so an equality check
// fails and names the widget in its message.
std::string labelText(Gtk::Widget& root, const std::string& name) {
  auto* label = findAs<Gtk::Label>(root, name);
  return label ? std::string(label->get_text()) : "<missing " + name + ">";
}

// A reply streamed in small pieces, as a model sends it.
ScriptedReply streamed(const std::string& text) {
  // The text is split by splitInto with 24, and each piece becomes its own SSE chat event, so
  // longer replies reach the sheet in several parts.
  return ScriptedReply::sse(sseChatEvents(peltrix::testing::splitInto(text, 24)));
}

// Extends MapScreenTest with the AI server, the settings holder and executor handed to the sheets'
// wiring, and the records that the wiring's callbacks write into.
class AiSheetsTest : public MapScreenTest {
 protected:
  // The base SetUp must run first so that db_ exists before the map is saved. The settings name
  // the "ollama" provider with an empty API key, kModel and loaded set to true, which the sheets
  // treat as configured.
  void SetUp() override {
    MapScreenTest::SetUp();
    db_->saveMindMap(richMap());
    ai::AiSettings configured;
    configured.providerId = "ollama";
    // Appending "/v1" makes the sheets' requests arrive at "/v1/models" and
    // "/v1/chat/completions", the paths scripted and filtered in this file.
    configured.baseUrl = server_->baseUrl() + "/v1";
    configured.apiKey = "";
    configured.model = kModel;
    configured.loaded = true;
    settings_.set(configured);
    // A later always() on the same route is relied upon to take its place, as in the tests that
    // list only other models.
    server_->always("GET", "/v1/models",
                    ScriptedReply::json(peltrix::testing::openAiModelsBody({"llama3", kModel})));
  }

  // The server is dropped after the screens go, then drainEvents runs whatever is still queued on
  // the main loop before the fixture's members are destroyed.
  void TearDown() override {
    MapScreenTest::TearDown();
    // Streams still open end with the server.
    server_.reset();
    drainEvents();
  }

  // The database seam is a lambda, so the sheets read db_ at each call. Notices and settings
  // openings land in notices_ and settingsOpened_. openChat stays empty except in the chat
  // hand-over test.
  MapViewScreen& openScreen(
      std::function<void(MapViewScreen&, const std::string&, const std::optional<std::string>&)>
          openChat = {}) {
    MapScreenSeams seams;
    addAiSheets(seams, AiSheetsWiring{
                           .mainThread = mainThread_,
                           .settings = settings_,
                           .database = [this] { return db_; },
                           .state = state_,
                           .mapData = *mapData_,
                           .notify = [this](const std::string& text) { notices_.push_back(text); },
                           .openSettings = [this](MapViewScreen&) { ++settingsOpened_; },
                           .openChat = std::move(openChat),
                           .clipboard = nullptr,
                       });
    // Opens map "launch-map" titled "Product launch". The EXPECT lets a test go on even if no
    // canvas appears, and every caller then dereferences screen.canvas().
    MapViewScreen& screen = open("launch-map", "Product launch", std::move(seams));
    EXPECT_TRUE(runUntil([&] { return screen.canvas() != nullptr; }));
    return screen;
  }

  // Finds the AI menu button, requires it to be visible, and activates the first popup child whose
  // widget name matches. The static_cast assumes that child is a MenuItem. The ASSERTs and FAIL
  // end only this helper, so a caller continues and fails at its next check.
  void openMapMenuEntry(MapViewScreen& screen, const std::string& name) {
    auto* button = findAs<Gtk::MenuButton>(screen, "map_ai_menu");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->get_visible());
    Gtk::Menu* menu = button->get_popup();
    ASSERT_NE(menu, nullptr);
    for (Gtk::Widget* child : menu->get_children()) {
      if (child->get_name() == name) {
        static_cast<Gtk::MenuItem*>(child)->activate();
        return;
      }
    }
    FAIL() << "no menu entry " << name;
  }

  // The index counts only chat-completion requests, so model listings are skipped. With fewer than
  // index+1 of them the result is an empty string, which the missing-model test uses to show that
  // no chat request was made.
  std::string chatRequestBody(size_t index) {
    size_t seen = 0;
    for (const auto& request : server_->requests()) {
      if (request.path != "/v1/chat/completions") continue;
      if (seen++ == index) return request.body;
    }
    return {};
  }

  // Each theme gets 400 ms of main-loop time to restyle before its shot, saved as NAME_light and
  // NAME_dark. Restoring light and draining keeps later assertions and screenshots in the default
  // theme.
  void screenshotBothThemes(Gtk::Window& window, const std::string& name) {
    for (const auto mode : {theme::ThemeMode::light, theme::ThemeMode::dark}) {
      root_->setThemeMode(mode);
      runFor(std::chrono::milliseconds(400));
      peltrix::testing::screenshotWindow(window,
                                         name + "_" + std::string(theme::themeModeName(mode)));
    }
    root_->setThemeMode(theme::ThemeMode::light);
    drainEvents();
  }

  // Held by pointer so that a test can reset it mid-reply and make the server vanish. After that,
  // server_ is null and the test must not use it again.
  std::unique_ptr<AiTestServer> server_ = std::make_unique<AiTestServer>();
  state::MainContextExecutor mainThread_;
  state::StateHolder<ai::AiSettings> settings_{ai::AiSettings{}};
  // Every notify text in order. Tests compare the whole vector, so they require exactly one
  // notice.
  std::vector<std::string> notices_;
  // Counts openSettings calls. The tests expect 1 after a single click.
  int settingsOpened_ = 0;
};

// --- Research ------------------------------------------------------------------

TEST_F(AiSheetsTest, ResearchAnswerIsKeptAsTheNoteAndUndoOnTheMapRestoresIt) {
  // The blank line splits the reply into two paragraphs. The single newline and the $r = 0.3$
  // formula are kept as text inside the stored note, as the noteHtml check below shows.
  server_->on("POST", "/v1/chat/completions",
              streamed("Surveys ask customers what they need.\nShort and focused.\n\n"
                       "Response rates near $r = 0.3$ are common."));
  MapViewScreen& screen = openScreen();
  // The aiNote action on "survey" opens the research sheet with the question pre-filled from the
  // node's text, "Customer survey".
  screen.canvas()->performAction(NodeAction::aiNote, "survey");
  Gtk::Window* sheet = waitForDialog("node_research_sheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(labelText(*sheet, "ai_sheet_caption"), "AI Research");
  EXPECT_EQ(findAs<Gtk::Entry>(*sheet, "node_research_question")->get_text(),
            "Tell me about \"Customer survey\"");
  EXPECT_TRUE(shows(*sheet, "Ask a question to generate a note\nfor this node."));
  EXPECT_EQ(labelText(*sheet, "node_research_status"), "AI note");
  screenshotBothThemes(*sheet, "ai_research_empty");

  // The status moves to "Saved as note" only once the streamed reply has been stored. On timeout,
  // the << prints the status that was reached.
  ASSERT_TRUE(click(*findByName(*sheet, "node-research-ask-button")));
  ASSERT_TRUE(runUntil([&] {
    return labelText(*sheet, "node_research_status") == "Saved as note";
  })) << labelText(*sheet, "node_research_status");
  EXPECT_TRUE(shows(*sheet, "Saved as note"));
  // The answer is shown as Markdown with its formula typeset.
  auto* answer = findAs<MathMarkdownView>(*sheet, "node_research_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(answer->get_mapped());
  EXPECT_NE(common::plainText(answer->document()).find("Surveys ask customers"), std::string::npos);
  screenshotBothThemes(*sheet, "ai_research_saved");

  // Exactly the system and the user message were sent.
  const auto body = nlohmann::json::parse(chatRequestBody(0));
  // Two messages means no history is sent with the question. The user message ends with the
  // question, so any prompt text comes before it.
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["model"], kModel);
  EXPECT_TRUE(util::endsWith(body["messages"][1]["content"].get<std::string>(),
                             "Question: Tell me about \"Customer survey\""));

  // The stored note traces the reply: "…need.\nShort and focused." becomes the first <p>, and
  // after the blank line "Response rates…" becomes the second.
  const auto stored = storedAfterRestart("launch-map", "survey");
  ASSERT_TRUE(stored && stored->noteHtml);
  EXPECT_EQ(*stored->noteHtml,
            "<p>Surveys ask customers what they need.\nShort and focused.</p>\n"
            "<p>Response rates near $r = 0.3$ are common.</p>");
  // One note contribution is recorded for the node, tagged with the configured model name.
  const auto contributions = db_->contributionsForNode("survey");
  ASSERT_EQ(contributions.size(), 1u);
  EXPECT_EQ(contributions[0].contributionType, "note");
  EXPECT_EQ(contributions[0].modelName, kModel);

  // The properties sheet lists the contribution.
  ASSERT_TRUE(click(*findByName(*sheet, "node_research_close")));
  // The research sheet must be gone before the properties sheet is opened and looked up by name.
  ASSERT_TRUE(runUntil([&] { return dialog("node_research_sheet") == nullptr; }));
  screen.canvas()->performAction(NodeAction::properties, "survey");
  Gtk::Window* properties = waitForDialog("node_properties_sheet");
  ASSERT_NE(properties, nullptr);
  EXPECT_TRUE(shows(*properties, "AI CONTRIBUTIONS"));
  EXPECT_TRUE(shows(*properties, "NOTE"));
  closeDialogs();

  // The note went onto the map's history: undo brings the node back as it was.
  ASSERT_TRUE(runUntil([&] { return state_.commandStackProvider()("launch-map")->canUndo(); }));
  screen.undo();
  drainEvents();
  const auto undone = storedAfterRestart("launch-map", "survey");
  ASSERT_TRUE(undone);
  EXPECT_FALSE(undone->noteHtml.has_value());
}

TEST_F(AiSheetsTest, ExistingNoteIsReplacedOnlyWhenTheUserSaysSo) {
  // always() rather than on(), because this test asks twice and both asks need a reply.
  server_->always("POST", "/v1/chat/completions", streamed("Talk to twenty customers."));
  MapViewScreen& screen = openScreen();
  // The properties sheet's AI Research button opens the research sheet.
  screen.canvas()->performAction(NodeAction::properties, "research");
  Gtk::Window* properties = waitForDialog("node_properties_sheet");
  ASSERT_NE(properties, nullptr);
  ASSERT_TRUE(click(*findByName(*properties, "node-properties-ai-research-button")));
  Gtk::Window* sheet = waitForDialog("node_research_sheet");
  ASSERT_NE(sheet, nullptr);
  // The "research" node already holds a note, so the sheet opens in its existing-note mode instead
  // of the empty prompt.
  EXPECT_EQ(labelText(*sheet, "node_research_status"), "Existing note");
  EXPECT_TRUE(shows(*sheet, "Showing existing note \u2014 Ask to replace"));
  EXPECT_TRUE(findByName(*sheet, "node_research_existing")->get_mapped());

  // A reply for a node that has a note is not saved. The sheet asks whether to replace the note.
  ASSERT_TRUE(click(*findByName(*sheet, "node-research-ask-button")));
  ASSERT_TRUE(runUntil([&] {
    return labelText(*sheet, "node_research_status") ==
           "Reply ready \u2014 review or replace the existing note.";
  }));
  EXPECT_TRUE(shows(*sheet, "Replace existing note with this AI response?"));
  screenshotBothThemes(*sheet, "ai_research_replace");

  // The seeded note, which must survive "keep existing" unchanged in storage.
  const std::string before = "<p>Interview 20 customers before the beta.</p>";
  ASSERT_TRUE(click(*findByName(*sheet, "node-research-keep-existing-button")));
  EXPECT_EQ(labelText(*sheet, "node_research_status"), "Existing note");
  EXPECT_EQ(storedAfterRestart("launch-map", "research")->noteHtml, before);

  // Asking again streams a fresh reply, so the test waits until the replace button is mapped
  // before clicking it.
  ASSERT_TRUE(click(*findByName(*sheet, "node-research-ask-button")));
  ASSERT_TRUE(runUntil([&] {
    auto* replace = findByName(*sheet, "node-research-replace-note-button");
    return replace && replace->get_mapped();
  }));
  // The status is checked without runUntil: replacing saves at once on the click.
  ASSERT_TRUE(click(*findByName(*sheet, "node-research-replace-note-button")));
  EXPECT_EQ(labelText(*sheet, "node_research_status"), "Saved as note");
  EXPECT_EQ(storedAfterRestart("launch-map", "research")->noteHtml,
            "<p>Talk to twenty customers.</p>");
  // Replacing a note the user wrote records no contribution.
  EXPECT_TRUE(db_->contributionsForNode("research").empty());
}

TEST_F(AiSheetsTest, ResearchFailureShowsTheFriendlyTextAndLeavesTheNote) {
  // The server goes away in the middle of the reply.
  server_->on(
      "POST", "/v1/chat/completions",
      ScriptedReply::sse("").chunk(peltrix::testing::sseChatLine("Talk to") + "\n\n").hang());
  // The reply's first chunk "Talk to" is sent and then the response hangs, so the failure comes
  // mid-stream and not before the connection.
  MapViewScreen& screen = openScreen();
  screen.canvas()->performAction(NodeAction::aiNote, "research");
  Gtk::Window* sheet = waitForDialog("node_research_sheet");
  ASSERT_NE(sheet, nullptr);
  // Right after the click, the sheet shows the generating status and disables Ask, with no
  // event-loop turn in between.
  ASSERT_TRUE(click(*findByName(*sheet, "node-research-ask-button")));
  EXPECT_EQ(labelText(*sheet, "node_research_status"), "Generating reply from LLM\u2026");
  EXPECT_FALSE(findByName(*sheet, "node-research-ask-button")->get_sensitive());
  auto* research = dynamic_cast<NodeResearchSheet*>(sheet);
  ASSERT_NE(research, nullptr);
  // Waiting for the partial answer makes sure the reset below cuts an open stream.
  ASSERT_TRUE(runUntil([&] { return research->answer() == "Talk to"; }));
  server_.reset();
  ASSERT_TRUE(runUntil([&] { return labelText(*sheet, "node_research_status") == "AI error"; }));
  // The error label starts with a warning sign and a space before the message text.
  EXPECT_TRUE(util::startsWith(labelText(*sheet, "node_research_error"), "\u26A0 "));
  EXPECT_TRUE(findByName(*sheet, "node_research_error")->get_mapped());
  // Ask is the way to try again; the settings are one click away.
  EXPECT_TRUE(findByName(*sheet, "node-research-ask-button")->get_sensitive());
  EXPECT_TRUE(findByName(*sheet, "node_research_open_settings")->get_mapped());
  screenshotBothThemes(*sheet, "ai_research_error");
  // The partial "Talk to" was never saved: the seeded note is still stored.
  EXPECT_EQ(storedAfterRestart("launch-map", "research")->noteHtml,
            "<p>Interview 20 customers before the beta.</p>");
}

TEST_F(AiSheetsTest, ResearchWithoutSettingsSendsNothingAndPointsToThem) {
  ai::AiSettings notConfigured = settings_.value();
  // A model of only spaces leaves the sheet in its not-configured state, with Ask insensitive.
  notConfigured.model = "  ";
  settings_.set(notConfigured);
  MapViewScreen& screen = openScreen();
  screen.canvas()->performAction(NodeAction::aiNote, "survey");
  Gtk::Window* sheet = waitForDialog("node_research_sheet");
  ASSERT_NE(sheet, nullptr);
  auto* ask = findByName(*sheet, "node-research-ask-button");
  EXPECT_FALSE(ask->get_sensitive());
  EXPECT_TRUE(shows(*sheet, "Not configured"));
  // The question field's send action is refused with the notice.
  findAs<Gtk::Entry>(*sheet, "node_research_question")->activate();
  EXPECT_EQ(notices_, std::vector<std::string>{"AI not configured \u2014 open Settings."});
  EXPECT_EQ(server_->requestCount(), 0u);
  // The settings link calls openSettings once and also closes the sheet.
  ASSERT_TRUE(click(*findByName(*sheet, "node_research_open_settings")));
  EXPECT_EQ(settingsOpened_, 1);
  EXPECT_TRUE(runUntil([&] { return dialog("node_research_sheet") == nullptr; }));
}

// --- Extend --------------------------------------------------------------------

// Twelve new nodes under the map's main branches, as a local model writes
// them: some lines lack their comma, one action name carries a bullet.
std::string dozenNodeReply() {
  // The loop builds the edits text. i == 8 is written by hand with tempId "t-budget", so
  // Contingency at i == 11 can name it as parent. For i = 0, 3, 6 and 9 the comma after parentId
  // is dropped, and i = 4 gets "- addChild". Every object but the last is followed by a comma.
  std::string edits;
  const std::vector<std::pair<std::string, std::string>> children{{"research", "Interviews"},
                                                                  {"research", "Analytics"},
                                                                  {"design", "Wireframes"},
                                                                  {"design", "Accessibility"},
                                                                  {"marketing", "Newsletter"},
                                                                  {"marketing", "Influencers"},
                                                                  {"launch-d", "Press release"},
                                                                  {"launch-d", "Live demo"},
                                                                  {"root", "Budget"},
                                                                  {"root", "Timeline"},
                                                                  {"root", "Team"},
                                                                  {"t-budget", "Contingency"}};
  for (size_t i = 0; i < children.size(); ++i) {
    const auto& [parent, text] = children[i];
    // For example, i = 0 yields {"action": "addChild", "parentId": "research" followed by a
    // newline with no comma, then "text": "Interviews"},. The hand-written i = 8 entry always ends
    // with a comma, which is valid because it is never last.
    if (i == 8) {
      edits +=
          "    {\"action\": \"addChild\", \"parentId\": \"root\", \"tempId\": \"t-budget\",\n"
          "     \"text\": \"Budget\"},\n";
      continue;
    }
    // Every third edit lacks the comma at the end of a line.
    const std::string comma = i % 3 == 0 ? "" : ",";
    const std::string action = i == 4 ? "- addChild" : "addChild";
    edits += "    {\"action\": \"" + action + "\",\n     \"parentId\": \"" + parent + "\"" + comma +
             "\n     \"text\": \"" + text + "\"}" + (i + 1 < children.size() ? "," : "") + "\n";
  }
  // The edits sit inside prose and a fenced json block, so the sheet must also find the object
  // within the reply.
  return "Here are the changes.\n```json\n{\"mapEdits\": [\n" + edits + "]}\n```\n";
}

TEST_F(AiSheetsTest, MapExtendAppliesADozenNodesAsOneBatchThatTheBannerUndoes) {
  // Read without repairs, the reply loses edits.
  const auto unrepaired = ai::DefaultStrategy::instance().parseMapEdits(dozenNodeReply());
  // A null parse counts as zero edits. Fewer than 12 shows that the sheet's count of 12 below
  // comes from its repairs.
  ASSERT_LT(unrepaired ? unrepaired->size() : 0u, 12u);
  server_->on("POST", "/v1/chat/completions", streamed(dozenNodeReply()));
  MapViewScreen& screen = openScreen();
  const size_t nodesBefore = screen.map()->nodes.size();
  // Opened from the map menu, so the sheet works on the whole map and its subject is the map
  // title.
  openMapMenuEntry(screen, "map_ai_extend");
  Gtk::Window* sheet = waitForDialog("map_extend_sheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(labelText(*sheet, "ai_sheet_caption"), "Extend map with AI");
  EXPECT_EQ(labelText(*sheet, "ai_sheet_subject"), "Product launch");
  // The summary label ends with a period and the status label does not. Both carry the count of
  // 12.
  ASSERT_TRUE(runUntil([&] {
    return labelText(*sheet, "extend_summary_text") == "12 changes ready to apply.";
  })) << labelText(*sheet, "extend_summary_text");
  EXPECT_EQ(labelText(*sheet, "extend_status_text"), "12 changes ready to apply");
  auto* apply = findByName(*sheet, "extend_apply");
  EXPECT_TRUE(apply->get_sensitive());
  EXPECT_TRUE(shows(*sheet, "Apply 12 changes"));
  screenshotBothThemes(*sheet, "ai_map_extend_ready");

  // The models were listed first, then one request with the two messages.
  const auto requests = server_->requests();
  // The model listing comes first, so the model check happens before the chat request is sent.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1/models");
  const auto body = nlohmann::json::parse(chatRequestBody(0));
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][1]["content"],
            "Expand this mind map with comprehensive knowledge. Add child nodes for key subtopics "
            "under relevant parent nodes, provide concise factual definitions as node details, "
            "and include research notes with key facts, context, and relevant insights.");

  // Applying closes the sheet and adds all twelve nodes at once.
  ASSERT_TRUE(click(*apply));
  ASSERT_TRUE(runUntil([&] { return dialog("map_extend_sheet") == nullptr; }));
  ASSERT_TRUE(runUntil([&] { return screen.map()->nodes.size() == nodesBefore + 12; }));
  // "Contingency" went under the new "Budget" through its temp id.
  const models::MindMapNode* budget = nullptr;
  const models::MindMapNode* contingency = nullptr;
  for (const auto& node : screen.map()->nodes) {
    if (node.text == "Budget") budget = &node;
    if (node.text == "Contingency") contingency = &node;
  }
  ASSERT_TRUE(budget && contingency);
  // Contingency's parent is Budget's generated id, so "t-budget" was resolved within the same
  // batch.
  EXPECT_EQ(contingency->parentId, budget->id);
  // The map on screen is replaced by the next reload.
  const std::string budgetId = budget->id;
  EXPECT_TRUE(screen.banner().get_visible());
  EXPECT_EQ(screen.banner().text().get_text(), "12 AI changes \u2014 keep or undo?");
  // The twelve nodes and twelve contribution rows are held as pending for sheet "plan" until Keep
  // or Undo on the banner.
  EXPECT_EQ(state_.pendingNodes("plan").value().size(), 12u);
  EXPECT_EQ(state_.pendingContributions("plan").value().size(), 12u);
  // Fits the map so the screenshot of the whole window shows the new nodes.
  screen.fitMap();
  screenshotBothThemes(window_.window(), "ai_map_extend_applied");

  // The banner's Undo takes back exactly that reply: nodes and their rows.
  ASSERT_TRUE(click(screen.banner().undoButton()));
  ASSERT_TRUE(runUntil([&] { return screen.map()->nodes.size() == nodesBefore; }));
  EXPECT_FALSE(screen.banner().get_visible());
  EXPECT_TRUE(state_.pendingNodes("plan").value().empty());
  // A separately opened database reads what was persisted, not a cached view, and it is closed
  // again before the test ends.
  auto fresh = openDatabase();
  EXPECT_EQ(map_view::loadMindMap(*fresh, "launch-map").nodes.size(), nodesBefore);
  EXPECT_FALSE(fresh->nodeHasAiContributions(budgetId));
  fresh->close();
  // The map's own history still holds nothing of the AI's.
  EXPECT_FALSE(state_.commandStackProvider()("launch-map")->canUndo());
}

TEST_F(AiSheetsTest, NodeExtendFallsBackToTheNodeAndKeepsWhatTheUserChoseToKeep) {
  // The appendDetail names "nowhere", a node that does not exist. The test shows it landing on the
  // sheet's own node, "onboarding".
  server_->on("POST", "/v1/chat/completions",
              streamed("{\"mapEdits\": [{\"action\": \"appendDetail\", \"nodeId\": \"nowhere\", "
                       "\"text\": \"A short definition.\"}, {\"action\": \"addChild\", "
                       "\"parentId\": \"onboarding\", \"text\": \"Welcome tour\"}]}"));
  MapViewScreen& screen = openScreen();
  screen.canvas()->performAction(NodeAction::aiExtend, "onboarding");
  Gtk::Window* sheet = waitForDialog("node_extend_sheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(labelText(*sheet, "ai_sheet_caption"), "Extend with AI");
  EXPECT_EQ(labelText(*sheet, "ai_sheet_subject"), "Onboarding flow");
  ASSERT_TRUE(runUntil([&] { return shows(*sheet, "Apply 2 changes"); }));
  const auto body = nlohmann::json::parse(chatRequestBody(0));
  // rfind with position 0 is a starts-with check: the node sheet sends the node prompt, not the
  // map prompt.
  EXPECT_EQ(body["messages"][1]["content"].get<std::string>().rfind("Expand this node", 0), 0u);
  ASSERT_TRUE(click(*findByName(*sheet, "extend_apply")));
  ASSERT_TRUE(runUntil([&] { return dialog("node_extend_sheet") == nullptr; }));
  ASSERT_TRUE(runUntil([&] { return screen.banner().get_visible(); }));
  EXPECT_EQ(screen.banner().text().get_text(), "2 AI changes \u2014 keep or undo?");
  // The detail of the unknown target was written into onboarding's detail HTML.
  const auto onboarding = storedAfterRestart("launch-map", "onboarding");
  ASSERT_TRUE(onboarding && onboarding->detailHtml);
  EXPECT_NE(onboarding->detailHtml->find("A short definition."), std::string::npos);

  // Keep hides the banner and clears the pending contributions at once, and onboarding keeps
  // exactly one recorded row.
  ASSERT_TRUE(click(screen.banner().keepButton()));
  EXPECT_FALSE(screen.banner().get_visible());
  EXPECT_TRUE(state_.pendingContributions("plan").value().empty());
  EXPECT_EQ(db_->contributionsForNode("onboarding").size(), 1u);
}

TEST_F(AiSheetsTest, ServerStoppedMidReplyAppliesNothingAndRetryRunsAgain) {
  // Only the first half of the reply is streamed, and then the response hangs. The half cannot be
  // read as complete edits.
  const std::string reply = dozenNodeReply();
  // Half of the reply arrives, then the server goes away.
  server_->on("POST", "/v1/chat/completions",
              ScriptedReply::sse("")
                  .chunk(sseChatEvents({reply.substr(0, reply.size() / 2)}, false))
                  .hang());
  MapViewScreen& screen = openScreen();
  const size_t nodesBefore = screen.map()->nodes.size();
  openMapMenuEntry(screen, "map_ai_extend");
  auto* sheet = dynamic_cast<ExtendSheet*>(waitForDialog("map_extend_sheet"));
  ASSERT_NE(sheet, nullptr);
  // Some reply text has arrived while the summary still shows the generating status.
  ASSERT_TRUE(runUntil([&] { return !sheet->reply().empty(); }));
  EXPECT_EQ(labelText(*sheet, "extend_summary_text"), "Generating reply from LLM\u2026");
  // Kept only to print in the failure message, since server_ is gone after the next line.
  const int port = server_->port();
  server_.reset();
  // The failure leaves the sheet stopped with no edits and Apply disabled, and shows the retry and
  // settings controls. Neither the map nor sheet "plan"'s undo stack changed.
  ASSERT_TRUE(runUntil([&] { return sheet->error().has_value(); }));
  EXPECT_FALSE(sheet->running());
  EXPECT_FALSE(sheet->edits().has_value());
  EXPECT_FALSE(findByName(*sheet, "extend_apply")->get_sensitive());
  EXPECT_TRUE(findByName(*sheet, "extend_retry")->get_mapped());
  EXPECT_TRUE(findByName(*sheet, "extend_open_settings")->get_mapped());
  EXPECT_FALSE(labelText(*sheet, "extend_summary_text").empty());
  screenshotBothThemes(*sheet, "ai_map_extend_failed");
  EXPECT_EQ(map_view::loadMindMap(*db_, "launch-map").nodes.size(), nodesBefore);
  EXPECT_FALSE(state_.commandStackProvider()("plan")->canUndo());

  // Nothing listens any more: the retry fails at once with the reach text.
  ASSERT_TRUE(click(*findByName(*sheet, "extend_retry")));
  ASSERT_TRUE(runUntil([&] {
    return sheet->error() == "Cannot reach AI service \u2014 check the base URL in Settings.";
  })) << sheet->error().value_or("")
      << " port " << port;
  // The settings button counts one openSettings call and closes the sheet.
  ASSERT_TRUE(click(*findByName(*sheet, "extend_open_settings")));
  EXPECT_EQ(settingsOpened_, 1);
  EXPECT_TRUE(runUntil([&] { return dialog("map_extend_sheet") == nullptr; }));
}

TEST_F(AiSheetsTest, ClosingTheSheetMidReplyHangsUpAndAppliesNothing) {
  const std::string reply = dozenNodeReply();
  // All but the last 20 characters are sent before the hang, so the sheet is still running when
  // Cancel is clicked.
  server_->on("POST", "/v1/chat/completions",
              ScriptedReply::sse("")
                  .chunk(sseChatEvents({reply.substr(0, reply.size() - 20)}, false))
                  .hang());
  MapViewScreen& screen = openScreen();
  const size_t nodesBefore = screen.map()->nodes.size();
  screen.canvas()->performAction(NodeAction::aiExtend, "design");
  auto* sheet = dynamic_cast<ExtendSheet*>(waitForDialog("node_extend_sheet"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(runUntil([&] { return !sheet->reply().empty(); }));
  ASSERT_TRUE(click(*findByName(*sheet, "extend_cancel")));
  ASSERT_TRUE(runUntil([&] { return dialog("node_extend_sheet") == nullptr; }));
  // The connection was closed by us, not left to time out.
  EXPECT_TRUE(server_->waitForHangups(1, std::chrono::seconds(5)));
  // Drains any late callbacks before checking that no node was written and no banner appeared.
  drainEvents();
  EXPECT_EQ(map_view::loadMindMap(*db_, "launch-map").nodes.size(), nodesBefore);
  EXPECT_FALSE(screen.banner().get_visible());
}

TEST_F(AiSheetsTest, ExtendStopsBeforeTheRequestWhenTheModelIsMissing) {
  // The list lacks kModel. The sheet names the model in quotes and lists the models in the order
  // the server returned them.
  server_->always("GET", "/v1/models",
                  ScriptedReply::json(peltrix::testing::openAiModelsBody({"llama3", "phi3"})));
  MapViewScreen& screen = openScreen();
  openMapMenuEntry(screen, "map_ai_extend");
  auto* sheet = dynamic_cast<ExtendSheet*>(waitForDialog("map_extend_sheet"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(runUntil([&] { return sheet->error().has_value(); }));
  EXPECT_EQ(*sheet->error(),
            "Model \"qwen2.5:7b\" not found on provider. Available models: llama3, phi3. Update "
            "Settings -> Model and try again.");
  // An empty body means no chat-completion request was made at all.
  EXPECT_EQ(chatRequestBody(0), "");
  screenshotBothThemes(*sheet, "ai_map_extend_model_missing");
}

TEST_F(AiSheetsTest, ExtendReplyWithoutUsableEditsCannotBeApplied) {
  // Prose, an empty list, and edits of an unknown action read as no edits.
  const char* const replies[] = {
      "I would add a few nodes about pricing.",
      "{\"mapEdits\": []}",
      "{\"mapEdits\": [{\"action\": \"explode\", \"nodeId\": \"root\"}]}",
  };
  MapViewScreen& screen = openScreen();
  // The reply route is registered again on each pass, so each newly opened sheet receives that
  // pass's reply.
  for (const char* reply : replies) {
    server_->always("POST", "/v1/chat/completions", streamed(reply));
    openMapMenuEntry(screen, "map_ai_extend");
    auto* sheet = dynamic_cast<ExtendSheet*>(waitForDialog("map_extend_sheet"));
    ASSERT_NE(sheet, nullptr);
    // Waits for the finished reply, not just for the stream to start, before judging the edits.
    ASSERT_TRUE(runUntil([&] { return !sheet->running() && !sheet->reply().empty(); }));
    // With no usable edits the summary has no count, the status row stays hidden, Apply is
    // insensitive and its label is plain "Apply".
    EXPECT_EQ(labelText(*sheet, "extend_summary_text"), "Reply ready.") << reply;
    EXPECT_FALSE(findByName(*sheet, "extend_status")->get_mapped()) << reply;
    EXPECT_FALSE(findByName(*sheet, "extend_apply")->get_sensitive()) << reply;
    EXPECT_TRUE(shows(*sheet, "Apply"));
    // Each sheet is closed and confirmed gone before the next pass, so waitForDialog cannot return
    // the previous one.
    ASSERT_TRUE(click(*findByName(*sheet, "extend_cancel")));
    ASSERT_TRUE(runUntil([&] { return dialog("map_extend_sheet") == nullptr; }));
  }
  EXPECT_FALSE(screen.banner().get_visible());
}

TEST_F(AiSheetsTest, EditsNamingNoNodeOfTheSheetWriteNothing) {
  // "risk-root" is not a node of sheet "plan", and "ghost" names nothing, yet both parse as edits.
  server_->always("POST", "/v1/chat/completions",
                  streamed("{\"mapEdits\": [{\"action\": \"addChild\", \"parentId\": "
                           "\"risk-root\", \"text\": \"Elsewhere\"}, {\"action\": "
                           "\"renameNode\", \"nodeId\": \"ghost\", \"text\": \"Boo\"}]}"));
  MapViewScreen& screen = openScreen();
  const size_t nodesBefore = screen.map()->nodes.size();
  openMapMenuEntry(screen, "map_ai_extend");
  auto* sheet = dynamic_cast<ExtendSheet*>(waitForDialog("map_extend_sheet"));
  ASSERT_NE(sheet, nullptr);
  // Both read as edits; neither names a node of the sheet shown.
  ASSERT_TRUE(runUntil([&] { return shows(*sheet, "Apply 2 changes"); }));
  ASSERT_TRUE(click(*findByName(*sheet, "extend_apply")));
  // Applying is refused with this notice, and the sheet stays open with Apply's result discarded.
  EXPECT_EQ(notices_, std::vector<std::string>{"No matching nodes found \u2014 check node IDs"});
  // The sheet stays open; nothing was written or recorded.
  EXPECT_NE(dialog("map_extend_sheet"), nullptr);
  EXPECT_EQ(map_view::loadMindMap(*db_, "launch-map").nodes.size(), nodesBefore);
  EXPECT_FALSE(state_.commandStackProvider()("plan")->canUndo());
  EXPECT_FALSE(screen.banner().get_visible());
}

TEST_F(AiSheetsTest, EveryControlOfTheSheetsHasAName) {
  // Listing only phi3 fails the model check, so the extend sheet is inspected in its error state.
  server_->always("GET", "/v1/models",
                  ScriptedReply::json(peltrix::testing::openAiModelsBody({"phi3"})));
  MapViewScreen& screen = openScreen();
  screen.canvas()->performAction(NodeAction::aiNote, "research");
  Gtk::Window* research = waitForDialog("node_research_sheet");
  ASSERT_NE(research, nullptr);
  // The research sheet is checked in its initial state, before any reply.
  EXPECT_EQ(uitest::accessibilityProblems(*research), std::vector<std::string>{});
  closeDialogs();
  screen.canvas()->performAction(NodeAction::aiExtend, "design");
  auto* extend = dynamic_cast<ExtendSheet*>(waitForDialog("node_extend_sheet"));
  ASSERT_NE(extend, nullptr);
  // Waits for the error so that the error controls are part of the accessibility check.
  ASSERT_TRUE(runUntil([&] { return extend->error().has_value(); }));
  EXPECT_EQ(uitest::accessibilityProblems(*extend), std::vector<std::string>{});
}

TEST_F(AiSheetsTest, SheetsCloseWithTheScreenTheyWereOpenedOver) {
  // The answer "Half" arrives and then the stream hangs, so the reply is still running when the
  // screen goes.
  server_->on("POST", "/v1/chat/completions",
              ScriptedReply::sse("").chunk(sseChatEvents({"Half"}, false)).hang());
  MapViewScreen& screen = openScreen();
  screen.canvas()->performAction(NodeAction::aiNote, "survey");
  auto* sheet = dynamic_cast<NodeResearchSheet*>(waitForDialog("node_research_sheet"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(click(*findByName(*sheet, "node-research-ask-button")));
  ASSERT_TRUE(runUntil([&] { return sheet->answer() == "Half"; }));
  // The session locks: every screen above home goes, and the sheet with it.
  root_->popToHome();
  ASSERT_TRUE(runUntil([&] { return dialog("node_research_sheet") == nullptr; }));
  // The open stream is hung up when the sheet closes, and the partial answer is never saved as a
  // note.
  EXPECT_TRUE(server_->waitForHangups(1, std::chrono::seconds(5)));
  EXPECT_FALSE(storedAfterRestart("launch-map", "survey")->noteHtml.has_value());
}

TEST_F(AiSheetsTest, ChatEntriesHandOverToTheChatSeam) {
  std::vector<std::pair<std::string, std::optional<std::string>>> chats;
  // The seam records each sheet id and optional node id it is handed.
  MapViewScreen& screen = openScreen(
      [&](MapViewScreen&, const std::string& sheetId, const std::optional<std::string>& nodeId) {
        chats.emplace_back(sheetId, nodeId);
      });
  openMapMenuEntry(screen, "map_ai_chat");
  screen.canvas()->performAction(NodeAction::aiChat, "design");
  using Chat = std::pair<std::string, std::optional<std::string>>;
  // The map menu entry passes sheet "plan" with no node. The node action passes "plan" with
  // "design". Neither contacts the server.
  EXPECT_EQ(chats, (std::vector<Chat>{{"plan", std::nullopt}, {"plan", "design"}}));
  EXPECT_EQ(server_->requestCount(), 0u);
}

}  // namespace
}  // namespace peltrix::ui::testing
