/*
 * Runs the node research dialog: a question about one node is streamed to the AI, the reply is
 * shown as markdown and saved as the node's note through the map's command stack. If the node
 * already had a note, or one was shown or saved in this sheet, the finished reply waits in a
 * footer for Replace note or Keep existing instead of being saved at once. All display comes from
 * answer_ and the flags asking_, saved_, showingExisting_ and awaitingReplace_, which refresh()
 * turns into widget state after each change. Errors are kept in answer_ behind kErrorPrefix, which
 * is how refresh and statusText tell them from replies.
 */
#include "features/ai_chat/ui/research_sheet.h"

#include <glibmm/main.h>
#include <gtkmm/clipboard.h>

#include "core/logging/app_log.h"
#include "core/storage/database.h"
#include "core/ui/widgets.h"
#include "core/util/text.h"
#include "core/util/uuid.h"
#include "features/ai_chat/ai_errors.h"
#include "features/ai_chat/map_edit_applier.h"
#include "features/ai_chat/research_note.h"
#include "features/ai_chat/ui/research_extend_style.h"
#include "features/editor/content_commands.h"
#include "features/map_view/ui/dialogs/dialogs_css.h"

namespace peltrix::ui {

namespace {

constexpr char32_t kSparkleGlyph = 0xE65F;  // auto_awesome
constexpr char32_t kCheckGlyph = 0xE86C;    // check_circle
constexpr char32_t kNoteGlyph = 0xE873;     // description
constexpr char32_t kSendGlyph = 0xE163;     // send
constexpr char32_t kCopyGlyph = 0xE14D;     // content_copy
constexpr char32_t kSettingsGlyph = 0xE8B8;
constexpr int kMinWidth = 320;
constexpr int kWidth = 560;
// Marks answer_ as an error message rather than an AI reply; refresh, statusText and the settings
// row all test for it.
constexpr const char* kErrorPrefix = "\u26A0 ";
constexpr const char* kPlaceholder = "Ask a question to generate a note\nfor this node.";

// Builds the footer's one-line states: an icon, optionally styled by iconClass, beside a wrapping
// label.
Gtk::Box* iconLine(char32_t glyph, const std::string& text, const std::string& name,
                   const std::string& iconClass) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  row->set_name(name);
  auto* icon = makeIcon(glyph, 18);
  if (!iconClass.empty()) icon->get_style_context()->add_class(iconClass);
  row->pack_start(*icon, false, false);
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  label->set_line_wrap(true);
  row->pack_start(*label, true, true);
  return row;
}

// Only the widget name and accessible name are set; every other view option keeps its default.
RichViewOptions viewOptions(const std::string& name, const std::string& accessibleName) {
  RichViewOptions options;
  options.name = name;
  options.accessibleName = accessibleName;
  return options;
}

}  // namespace

// The sheet is heap-allocated and owns itself: close() schedules its deletion, and the raw pointer
// returned is what the wiring tracks.
NodeResearchSheet* NodeResearchSheet::show(Gtk::Window* parent, AiSheetDeps deps, std::string mapId,
                                           models::MindMapNode node,
                                           std::vector<models::MindMapNode> sheetNodes) {
  auto* sheet = new NodeResearchSheet(parent, std::move(deps), std::move(mapId), std::move(node),
                                      std::move(sheetNodes));
  sheet->present();
  return sheet;
}

NodeResearchSheet::NodeResearchSheet(Gtk::Window* parent, AiSheetDeps deps, std::string mapId,
                                     models::MindMapNode node,
                                     std::vector<models::MindMapNode> sheetNodes)
    : deps_(std::move(deps)),
      mapId_(std::move(mapId)),
      node_(std::move(node)),
      sheetNodes_(std::move(sheetNodes)),
      service_(deps_.mainThread, deps_.serviceOptions),
      existing_("", viewOptions("node_research_existing", "Existing note")),
      reply_("", {}, viewOptions("node_research_answer", "AI reply")),
      footer_(Gtk::ORIENTATION_HORIZONTAL, 8) {
  installDialogsCss();
  installAiSheetsCss();
  set_name("node_research_sheet");
  set_title("AI Research");
  set_modal(true);
  if (parent) set_transient_for(*parent);
  set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  set_border_width(0);
  get_style_context()->add_class("material-dialog");
  get_content_area()->set_spacing(0);

  // The question field starts filled from the node text, so Ask works without typing.
  question_.set_text(ai::researchQuestionFor(node_.text));
  // A non-blank existing note is shown first; its plain text goes into answer_ so the body is not
  // empty and Copy reply has something to copy.
  if (node_.noteHtml && !util::isBlank(*node_.noteHtml)) {
    noteHtml_ = *node_.noteHtml;
    answer_ = ai::researchNoteToPlainText(noteHtml_);
    showingExisting_ = true;
  }
  build();
  // Settings load and change after the sheet opens, so each change refreshes the Ask button and
  // settings row; close() resets this subscription.
  settingsSubscription_ = deps_.settings.listen([this](const ai::AiSettings&) { refresh(); });
  refresh();
}

