/*
 * Drives a provisioning sheet from an ai::OllamaProvisioner's state. start subscribes to the
 * provisioner, calls provision and draws the current state; every later state arrives through
 * show, which lays it across four step rows, the error box and the buttons. Each row stacks a
 * spinner, a check and an empty circle, plus a stage line, a progress bar and a byte count, and
 * showRow shows only the ones that fit. A ready or canceled phase closes the sheet on the next
 * idle turn through finish, which stops updates and reports once. A shared alive flag keeps late
 * callbacks off a freed sheet.
 */
#include "features/settings/ui/provision_sheet.h"

#include <glibmm/main.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <utility>

#include "features/ai_chat/friendly_ollama_error.h"
#include "features/ai_chat/models/curated_model.h"
#include "features/ai_chat/ollama_byte_size.h"
#include "features/settings/ui/settings_css.h"

namespace peltrix::settings {

namespace {

constexpr char32_t kDownloadGlyph = 0xF090;     // download
constexpr char32_t kCheckCircleGlyph = 0xE86C;  // check_circle
constexpr char32_t kEmptyCircleGlyph = 0xE836;  // radio_button_unchecked
// Shown under a finished step row until the whole run reaches ready.
constexpr const char* kSkipped = "Skipped (already present)";

std::string headingFor(const std::string& model) {
  const ai::CuratedModel* curated = ai::curatedFor(ai::kOllamaProviderId, model);
  // A curated model shows its label in the heading; any other model shows its raw tag.
  return "Setting up " + (curated ? std::string(curated->label) : model);
}

}  // namespace

OllamaProvisionSheet* OllamaProvisionSheet::open(Gtk::Window* parent,
                                                 std::shared_ptr<ai::OllamaProvisioner> provisioner,
                                                 std::string baseUrl, std::string model,
                                                 Closed onClosed) {
  auto* sheet = new OllamaProvisionSheet(parent, std::move(provisioner), std::move(baseUrl),
                                         std::move(model), std::move(onClosed));
  sheet->present();
  // start runs after present, so the first state is drawn into a visible sheet.
  sheet->start();
  return sheet;
}

OllamaProvisionSheet::OllamaProvisionSheet(Gtk::Window* parent,
                                           std::shared_ptr<ai::OllamaProvisioner> provisioner,
                                           std::string baseUrl, std::string model, Closed onClosed)
    : ui::MaterialDialog(parent, "ollama_provision_sheet", headingFor(model)),
      provisioner_(std::move(provisioner)),
      baseUrl_(std::move(baseUrl)),
      model_(std::move(model)),
      onClosed_(std::move(onClosed)) {
  installSettingsCss();
  // No title-bar close button; the response handler decides when the sheet may go.
  set_deletable(false);
  set_default_size(520, -1);
  // The header: a download icon above the heading, the model tag below it.
  auto* content = dynamic_cast<Gtk::Box*>(heading().get_parent());
  Gtk::Label* icon = ui::makeIcon(kDownloadGlyph, 28);
  icon->get_style_context()->add_class("provision-done");
  icon->set_halign(Gtk::ALIGN_START);
  content->pack_start(*icon, false, false);
  content->reorder_child(*icon, 0);
  auto* tag = Gtk::manage(new Gtk::Label(model_));
  tag->set_name("provision_model");
  tag->set_xalign(0);
  tag->set_selectable(true);
  tag->get_style_context()->add_class("body-medium");
  tag->get_style_context()->add_class("dim-label");
  body().pack_start(*tag, false, false);

  // Rows are packed into the body in this order, so they read top to bottom as the provisioning
  // steps.
  installed_ = makeRow("phase-installed", "Ollama installed");
  running_ = makeRow("phase-running", "Service reachable");
  present_ = makeRow("phase-model", "Model " + model_ + " downloaded");
  ready_ = makeRow("phase-ready", "Ready");

  errorBox_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  errorBox_->set_name("provision_error");
  errorBox_->get_style_context()->add_class("tonal-box");
  errorBox_->get_style_context()->add_class("error-box");
  errorText_ = Gtk::manage(new Gtk::Label());
  errorText_->set_name("provision_error_text");
  errorText_->set_xalign(0);
  errorText_->set_line_wrap(true);
  errorText_->set_max_width_chars(56);
  errorBox_->pack_start(*errorText_, false, false);
  detailsToggle_ = Gtk::manage(new Gtk::Button("Show details"));
  detailsToggle_->set_name("show-details-button");
  detailsToggle_->get_style_context()->add_class("flat");
  detailsToggle_->set_halign(Gtk::ALIGN_START);
  // The choice survives later failure states, since show re-reads detailsShown_.
  detailsToggle_->signal_clicked().connect([this] {
    detailsShown_ = !detailsShown_;
    detailsToggle_->set_label(detailsShown_ ? "Hide details" : "Show details");
    details_->set_visible(detailsShown_);
  });
  errorBox_->pack_start(*detailsToggle_, false, false);
  details_ = Gtk::manage(new Gtk::Label());
  details_->set_name("provision_details");
  details_->set_xalign(0);
  details_->set_line_wrap(true);
  details_->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  details_->set_max_width_chars(60);
  details_->set_selectable(true);
  details_->get_style_context()->add_class("monospace");
  details_->get_style_context()->add_class("body-small");
  errorBox_->pack_start(*details_, false, false);
  body().pack_start(*errorBox_, false, false);

  cancel_ = addAction("Cancel", Gtk::RESPONSE_CANCEL, "provision_cancel");
  cancel_->get_style_context()->add_class("text");
  retry_ = addAction("Retry", Gtk::RESPONSE_OK, "provision_retry");
  retry_->get_style_context()->add_class("filled");

  onResponse([this](int response) {
    // Retry runs start again and keeps the sheet open.
    if (response == Gtk::RESPONSE_OK) {
      start();
      return false;
    }
    if (response == Gtk::RESPONSE_CANCEL) {
      // Cancel stops the provisioner and reports not ready at once, without waiting for a canceled
      // state.
      provisioner_->cancel();
      finish(false);
      return true;
    }
    // Escape and the window manager's close do not dismiss the sheet.
    return finished_;
  });

  show_all();
  // Hidden after show_all, with no_show_all, so these stay hidden until show decides; Cancel first
  // appears with the first state drawn in start.
  for (Gtk::Widget* hidden :
       std::initializer_list<Gtk::Widget*>{errorBox_, details_, retry_, cancel_}) {
    hidden->set_no_show_all(true);
    hidden->hide();
  }
  // An indeterminate bar moves while a step of unknown length runs.
  pulse_ = Glib::signal_timeout().connect(
      [this] {
        for (Row* row : {&installed_, &running_, &present_}) {
          if (row->bar->get_visible() && row->indeterminate) row->bar->pulse();
        }
        return true;
      },
      120);
}

OllamaProvisionSheet::~OllamaProvisionSheet() {
  *alive_ = false;
  pulse_.disconnect();
}

// Each row's widgets are managed and packed into body(), so the container owns them and the
// returned Row only points at them.
OllamaProvisionSheet::Row OllamaProvisionSheet::makeRow(const std::string& name,
                                                        const std::string& title) {
  Row row;
  row.box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  row.box->set_name(name);
  // One fixed 24x24 slot holds the spinner, check and empty circle, of which showRow shows just
  // one.
  auto* indicator = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  indicator->set_size_request(24, 24);
  indicator->set_valign(Gtk::ALIGN_START);
  row.spinner = Gtk::manage(new Gtk::Spinner());
  row.spinner->set_name(name + "-spinner");
  row.done = ui::makeIcon(kCheckCircleGlyph, 22);
  row.done->set_name(name + "-done");
  row.done->get_style_context()->add_class("provision-done");
  row.pending = ui::makeIcon(kEmptyCircleGlyph, 22);
  row.pending->set_name(name + "-pending");
  row.pending->get_style_context()->add_class("provision-pending");
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{row.spinner, row.done, row.pending}) {
    indicator->pack_start(*w, false, false);
  }
  row.box->pack_start(*indicator, false, false);
  auto* lines = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  row.title = Gtk::manage(new Gtk::Label(title));
  row.title->set_name(name + "-title");
  row.title->set_xalign(0);
  row.title->get_style_context()->add_class("body-large");
  row.title->get_style_context()->add_class("provision-row-label");
  row.skipped = Gtk::manage(new Gtk::Label(kSkipped));
  row.skipped->set_name(name + "-skipped");
  row.skipped->set_xalign(0);
  row.skipped->get_style_context()->add_class("body-small");
  row.skipped->get_style_context()->add_class("dim-label");
  row.stage = Gtk::manage(new Gtk::Label());
  row.stage->set_name(name + "-stage");
  row.stage->set_xalign(0);
  row.stage->get_style_context()->add_class("body-small");
  row.stage->get_style_context()->add_class("dim-label");
  row.bar = Gtk::manage(new Gtk::ProgressBar());
  row.bar->set_name(name + "-progress");
  // Each pulse moves the bouncing block by 8% of the bar.
  row.bar->set_pulse_step(0.08);
  row.bytes = Gtk::manage(new Gtk::Label());
  row.bytes->set_name(name + "-bytes");
  row.bytes->set_xalign(0);
  row.bytes->get_style_context()->add_class("body-small");
  for (Gtk::Widget* w :
       std::initializer_list<Gtk::Widget*>{row.title, row.skipped, row.stage, row.bar, row.bytes}) {
    lines->pack_start(*w, false, false);
  }
  row.box->pack_start(*lines, true, true);
  body().pack_start(*row.box, false, false);
  ui::setAccessibleName(*row.box, title);
  // All but the title are set to no_show_all, so the constructor's show_all shows only the title
  // and showRow controls the rest.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{
           row.spinner, row.done, row.pending, row.skipped, row.stage, row.bar, row.bytes}) {
    w->set_no_show_all(true);
  }
  return row;
}

