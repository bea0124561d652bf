/*
 * Runs a modal sheet that asks the configured AI model for edits to a map, or to one node of it,
 * and applies them. show() creates the sheet on the heap and presents it; once the settings are
 * loaded, run() builds the prompts, checks the model list on a worker, then streams the reply into
 * reply_ and parses it into edits_ when it ends. refresh() sets every widget's text and visibility
 * from the shared flags closed_, running_, applying_, error_ and edits_, so each state change is
 * followed by a call to it. apply() writes the edits through the sheet's command stack and records
 * the pending ids, and close() cancels all work, hides the sheet and deletes it on idle.
 */
#include "features/ai_chat/ui/extend_sheet.h"

#include <glibmm/main.h>

#include "core/logging/app_log.h"
#include "core/ui/widgets.h"
#include "core/util/text.h"
#include "features/ai_chat/ai_errors.h"
#include "features/ai_chat/map_edit_applier.h"
#include "features/ai_chat/models/curated_model.h"
#include "features/ai_chat/research_note.h"
#include "features/ai_chat/ui/research_extend_style.h"
#include "features/map_view/ui/dialogs/dialogs_css.h"

namespace peltrix::ui {

namespace {

// Code points that glyph() turns into UTF-8 text for the icon labels made by makeIcon and
// aiSheetButton.
constexpr char32_t kWandGlyph = 0xE663;   // auto_fix_high
constexpr char32_t kMapGlyph = 0xE97A;    // account_tree
constexpr char32_t kErrorGlyph = 0xE000;  // error
constexpr char32_t kCheckGlyph = 0xE86C;  // check_circle
constexpr char32_t kInfoGlyph = 0xE88E;   // info_outline
constexpr char32_t kRetryGlyph = 0xE5D5;  // refresh
constexpr char32_t kSettingsGlyph = 0xE8B8;
constexpr char32_t kHourglassGlyph = 0xE88B;  // hourglass_empty
constexpr int kMinWidth = 320;
constexpr int kWidth = 600;

// Builds a fresh string holding the single code point encoded by util::appendUtf8, ready to be set
// as a label's text.
std::string glyph(char32_t codePoint) {
  std::string text;
  util::appendUtf8(text, codePoint);
  return text;
}

}  // namespace

// The sheet owns itself: it is created with new and freed only by close(), which deletes it on
// idle, so the returned pointer is valid until the sheet closes. present() comes first so that the
// frame clock the tick callback in startWhenReady waits on is running.
ExtendSheet* ExtendSheet::show(Gtk::Window* parent, AiSheetDeps deps, ExtendTarget target) {
  auto* sheet = new ExtendSheet(parent, std::move(deps), std::move(target));
  sheet->present();
  sheet->startWhenReady();
  return sheet;
}

// build() must run before refresh(), since refresh dereferences summaryIcon_, retry_,
// openSettings_ and statusIcon_, which build creates.
ExtendSheet::ExtendSheet(Gtk::Window* parent, AiSheetDeps deps, ExtendTarget target)
    : deps_(std::move(deps)),
      target_(std::move(target)),
      service_(deps_.mainThread, deps_.serviceOptions),
      summary_(Gtk::ORIENTATION_HORIZONTAL, 10),
      status_(Gtk::ORIENTATION_HORIZONTAL, 8),
      recovery_(Gtk::ORIENTATION_HORIZONTAL, 8) {
  installDialogsCss();
  installAiSheetsCss();
  set_name(target_.node ? "node_extend_sheet" : "map_extend_sheet");
  set_title(target_.node ? "Extend with AI" : "Extend map with AI");
  set_modal(true);
  if (parent) set_transient_for(*parent);
  set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  set_border_width(0);
  get_style_context()->add_class("material-dialog");
  get_content_area()->set_spacing(0);
  build();
  refresh();
}

// Setting the shared flag false makes a tick callback still queued by startWhenReady do nothing;
// after close() both cancels are repeats.
ExtendSheet::~ExtendSheet() {
  *alive_ = false;
  preflight_.cancel();
  stream_.cancel();
}

void ExtendSheet::build() {
  // The minimum width keeps the content at 320 pixels or more, while the window opens at 600 wide.
  auto* outer = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10));
  outer->set_size_request(kMinWidth, -1);
  set_default_size(kWidth, -1);

  // aiSheetHeader fills this with its close button, which is then wired to the sheet's close().
  Gtk::Button* close = nullptr;
  // A node target shows the node's text, any other target shows the map's title, so target_.map
  // must be set when there is no node.
  const std::string subject = target_.node ? target_.node->text : target_.map->title;
  outer->pack_start(*aiSheetHeader(target_.node ? kWandGlyph : kMapGlyph,
                                   target_.node ? "Extend with AI" : "Extend map with AI", subject,
                                   1, "extend_close", close),
                    false, false);
  // this-> is needed because the local pointer named close hides the member function here.
  close->signal_clicked().connect([this] { this->close(); });

  summary_.set_name("extend_summary");
  summary_.get_style_context()->add_class("ai-sheet-summary");
  summary_.set_margin_start(20);
  summary_.set_margin_end(20);
  summarySpinner_.set_size_request(18, 18);
  summary_.pack_start(summarySpinner_, false, false);
  summaryIcon_ = makeIcon(kHourglassGlyph, 20);
  summaryIcon_->set_valign(Gtk::ALIGN_START);
  summary_.pack_start(*summaryIcon_, false, false);
  summaryText_.set_name("extend_summary_text");
  summaryText_.set_xalign(0);
  summaryText_.set_line_wrap(true);
  summaryText_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  summaryText_.set_max_width_chars(60);
  summaryText_.set_selectable(true);
  summary_.pack_start(summaryText_, true, true);
  outer->pack_start(summary_, false, false);

  // After a failure: run again, or fix the settings.
  recovery_.set_name("extend_recovery");
  recovery_.set_margin_start(20);
  recovery_.set_margin_end(20);
  retry_ = aiSheetButton("extend_retry", kRetryGlyph, "Retry", "tonal");
  retry_->signal_clicked().connect([this] { retry(); });
  recovery_.pack_start(*retry_, false, false);
  openSettings_ = aiSheetButton("extend_open_settings", kSettingsGlyph, "Open AI Settings", "text");
  openSettings_->signal_clicked().connect([this] {
    // The callback is copied out and called after close(), so the sheet is already hidden and
    // marked closed when the settings screen opens.
    auto open = deps_.openSettings;
    this->close();
    if (open) open();
  });
  recovery_.pack_start(*openSettings_, false, false);
  outer->pack_start(recovery_, false, false);

  status_.set_name("extend_status");
  status_.set_margin_start(22);
  status_.set_margin_end(20);
  statusIcon_ = makeIcon(kCheckGlyph, 18);
  status_.pack_start(*statusIcon_, false, false);
  statusText_.set_name("extend_status_text");
  statusText_.set_xalign(0);
  status_.pack_start(statusText_, true, true);
  outer->pack_start(status_, false, false);

  auto* actions = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  actions->get_style_context()->add_class("ai-sheet-actions");
  actions->set_halign(Gtk::ALIGN_END);
  cancel_.set_label("Cancel");
  cancel_.set_name("extend_cancel");
  cancel_.get_style_context()->add_class("text");
  cancel_.signal_clicked().connect([this] { this->close(); });
  actions->pack_start(cancel_, false, false);
  apply_.set_name("extend_apply");
  auto* applyRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  applySpinner_.set_size_request(14, 14);
  applyRow->pack_start(applySpinner_, false, false);
  applyRow->pack_start(applyLabel_, false, false);
  apply_.add(*applyRow);
  apply_.get_style_context()->add_class("filled");
  apply_.signal_clicked().connect([this] { apply(); });
  actions->pack_start(apply_, false, false);
  outer->pack_start(*actions, false, false);

  get_content_area()->pack_start(*outer, true, true);
  outer->show_all();
  // The widgets were just shown by show_all; marking them no-show-all keeps a later show_all from
  // revealing them, so only refresh() decides when they appear.
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{
           &summarySpinner_, summaryIcon_, &recovery_, &status_, &applySpinner_}) {
    widget->set_no_show_all(true);
  }
}