// Clears alive_ so a pending scroll tick does nothing, disconnects the label timer that captures
// this, and cancels any stream still running.
NodeResearchSheet::~NodeResearchSheet() {
  *alive_ = false;
  copiedTimer_.disconnect();
  stream_.cancel();
}

void NodeResearchSheet::build() {
  auto* outer = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  outer->set_size_request(kMinWidth, -1);
  set_default_size(kWidth, -1);

  Gtk::Button* close = nullptr;
  outer->pack_start(
      *aiSheetHeader(kSparkleGlyph, "AI Research", node_.text, 2, "node_research_close", close),
      false, false);
  close->signal_clicked().connect([this] { this->close(); });

  // Question row.
  auto* questionRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  questionRow->get_style_context()->add_class("ai-sheet-section");
  question_.set_name("node_research_question");
  question_.set_placeholder_text("Ask something about this node\u2026");
  setAccessibleName(question_, "Question");
  question_.signal_activate().connect([this] { ask(); });
  questionRow->pack_start(question_, true, true);
  ask_.set_name("node-research-ask-button");
  auto* askRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  askSpinner_.set_size_request(14, 14);
  askRow->pack_start(askSpinner_, false, false);
  askRow->pack_start(*makeIcon(kSendGlyph, 16), false, false);
  askRow->pack_start(askLabel_, false, false);
  ask_.add(*askRow);
  ask_.get_style_context()->add_class("filled");
  ask_.signal_clicked().connect([this] { ask(); });
  questionRow->pack_start(ask_, false, false);
  outer->pack_start(*questionRow, false, false);

  // The way forward when the AI is not set up.
  settingsRow_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  settingsRow_->get_style_context()->add_class("ai-sheet-section");
  auto* settingsButton =
      aiSheetButton("node_research_open_settings", kSettingsGlyph, "Open AI Settings", "text");
  settingsRow_->pack_start(*settingsButton, false, false);
  // The opener is copied first so the call does not go through the members of a sheet that is
  // already closed.
  settingsButton->signal_clicked().connect([this] {
    auto open = deps_.openSettings;
    this->close();
    if (open) open();
  });
  outer->pack_start(*settingsRow_, false, false);

  // Reply header: status and copy.
  auto* replyHeader = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  replyHeader->get_style_context()->add_class("ai-sheet-section");
  status_.set_name("node_research_status");
  status_.set_xalign(0);
  status_.get_style_context()->add_class("ai-sheet-status");
  replyHeader->pack_start(status_, true, true);
  copy_.set_name("node_research_copy");
  auto* copyRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  copyRow->pack_start(*makeIcon(kCopyGlyph, 16), false, false);
  copyLabel_.set_text("Copy reply");
  copyRow->pack_start(copyLabel_, false, false);
  copy_.add(*copyRow);
  copy_.set_relief(Gtk::RELIEF_NONE);
  setAccessibleName(copy_, "Copy reply");
  copy_.signal_clicked().connect([this] { copyAnswer(); });
  replyHeader->pack_start(copy_, false, false);
  outer->pack_start(*replyHeader, false, false);

  // Reply body.
  auto* frame = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  frame->get_style_context()->add_class("ai-sheet-reply");
  frame->set_margin_start(20);
  frame->set_margin_end(20);
  errorText_.set_name("node_research_error");
  errorText_.set_xalign(0);
  errorText_.set_yalign(0);
  errorText_.set_line_wrap(true);
  errorText_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  errorText_.set_selectable(true);
  errorText_.get_style_context()->add_class("ai-sheet-error");
  auto* placeholder = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  placeholder->set_name("node_research_placeholder");
  placeholder->set_valign(Gtk::ALIGN_CENTER);
  auto* placeholderIcon = makeIcon(kSparkleGlyph, 36);
  placeholderIcon->get_style_context()->add_class("ai-sheet-placeholder-icon");
  placeholder->pack_start(*placeholderIcon, false, false);
  auto* placeholderText = Gtk::manage(new Gtk::Label(kPlaceholder));
  placeholderText->set_justify(Gtk::JUSTIFY_CENTER);
  placeholderText->get_style_context()->add_class("ai-sheet-placeholder");
  placeholder->pack_start(*placeholderText, false, false);
  body_.set_name("node_research_body");
  body_.get_style_context()->add_class("ai-sheet-reply-body");
  body_.set_vhomogeneous(false);
  body_.add(*placeholder, "empty");
  body_.add(errorText_, "error");
  body_.add(existing_, "existing");
  body_.add(reply_, "answer");
  scroller_.set_name("node_research_scroller");
  // Only vertical scrolling; long lines wrap instead of widening the sheet.
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.set_propagate_natural_height(true);
  // With a 1080-pixel screen: 756 clamped to 700, so the reply area may grow to 700 - 260 = 440;
  // with the 720 fallback: 504, giving 244; it never goes below 140.
  const int maxHeight = aiSheetMaxHeight(get_transient_for(), 0.7, 440, 700);
  scroller_.set_min_content_height(140);
  scroller_.set_max_content_height(std::max(140, maxHeight - 260));
  scroller_.add(body_);
  frame->pack_start(scroller_, true, true);
  outer->pack_start(*frame, true, true);

  // Footer.
  footer_.set_name("node_research_footer");
  footer_.get_style_context()->add_class("ai-sheet-footer");
  footer_.set_margin_start(20);
  footer_.set_margin_end(20);
  footer_.set_margin_bottom(16);
  auto* question = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  auto* questionText = Gtk::manage(new Gtk::Label("Replace existing note with this AI response?"));
  questionText->set_xalign(0);
  questionText->set_line_wrap(true);
  question->pack_start(*questionText, true, true);
  keep_.set_label("Keep existing");
  keep_.set_name("node-research-keep-existing-button");
  keep_.get_style_context()->add_class("text");
  keep_.signal_clicked().connect([this] { keepExisting(); });
  question->pack_start(keep_, false, false);
  replace_.set_label("Replace note");
  replace_.set_name("node-research-replace-note-button");
  replace_.get_style_context()->add_class("filled");
  replace_.signal_clicked().connect([this] { replaceNote(); });
  question->pack_start(replace_, false, false);
  footerStack_.set_vhomogeneous(false);
  footerStack_.set_hhomogeneous(false);
  footerStack_.add(*question, "replace");
  footerStack_.add(*iconLine(kCheckGlyph, "Saved as note", "node_research_saved", "ai-sheet-ok"),
                   "saved");
  footerStack_.add(*iconLine(kNoteGlyph, "Showing existing note \u2014 Ask to replace",
                             "node_research_showing_existing", "ai-sheet-icon"),
                   "existing");
  footer_.pack_start(footerStack_, true, true);
  outer->pack_start(footer_, false, false);

  get_content_area()->pack_start(*outer, true, true);
  // show_all runs before no_show_all is set, so later show_all calls on the dialog leave the
  // footer and settings row alone and only refresh() decides whether they are visible.
  outer->show_all();
  footer_.set_no_show_all(true);
  settingsRow_->set_no_show_all(true);
}

