// The dialog that changes the passphrase (and the key file) of the unlocked
// library: it checks what was typed, then runs the change with its progress
// shown, and stays open with the failure when the change does not happen.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ui/widgets.h"
#include "core/util/secure_bytes.h"
#include "features/security/change_passphrase.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::security {

class ChangePassphraseDialog : public ui::MaterialDialog {
 public:
  static constexpr const char* kName = "change_passphrase_dialog";

  // Frees itself when it closes; `changed` runs once the change succeeded,
  // after the dialog has closed.
  ChangePassphraseDialog(Gtk::Window* parent, app::AppContext& context,
                         std::function<void()> changed);
  ~ChangePassphraseDialog() override;

  bool busy() const { return busy_; }
  std::string errorText() const { return error_.get_text(); }

  // Runs the checks and, when they pass, the change.
  void submit();

 private:
  void setPassphraseVisible(bool visible);
  void updateKeyFileLine();
  void chooseKeyFile();
  void setError(const std::string& text);
  void setBusy(bool busy);
  void showStage(PassphraseChangeStage stage);
  void finish(std::exception_ptr error);
  bool handleResponse(int response);

  app::AppContext& context_;
  std::function<void()> changed_;
  bool busy_ = false;
  bool succeeded_ = false;
  bool passphraseShown_ = false;

  Gtk::Entry passphrase_;
  Gtk::Button visibility_;
  Gtk::Entry confirm_;
  Gtk::CheckButton keyFileCheck_;
  Gtk::Revealer keyFileRevealer_;
  Gtk::Label keyFileName_;
  Gtk::Button keyFileButton_;
  Gtk::Box progress_;
  Gtk::Spinner progressSpinner_;
  Gtk::Label progressText_;
  Gtk::Label error_;
  Gtk::Button* cancel_ = nullptr;
  Gtk::Button* change_ = nullptr;
  Gtk::Stack changeFace_;
  Gtk::Spinner changeSpinner_;

  std::optional<util::SecureBytes> keyFileBytes_;
  std::string keyFileDisplayName_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace peltrix::security
