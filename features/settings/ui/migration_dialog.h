// The dialog that moves the library to another data directory: asks, runs the
// move with the database closed, and reports the outcome. It closes with the
// move's result after a success, with nothing when cancelled.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/state/main_thread.h"
#include "core/storage/data_settings_provider.h"
#include "core/storage/database_provider.h"
#include "core/storage/migration_service.h"
#include "core/ui/widgets.h"

namespace peltrix::settings {

enum class MigrationState { initial, migrating, error, success };

struct MigrationDialogDeps {
  storage::DataSettingsNotifier& dataSettings;
  storage::DatabaseProvider& databaseProvider;
  // Runs the start-up decision again: a library switched to may need other
  // credentials.
  std::function<void()> reloadSession;
  // Where the move's outcome is handed back (the main loop).
  state::Executor& mainThread;
  // Points where tests step into the copy.
  storage::MigrationHooks hooks{};
};

class DatabaseMigrationDialog : public ui::MaterialDialog {
 public:
  using Closed = std::function<void(std::optional<storage::MigrationResult>)>;

  // Shows the dialog over `parent`; it frees itself after closing. An empty
  // `oldPath` means the stored setting.
  static DatabaseMigrationDialog* open(Gtk::Window* parent, MigrationDialogDeps deps,
                                       std::string newPath, std::string oldPath, Closed onClosed);

  MigrationState state() const { return state_; }

 private:
  DatabaseMigrationDialog(Gtk::Window* parent, MigrationDialogDeps deps, std::string newPath,
                          std::string oldPath, Closed onClosed);
  ~DatabaseMigrationDialog() override;

  void startMove();
  void finishMove(const storage::MigrationResult& result);
  void setState(MigrationState state);
  void close(std::optional<storage::MigrationResult> result);

  MigrationDialogDeps deps_;
  std::string newPath_;
  std::string oldPath_;
  Closed onClosed_;
  MigrationState state_ = MigrationState::initial;
  std::optional<storage::MigrationResult> result_;
  Gtk::Box* initialBox_ = nullptr;
  Gtk::Box* migratingBox_ = nullptr;
  Gtk::Spinner* spinner_ = nullptr;
  Gtk::Box* errorBox_ = nullptr;
  Gtk::Label* errorText_ = nullptr;
  Gtk::Box* successBox_ = nullptr;
  Gtk::Label* successText_ = nullptr;
  Gtk::Button* cancel_ = nullptr;
  Gtk::Button* migrate_ = nullptr;
  Gtk::Button* retry_ = nullptr;
  Gtk::Button* close_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace peltrix::settings