// The request starts once, on the first frame in which the settings are
// loaded.
void ExtendSheet::startWhenReady() {
  // The listener may fire many times; each time it queues a one-frame tick, and the !started_
  // check inside the tick lets only the first one call run().
  settingsSubscription_ = deps_.settings.listen(
      [this](const ai::AiSettings& settings) {
        if (closed_ || started_ || !settings.loaded) return;
        std::weak_ptr<bool> alive = alive_;
        add_tick_callback([this, alive](const Glib::RefPtr<Gdk::FrameClock>&) {
          // The weak pointer keeps the tick from touching a sheet that was closed or destroyed
          // before the frame came.
          if (auto a = alive.lock(); a && *a && !started_) run();
          return false;
        });
      },
      true);
}

// Ignored while a reply streams or edits are being written, so two runs never overlap.
void ExtendSheet::retry() {
  if (closed_ || running_ || applying_) return;
  run();
}

void ExtendSheet::run() {
  if (closed_) return;
  // Set before any check, so even a run that fails at once keeps startWhenReady from starting
  // another; after that only retry() runs again.
  started_ = true;
  const ai::AiSettings settings = deps_.settings.value();
  // running_ is not yet set on these two early returns, so fail() leaves the sheet in a retryable
  // error state.
  if (!settings.loaded) return fail(ai::kSettingsLoadingMessage);
  if (!settings.isConfigured()) return fail(ai::kNotConfiguredMessage);
  running_ = true;
  error_.reset();
  edits_.reset();
  reply_.clear();
  const ai::ModelStrategy& strategy = ai::strategyForSettings(settings);
  try {
    // Building the prompt can throw; the exception's message becomes the shown error.
    systemPrompt_ =
        target_.node
            ? strategy.buildNodeExtendSystemPrompt({target_.map, *target_.node, target_.sheetNodes})
            : strategy.buildMapExtendSystemPrompt({target_.map});
  } catch (const std::exception& e) {
    running_ = false;
    return fail(e.what());
  }
  userPrompt_ = target_.node ? ai::kNodeExtendUserPrompt : ai::kMapExtendUserPrompt;
  // Shows the spinner and disables Apply before the preflight begins.
  refresh();

  // Preflight: a model the server does not have stops the run before the
  // request. The listing blocks, so it runs on a worker.
  auto available = std::make_shared<std::vector<std::string>>();
  preflight_ = ai::startWorkerStream<std::vector<std::string>>(
      deps_.mainThread,
      // The worker may outlive the sheet: it works on its own copies.
      [service = service_, settings](const std::function<void(std::vector<std::string>)>& emit,
                                     ai::CancelToken& token) {
        emit(service.fetchModels(settings, &token));
      },
      ai::StreamListener<std::vector<std::string>>{
          .onData = [available](const std::vector<std::string>& models) { *available = models; },
          .onDone =
              [this, available, settings] {
                if (closed_) return;
                if (auto missing = ai::missingModelMessage(settings.model, *available)) {
                  running_ = false;
                  return fail(*missing);
                }
                // The reply is requested only once the preflight has finished and found no missing
                // model.
                stream(settings);
              },
          .onError =
              [this](std::exception_ptr error) {
                if (closed_) return;
                running_ = false;
                fail(ai::friendlyAiError(error, ai::AiErrorCaller::extend));
              }});
}

