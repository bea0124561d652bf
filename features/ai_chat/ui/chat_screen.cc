/*
 * Builds the chat screen for a node, a map or neither: an app bar, the thread or an empty state, a
 * banner for the last failure or a stopped reply, and an input row that switches between a
 * composer and a button to configure AI. ChatScreen listens to the settings and chat holders in
 * its deps; each chat state goes through showState, which syncs one ChatBubble per message and
 * animates a scroll to the end. Actions from bubbles and dialogs call the chat object, catching
 * exceptions into loadError_ and re-showing the current state. Shared alive flags make idle
 * callbacks and dialog replies do nothing once their screen or bubble is gone.
 */
#include "features/ai_chat/ui/chat_screen.h"

#include <gdkmm/frameclock.h>
#include <gdkmm/screen.h>
#include <glibmm/main.h>
#include <gtkmm/bin.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <regex>
#include <utility>

#include "core/app.h"
#include "core/ui/app_context.h"
#include "core/ui/widgets.h"
#include "core/util/text.h"
#include "features/common/rich_content.h"
#include "features/common/ui/rich_content_view.h"
#include "features/editor/ui/editor_css.h"

namespace peltrix::ai::ui {

namespace {

using models::ChatMessage;
using models::MessageRole;
namespace icon = peltrix::ui::icon;

constexpr char32_t kCopyGlyph = 0xE14D;   // content_copy
constexpr char32_t kStyleGlyph = 0xE243;  // format_paint
constexpr char32_t kSendGlyph = 0xE163;   // send
constexpr char32_t kStopGlyph = 0xE047;   // stop
constexpr char32_t kRetryGlyph = 0xE5D5;  // refresh
constexpr char32_t kClearGlyph = 0xE16C;  // delete_sweep
constexpr char32_t kEmptyGlyph = 0xE0B7;  // chat
// Bubbles take at most 78% of the row's width; see BubbleRow::childWidth.
constexpr double kBubbleWidthFraction = 0.78;
constexpr gint64 kScrollMicros = 300'000;

constexpr const char* kCss = R"css(
.chat-app-bar {
  padding: 6px 8px;
  background-color: @md_surface_container;
  border-bottom: 1px solid @md_outline_variant;
}
.chat-title {
  font-size: 20px;
  font-weight: 500;
  margin-left: 4px;
}
.chat-list {
  padding: 12px 16px;
}
.chat-bubble {
  border-radius: 18px;
  padding: 10px 14px 6px 14px;
}
.chat-bubble.user {
  background-color: @md_primary_container;
  color: @md_on_primary_container;
  border-bottom-right-radius: 4px;
}
.chat-bubble.assistant {
  background-color: @md_surface_container_high;
  color: @md_on_surface;
  border-bottom-left-radius: 4px;
}
.chat-model-chip {
  font-size: 11px;
  padding: 1px 8px;
  border-radius: 8px;
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
}
.chat-time, .chat-copied {
  font-size: 11px;
  opacity: 0.75;
}
.chat-bubble .chat-footer button.flat {
  min-width: 24px;
  min-height: 24px;
  padding: 2px;
  margin: 0;
  color: inherit;
}
.chat-banner {
  background-color: @md_error_container;
  color: @md_on_error_container;
  border-radius: 12px;
  padding: 6px 8px 6px 14px;
  margin: 4px 16px;
}
.chat-banner.notice {
  background-color: @md_surface_container_high;
  color: @md_on_surface;
}
.chat-banner button {
  color: inherit;
}
.chat-input-row {
  padding: 8px 16px 14px 16px;
  border-top: 1px solid @md_outline_variant;
}
.chat-empty-title {
  font-size: 22px;
}
.chat-empty-icon {
  color: @md_primary;
}
)css";

// installed stays false while addScreenCss reports failure, so the next screen tries again; after
// a success the CSS is never added a second time.
void installChatCss() {
  static bool installed = false;
  if (!installed) installed = peltrix::ui::addScreenCss(kCss);
}

// Makes a borderless icon-only button; as it has no text label, the tooltip also serves as its
// accessible name.
void iconButton(Gtk::Button& button, const std::string& name, char32_t glyph,
                const std::string& tooltip, int size = 22) {
  button.set_name(name);
  button.set_tooltip_text(tooltip);
  button.set_relief(Gtk::RELIEF_NONE);
  button.get_style_context()->add_class("flat");
  button.add(*peltrix::ui::makeIcon(glyph, size));
  button.set_valign(Gtk::ALIGN_CENTER);
  peltrix::ui::setAccessibleName(button, tooltip);
}

Gtk::Button* newIconButton(const std::string& name, char32_t glyph, const std::string& tooltip,
                           int size) {
  // Managed: the container it is packed into takes ownership and frees it.
  auto* button = Gtk::manage(new Gtk::Button());
  iconButton(*button, name, glyph, tooltip, size);
  return button;
}

std::string clockTime(const util::DateTime& time) {
  const std::time_t seconds = static_cast<std::time_t>(time.epochSeconds());
  std::tm local{};
  // Local time zone, 24-hour "HH:MM": five characters plus the terminator fill six of the eight
  // bytes.
  localtime_r(&seconds, &local);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

// What the style editor starts from: the stored HTML when it carries styling
// and no Markdown left raw in it, else the Markdown converted.
std::string htmlForEditing(const ChatMessage& message) {
  // A closing </b>, </i>, </u>, </s> or </mark> tag marks HTML that carries styling.
  static const std::regex styleTag("</(b|i|u|s|mark)>", std::regex::icase);
  // Markdown markers still raw in the text: ** or ~~, or a heading or "* " bullet at a line start
  // or right after a tag. "<p>## Plan</p>" matches, so the Markdown content is converted instead.
  static const std::regex rawMarkdown(R"(\*\*|~~|(^|>)\s*#{1,6}\s|(^|>)\s*\*\s)");
  if (message.contentHtml && std::regex_search(*message.contentHtml, styleTag) &&
      !std::regex_search(*message.contentHtml, rawMarkdown)) {
    return *message.contentHtml;
  }
  return common::markdownToStyledHtml(message.content);
}

// Lays one bubble out at most a fraction of the list's width, on the
// speaker's side.
class BubbleRow : public Gtk::Bin {
 public:
  // Has no GDK window of its own and skips a redraw on allocation; it only places its single
  // child.
  explicit BubbleRow(bool alignEnd) : alignEnd_(alignEnd) {
    set_has_window(false);
    set_redraw_on_allocate(false);
  }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override {
    // Height depends on width, because the child's wrapped text grows taller as the bubble
    // narrows.
    return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
  }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = natural = 0;
    if (const Gtk::Widget* child = get_child(); child && child->get_visible()) {
      child->get_preferred_width(minimum, natural);
    }
  }
  // Measures the child at the width it will actually get, so the height fits the narrowed bubble.
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    minimum = natural = 0;
    if (const Gtk::Widget* child = get_child(); child && child->get_visible()) {
      child->get_preferred_height_for_width(childWidth(width), minimum, natural);
    }
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    // With no width given, the natural width is used as the available width; a natural width of
    // 500 is measured at 390 (78%) unless the child's minimum is larger.
    int width = 0, unused = 0;
    get_preferred_width_vfunc(unused, width);
    get_preferred_height_for_width_vfunc(width, minimum, natural);
  }
  void on_size_allocate(Gtk::Allocation& allocation) override {
    set_allocation(allocation);
    Gtk::Widget* child = get_child();
    if (!child || !child->get_visible()) return;
    const int width = childWidth(allocation.get_width());
    // User bubbles (alignEnd_) sit against the right edge: in a 1000-wide row, a 600-wide bubble
    // starts 400 from the row's left.
    const int x =
        alignEnd_ ? allocation.get_x() + allocation.get_width() - width : allocation.get_x();
    Gtk::Allocation inner(x, allocation.get_y(), width, allocation.get_height());
    child->size_allocate(inner);
  }