void NodeResearchSheet::refresh() {
  if (closed_) return;
  const ai::AiSettings& settings = deps_.settings.value();
  // Ask is enabled only when the settings have loaded and report a configuration; the label tells
  // which of the two is missing.
  const bool ready = settings.loaded && settings.isConfigured();
  askSpinner_.set_visible(asking_);
  if (asking_) {
    askSpinner_.start();
    askLabel_.set_text("Asking\u2026");
  } else {
    askSpinner_.stop();
    askLabel_.set_text(!settings.loaded ? "Loading\u2026" : ready ? "Ask" : "Not configured");
  }
  setAccessibleName(ask_, askLabel_.get_text());
  ask_.set_sensitive(!asking_ && ready);
  // The way to the settings: when they are missing, and after a failure
  // (most failures are fixed there).
  const bool failed = !asking_ && util::startsWith(answer_, kErrorPrefix);
  // Shown only if there is a settings opener and either the loaded settings are not configured or
  // the last ask failed.
  settingsRow_->set_visible(static_cast<bool>(deps_.openSettings) &&
                            ((settings.loaded && !settings.isConfigured()) || failed));

  status_.set_text(statusText());
  copy_.set_sensitive(!answer_.empty());

  const bool isError = util::startsWith(answer_, kErrorPrefix);
  // The body view is picked in order: nothing asked yet, error, existing note, then the reply;
  // while asking with no text yet, the reply view shows empty.
  if (answer_.empty() && !asking_) {
    body_.set_visible_child("empty");
  } else if (isError) {
    errorText_.set_text(answer_);
    body_.set_visible_child("error");
  } else if (showingExisting_) {
    // The views are only rebuilt when their text changed, since refresh also runs on settings
    // changes.
    if (existing_.html() != noteHtml_) existing_.setHtml(noteHtml_);
    body_.set_visible_child("existing");
  } else {
    if (reply_.markdown() != answer_) reply_.setMarkdown(answer_);
    body_.set_visible_child("answer");
  }

  // Footer priority is replace, then saved, then existing; with none of them the stack is left as
  // it was and the footer is hidden below.
  if (awaitingReplace_) {
    footerStack_.set_visible_child("replace");
  } else if (saved_) {
    footerStack_.set_visible_child("saved");
  } else if (showingExisting_) {
    footerStack_.set_visible_child("existing");
  }
  footer_.set_visible(saved_ || showingExisting_ || awaitingReplace_);
  if (footer_.get_visible()) footer_.show_all();
}