void OllamaProvisionSheet::start() {
  // A retry starts with the details folded again.
  detailsShown_ = false;
  std::weak_ptr<bool> alive = alive_;
  // The state is followed through the subscription; the sheet closes on what
  // the state says, so the completion callback has nothing left to do.
  subscription_ = provisioner_->listen([this, alive](const ai::ProvisionState& state) {
    if (auto still = alive.lock(); still && *still) show(state);
  });
  provisioner_->provision(baseUrl_, model_);
  // The current state is drawn at once rather than waiting for the first notification.
  show(provisioner_->value());
}

void OllamaProvisionSheet::showRow(Row& row, bool active, bool done,
                                   const ai::ProvisionState& state, bool showBytes) {
  row.spinner->set_visible(active);
  if (active) {
    row.spinner->start();
  } else {
    row.spinner->stop();
  }
  // Exactly one indicator shows: the spinner while active, otherwise the check when done or the
  // empty circle when not.
  row.done->set_visible(!active && done);
  row.pending->set_visible(!active && !done);
  // Any finished step row, not only one already present at the start, gets the skipped style; the
  // ready row never does.
  const bool skipped = done && !active && &row != &ready_;
  if (skipped) {
    row.title->get_style_context()->add_class("skipped");
  } else {
    row.title->get_style_context()->remove_class("skipped");
  }
  // Once the phase is ready the style stays but the skipped line hides.
  row.skipped->set_visible(skipped && state.phase != ai::ProvisionPhase::ready);
  row.stage->set_visible(active && !state.stage.empty());
  row.stage->set_text(state.stage);
  row.bar->set_visible(active);
  // A zero or missing total means an unknown length: the bar pulses instead, and division by zero
  // is avoided.
  const bool determinate = state.total && *state.total > 0;
  row.indeterminate = active && !determinate;
  if (active && determinate) {
    const double fraction =
        static_cast<double>(state.completed.value_or(0)) / static_cast<double>(*state.total);
    row.bar->set_fraction(std::clamp(fraction, 0.0, 1.0));
  }
  const bool bytesKnown = state.completed.has_value() && state.total.has_value();
  // Only the install and download rows pass showBytes, so the reachability step never shows a byte
  // count.
  row.bytes->set_visible(active && showBytes && bytesKnown);
  if (bytesKnown) {
    // The text is set even while hidden, so it is current when the row next shows it.
    row.bytes->set_text(ai::formatByteSize(state.completed) + " / " +
                        ai::formatByteSize(state.total));
  }
}

