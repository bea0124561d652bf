// The session screens that only report and offer recovery: loading (with the
// slow-loading hint), the orphaned database, and the load error.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "features/security/ui/screen_frame.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::security {

class DataDirRecoveryActions;

// A spinner; if still shown after `hintDelay`, the hint that opening takes
// long and the recovery actions with "Retry".
class LoadingScreen : public ScreenFrame {
 public:
  static constexpr const char* kSlowText = "Taking longer than expected to open the database.";

  LoadingScreen(app::AppContext& context, std::chrono::milliseconds hintDelay);
  ~LoadingScreen() override;

 private:
  void showHint();

  app::AppContext& context_;
  Gtk::Spinner spinner_;
  Gtk::Box hint_;
  sigc::connection timer_;
};

// An encrypted database without its credentials header: explains how to
// recover it and offers to delete it and start over.
class OrphanedDatabaseScreen : public ScreenFrame {
 public:
  explicit OrphanedDatabaseScreen(app::AppContext& context);
  ~OrphanedDatabaseScreen() override;

 private:
  void askToDelete();
  void deleteDatabase();

  app::AppContext& context_;
  Gtk::Button button_;
  Gtk::Stack buttonFace_;
  Gtk::Spinner buttonSpinner_;
  Gtk::Label* error_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The database could not be opened: the data directory, what went wrong, and
// the recovery actions with "Retry".
class LoadErrorScreen : public ScreenFrame {
 public:
  LoadErrorScreen(app::AppContext& context, const std::optional<std::string>& errorMessage,
                  const std::optional<std::string>& dataDirPath);
};

}  // namespace peltrix::security
