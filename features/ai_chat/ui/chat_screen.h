// The chat with the AI assistant about a map, a node, or nothing in
// particular: the thread as message bubbles (replies rendered as Markdown
// with math), the reply streaming into the last bubble, a stop button while
// it arrives, per-message actions (style, copy, delete), a banner with the
// last failure and the ways forward, and the input row.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/state/state_holder.h"
#include "features/ai_chat/ai_settings.h"
#include "features/ai_chat/chat_notifier.h"
#include "features/editor/ui/inline_style_editor.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::ai::ui {

class ChatBubble;

struct ChatScreenDeps {
  std::shared_ptr<ChatNotifier> chat;
  // Must outlive the screen.
  state::StateHolder<AiSettings>* settings = nullptr;
  // Opens the settings screen; left empty, the settings controls are hidden.
  std::function<void()> openSettings;
  // Leaves the screen; left empty, there is no back button.
  std::function<void()> close;
};

class ChatScreen : public Gtk::Box {
 public:
  // `context` names the thread: a node thread with a map id and a node, a
  // map thread with a map id alone, else the unsaved general chat.
  ChatScreen(ChatScreenDeps deps, ChatContext context);
  ~ChatScreen() override;

  // Sends what the input holds (as plain text) and clears it.
  void sendInput();
  ChatNotifier& chat() { return *deps_.chat; }

 private:
  void loadThread();
  void showState(const ChatState& state);
  void showSettings(const AiSettings& settings);
  void syncBubbles(const ChatState& state);
  void scrollToEnd();
  bool onInputKey(GdkEventKey* event);
  void confirmClear();
  std::optional<std::string> nodeId() const;

  ChatScreenDeps deps_;
  ChatContext context_;
  bool configured_ = false;

  Gtk::Box appBar_;
  Gtk::Button back_;
  Gtk::Label title_;
  Gtk::Button clear_;
  Gtk::Button settingsButton_;

  Gtk::Stack body_;
  Gtk::Box empty_;
  Gtk::Label emptyTitle_;
  Gtk::Label emptyText_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box list_;
  std::vector<std::unique_ptr<ChatBubble>> bubbles_;

  Gtk::Box banner_;
  Gtk::Label* bannerError_ = nullptr;
  Gtk::Label* bannerNotice_ = nullptr;
  Gtk::Label bannerText_;
  Gtk::Button retry_;
  Gtk::Button bannerSettings_;
  // A failure of this screen's own (reading the stored thread).
  std::optional<std::string> loadError_;

  Gtk::Stack inputRow_;
  Gtk::Box composer_;
  std::unique_ptr<editor::InlineStyleEditor> input_;
  Gtk::Stack sendControl_;
  Gtk::Button send_;
  Gtk::Box generating_;
  Gtk::Spinner progress_;
  Gtk::Button stop_;
  Gtk::Button configure_;

  guint scrollTick_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  state::Subscription chatSubscription_;
  state::Subscription settingsSubscription_;
};

// Pushes the chat about the map `mapId` (loaded through the application's
// map data) or, with `nodeId`, about that node of it; the node chat sees the
// nodes of the node's sheet.
void openChatScreen(app::AppContext& context, const std::string& mapId,
                    std::optional<std::string> nodeId = std::nullopt);
// Pushes the general chat, about no map.
void openGeneralChatScreen(app::AppContext& context);

}  // namespace peltrix::ai::ui