// Checked in order, so a sheet that is asking always reports generating even if a saved or
// existing flag were still set.
std::string NodeResearchSheet::statusText() const {
  if (asking_) return "Generating reply from LLM\u2026";
  if (saved_) return "Saved as note";
  if (showingExisting_) return "Existing note";
  if (awaitingReplace_) return "Reply ready \u2014 review or replace the existing note.";
  if (util::startsWith(answer_, kErrorPrefix)) return "AI error";
  return "AI note";
}

void NodeResearchSheet::ask() {
  // A blank question, a closed sheet or a request already running makes this do nothing.
  const std::string question = util::trim(question_.get_text().raw());
  if (closed_ || question.empty() || asking_) return;
  // Computed before the flags are cleared below, since clearing them would hide that a note was
  // shown or saved.
  const bool noteExists = showingExisting_ || saved_ || !util::isBlank(noteHtml_);
  const ai::AiSettings settings = deps_.settings.value();
  // Unloaded or unconfigured settings give a notice instead of a request, and no state changes.
  if (!settings.loaded) {
    if (deps_.notify) deps_.notify(ai::kSettingsLoadingMessage);
    return;
  }
  if (!settings.isConfigured()) {
    if (deps_.notify) deps_.notify(ai::kNotConfiguredMessage);
    return;
  }
  asking_ = true;
  saved_ = awaitingReplace_ = showingExisting_ = false;
  noteExisted_ = noteExists;
  answer_.clear();
  refresh();

  auto messages = ai::sheetMessages(ai::kResearchSystemMessageId, ai::kResearchSystemPrompt,
                                    ai::researchUserPrompt(sheetNodes_, node_, question));
  stream_ = service_.streamChat(
      messages, settings,
      ai::StreamListener<std::string>{
          .onData =
              [this](const std::string& piece) {
                if (closed_) return;
                answer_ += piece;
                refresh();
                scrollToEnd();
              },
          .onDone =
              [this] {
                if (closed_) return;
                // With a note already present the reply waits for Replace note or Keep existing;
                // otherwise it is saved at once.
                if (noteExisted_) {
                  asking_ = false;
                  awaitingReplace_ = true;
                  refresh();
                } else {
                  saveNote();
                }
              },
          .onError =
              [this](std::exception_ptr error) {
                if (closed_) return;
                // An error replaces any partial reply, so nothing from a failed stream can be
                // saved.
                answer_ = kErrorPrefix + ai::friendlyAiError(error, ai::AiErrorCaller::research);
                asking_ = awaitingReplace_ = false;
                refresh();
              }});
}