void ExtendSheet::stream(const ai::AiSettings& settings) {
  // Chosen from the same settings copy that run() used to build the prompts; the pointer is kept
  // for parsing once the stream ends.
  const ai::ModelStrategy* strategy = &ai::strategyForSettings(settings);
  stream_ = service_.streamChat(
      ai::sheetMessages(ai::kExtendSystemMessageId, systemPrompt_, userPrompt_), settings,
      ai::StreamListener<std::string>{.onData =
                                          [this](const std::string& piece) {
                                            if (closed_) return;
                                            // The reply is kept whole, because edits are parsed
                                            // only from the complete text in onDone.
                                            reply_ += piece;
                                            refresh();
                                          },
                                      .onDone =
                                          [this, strategy] {
                                            if (closed_) return;
                                            // running_ is cleared after parsing so the following
                                            // refresh shows the count of edits rather than the
                                            // spinner.
                                            edits_ = strategy->parseMapEdits(reply_);
                                            running_ = false;
                                            refresh();
                                          },
                                      .onError =
                                          [this](std::exception_ptr error) {
                                            if (closed_) return;
                                            running_ = false;
                                            // A reply cut off half-way is not applied, not even in
                                            // part.
                                            edits_.reset();
                                            fail(ai::friendlyAiError(error,
                                                                     ai::AiErrorCaller::extend));
                                          }});
}

// Does not touch running_; callers whose run had started clear it first so the recovery row can
// appear.
void ExtendSheet::fail(std::string message) {
  error_ = std::move(message);
  logging::log("extend   : " + *error_);
  refresh();
}

// Checked in order: an error wins over everything, then a running request, then the state of the
// parsed edits; with three edits the text is changeCountText(3) followed by " ready to apply.".
std::string ExtendSheet::summaryText() const {
  if (error_) return *error_;
  if (running_) return "Generating reply from LLM\u2026";
  if (!reply_.empty() && !edits_) {
    return ai::kRawLlmVisible ? "Reply ready \u2014 open to review." : "Reply ready.";
  }
  if (edits_ && edits_->empty()) return "Reply ready \u2014 no map changes suggested.";
  if (edits_) return ai::changeCountText(edits_->size()) + " ready to apply.";
  return "Waiting for AI response\u2026";
}

