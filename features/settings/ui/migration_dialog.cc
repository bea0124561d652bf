/*
 * Runs one dialog through four states: a prompt with the target path, a spinner while files move,
 * an error with Retry, and a success line with Close. startMove closes the database write gate and
 * drops the connection, runs relocateDataDirectory on a worker, and hands the result back to the
 * main thread. There the gate reopens, the new path is stored, and the session is reloaded or the
 * provider invalidated. finishMove then picks the next state. The result lambda holds only a weak
 * pointer to the dialog's alive flag, so a dialog freed mid-move is never touched.
 */
#include "features/settings/ui/migration_dialog.h"

#include <gtkmm/stylecontext.h>

#include <utility>

#include "core/storage/write_gate.h"
#include "features/settings/data_relocation.h"
#include "features/settings/ui/settings_css.h"

namespace peltrix::settings {

namespace {

constexpr char32_t kCheckCircleGlyph = 0xE86C;

// Shared style for the dialog's text: left-aligned, wrapping at 48 characters and breaking inside
// long words such as paths.
Gtk::Label* bodyLabel(const std::string& name, const std::string& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_name(name);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_max_width_chars(48);
  label->get_style_context()->add_class("body-medium");
  return label;
}

}  // namespace

DatabaseMigrationDialog* DatabaseMigrationDialog::open(Gtk::Window* parent,
                                                       MigrationDialogDeps deps,
                                                       std::string newPath, std::string oldPath,
                                                       Closed onClosed) {
  auto* dialog = new DatabaseMigrationDialog(parent, std::move(deps), std::move(newPath),
                                             std::move(oldPath), std::move(onClosed));
  // present comes first; setState then picks which of the four boxes and which buttons appear, and
  // sets the heading.
  dialog->present();
  dialog->setState(MigrationState::initial);
  return dialog;
}

DatabaseMigrationDialog::DatabaseMigrationDialog(Gtk::Window* parent, MigrationDialogDeps deps,
                                                 std::string newPath, std::string oldPath,
                                                 Closed onClosed)
    : ui::MaterialDialog(parent, "database_migration_dialog", "Move Database"),
      deps_(std::move(deps)),
      newPath_(std::move(newPath)),
      oldPath_(std::move(oldPath)),
      onClosed_(std::move(onClosed)) {
  installSettingsCss();
  // No title-bar close button; leaving goes through the response handler, which refuses while
  // files move.
  set_deletable(false);

  initialBox_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  initialBox_->pack_start(*bodyLabel("migration_prompt", "Move database to:"), false, false);
  Gtk::Label* path = bodyLabel("migration_new_path", newPath_);
  path->set_selectable(true);
  path->get_style_context()->add_class("path-box");
  path->get_style_context()->add_class("monospace");
  initialBox_->pack_start(*path, false, false);
  body().pack_start(*initialBox_, false, false);
  // Wide enough for a path and for the outcome lines.
  body().set_size_request(420, -1);

  migratingBox_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  spinner_ = Gtk::manage(new Gtk::Spinner());
  spinner_->set_name("migration_progress");
  spinner_->set_size_request(32, 32);
  migratingBox_->pack_start(*spinner_, false, false);
  migratingBox_->pack_start(*bodyLabel("migration_migrating_text", "Migrating database..."), false,
                            false);
  body().pack_start(*migratingBox_, false, false);

  errorBox_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  errorBox_->set_name("migration_error");
  errorBox_->get_style_context()->add_class("tonal-box");
  errorBox_->get_style_context()->add_class("error-box");
  errorText_ = bodyLabel("migration_error_text", "");
  errorText_->set_selectable(true);
  errorBox_->pack_start(*errorText_, false, false);
  body().pack_start(*errorBox_, false, false);

  successBox_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  Gtk::Label* check = ui::makeIcon(kCheckCircleGlyph, 32);
  check->set_name("migration_success_icon");
  check->get_style_context()->add_class("migration-success-icon");
  successBox_->pack_start(*check, false, false);
  successText_ = bodyLabel("migration_success_text", "");
  successBox_->pack_start(*successText_, true, true);
  body().pack_start(*successBox_, false, false);

  // All four buttons exist from the start; setState shows only those that fit the current state.
  cancel_ = addAction("Cancel", Gtk::RESPONSE_CANCEL, "migration_cancel");
  cancel_->get_style_context()->add_class("text");
  retry_ = addAction("Retry", Gtk::RESPONSE_APPLY, "migration_retry");
  retry_->get_style_context()->add_class("filled");
  migrate_ = addAction("Migrate", Gtk::RESPONSE_OK, "migration_start");
  migrate_->get_style_context()->add_class("filled");
  close_ = addAction("Close", Gtk::RESPONSE_CLOSE, "migration_close");
  close_->get_style_context()->add_class("filled");

  // The handler's return value says whether the dialog may be dismissed: false keeps it open, true
  // after close() lets it go.
  onResponse([this](int response) {
    switch (response) {
      case Gtk::RESPONSE_OK:
      case Gtk::RESPONSE_APPLY:
        // Migrate and Retry start a move only from the prompt or the error state, so a second
        // press during a move does nothing.
        if (state_ == MigrationState::initial || state_ == MigrationState::error) startMove();
        return false;
      case Gtk::RESPONSE_CLOSE:
        // Close is visible only in the success state, so result_ is set here.
        close(result_);
        return true;
      default:
        // Cancel, Escape or the window manager: never while the files move.
        if (state_ == MigrationState::migrating) return false;
        // Cancelling after a failure reports no result; dismissing after a success still hands
        // back the result.
        close(state_ == MigrationState::success ? result_ : std::nullopt);
        return true;
    }
  });
}

DatabaseMigrationDialog::~DatabaseMigrationDialog() {
  *alive_ = false;
}

void DatabaseMigrationDialog::setState(MigrationState state) {
  state_ = state;
  // Indexed by the enum's order: initial 0, migrating 1, error 2. success is handled apart, as
  // index 3 would run past this three-entry array.
  static const char* kHeadings[] = {"Move Database", "Migrating Database", "Migration Failed"};
  if (state == MigrationState::success) {
    // A switch, not a copy, gets its own heading and success line.
    heading().set_text(result_ && result_->switched ? "Database Switched" : "Migration Complete");
  } else {
    heading().set_text(kHeadings[static_cast<int>(state)]);
  }
  // The window title follows the heading.
  set_title(heading().get_text());
  initialBox_->set_visible(state == MigrationState::initial);
  migratingBox_->set_visible(state == MigrationState::migrating);
  if (state == MigrationState::migrating) {
    spinner_->start();
  } else {
    spinner_->stop();
  }
  errorBox_->set_visible(state == MigrationState::error);
  successBox_->set_visible(state == MigrationState::success);
  cancel_->set_visible(state == MigrationState::initial || state == MigrationState::error);
  migrate_->set_visible(state == MigrationState::initial);
  retry_->set_visible(state == MigrationState::error);
  close_->set_visible(state == MigrationState::success);
  if (state == MigrationState::error) {
    errorText_->set_text(
        storage::migrationErrorMessage(result_ && result_->error ? result_->error.get() : nullptr));
  }
  if (state == MigrationState::success) {
    successText_->set_text(result_ && result_->switched
                               ? "Switched to existing database at " + newPath_
                               : "Migration successful!");
  }
}

void DatabaseMigrationDialog::startMove() {
  // Cleared so a retry never shows the previous attempt's result while the new one runs.
  result_.reset();
  setState(MigrationState::migrating);
  // An empty oldPath_ means the stored setting, read now so a retry sees any change since the
  // first try.
  std::string oldPath = oldPath_.empty() ? deps_.dataSettings.value() : oldPath_;
  if (oldPath.empty()) {
    // Nothing to move from: reported without touching any file.
    finishMove(migrateAndUpdatePath(deps_.dataSettings, newPath_, ""));
    return;
  }
  // No connection may hold the files while they are copied, and nothing may
  // reopen one until the move is over.
  auto held = std::make_shared<std::optional<storage::WriteGate::Closure>>(
      storage::closeGate(deps_.databaseProvider.writeGate()));
  // The current connection is dropped so none holds the files during the copy.
  deps_.databaseProvider.invalidate();
  std::weak_ptr<bool> alive = alive_;
  // The continuation reaches these through copies and pointers taken now, not through the dialog,
  // so it can still store the outcome after the dialog is freed.
  storage::DataSettingsNotifier* dataSettings = &deps_.dataSettings;
  storage::DatabaseProvider* databaseProvider = &deps_.databaseProvider;
  std::function<void()> reloadSession = deps_.reloadSession;
  // The outer lambda does the copy; the function it returns is the part handed back to the main
  // thread.
  state::runOnWorker(deps_.mainThread,
                     [this, alive, held, dataSettings, databaseProvider, reloadSession,
                      newPath = newPath_, oldPath, hooks = deps_.hooks]() -> std::function<void()> {
                       storage::MigrationResult result =
                           relocateDataDirectory(*dataSettings, newPath, oldPath, hooks);
                       return [this, alive, held, dataSettings, databaseProvider, reloadSession,
                               newPath, result = std::move(result)] {
                         // The gate reopens before the new path is stored, so whatever opens the
                         // database next goes through an open gate.
                         held->reset();
                         storeRelocation(*dataSettings, newPath, result);
                         // A switch to an existing library reloads the session; every other
                         // outcome, failures included, just drops the connection so the next use
                         // opens at the stored path.
                         if (result.success && result.switched) {
                           if (reloadSession) reloadSession();
                         } else {
                           // The next use opens the database where the setting now points.
                           databaseProvider->invalidate();
                         }
                         // Only this last step depends on the dialog; storing and reloading happen
                         // even if it has gone.
                         if (auto still = alive.lock(); still && *still) finishMove(result);
                       };
                     });
}

void DatabaseMigrationDialog::finishMove(const storage::MigrationResult& result) {
  result_ = result;
  // result_ is set before setState, which reads it for the heading and texts.
  setState(result.success ? MigrationState::success : MigrationState::error);
}

void DatabaseMigrationDialog::close(std::optional<storage::MigrationResult> result) {
  // onClosed_ is swapped for null first, so the callback runs at most once even if several
  // responses arrive.
  if (Closed closed = std::exchange(onClosed_, nullptr)) closed(std::move(result));
}

}  // namespace peltrix::settings