void NodeResearchSheet::saveNote() {
  // A blank reply saves nothing and just ends the asking state.
  if (util::trim(answer_).empty()) {
    asking_ = false;
    refresh();
    return;
  }
  // Recomputed from noteHtml_: it decides both whether a failed save returns to the replace footer
  // and whether a contribution row is recorded.
  const bool noteExisted = !util::isBlank(noteHtml_);
  const std::string html = ai::researchAnswerToNoteHtml(answer_);
  auto command = std::make_shared<editor::UpdateNoteCommand>(deps_.database, node_, html);
  try {
    // The command goes on the stack kept for this map id, so the note change can be undone with
    // the map's own edits.
    deps_.state.commandStackProvider()(mapId_)->push(command);
  } catch (const std::exception& e) {
    // The note is as it was; the answer stays on screen to try again.
    logging::log(std::string("research : saving the note failed: ") + e.what());
    if (deps_.notify) deps_.notify(std::string("Could not save the change: ") + e.what());
    asking_ = false;
    // With an older note the replace footer comes back, so Replace note can be pressed again.
    awaitingReplace_ = noteExisted;
    refresh();
    return;
  }
  // node_ takes the node as the command left it, so a later save builds on the new note.
  node_ = command->nodeAfter();
  // A contribution is recorded only when the node had no note before, not when an existing note is
  // replaced.
  if (!noteExisted) {
    const ai::AiSettings& settings = deps_.settings.value();
    storage::DbAiContribution row;
    row.id = util::uuidV4();
    row.nodeId = node_.id;
    row.mapId = mapId_;
    row.contributionType = ai::kContributionNote;
    // A blank model name is recorded as "unknown".
    row.modelName = util::isBlank(settings.model) ? "unknown" : settings.model;
    row.addedAt = util::DateTime::now();
    row.contentPreview = ai::contributionPreview(ai::researchNoteToPlainText(html));
    try {
      deps_.database->insertAiContribution(storage::AiContributionsCompanion::fromRow(row));
    } catch (const std::exception& e) {
      // The note is saved; only its origin could not be recorded.
      logging::log(std::string("research : recording the contribution failed: ") + e.what());
    }
  }
  if (deps_.reloadMap) deps_.reloadMap();
  // noteHtml_ now holds the saved note, so the next ask counts it as existing and waits for
  // Replace note.
  noteHtml_ = html;
  asking_ = awaitingReplace_ = false;
  saved_ = true;
  refresh();
}

void NodeResearchSheet::replaceNote() {
  // Only acts while a finished reply is waiting for the choice.
  if (closed_ || !awaitingReplace_) return;
  saveNote();
}

void NodeResearchSheet::keepExisting() {
  if (closed_) return;
  // The reply is dropped and answer_ goes back to the existing note's plain text, so Copy reply
  // copies the note.
  answer_ = ai::researchNoteToPlainText(noteHtml_);
  awaitingReplace_ = saved_ = false;
  showingExisting_ = true;
  refresh();
}

// Scrolls on the next frame, after layout, so the adjustment's upper bound already includes the
// newest text; returning false runs it once.
void NodeResearchSheet::scrollToEnd() {
  std::weak_ptr<bool> alive = alive_;
  add_tick_callback([this, alive](const Glib::RefPtr<Gdk::FrameClock>&) {
    if (auto a = alive.lock(); a && *a) {
      auto adjustment = scroller_.get_vadjustment();
      adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    }
    return false;
  });
}

void NodeResearchSheet::copyAnswer() {
  if (answer_.empty()) return;
  if (deps_.clipboard) {
    deps_.clipboard->setText(answer_);
  } else {
    Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(answer_);
  }
  copyLabel_.set_text("Copied");
  copiedTimer_.disconnect();
  // A new copy disconnects the previous timer, so the label goes back to "Copy reply" 1000 ms
  // after the last copy.
  copiedTimer_ = Glib::signal_timeout().connect(
      [this] {
        copyLabel_.set_text("Copy reply");
        return false;
      },
      1000);
}

// Every response, including RESPONSE_CLOSE sent when the screen goes away, closes the sheet.
void NodeResearchSheet::on_response(int) {
  close();
}

void NodeResearchSheet::close() {
  if (closed_) return;
  // closed_ is set first, so stream and settings callbacks still queued return early instead of
  // touching widgets.
  closed_ = true;
  *alive_ = false;
  // A reply still streaming is dropped: nothing is saved.
  stream_.cancel();
  settingsSubscription_.reset();
  hide();
  // Deletion waits for an idle turn so the signal handler that called close (a button click or a
  // response) finishes before the object is freed.
  Glib::signal_idle().connect_once([this] { delete this; });
}

}  // namespace peltrix::ui
