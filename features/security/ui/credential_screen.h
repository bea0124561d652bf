// The credential screen: the create form (first passphrase) and the unlock
// form. It only collects input, checks it in a fixed order, and calls one
// session operation; the session decides what the gate shows next.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/revealer.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <memory>
#include <optional>
#include <string>

#include "core/util/secure_bytes.h"
#include "features/security/ui/screen_frame.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::security {

class DataDirRecoveryActions;

class CredentialScreen : public ScreenFrame {
 public:
  enum class Mode { create, unlock };

  CredentialScreen(app::AppContext& context, Mode mode, bool requiresKeyFile,
                   const std::optional<std::string>& notice);
  ~CredentialScreen() override;

  Mode mode() const { return mode_; }
  // The session's notice changed while the unlock form stays (fields are kept).
  void setNotice(const std::optional<std::string>& notice);
  void setRequiresKeyFile(bool required);
  std::string errorText() const { return error_.get_text(); }
  bool busy() const { return busy_; }

  // Runs the checks and, when they pass, the session operation.
  void submit();

 private:
  void setPassphraseVisible(bool visible);
  void updateStrength();
  void updateKeyFileLine();
  void clearErrorOnEdit();
  void updateWarning();
  void chooseKeyFile();
  void setError(const std::string& text);
  void setBusy(bool busy);
  void finishUnlock(int status, std::exception_ptr error);
  void finishCreate(std::exception_ptr error);

  app::AppContext& context_;
  Mode mode_;
  bool busy_ = false;
  bool passphraseShown_ = false;

  Gtk::Box notice_;
  Gtk::Label noticeText_;
  Gtk::Entry passphrase_;
  Gtk::Button visibility_;
  Gtk::ProgressBar strength_;
  sigc::connection pulse_;
  Gtk::Entry confirm_;
  Gtk::CheckButton keyFileCheck_;
  Gtk::Revealer keyFileRevealer_;
  Gtk::Label keyFileName_;
  Gtk::Button keyFileButton_;
  Gtk::CheckButton remember_;
  Gtk::Box warning_;
  Gtk::Label warningText_;
  Gtk::Label error_;
  Gtk::Button submit_;
  Gtk::Stack submitFace_;
  Gtk::Spinner submitSpinner_;
  DataDirRecoveryActions* recoveryActions_ = nullptr;

  // The key file's content: memory only, wiped when replaced or dropped.
  std::optional<util::SecureBytes> keyFileBytes_;
  std::string keyFileDisplayName_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace peltrix::security