 private:
  int childWidth(int available) const {
    int minimum = 0, natural = 0;
    if (const Gtk::Widget* child = get_child()) child->get_preferred_width(minimum, natural);
    // available 1000, natural 900, minimum 200: limit 780, min(900, 780) = 780, max(200, 780) =
    // 780. A minimum above the limit wins, but the result never exceeds the available width.
    const int limit = static_cast<int>(available * kBubbleWidthFraction);
    return std::min(available, std::max(minimum, std::min(natural, limit)));
  }

  bool alignEnd_;
};

}  // namespace

// One message: its content, the progress while it streams, and a footer
// with the model, the time and the actions.
class ChatBubble {
 public:
  // Both callbacks receive the message id; restyle also gets the edited HTML.
  struct Actions {
    std::function<void(const std::string& id, const std::optional<std::string>& html)> restyle;
    std::function<void(const std::string& id)> remove;
  };

  // A user message aligns to the end of the row; every other role aligns to the start.
  ChatBubble(const ChatMessage& message, Actions actions)
      : actions_(std::move(actions)),
        row_(message.role == MessageRole::user),
        bubble_(Gtk::ORIENTATION_VERTICAL, 4),
        footer_(Gtk::ORIENTATION_HORIZONTAL, 2) {
    const bool user = message.role == MessageRole::user;
    row_.set_name("chat_message");
    row_.set_margin_bottom(10);
    bubble_.set_name(user ? "chat_message_user" : "chat_message_assistant");
    bubble_.get_style_context()->add_class("chat-bubble");
    bubble_.get_style_context()->add_class(user ? "user" : "assistant");
    row_.add(bubble_);

    content_.set_name("chat_message_body");
    bubble_.pack_start(content_, false, false);
    progress_.set_name("chat_message_progress");
    progress_.set_halign(Gtk::ALIGN_START);
    progress_.set_size_request(16, 16);
    bubble_.pack_start(progress_, false, false);

    footer_.set_name("chat_message_footer");
    footer_.get_style_context()->add_class("chat-footer");
    footer_.set_halign(Gtk::ALIGN_END);
    model_.set_name("chat_message_model");
    model_.get_style_context()->add_class("chat-model-chip");
    model_.set_valign(Gtk::ALIGN_CENTER);
    footer_.pack_start(model_, false, false, 4);
    copied_.set_name("chat_message_copied");
    copied_.set_text("Copied");
    copied_.get_style_context()->add_class("chat-copied");
    footer_.pack_start(copied_, false, false, 4);
    time_.set_name("chat_message_time");
    time_.get_style_context()->add_class("chat-time");
    time_.set_valign(Gtk::ALIGN_CENTER);
    footer_.pack_start(time_, false, false, 4);
    auto* style = newIconButton("chat_message_style", kStyleGlyph, "Style text", 16);
    style->signal_clicked().connect([this] { startEditing(); });
    footer_.pack_start(*style, false, false);
    auto* copy = newIconButton("chat_message_copy", kCopyGlyph, "Copy message", 16);
    copy->signal_clicked().connect([this] { copyMessage(); });
    footer_.pack_start(*copy, false, false);
    auto* remove = newIconButton("chat_message_delete", icon::kDelete, "Delete message", 16);
    remove->signal_clicked().connect([this] { askDelete(); });
    footer_.pack_start(*remove, false, false);
    bubble_.pack_start(footer_, false, false);

    // show_all would also reveal the "Copied" label, so it is hidden right away; update then
    // decides the spinner and footer visibility.
    row_.show_all();
    copied_.hide();
    update(message);
  }

