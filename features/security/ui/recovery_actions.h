// The data-directory recovery actions under the session screens: retry
// (optional), choose a different data directory, reset to the default
// location. While one runs, all are disabled and a small spinner shows.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/spinner.h>

#include <memory>

namespace peltrix::app {
class AppContext;
}

namespace peltrix::security {

class DataDirRecoveryActions : public Gtk::Box {
 public:
  DataDirRecoveryActions(app::AppContext& context, bool withRetry);
  ~DataDirRecoveryActions() override;

  // Disables the actions while the screen around them runs an operation of
  // its own (an unlock or a first passphrase), whose result belongs to the
  // directory it started in.
  void setHeldByScreen(bool held);

 private:
  void setBusy(bool busy);
  void updateSensitivity();
  void finish(std::exception_ptr error);
  void retry();
  void chooseDirectory();
  void resetDirectory();

  app::AppContext& context_;
  Gtk::Button* retry_ = nullptr;
  Gtk::Button choose_;
  Gtk::Button reset_;
  Gtk::Spinner spinner_;
  bool busy_ = false;
  bool heldByScreen_ = false;
  // Session calls may replace the screen holding these actions before they
  // report back; the callbacks check this first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace peltrix::security
