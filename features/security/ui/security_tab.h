// The Security tab of the settings screen: what protects the library, the
// "remember on this device" switch, the passphrase change, locking, and the
// plain backup that the first encryption left. It reads its two flags when it
// opens and after each of its actions; it does not watch them.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/switch.h>

#include <memory>
#include <string>

#include "core/ui/widgets.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::security {

class SecurityTab : public Gtk::ScrolledWindow {
 public:
  static constexpr const char* kEncryptionHeading = "Database encryption is ON";
  static constexpr const char* kEncryptionText =
      "AES-256 (SQLCipher) with HMAC integrity. Key derived from your passphrase via Argon2id. "
      "Settings are also encrypted. Safe to sync to cloud drives.";
  static constexpr const char* kRememberTitle = "Remember on this device";
  static constexpr const char* kRememberSubtitle =
      "Store the key in the OS keychain so the passphrase is not needed on each launch (this "
      "device only).";
  static constexpr const char* kChangeTitle = "Change passphrase / key file";
  static constexpr const char* kChangeSubtitle = "Re-encrypts the database with new credentials.";
  static constexpr const char* kLockTitle = "Lock now";
  static constexpr const char* kLockSubtitle =
      "Clear the key from memory and require the passphrase again.";
  static constexpr const char* kBackupHeading = "Plaintext backup present";
  static constexpr const char* kBackupText =
      "A copy of your pre-encryption database (peltrix.db.plain.bak) was kept during migration. "
      "Once you have confirmed everything works, delete it — it is NOT encrypted.";
  static constexpr const char* kDeleteBackup = "Delete plaintext backup";
  static constexpr const char* kPassphraseChanged = "Passphrase changed.";
  static constexpr const char* kBackupDeleted = "Plaintext backup deleted.";

  explicit SecurityTab(app::AppContext& context);
  ~SecurityTab() override;

  // Reads whether the key is remembered and whether the plain backup exists,
  // with a spinner meanwhile.
  void reload();
  bool loading() const { return loading_; }

 private:
  Gtk::Widget* makeRow(const std::string& name, char32_t icon, const std::string& title,
                       const std::string& subtitle, Gtk::Widget* trailing);
  void setRemember(bool enabled);
  void changePassphrase();
  void lockNow();
  void deleteBackup();
  void report(const std::string& prefix, std::exception_ptr error);

  app::AppContext& context_;
  ui::CenteredColumn clamp_;
  Gtk::Box column_;
  Gtk::Stack body_;
  Gtk::Spinner spinner_;
  Gtk::Box content_;
  Gtk::Switch remember_;
  sigc::connection rememberChanged_;
  Gtk::Box backupCard_;
  Gtk::Button deleteBackup_;
  bool loading_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The tab as the settings screen places it.
std::unique_ptr<Gtk::Widget> makeSecurityTab(app::AppContext& context);

}  // namespace peltrix::security
