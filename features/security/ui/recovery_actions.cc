/*
 * Provides a column of recovery buttons (optional retry, choose directory, reset) that each start
 * one session operation. `busy_` and `heldByScreen_` together make all buttons insensitive, and
 * every handler returns early when either is set. `alive_` is a shared flag that the destructor
 * clears. Each operation checks it through a weak_ptr before touching the widget, because the
 * session's reaction may destroy this widget first.
 */
#include "features/security/ui/recovery_actions.h"

#include "core/logging/app_log.h"
#include "core/ui/app_context.h"
#include "core/util/errors.h"

namespace peltrix::security {

DataDirRecoveryActions::DataDirRecoveryActions(app::AppContext& context, bool withRetry)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      context_(context),
      choose_("Choose a different data directory…"),
      reset_("Reset to default location") {
  set_name("recovery_actions");
  // `retry_` stays null without retry, so every use of it is null-checked.
  if (withRetry) {
    retry_ = Gtk::manage(new Gtk::Button("Retry"));
    retry_->set_name("recovery_retry");
    retry_->get_style_context()->add_class("filled");
    retry_->signal_clicked().connect([this] { retry(); });
    pack_start(*retry_, false, false);
  }
  choose_.set_name("recovery_choose_dir");
  choose_.get_style_context()->add_class("outlined");
  choose_.signal_clicked().connect([this] { chooseDirectory(); });
  reset_.set_name("recovery_reset_dir");
  reset_.get_style_context()->add_class("text");
  reset_.signal_clicked().connect([this] { resetDirectory(); });
  spinner_.set_name("recovery_spinner");
  spinner_.set_size_request(20, 20);
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  // With no_show_all, the show_all below leaves the spinner hidden until setBusy shows it.
  spinner_.set_no_show_all(true);
  pack_start(choose_, false, false);
  pack_start(reset_, false, false);
  pack_start(spinner_, false, false);
  show_all();
}

// Pending callbacks see the cleared flag and leave this object alone.
DataDirRecoveryActions::~DataDirRecoveryActions() {
  *alive_ = false;
}

void DataDirRecoveryActions::setHeldByScreen(bool held) {
  heldByScreen_ = held;
  updateSensitivity();
}

void DataDirRecoveryActions::updateSensitivity() {
  const bool enabled = !busy_ && !heldByScreen_;
  if (retry_) retry_->set_sensitive(enabled);
  choose_.set_sensitive(enabled);
  reset_.set_sensitive(enabled);
}

void DataDirRecoveryActions::setBusy(bool busy) {
  busy_ = busy;
  updateSensitivity();
  spinner_.set_visible(busy);
  if (busy) {
    spinner_.start();
  } else {
    spinner_.stop();
  }
}

void DataDirRecoveryActions::finish(std::exception_ptr error) {
  // Failures of these actions are for the log only; the session's next state
  // is what the user sees.
  if (error) logging::log("recovery action failed: " + util::describeError(error));
  setBusy(false);
}

void DataDirRecoveryActions::retry() {
  if (busy_ || heldByScreen_) return;
  setBusy(true);
  std::weak_ptr<bool> alive = alive_;
  // If the reload led to this widget being destroyed, the flag is false or gone and `finish` is
  // skipped.
  context_.session().reload();
  if (auto still = alive.lock(); still && *still) finish(nullptr);
}

void DataDirRecoveryActions::chooseDirectory() {
  platform::FileDialogs* dialogs = context_.fileDialogs();
  // Without a dialog service, or while busy or held, the click does nothing.
  if (dialogs == nullptr || busy_ || heldByScreen_) return;
  setBusy(true);
  std::weak_ptr<bool> alive = alive_;
  std::optional<std::filesystem::path> chosen;
  try {
    chosen = dialogs->pickDirectory("Choose a data directory");
  } catch (...) {
    // An exception from the dialog is logged by `finish`, which also clears the busy state.
    finish(std::current_exception());
    return;
  }
  if (!chosen) {
    finish(nullptr);
    return;
  }
  // The callback may run after this widget is gone; then it only logs the error and never
  // dereferences `this`.
  context_.session().switchDataDirectory(chosen->string(), [alive, this](std::exception_ptr e) {
    if (auto still = alive.lock(); still && *still) {
      finish(e);
    } else if (e) {
      logging::log("recovery action failed: " + util::describeError(e));
    }
  });
}

void DataDirRecoveryActions::resetDirectory() {
  if (busy_ || heldByScreen_) return;
  setBusy(true);
  std::weak_ptr<bool> alive = alive_;
  // Passing no path asks the session for its default location.
  context_.session().switchDataDirectory(std::nullopt, [alive, this](std::exception_ptr e) {
    if (auto still = alive.lock(); still && *still) {
      finish(e);
    } else if (e) {
      logging::log("recovery action failed: " + util::describeError(e));
    }
  });
}

}  // namespace peltrix::security