void ExtendSheet::refresh() {
  if (closed_) return;
  summaryText_.set_text(summaryText());
  auto summaryStyle = summary_.get_style_context();
  if (error_) {
    summaryStyle->add_class("error");
  } else {
    summaryStyle->remove_class("error");
  }
  summarySpinner_.set_visible(running_ && !error_);
  if (summarySpinner_.get_visible()) {
    summarySpinner_.start();
  } else {
    summarySpinner_.stop();
  }
  summaryIcon_->set_visible(static_cast<bool>(error_));
  // Only the icon's visibility changes; its glyph is always the error glyph.
  summaryIcon_->set_text(glyph(kErrorGlyph));

  recovery_.set_visible(error_.has_value() && !running_);
  openSettings_->set_visible(static_cast<bool>(deps_.openSettings));
  // For the settings-loading error only Open AI Settings is offered, and only when that callback
  // exists.
  retry_->set_visible(error_ != std::optional<std::string>(ai::kSettingsLoadingMessage));
  if (recovery_.get_visible()) {
    // show_all also reveals the widgets inside each visible button.
    retry_->show_all();
    if (deps_.openSettings) openSettings_->show_all();
  }

  // The status row appears only after a finished run without error whose reply was parsed.
  const bool showStatus = !running_ && !error_ && edits_.has_value();
  status_.set_visible(showStatus);
  if (showStatus) {
    const bool any = !edits_->empty();
    statusIcon_->set_text(glyph(any ? kCheckGlyph : kInfoGlyph));
    auto iconStyle = statusIcon_->get_style_context();
    if (any) {
      iconStyle->add_class("ai-sheet-ok");
    } else {
      iconStyle->remove_class("ai-sheet-ok");
    }
    statusText_.set_text(any ? ai::changeCountText(edits_->size()) + " ready to apply"
                             : "No map changes suggested");
    status_.show_all();
  }

  // With no edits the button reads "Apply" and stays insensitive; with two it reads "Apply " plus
  // changeCountText(2).
  const std::size_t count = edits_ ? edits_->size() : 0;
  applyLabel_.set_text(count > 0 ? "Apply " + ai::changeCountText(count) : "Apply");
  // Keeps the accessible name equal to the visible label.
  setAccessibleName(apply_, applyLabel_.get_text());
  applySpinner_.set_visible(applying_);
  if (applying_) {
    applySpinner_.start();
  } else {
    applySpinner_.stop();
  }
  apply_.set_sensitive(count > 0 && !running_ && !applying_);
}

void ExtendSheet::apply() {
  // Returns at once unless there is at least one edit and no run or apply is in progress.
  if (closed_ || !edits_ || edits_->empty() || running_ || applying_) return;
  applying_ = true;
  refresh();
  const ai::AiSettings& settings = deps_.settings.value();
  ai::MapEditApplyOutcome outcome;
  try {
    // The edits go through the command stack that commandStackProvider returns for the target's
    // sheet, tagged with the configured model's name.
    outcome =
        ai::applyMapEdits(*deps_.state.commandStackProvider()(target_.sheetId), deps_.database,
                          *edits_, *target_.map, settings.model, target_.sheetId, target_.node);
  } catch (const std::exception& e) {
    // The batch rolled back: the map is as it was, and the reply can be
    // applied again.
    applying_ = false;
    logging::log(std::string("extend   : applying failed: ") + e.what());
    if (deps_.notify) deps_.notify(std::string("Could not save the change: ") + e.what());
    refresh();
    return;
  }
  applying_ = false;
  // Nothing matched: the sheet stays open with its edits, and the user is told why, or given
  // kNoMatchingNodesMessage.
  if (!outcome.applied) {
    if (deps_.notify) deps_.notify(outcome.message.value_or(ai::kNoMatchingNodesMessage));
    refresh();
    return;
  }
  // The banner's Undo takes back only this batch, so only its rows may be
  // deleted with it: the set is replaced even when this batch wrote none.
  deps_.state.pendingContributions(target_.sheetId).set(outcome.pendingContributionIds);
  // Unlike the contributions, the pending nodes are replaced only when this batch added some.
  if (!outcome.pendingNodeIds.empty()) {
    deps_.state.pendingNodes(target_.sheetId).set(outcome.pendingNodeIds);
  }
  // The map is reloaded before the sheet closes so the applied edits show.
  if (deps_.reloadMap) deps_.reloadMap();
  close();
}

// Every dialog response, including closing the window, goes through close().
void ExtendSheet::on_response(int) {
  close();
}

// Runs once thanks to closed_; every stream callback and refresh checks closed_, so results
// arriving after this are dropped.
void ExtendSheet::close() {
  if (closed_) return;
  closed_ = true;
  *alive_ = false;
  // A reply still streaming is dropped: nothing is applied.
  preflight_.cancel();
  stream_.cancel();
  // Dropping the subscription stops further settings changes from queuing ticks.
  settingsSubscription_.reset();
  hide();
  // Deletion waits for idle so the signal handler that called close(), often a lambda capturing
  // this sheet, returns before the object is freed.
  Glib::signal_idle().connect_once([this] { delete this; });
}

}  // namespace peltrix::ui