  // The timer is disconnected so its lambda cannot touch the freed label; clearing alive_ tells a
  // still-open delete dialog that this bubble is gone.
  ~ChatBubble() {
    copiedTimer_.disconnect();
    *alive_ = false;
  }

  Gtk::Widget& widget() { return row_; }
  const std::string& id() const { return message_.id; }

  void update(const ChatMessage& message) {
    // After the first show, an equal message does no widget work, so republishing an unchanged
    // thread leaves the bubble as it is.
    if (shown_ && message == message_) return;
    shown_ = true;
    message_ = message;
    // While the editor is open, content_ holds the editor; the new content is built when editing
    // stops.
    if (!editor_) showContent();
    progress_.set_visible(message.isStreaming);
    if (message.isStreaming) {
      progress_.start();
    } else {
      progress_.stop();
    }
    const bool user = message.role == MessageRole::user;
    model_.set_text(message.modelName.value_or(""));
    model_.set_visible(!user && message.modelName && !message.modelName->empty());
    time_.set_text(clockTime(message.createdAt));
    // The footer's actions stay hidden while a reply streams or the editor is open.
    footer_.set_visible(!message.isStreaming && !editor_);
  }

 private:
  // Which view content_ holds: a change of kind rebuilds the view, while the same kind only
  // updates its text.
  enum class Kind { none, placeholder, html, markdown };

  void showContent() {
    const bool blankHtml = !message_.contentHtml || util::isBlank(*message_.contentHtml);
    // An empty streaming message shows "…"; stored HTML with visible text takes precedence over
    // the Markdown content; otherwise the Markdown is rendered. A reply streaming "Hel" with no
    // HTML is markdown.
    const Kind kind = message_.isStreaming && message_.content.empty() ? Kind::placeholder
                      : !blankHtml                                     ? Kind::html
                                                                       : Kind::markdown;
    if (kind != kind_) {
      clearContent();
      kind_ = kind;
      peltrix::ui::RichViewOptions options;
      options.name = "chat_message_content";
      options.accessibleName = message_.role == MessageRole::user ? "Your message" : "Reply";
      options.styleClasses = {"body-large"};
      options.maxNaturalWidthEm = 60;
      if (kind == Kind::placeholder) {
        auto* dots = Gtk::manage(new Gtk::Label("…"));
        dots->set_name("chat_message_content");
        dots->set_xalign(0);
        content_.pack_start(*dots, false, false);
      } else if (kind == Kind::html) {
        htmlView_ = Gtk::manage(new peltrix::ui::RichContentView("", options));
        content_.pack_start(*htmlView_, false, false);
      } else {
        markdownView_ = Gtk::manage(new peltrix::ui::MathMarkdownView("", {}, options));
        content_.pack_start(*markdownView_, false, false);
      }
      content_.show_all();
    }
    // htmlView_ exists only for Kind::html, which requires contentHtml, so the dereference has a
    // value; the text is set only when it differs, so an unchanged view keeps its layout.
    if (htmlView_ && htmlView_->html() != *message_.contentHtml) {
      htmlView_->setHtml(*message_.contentHtml);
    }
    if (markdownView_ && markdownView_->markdown() != message_.content) {
      markdownView_->setMarkdown(message_.content);
    }
  }

