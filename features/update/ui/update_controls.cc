/*
 * Builds the update settings panel and keeps it in step with the update service. Every read or
 * write goes through runSettings, which runs the service call on a worker and hands the result, or
 * nullopt after an exception, to a main-thread callback that is dropped once the controls are
 * destroyed. Each write ends in reload, which shows a spinner in place of the switch until the
 * newest read answers. reloads_ numbers the reads so an older answer never overwrites a newer one,
 * and settingSwitch_ keeps a loaded value from being written back.
 */
#include "features/update/ui/update_controls.h"

#include <gtkmm/entry.h>
#include <gtkmm/stylecontext.h>

#include <ctime>
#include <utility>

#include "core/app.h"
#include "core/logging/app_log.h"
#include "core/state/main_thread.h"
#include "core/ui/app_context.h"
#include "core/ui/widgets.h"
#include "features/library/medium_date.h"

namespace peltrix::update {
namespace {

constexpr const char* kAutoCheckTitle = "Auto-check for updates on startup";
// The hint of the feed field: what an address of a feed looks like.
constexpr const char* kFeedExample = "https://downloads.example.com/peltrix/releases/";

Gtk::Label* dialogLabel(const std::string& text, const std::string& name,
                        const char* styleClass = "body-medium") {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_name(name);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->get_style_context()->add_class(styleClass);
  return label;
}

void styleButton(Gtk::Button& button, const std::string& name) {
  button.set_name(name);
  button.set_halign(Gtk::ALIGN_START);
  button.get_style_context()->add_class("outlined");
  ui::setAccessibleName(button, button.get_label());
}

}  // namespace

std::string lastCheckText(const std::optional<util::DateTime>& checkedAt) {
  static const std::string kPrefix = "Last update check: ";
  if (!checkedAt) return kPrefix + "never";
  const std::time_t seconds = static_cast<std::time_t>(checkedAt->epochSeconds());
  std::tm local{};
  // If the time cannot be converted to local time, the label says never instead of showing a wrong
  // time.
  if (localtime_r(&seconds, &local) == nullptr) return kPrefix + "never";
  // Twelve-hour clock: hour 0 shows as 12 AM and hour 14 as 2 PM; minute 5 is padded to "05", so
  // 14:05 ends in "2:05 PM".
  const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  const std::string minute = (local.tm_min < 10 ? "0" : "") + std::to_string(local.tm_min);
  return kPrefix + library::formatMediumDate(*checkedAt) + " " + std::to_string(hour12) + ":" +
         minute + (local.tm_hour < 12 ? " AM" : " PM");
}

// Lays out the source button, the last-check label, the reset button and the auto-check row, then
// starts the first read; until that read answers, the label says never and the spinner stands in
// for the switch.
UpdateControls::UpdateControls(app::AppContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      context_(context),
      service_(context.sharedUpdateService()),
      source_("Update source"),
      resetSkipped_("Reset skipped version"),
      autoRow_(Gtk::ORIENTATION_HORIZONTAL, 16),
      autoTitle_(kAutoCheckTitle) {
  set_name("update_controls");

  styleButton(source_, "update_source_button");
  source_.signal_clicked().connect([this] { openSourceDialog(); });
  pack_start(source_, false, false);

  lastCheck_.set_name("update_last_check");
  lastCheck_.set_xalign(0);
  lastCheck_.set_line_wrap(true);
  lastCheck_.get_style_context()->add_class("body-medium");
  lastCheck_.set_text(lastCheckText(std::nullopt));
  pack_start(lastCheck_, false, false);

  styleButton(resetSkipped_, "update_reset_skipped");
  resetSkipped_.signal_clicked().connect([this] { resetSkipped(); });
  pack_start(resetSkipped_, false, false);

  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  texts->set_valign(Gtk::ALIGN_CENTER);
  autoTitle_.set_xalign(0);
  autoTitle_.set_line_wrap(true);
  autoTitle_.get_style_context()->add_class("body-large");
  texts->pack_start(autoTitle_, false, false);
  autoSubtitle_.set_name("update_auto_check_subtitle");
  autoSubtitle_.set_xalign(0);
  autoSubtitle_.set_line_wrap(true);
  autoSubtitle_.get_style_context()->add_class("body-small");
  autoSubtitle_.get_style_context()->add_class("settings-supporting");
  // Left out of show_all below; it appears only when a read fails.
  autoSubtitle_.set_no_show_all(true);
  texts->pack_start(autoSubtitle_, false, false);
  autoRow_.pack_start(*texts, true, true);

  autoCheck_.set_name("update_auto_check");
  autoCheck_.set_valign(Gtk::ALIGN_CENTER);
  ui::setAccessibleName(autoCheck_, kAutoCheckTitle);
  autoCheck_.property_active().signal_changed().connect([this] {
    // set_active in reload also fires this signal; the flag stops that call from storing the value
    // just loaded.
    if (!settingSwitch_) storeAutoCheck(autoCheck_.get_active());
  });
  autoSpinner_.set_name("update_auto_check_loading");
  autoSpinner_.set_size_request(24, 24);
  ui::setAccessibleName(autoSpinner_, "Loading update settings");
  autoStack_.set_valign(Gtk::ALIGN_CENTER);
  autoStack_.set_hhomogeneous(false);
  autoStack_.add(autoCheck_, "switch");
  autoStack_.add(autoSpinner_, "loading");
  autoRow_.pack_start(autoStack_, false, false);
  pack_start(autoRow_, false, false);

  show_all();
  reload();
}

// Callbacks still in flight check this flag and skip their work once the controls are gone.
UpdateControls::~UpdateControls() {
  *alive_ = false;
}

template <typename Result>
void UpdateControls::runSettings(std::function<Result(UpdateService&)> work,
                                 std::function<void(std::optional<Result>)> done) {
  // Raised here and lowered only when done runs, so busy() holds from the call until the result
  // has been handled.
  ++pending_;
  std::weak_ptr<bool> alive = alive_;
  // The worker gets its own reference to the service, which keeps the service alive for the call
  // even if the controls are destroyed meanwhile; `this` is used only in the returned callback,
  // after the alive check.
  state::runOnWorker(context_.mainThread(),
                     [alive, service = service_, work = std::move(work), done = std::move(done),
                      this]() -> std::function<void()> {
                       std::optional<Result> result;
                       // An exception leaves result empty, which done sees as a failure; the
                       // exception is logged here and never reaches the main thread.
                       try {
                         result = work(*service);
                       } catch (const std::exception& e) {
                         logging::log(std::string("Update settings: ") + e.what());
                       }
                       return [alive, result = std::move(result), done, this] {
                         if (auto still = alive.lock(); !still || !*still) return;
                         --pending_;
                         done(result);
                       };
                     });
}

void UpdateControls::reload() {
  struct Values {
    std::optional<util::DateTime> lastChecked;
    bool autoCheck = true;
  };
  // Example: a reload numbered 1 is pending when the user flips the switch; storeAutoCheck raises
  // the count to 2, so read 1's answer is dropped and only the reload after the store, numbered 3,
  // is shown.
  const int generation = ++reloads_;
  lastCheck_.set_text(lastCheckText(std::nullopt));
  autoSubtitle_.hide();
  autoStack_.set_visible_child("loading");
  autoSpinner_.start();
  runSettings<Values>(
      [](UpdateService& service) {
        return Values{service.getLastCheckedAt(), service.isAutoCheckEnabled()};
      },
      [this, generation](std::optional<Values> values) {
        // A later read or change is on its way: it shows the newer values.
        if (generation != reloads_) return;
        autoSpinner_.stop();
        autoStack_.set_visible_child("switch");
        // On failure the switch comes back in its previous position, and the subtitle explains
        // why.
        if (!values) {
          autoSubtitle_.set_text(kUpdateSettingsLoadFailed);
          autoSubtitle_.show();
          return;
        }
        lastCheck_.set_text(lastCheckText(values->lastChecked));
        settingSwitch_ = true;
        autoCheck_.set_active(values->autoCheck);
        settingSwitch_ = false;
      });
}

void UpdateControls::openSourceDialog() {
  // Disabled while the URLs are read, so a second click cannot open a second dialog; it is enabled
  // again whatever the outcome.
  source_.set_sensitive(false);
  runSettings<std::pair<std::string, std::string>>(
      [](UpdateService& service) {
        // The first string is the stored override, possibly empty; the second is the address
        // actually checked, which the dialog shows read-only.
        return std::make_pair(service.getFeedUrlOverride(), service.getEffectiveFeedUrl());
      },
      [this](std::optional<std::pair<std::string, std::string>> urls) {
        source_.set_sensitive(true);
        if (!urls) {
          showMessage(kUpdateSettingsLoadFailed);
          return;
        }
        showSourceDialog(urls->first, urls->second);
      });
}

void UpdateControls::showSourceDialog(const std::string& override, const std::string& effective) {
  auto* dialog =
      new ui::MaterialDialog(ui::windowOf(*this), "update_source_dialog", "Update source");
  dialog->set_size_request(480, -1);
  Gtk::Box& body = dialog->body();
  body.pack_start(*dialogLabel("Currently checking:", "update_source_current_title"), false, false);
  Gtk::Label* address = dialogLabel(effective, "update_source_effective");
  address->set_selectable(true);
  // Selectable with the pointer without taking the focus (and selecting
  // itself whole) when the dialog opens.
  address->set_can_focus(false);
  // A URL has no spaces, so it wraps between any characters instead of at words.
  address->set_line_wrap_mode(Pango::WRAP_CHAR);
  body.pack_start(*address, false, false);
  Gtk::Label* kind = dialogLabel(
      override.empty() ? "(built-in default \u2014 no override set)" : "(per-install override)",
      "update_source_kind", "body-small");
  kind->get_style_context()->add_class("dim-label");
  body.pack_start(*kind, false, false);

  auto* fieldBox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  fieldBox->set_margin_top(8);
  static constexpr const char* kFieldLabel = "Custom feed URL (leave empty for default)";
  fieldBox->pack_start(*dialogLabel(kFieldLabel, "update_source_field_label", "label-large"), false,
                       false);
  auto* field = Gtk::manage(new Gtk::Entry());
  field->set_name("update_source_field");
  field->set_placeholder_text(kFeedExample);
  ui::setAccessibleName(*field, kFieldLabel);
  field->set_input_purpose(Gtk::INPUT_PURPOSE_URL);
  field->set_text(override);
  // Enter in the field triggers the default response, Accept, which is Save.
  field->set_activates_default(true);
  fieldBox->pack_start(*field, false, false);
  body.pack_start(*fieldBox, false, false);

  dialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, "update_source_cancel");
  Gtk::Button* save = dialog->addAction("Save", Gtk::RESPONSE_ACCEPT, "update_source_save");
  save->get_style_context()->add_class("suggested-action");
  dialog->set_default_response(Gtk::RESPONSE_ACCEPT);
  // The dialog may outlive the controls, so the save is skipped once they are destroyed; the field
  // is owned by the dialog and still exists when the dialog answers.
  std::weak_ptr<bool> alive = alive_;
  dialog->onResponse([alive, field, this](int response) {
    if (response != Gtk::RESPONSE_ACCEPT) return true;
    if (auto still = alive.lock(); still && *still) saveSource(field->get_text().raw());
    return true;
  });
  dialog->present();
  // A focused field hides its hint; the example stays readable until the
  // user clicks into the field, and Enter saves.
  save->grab_focus();
}

void UpdateControls::saveSource(const std::string& text) {
  // The text goes to the service exactly as typed, with no trimming; whatever the outcome, a
  // message follows and the values are read again.
  runSettings<bool>(
      [text](UpdateService& service) {
        service.setFeedUrlOverride(text);
        return true;
      },
      [this](std::optional<bool> saved) {
        showMessage(saved ? kUpdateSourceSavedMessage : kUpdateSettingsSaveFailed);
        reload();
      });
}

void UpdateControls::resetSkipped() {
  runSettings<bool>(
      [](UpdateService& service) {
        service.clearSkippedVersion();
        return true;
      },
      [this](std::optional<bool> cleared) {
        showMessage(cleared ? kSkippedVersionResetMessage : kUpdateSettingsSaveFailed);
        reload();
      });
}

void UpdateControls::storeAutoCheck(bool enabled) {
  // Raising the count drops any read still in flight, whose older value would flip the switch
  // back; the spinner shows until the reload after the store answers.
  ++reloads_;
  autoStack_.set_visible_child("loading");
  autoSpinner_.start();
  runSettings<bool>(
      [enabled](UpdateService& service) {
        service.setAutoCheckEnabled(enabled);
        return true;
      },
      [this](std::optional<bool> stored) {
        if (!stored) showMessage(kUpdateSettingsSaveFailed);
        // What the file now holds, stored or not.
        reload();
      });
}

void UpdateControls::showMessage(const std::string& text) {
  context_.app().showSnackBar(text);
}

std::unique_ptr<Gtk::Widget> makeUpdateControls(app::AppContext& context) {
  return std::make_unique<UpdateControls>(context);
}

}  // namespace peltrix::update