void OllamaProvisionSheet::show(const ai::ProvisionState& state) {
  // After finish no state changes the sheet, so a late notification cannot redraw it.
  if (finished_) return;
  using ai::ProvisionPhase;
  // A row is active while the phase is its step, and done from the state's own flag, so steps
  // finished before the run show as done straight away.
  showRow(installed_, state.phase == ProvisionPhase::installing, state.installed, state, true);
  showRow(running_, state.phase == ProvisionPhase::starting, state.running, state, false);
  showRow(present_, state.phase == ProvisionPhase::pulling, state.modelPresent, state, true);
  showRow(ready_, false, state.phase == ProvisionPhase::ready, state, false);

  const bool failed = state.phase == ProvisionPhase::failed;
  errorBox_->set_visible(failed);
  retry_->set_visible(failed);
  // Cancel stays available while failed, so the user can leave instead of retrying.
  cancel_->set_visible(state.phase != ProvisionPhase::ready &&
                       state.phase != ProvisionPhase::canceled);
  if (failed) {
    // The raw error and the base URL become a short message plus optional details.
    const ai::FriendlyOllamaError friendly = ai::friendlyOllamaError(state.error, baseUrl_);
    errorText_->set_text(friendly.message);
    details_->set_text(friendly.details);
    // The toggle appears only when the details add something beyond the message.
    const bool hasDetails = !friendly.details.empty() && friendly.details != friendly.message;
    detailsToggle_->set_visible(hasDetails);
    detailsToggle_->set_label(detailsShown_ ? "Hide details" : "Show details");
    details_->set_visible(hasDetails && detailsShown_);
  }
  // Ready and canceled both close the sheet, reporting whether the model is ready.
  if (state.phase == ProvisionPhase::ready || state.phase == ProvisionPhase::canceled) {
    const bool ready = state.phase == ProvisionPhase::ready;
    std::weak_ptr<bool> alive = alive_;
    // After the frame: the last state is drawn before the sheet goes.
    Glib::signal_idle().connect_once([this, alive, ready] {
      // Skipped if the sheet is gone, or already finished by Cancel or by an earlier idle callback
      // from a repeated final state.
      if (auto still = alive.lock(); !still || !*still || finished_) return;
      finish(ready);
      // finish has set finished_, so the response handler returns true and the sheet is dismissed.
      response(Gtk::RESPONSE_CLOSE);
    });
  }
}

void OllamaProvisionSheet::finish(bool ready) {
  // Repeat calls do nothing, so onClosed_ is told at most once.
  if (finished_) return;
  finished_ = true;
  // Dropping the subscription ends further show calls from the provisioner; the pulse timer stops
  // too.
  subscription_.reset();
  pulse_.disconnect();
  if (Closed closed = std::exchange(onClosed_, nullptr)) closed(ready);
}

}  // namespace peltrix::settings