  void clearContent() {
    // The views are managed: leaving the box frees them.
    for (Gtk::Widget* child : content_.get_children()) content_.remove(*child);
    htmlView_ = nullptr;
    markdownView_ = nullptr;
    kind_ = Kind::none;
  }

  void copyMessage() {
    Gtk::Clipboard::get()->set_text(message_.content);
    copied_.show();
    copiedTimer_.disconnect();
    // A second copy within the second restarts the one-second timer; returning false makes the
    // timeout run only once.
    copiedTimer_ = Glib::signal_timeout().connect(
        [this] {
          copied_.hide();
          return false;
        },
        1000);
  }

  void askDelete() {
    // The dialog can answer after this bubble is destroyed, since syncBubbles may rebuild it; the
    // id and the callback are copied, and the weak flag is checked before use.
    std::weak_ptr<bool> alive = alive_;
    const std::string id = message_.id;
    auto remove = actions_.remove;
    peltrix::ui::confirm(peltrix::ui::windowOf(row_),
                         {.name = "chat_delete_dialog",
                          .heading = "Delete message?",
                          .text = "This deletes only this message from the conversation.",
                          .confirmLabel = "Delete",
                          .confirmName = "chat_delete_confirm"},
                         [alive, id, remove](bool yes) {
                           if (yes && alive.lock() && remove) remove(id);
                         });
  }

  void startEditing() {
    // No editing while a reply streams, since its content is still changing; a second click while
    // editing does nothing.
    if (editor_ || message_.isStreaming) return;
    // The rich view makes room for the editor; kind_ returns to none so that showContent later
    // rebuilds it.
    clearContent();
    auto controller = std::make_shared<editor::InlineStyleController>(htmlForEditing(message_));
    editor_ = std::make_unique<editor::InlineStyleEditor>(
        controller, editor::InlineStyleEditorOptions{.placeholder = "",
                                                     .autofocus = true,
                                                     .minHeight = 60,
                                                     .maxHeight = 360,
                                                     .toolbar = true,
                                                     .name = "chat_message_editor",
                                                     .accessibleName = "Message text"});
    // Room to edit: as wide as a bubble may be on a usual window.
    editor_->set_size_request(480, -1);
    editActions_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    editActions_->set_halign(Gtk::ALIGN_END);
    auto* cancel = Gtk::manage(new Gtk::Button("Cancel"));
    cancel->set_name("chat_edit_cancel");
    cancel->get_style_context()->add_class("text");
    cancel->signal_clicked().connect([this] { stopEditing(); });
    auto* done = Gtk::manage(new Gtk::Button("Done"));
    done->set_name("chat_edit_done");
    done->get_style_context()->add_class("filled");
    done->signal_clicked().connect([this] {
      // Read before stopEditing, which hands editor_ over to destroyLater.
      const auto html = editor_->controller().toHtml();
      const std::string id = message_.id;
      auto restyle = actions_.restyle;
      stopEditing();
      // The thread republishes: this bubble is told the new HTML then.
      if (restyle) restyle(id, html);
    });
    editActions_->pack_start(*cancel, false, false);
    editActions_->pack_start(*done, false, false);
    content_.pack_start(*editor_, false, false);
    content_.pack_start(*editActions_, false, false);
    content_.show_all();
    footer_.hide();
  }

  void stopEditing() {
    if (!editor_) return;
    content_.remove(*editor_);
    content_.remove(*editActions_);
    // Freed once the handler that asked for it has returned.
    peltrix::ui::destroyLater(std::move(editor_));
    peltrix::ui::destroyLater(std::move(editActions_));
    // clearContent reset kind_, so a fresh view is built for the current message, including any
    // update that arrived during editing.
    showContent();
    footer_.set_visible(!message_.isStreaming);
  }

  Actions actions_;
  ChatMessage message_;
  // False until the first update, so the constructor's call is not skipped by the equality test
  // against a default-built message.
  bool shown_ = false;
  Kind kind_ = Kind::none;
  BubbleRow row_;
  Gtk::Box bubble_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 6};
  // Non-owning: content_ manages these views, and at most one of the two is set at a time.
  peltrix::ui::RichContentView* htmlView_ = nullptr;
  peltrix::ui::MathMarkdownView* markdownView_ = nullptr;
  Gtk::Spinner progress_;
  Gtk::Box footer_;
  Gtk::Label model_;
  Gtk::Label copied_;
  Gtk::Label time_;
  // Held here rather than managed, so that destroyLater can take them over when editing ends.
  std::unique_ptr<editor::InlineStyleEditor> editor_;
  std::unique_ptr<Gtk::Box> editActions_;
  sigc::connection copiedTimer_;
  // Watched through weak pointers in dialog callbacks; set to false in the destructor.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

ChatScreen::ChatScreen(ChatScreenDeps deps, ChatContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      deps_(std::move(deps)),
      context_(std::move(context)),
      appBar_(Gtk::ORIENTATION_HORIZONTAL, 2),
      empty_(Gtk::ORIENTATION_VERTICAL, 8),
      list_(Gtk::ORIENTATION_VERTICAL, 0),
      banner_(Gtk::ORIENTATION_HORIZONTAL, 8),
      composer_(Gtk::ORIENTATION_HORIZONTAL, 8),
      generating_(Gtk::ORIENTATION_HORIZONTAL, 4) {
  installChatCss();
  editor::installEditorCss();
  set_name("chat_screen");
  get_style_context()->add_class("chat-screen");

  // App bar: back, title, clear, settings.
  appBar_.set_name("chat_app_bar");
  appBar_.get_style_context()->add_class("chat-app-bar");
  iconButton(back_, "chat_back", icon::kArrowBack, "Back");
  back_.signal_clicked().connect([this] {
    if (deps_.close) deps_.close();
  });
  appBar_.pack_start(back_, false, false);
  // A node chat is titled with the node's text; a map chat with the map title, or with "Chat — "
  // alone when the map did not load.
  std::string title = "AI Chat";
  if (context_.node) {
    title = "AI Chat: " + context_.node->text;
  } else if (context_.mapId) {
    title = "Chat — " + (context_.map ? context_.map->title : std::string());
  }
  title_.set_name("chat_title");
  title_.set_text(title);
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.get_style_context()->add_class("chat-title");
  appBar_.pack_start(title_, true, true);
  iconButton(clear_, "chat_clear", kClearGlyph, "Clear conversation");
  clear_.signal_clicked().connect([this] { confirmClear(); });
  appBar_.pack_start(clear_, false, false);
  iconButton(settingsButton_, "chat_settings", icon::kSettings, "AI Settings");
  settingsButton_.signal_clicked().connect([this] {
    if (deps_.openSettings) deps_.openSettings();
  });
  appBar_.pack_start(settingsButton_, false, false);
  pack_start(appBar_, false, false);

  // Body: the empty state or the thread.
  body_.set_name("chat_body");
  empty_.set_name("chat_empty");
  empty_.set_valign(Gtk::ALIGN_CENTER);
  empty_.set_halign(Gtk::ALIGN_CENTER);
  auto* emptyIcon = peltrix::ui::makeIcon(kEmptyGlyph, 48);
  emptyIcon->get_style_context()->add_class("chat-empty-icon");
  empty_.pack_start(*emptyIcon, false, false);
  emptyTitle_.set_name("chat_empty_title");
  emptyTitle_.get_style_context()->add_class("chat-empty-title");
  empty_.pack_start(emptyTitle_, false, false);
  emptyText_.set_name("chat_empty_text");
  emptyText_.get_style_context()->add_class("body-medium");
  emptyText_.get_style_context()->add_class("dim-label");
  empty_.pack_start(emptyText_, false, false);
  body_.add(empty_, "empty");
  list_.set_name("chat_messages");
  list_.get_style_context()->add_class("chat-list");
  scroller_.set_name("chat_scroller");
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* column = Gtk::manage(new peltrix::ui::CenteredColumn(960));
  column->add(list_);
  scroller_.add(*column);
  body_.add(scroller_, "list");
  pack_start(body_, true, true);

  // The last failure, with the ways forward.
  banner_.set_name("chat_error_banner");
  banner_.get_style_context()->add_class("chat-banner");
  bannerError_ = peltrix::ui::makeIcon(icon::kError, 20);
  bannerError_->set_valign(Gtk::ALIGN_CENTER);
  banner_.pack_start(*bannerError_, false, false);
  bannerNotice_ = peltrix::ui::makeIcon(icon::kInfo, 20);
  bannerNotice_->set_valign(Gtk::ALIGN_CENTER);
  banner_.pack_start(*bannerNotice_, false, false);
  bannerText_.set_name("chat_error_text");
  bannerText_.set_xalign(0);
  bannerText_.set_line_wrap(true);
  bannerText_.set_lines(2);
  bannerText_.set_ellipsize(Pango::ELLIPSIZE_END);
  bannerText_.get_style_context()->add_class("body-medium");
  banner_.pack_start(bannerText_, true, true);
  retry_.set_name("chat_retry");
  retry_.set_label("Retry");
  retry_.set_image(*peltrix::ui::makeIcon(kRetryGlyph, 18));
  retry_.set_always_show_image(true);
  retry_.get_style_context()->add_class("text");
  retry_.set_valign(Gtk::ALIGN_CENTER);
  // Retry passes the screen's context back to the chat.
  retry_.signal_clicked().connect([this] { deps_.chat->retry(context_); });
  banner_.pack_start(retry_, false, false);
  bannerSettings_.set_name("chat_error_settings");
  bannerSettings_.set_label("AI Settings");
  bannerSettings_.get_style_context()->add_class("text");
  bannerSettings_.set_valign(Gtk::ALIGN_CENTER);
  bannerSettings_.signal_clicked().connect([this] {
    if (deps_.openSettings) deps_.openSettings();
  });
  banner_.pack_start(bannerSettings_, false, false);
  // show_all now and no_show_all afterwards, so the show_all at the end of the constructor leaves
  // the banner hidden until showState shows it.
  banner_.show_all();
  banner_.set_no_show_all(true);
  banner_.hide();
  pack_start(banner_, false, false);

  // Input row: the editor and the send control, or the way to configure AI.
  inputRow_.set_name("chat_input_row");
  inputRow_.get_style_context()->add_class("chat-input-row");
  input_ = std::make_unique<editor::InlineStyleEditor>(
      std::make_shared<editor::InlineStyleController>(),
      editor::InlineStyleEditorOptions{.placeholder = "Ask about this map…",
                                       .autofocus = false,
                                       .minHeight = 44,
                                       .maxHeight = 160,
                                       .toolbar = false,
                                       .name = "chat_input",
                                       .accessibleName = "Message"});
  // Connected before the default handler (after = false), so Enter can send before the field
  // handles the key itself.
  input_->field().signal_key_press_event().connect(sigc::mem_fun(*this, &ChatScreen::onInputKey),
                                                   false);
  composer_.pack_start(*input_, true, true);
  sendControl_.set_name("chat_send_control");
  sendControl_.set_valign(Gtk::ALIGN_END);
  send_.set_name("chat_send");
  send_.get_style_context()->add_class("filled");
  auto* sendContent = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  sendContent->pack_start(*peltrix::ui::makeIcon(kSendGlyph, 18), false, false);
  sendContent->pack_start(*Gtk::manage(new Gtk::Label("Send")), false, false);
  send_.add(*sendContent);
  peltrix::ui::setAccessibleName(send_, "Send");
  send_.signal_clicked().connect([this] { sendInput(); });
  // sendControl_ is a stack: "send" while idle, "generating" with the spinner and Stop while a
  // reply runs.
  sendControl_.add(send_, "send");
  progress_.set_name("chat_progress");
  progress_.set_size_request(20, 20);
  progress_.set_valign(Gtk::ALIGN_CENTER);
  generating_.set_spacing(10);
  generating_.pack_start(progress_, false, false);
  stop_.set_name("chat_stop");
  stop_.get_style_context()->add_class("tonal");
  auto* stopContent = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  stopContent->pack_start(*peltrix::ui::makeIcon(kStopGlyph, 18), false, false);
  stopContent->pack_start(*Gtk::manage(new Gtk::Label("Stop")), false, false);
  stop_.add(*stopContent);
  stop_.set_tooltip_text("Stop generating");
  peltrix::ui::setAccessibleName(stop_, "Stop generating");
  stop_.signal_clicked().connect([this] { deps_.chat->stop(); });
  generating_.pack_start(stop_, false, false);
  sendControl_.add(generating_, "generating");
  composer_.pack_start(sendControl_, false, false);
  inputRow_.add(composer_, "composer");
  configure_.set_name("chat_configure");
  configure_.set_label("Configure AI settings to start chatting");
  configure_.get_style_context()->add_class("filled");
  configure_.set_halign(Gtk::ALIGN_CENTER);
  configure_.signal_clicked().connect([this] {
    if (deps_.openSettings) deps_.openSettings();
  });
  inputRow_.add(configure_, "configure");
  pack_start(inputRow_, false, false);

  show_all();
  // Back and settings are shown only when their callbacks were given; this runs after show_all,
  // which would otherwise show them.
  back_.set_visible(static_cast<bool>(deps_.close));
  settingsButton_.set_visible(static_cast<bool>(deps_.openSettings));

  settingsSubscription_ =
      deps_.settings->listen([this](const AiSettings& settings) { showSettings(settings); }, true);
  chatSubscription_ =
      deps_.chat->listen([this](const ChatState& state) { showState(state); }, true);

  // The stored thread is read once the screen is on screen.
  std::weak_ptr<bool> alive = alive_;
  // The weak flag skips the load when the screen was destroyed before the idle callback ran.
  Glib::signal_idle().connect_once([this, alive] {
    if (alive.lock()) loadThread();
  });
}

// alive_ is cleared first so pending idle and dialog callbacks do nothing; the tick callback
// captures this, so it is removed; dropping the subscriptions stops states from reaching a
// half-destroyed screen.
ChatScreen::~ChatScreen() {
  *alive_ = false;
  if (scrollTick_) scroller_.remove_tick_callback(scrollTick_);
  chatSubscription_.reset();
  settingsSubscription_.reset();
}

std::optional<std::string> ChatScreen::nodeId() const {
  if (!context_.node) return std::nullopt;
  return context_.node->id;
}

// A general chat (no mapId) loads nothing. A read failure is kept in loadError_, and the current
// state is shown again so the banner displays it.
void ChatScreen::loadThread() {
  try {
    if (context_.mapId && context_.node) {
      deps_.chat->loadNodeThread(*context_.mapId, context_.node->id);
    } else if (context_.mapId) {
      deps_.chat->loadMapThread(*context_.mapId);
    }
  } catch (const std::exception& error) {
    loadError_ = std::string("Could not read the conversation: ") + error.what();
    showState(deps_.chat->value());
  }
}

void ChatScreen::showSettings(const AiSettings& settings) {
  // The input row falls back to the configure button while settings are incomplete; that button is
  // insensitive when there is no openSettings callback.
  configured_ = settings.isConfigured();
  inputRow_.set_visible_child(configured_ ? "composer" : "configure");
  configure_.set_sensitive(static_cast<bool>(deps_.openSettings));
  if (configured_) {
    emptyTitle_.set_text("Ask anything about this map");
    emptyText_.set_text("The map structure will be included in context.");
  } else {
    emptyTitle_.set_text("No AI configured");
    emptyText_.set_text("Open Settings to enter your API key.");
  }
}

// Runs for each published chat state and after every locally caught failure, so the banner,
// controls and bubbles always follow the latest value.
void ChatScreen::showState(const ChatState& state) {
  body_.set_visible_child(state.messages.empty() ? "empty" : "list");
  clear_.set_visible(!state.messages.empty());
  sendControl_.set_visible_child(state.isGenerating ? "generating" : "send");
  if (state.isGenerating) {
    progress_.start();
  } else {
    progress_.stop();
  }

  // The banner: the failure, or after a stop the offer to ask again.
  const std::optional<std::string> error = state.error ? state.error : loadError_;
  // Hidden while generating. No error with canRetry gives the "Reply stopped." notice with Retry
  // alone; the settings button appears only beside an error.
  const bool showBanner = !state.isGenerating && (error || state.canRetry);
  if (showBanner) {
    bannerText_.set_text(error ? *error : "Reply stopped.");
    // The class is removed, then added back only when there is no error, so repeated calls never
    // stack it.
    banner_.get_style_context()->remove_class("notice");
    if (!error) banner_.get_style_context()->add_class("notice");
    bannerError_->set_visible(error.has_value());
    bannerNotice_->set_visible(!error);
    retry_.set_visible(state.canRetry);
    bannerSettings_.set_visible(error.has_value() && static_cast<bool>(deps_.openSettings));
    banner_.show();
  } else {
    banner_.hide();
  }
  syncBubbles(state);
  scrollToEnd();
}

void ChatScreen::syncBubbles(const ChatState& state) {
  // While a reply streams only its bubble changes: the others stay as they are.
  bool sameOrder = bubbles_.size() <= state.messages.size();
  // Existing bubbles are kept only when their ids are a prefix of the new messages; more bubbles
  // than messages, or a deleted middle message, rebuilds every bubble.
  for (size_t i = 0; sameOrder && i < bubbles_.size(); ++i) {
    sameOrder = bubbles_[i]->id() == state.messages[i].id;
  }
  if (!sameOrder) {
    for (auto& bubble : bubbles_) list_.remove(bubble->widget());
    bubbles_.clear();
  }
  // Bubbles call these only while alive (askDelete checks its flag), and every bubble is owned by
  // bubbles_, so this is valid whenever they run.
  ChatBubble::Actions actions;
  actions.restyle = [this](const std::string& id, const std::optional<std::string>& html) {
    try {
      deps_.chat->editMessageHtml(id, html, context_.mapId, nodeId());
    } catch (const std::exception& error) {
      // The failure appears in the banner through re-showing the current state.
      loadError_ = std::string("Could not save the message: ") + error.what();
      showState(deps_.chat->value());
    }
  };
  actions.remove = [this](const std::string& id) {
    try {
      deps_.chat->deleteMessage(id, context_.mapId, nodeId());
    } catch (const std::exception& error) {
      loadError_ = std::string("Could not delete the message: ") + error.what();
      showState(deps_.chat->value());
    }
  };
  // Existing bubbles are updated in place; new messages get bubbles appended at the end of the
  // list.
  for (size_t i = 0; i < state.messages.size(); ++i) {
    if (i < bubbles_.size()) {
      bubbles_[i]->update(state.messages[i]);
    } else {
      bubbles_.push_back(std::make_unique<ChatBubble>(state.messages[i], actions));
      list_.pack_start(bubbles_.back()->widget(), false, false);
    }
  }
}

void ChatScreen::scrollToEnd() {
  // The start value is fixed at call time; a new call replaces any running animation and starts
  // from wherever the view is now.
  auto adjustment = scroller_.get_vadjustment();
  const double from = adjustment->get_value();
  const gint64 start = g_get_monotonic_time();
  if (scrollTick_) scroller_.remove_tick_callback(scrollTick_);
  // Runs once the frame with the new content is laid out; the end is read
  // again each frame, since a streaming reply keeps growing.
  scrollTick_ =
      scroller_.add_tick_callback([this, from, start](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        auto adjustment = scroller_.get_vadjustment();
        const double target = adjustment->get_upper() - adjustment->get_page_size();
        const double t = std::clamp(
            static_cast<double>(clock->get_frame_time() - start) / kScrollMicros, 0.0, 1.0);
        // Ease-out cubic on t, which runs from 0 to 1 over kScrollMicros: at t = 0.5 the view has
        // covered 87.5% of the distance (1 − 0.5³).
        const double eased = 1.0 - std::pow(1.0 - t, 3);
        adjustment->set_value(from + (target - from) * eased);
        if (t >= 1.0) {
          // Cleared so that neither the destructor nor the next call removes a callback that has
          // already ended.
          scrollTick_ = 0;
          return false;
        }
        return true;
      });
}

bool ChatScreen::onInputKey(GdkEventKey* event) {
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
  // Shift+Enter is left to the field; plain Enter or keypad Enter sends and is consumed.
  if (!enter || (event->state & GDK_SHIFT_MASK)) return false;
  sendInput();
  return true;
}

void ChatScreen::sendInput() {
  const std::string text = input_->controller().plainText();
  // Whitespace-only input is ignored and stays in the field; input typed while a reply is
  // generating is also kept.
  if (util::trim(text).empty()) return;
  if (deps_.chat->value().isGenerating) return;
  // The untrimmed text is sent; only the emptiness check trims it.
  input_->controller().clear();
  // A previous local failure is dropped so the banner reflects the new request.
  loadError_.reset();
  deps_.chat->send(text, context_);
  scrollToEnd();
}

void ChatScreen::confirmClear() {
  // this is captured, but it is used only after the weak flag confirms that the screen still
  // exists.
  std::weak_ptr<bool> alive = alive_;
  peltrix::ui::confirm(peltrix::ui::windowOf(*this),
                       {.name = "chat_clear_dialog",
                        .heading = "Clear conversation?",
                        .text = "This removes all messages in this chat.",
                        .confirmLabel = "Clear",
                        .confirmName = "chat_clear_confirm"},
                       [this, alive](bool yes) {
                         if (!yes || !alive.lock()) return;
                         try {
                           deps_.chat->clear(context_.mapId, nodeId());
                           loadError_.reset();
                         } catch (const std::exception& error) {
                           loadError_ =
                               std::string("Could not clear the conversation: ") + error.what();
                           showState(deps_.chat->value());
                         }
                       });
}

// ---------------------------------------------------------------------------

namespace {

// The key combines the map id with the node id for a node chat, and the thread holder is looked up
// by that key.
void pushChat(app::AppContext& context, ChatContext chatContext) {
  const std::string key = chatKey(
      chatContext.mapId, chatContext.node ? std::optional(chatContext.node->id) : std::nullopt);
  app::App& app = context.app();
  std::function<void()> openSettings;
  // Empty when the context cannot open settings; the screen then hides its settings buttons and
  // disables the configure button.
  if (context.canOpenSettings()) openSettings = [&context] { context.openSettings(); };
  ChatScreenDeps deps{context.chatThreads()(key), &context.aiSettings(), std::move(openSettings),
                      [&app] { app.pop(); }};
  auto screen = std::make_unique<ChatScreen>(std::move(deps), std::move(chatContext));
  screen->show();
  app.push(std::move(screen), "chat");
}

}  // namespace

void openChatScreen(app::AppContext& context, const std::string& mapId,
                    std::optional<std::string> nodeId) {
  ChatContext chatContext;
  chatContext.mapId = mapId;
  auto& holder = context.mapData()(mapId);
  // Without loaded map data the chat still opens, with no map, no node text and no node list in
  // its context.
  if (holder.value().hasData()) {
    std::shared_ptr<const models::MindMap> map = holder.value().value();
    if (nodeId) {
      // The loop does not stop at a match, so with duplicate ids the last matching node wins.
      for (const auto& node : map->nodes) {
        if (node.id == *nodeId) {
          chatContext.node = node;
          chatContext.nodes = map->nodesForSheet(node.sheetId);
        }
      }
    }
    chatContext.map = std::move(map);
  }
  if (nodeId && !chatContext.node) {
    // A node that is not in the map as loaded: still its own thread.
    models::MindMapNode node;
    // Only id and mapId are set, which is enough for the thread key to match the node's thread.
    node.id = *nodeId;
    node.mapId = mapId;
    chatContext.node = node;
  }
  pushChat(context, std::move(chatContext));
}

void openGeneralChatScreen(app::AppContext& context) {
  // An empty context: no map and no node, titled "AI Chat", for which loadThread loads nothing.
  pushChat(context, ChatContext{});
}

}  // namespace peltrix::ai::ui
