/*
 * Builds the screen that either sets the first passphrase (create mode) or unlocks the library
 * (unlock mode). Both modes use the same widgets; the strength bar, the confirmation entry and the
 * warning box exist only in create mode. Typed text is read through TypedSecret, which wipes its
 * copy when it goes out of scope. submit checks the input, marks the screen busy and calls the
 * session's createPassphrase or unlock. Results come back through finishCreate or finishUnlock,
 * guarded by a shared alive flag that the destructor clears before it empties the entries.
 * setNotice and setRequiresKeyFile let the owner update a screen that is already shown.
 */
#include "features/security/ui/credential_screen.h"

#include <atkmm/object.h>
#include <glibmm/main.h>
#include <gtkmm/separator.h>

#include "core/crypto/key_manager.h"
#include "core/ui/app_context.h"
#include "core/ui/widgets.h"
#include "core/util/errors.h"
#include "features/security/ui/key_file.h"
#include "features/security/ui/passphrase_field.h"
#include "features/security/ui/passphrase_strength.h"
#include "features/security/ui/recovery_actions.h"

namespace peltrix::security {

namespace {

// Indexed by the integer value of strengthBand, as is kStrengthWords, so both arrays must follow
// the band order.
constexpr const char* kStrengthClasses[] = {"strength-weak", "strength-fair", "strength-strong"};
// What the bar's colour says, for assistive technologies.
constexpr const char* kStrengthWords[] = {"Weak", "Fair", "Strong"};

// The entry's text, taken out as briefly as the check needs it.
class TypedSecret {
 public:
  // Same wiping holder as in the other dialogs: the copy is cleared by util::secureWipe at scope
  // exit, and copying is deleted.
  explicit TypedSecret(const Gtk::Entry& entry) : text_(entry.get_text().raw()) {}
  ~TypedSecret() { util::secureWipe(text_); }
  TypedSecret(const TypedSecret&) = delete;
  TypedSecret& operator=(const TypedSecret&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

CredentialScreen::CredentialScreen(app::AppContext& context, Mode mode, bool requiresKeyFile,
                                   const std::optional<std::string>& notice)
    : ScreenFrame("credential_screen", kSessionColumnWidth),
      context_(context),
      mode_(mode),
      notice_(Gtk::ORIENTATION_HORIZONTAL, 12),
      keyFileCheck_("Use a key file (second factor)"),
      keyFileButton_("Select key file"),
      remember_("Remember on this device"),
      warning_(Gtk::ORIENTATION_HORIZONTAL, 12) {
  const bool create = mode == Mode::create;
  Gtk::Box& c = column();
  // The mode class lets the stylesheet tell the two forms apart.
  get_style_context()->add_class(create ? "credential-create" : "credential-unlock");

  // Heading block.
  auto* badge = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  badge->get_style_context()->add_class("icon-badge");
  badge->get_style_context()->add_class("primary-badge");
  badge->set_halign(Gtk::ALIGN_START);
  badge->pack_start(*ui::makeIcon(create ? ui::icon::kShield : ui::icon::kLock, 32), true, true);
  c.pack_start(*badge, false, false);
  Gtk::Label* heading =
      wrappedLabel(create ? "Protect your data" : "Unlock your data", "headline-small");
  heading->set_name("credential_heading");
  c.pack_start(*heading, false, false);
  Gtk::Label* text = wrappedLabel(
      create ? "Set a passphrase to encrypt your mind maps and chats. The database becomes "
               "unreadable without it — safe to store on cloud drives."
             : "Enter your passphrase to open the encrypted database.",
      "body-medium");
  text->set_name("credential_text");
  text->get_style_context()->add_class("dim-label");
  c.pack_start(*text, false, false);

  // Notice box.
  notice_.set_name("credential_notice");
  notice_.get_style_context()->add_class("tonal-box");
  notice_.get_style_context()->add_class("info-box");
  Gtk::Label* infoIcon = ui::makeIcon(ui::icon::kInfo, 20);
  infoIcon->set_valign(Gtk::ALIGN_START);
  notice_.pack_start(*infoIcon, false, false);
  noticeText_.set_name("credential_notice_text");
  noticeText_.set_line_wrap(true);
  noticeText_.set_xalign(0);
  noticeText_.set_max_width_chars(1);
  noticeText_.get_style_context()->add_class("body-medium");
  notice_.pack_start(noticeText_, true, true);
  // Shown only with a notice: its content is shown here, the box itself by setNotice.
  infoIcon->show();
  noticeText_.show();
  notice_.set_no_show_all(true);
  c.pack_start(notice_, false, false);

  // Passphrase, strength, confirmation.
  visibility_.set_name("passphrase_visibility");
  visibility_.signal_clicked().connect([this] { setPassphraseVisible(!passphraseShown_); });
  c.pack_start(*makePassphraseField(passphrase_, "Passphrase", "passphrase_field", &visibility_),
               false, false);
  // Enter does not trigger the window's default widget; the activate handler below calls submit
  // directly.
  passphrase_.set_activates_default(false);
  // Each edit rescores the passphrase (in create mode only) and clears an error about the earlier
  // text.
  passphrase_.signal_changed().connect([this] {
    updateStrength();
    clearErrorOnEdit();
  });
  passphrase_.signal_activate().connect([this] { submit(); });
  if (create) {
    strength_.set_name("strength_bar");
    ui::setAccessibleName(strength_, "Passphrase strength");
    strength_.get_style_context()->add_class("strength-bar");
    // While nothing is typed, each pulse moves the indeterminate bar by 8% of its width.
    strength_.set_pulse_step(0.08);
    c.pack_start(strength_, false, false);
    c.pack_start(*makePassphraseField(confirm_, "Confirm passphrase", "confirm_field"), false,
                 false);
    confirm_.set_activates_default(false);
    confirm_.signal_activate().connect([this] { submit(); });
    confirm_.signal_changed().connect([this] { clearErrorOnEdit(); });
  }

  // Key file.
  auto* keyFileBlock = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  keyFileCheck_.set_name("keyfile_check");
  // Unlock where the header demands a key file: ticked and locked on. Unlock without that demand,
  // or create: unticked and free to change.
  keyFileCheck_.set_active(!create && requiresKeyFile);
  keyFileCheck_.set_sensitive(create || !requiresKeyFile);
  keyFileCheck_.signal_toggled().connect([this] {
    updateKeyFileLine();
    updateWarning();
  });
  keyFileBlock->pack_start(keyFileCheck_, false, false);
  keyFileName_.set_name("keyfile_name");
  keyFileButton_.set_name("keyfile_button");
  keyFileButton_.signal_clicked().connect([this] { chooseKeyFile(); });
  buildKeyFileLine(keyFileRevealer_, keyFileName_, keyFileButton_);
  keyFileBlock->pack_start(keyFileRevealer_, false, false);
  c.pack_start(*keyFileBlock, false, false);

  // Remember.
  auto* rememberBlock = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  remember_.set_name("remember_check");
  // Remembering starts off each time the screen is built; the user has to opt in again.
  remember_.set_active(false);
  rememberBlock->pack_start(remember_, false, false);
  Gtk::Label* rememberSubtitle =
      wrappedLabel("Skip the passphrase next time on this device only. Stored in the OS keychain.",
                   "body-small");
  rememberSubtitle->get_style_context()->add_class("dim-label");
  rememberSubtitle->get_style_context()->add_class("check-subtitle");
  rememberBlock->pack_start(*rememberSubtitle, false, false);
  c.pack_start(*rememberBlock, false, false);

  // Warning (create form only).
  if (create) {
    warning_.set_name("warning_box");
    warning_.get_style_context()->add_class("tonal-box");
    warning_.get_style_context()->add_class("warning-box");
    Gtk::Label* warningIcon = ui::makeIcon(ui::icon::kWarning, 20);
    warningIcon->set_valign(Gtk::ALIGN_START);
    warning_.pack_start(*warningIcon, false, false);
    warningText_.set_name("warning_text");
    warningText_.set_line_wrap(true);
    warningText_.set_xalign(0);
    warningText_.set_max_width_chars(1);
    warningText_.get_style_context()->add_class("body-medium");
    warning_.pack_start(warningText_, true, true);
    c.pack_start(warning_, false, false);
  }

  // Error line and main button.
  error_.set_name("credential_error");
  error_.set_line_wrap(true);
  error_.set_xalign(0);
  error_.set_max_width_chars(1);
  error_.get_style_context()->add_class("error");
  error_.get_style_context()->add_class("body-medium");
  error_.set_no_show_all(true);
  c.pack_start(error_, false, false);

  submit_.set_name("credential_submit");
  submit_.get_style_context()->add_class("filled");
  submit_.get_style_context()->add_class("wide-button");
  auto* submitLabel = Gtk::manage(new Gtk::Label(create ? "Encrypt & continue" : "Unlock"));
  submitLabel->set_name("credential_submit_label");
  submitFace_.add(*submitLabel, "label");
  submitSpinner_.set_name("credential_submit_spinner");
  submitSpinner_.set_size_request(18, 18);
  submitFace_.add(submitSpinner_, "busy");
  submitFace_.set_visible_child("label");
  submit_.add(submitFace_);
  // The button's content is a stack (label or spinner), which gives it no
  // name of its own.
  ui::setAccessibleName(submit_, create ? "Encrypt & continue" : "Unlock");
  submit_.signal_clicked().connect([this] { submit(); });
  c.pack_start(submit_, false, false);

  // Footer.
  auto* separator = Gtk::manage(new Gtk::Separator());
  separator->set_margin_top(8);
  c.pack_start(*separator, false, false);
  Gtk::Label* footer = wrappedLabel(create ? "Already have a database elsewhere?"
                                           : "Wrong database, or stored in another location?",
                                    "body-small");
  footer->set_name("credential_footer");
  footer->get_style_context()->add_class("dim-label");
  c.pack_start(*footer, false, false);
  recoveryActions_ = Gtk::manage(new DataDirRecoveryActions(context_, false));
  c.pack_start(*recoveryActions_, false, false);

  // show_all skips the boxes marked no_show_all (the notice and the error line); setNotice and
  // setError decide whether they appear.
  show_all();
  setNotice(notice);
  // These calls bring the bar, key-file line and warning in line with the starting state: an empty
  // passphrase gives a pulsing bar.
  updateStrength();
  updateKeyFileLine();
  updateWarning();
  passphrase_.grab_focus();
  // The entry may not be focusable until the screen is mapped.
  signal_map().connect([this] { passphrase_.grab_focus(); });
}

// The flag must be cleared before the entries are emptied. Emptying fires signal_changed, and
// clearErrorOnEdit, like updateStrength, then returns at once. Session callbacks that arrive late
// find the flag false and are dropped. Disconnecting pulse_ stops the 80 ms timer from calling
// into strength_ after it has gone.
CredentialScreen::~CredentialScreen() {
  *alive_ = false;
  // Leave no typed secret in the entry buffers (updateStrength ignores the
  // change), then stop the bar.
  passphrase_.set_text("");
  confirm_.set_text("");
  pulse_.disconnect();
}

void CredentialScreen::setPassphraseVisible(bool visible) {
  passphraseShown_ = visible;
  passphrase_.set_visibility(visible);
  confirm_.set_visibility(visible);
  showPassphraseToggleState(visibility_, visible);
}

void CredentialScreen::setNotice(const std::optional<std::string>& notice) {
  noticeText_.set_text(notice.value_or(""));
  // Both a missing notice and an empty one hide the box.
  notice_.set_visible(notice.has_value() && !notice->empty());
}

void CredentialScreen::setRequiresKeyFile(bool required) {
  // In create mode the key file is always the user's choice, so a requirement is ignored.
  if (mode_ != Mode::unlock) return;
  if (required) keyFileCheck_.set_active(true);
  // Examples: when required, the box is forced on and made insensitive. When not required and the
  // screen is idle, the box is sensitive; while busy it is not.
  keyFileCheck_.set_sensitive(!required && !busy_);
}

void CredentialScreen::updateStrength() {
  // Unlock mode has no bar, and after the destructor has cleared the flag nothing is scored.
  if (mode_ != Mode::create || !*alive_) return;
  double strength = 0;
  {
    // Scoped so the copy of the passphrase is wiped right after scoring.
    TypedSecret typed(passphrase_);
    strength = estimatePassphraseStrength(typed.text());
  }
  auto style = strength_.get_style_context();
  for (const char* name : kStrengthClasses) style->remove_class(name);
  const auto band = static_cast<int>(strengthBand(strength));
  style->add_class(kStrengthClasses[band]);
  if (Glib::RefPtr<Atk::Object> accessible = strength_.get_accessible()) {
    // A strength of zero or less is described as "Nothing typed yet", matching the pulsing bar
    // below.
    accessible->set_description(strength > 0 ? kStrengthWords[band] : "Nothing typed yet");
  }
  if (strength <= 0) {
    // Nothing typed yet: an indeterminate bar.
    if (!pulse_.connected()) {
      // The timer is connected only once. Returning true keeps it firing every 80 ms until the
      // strength rises above zero or the screen goes away.
      pulse_ = Glib::signal_timeout().connect(
          [this] {
            strength_.pulse();
            return true;
          },
          80);
    }
    // The immediate pulse moves the bar without waiting for the first timer tick.
    strength_.pulse();
  } else {
    pulse_.disconnect();
    // The strength value is used directly as the bar's fraction.
    strength_.set_fraction(strength);
  }
}

void CredentialScreen::clearErrorOnEdit() {
  // A message about what was typed before no longer applies to what is typed
  // now. (The fields are emptied while the screen goes away: nothing then.)
  if (!*alive_) return;
  setError("");
}

void CredentialScreen::updateKeyFileLine() {
  const bool on = keyFileCheck_.get_active();
  keyFileRevealer_.set_reveal_child(on);
  keyFileName_.set_text(keyFileBytes_ ? keyFileDisplayName_ : "No file selected");
  // Once a file is held, the button offers to change it rather than select one.
  keyFileButton_.set_label(keyFileBytes_ ? "Change key file" : "Select key file");
}

void CredentialScreen::updateWarning() {
  if (mode_ != Mode::create) return;
  // The key file is named only when the box is ticked, so an unticked box gives "If you lose this
  // passphrase, your data cannot be recovered...".
  warningText_.set_text(std::string("If you lose this passphrase") +
                        (keyFileCheck_.get_active() ? " or key file" : "") +
                        ", your data cannot be recovered. There is no backdoor.");
}

void CredentialScreen::chooseKeyFile() {
  platform::FileDialogs* dialogs = context_.fileDialogs();
  // Refusing while busy keeps keyFileBytes_, which the pending request's credentials were built
  // from, from being replaced. Cancelling leaves the previous file and error untouched.
  if (dialogs == nullptr || busy_) return;
  KeyFileChoice choice = askForKeyFile(*dialogs);
  if (choice.cancelled) return;
  if (choice.bytes) {
    keyFileBytes_ = std::move(*choice.bytes);
    keyFileDisplayName_ = std::move(choice.displayName);
  }
  // A choice without bytes keeps the previous file but shows its error; an empty error clears the
  // line.
  setError(choice.error);
  updateKeyFileLine();
}

void CredentialScreen::setError(const std::string& text) {
  error_.set_text(text);
  error_.set_visible(!text.empty());
}

void CredentialScreen::setBusy(bool busy) {
  busy_ = busy;
  // The key-file check box is not touched here; setRequiresKeyFile also takes busy_ into account.
  submit_.set_sensitive(!busy);
  keyFileButton_.set_sensitive(!busy);
  submitFace_.set_visible_child(busy ? "busy" : "label");
  // Switching the directory while its unlock runs would hand the result to
  // the wrong directory.
  if (recoveryActions_ != nullptr) recoveryActions_->setHeldByScreen(busy);
  if (busy) {
    submitSpinner_.start();
  } else {
    submitSpinner_.stop();
  }
}

void CredentialScreen::submit() {
  // Repeated Enter or clicks during a running request are ignored.
  if (busy_) return;
  setError("");
  const bool create = mode_ == Mode::create;
  const bool useKeyFile = keyFileCheck_.get_active();
  TypedSecret typed(passphrase_);
  // The checks run in this order: empty, missing key file, then (create only) mismatch and weak.
  // The first failure shows its message and stops.
  if (typed.text().empty()) {
    setError("Enter a passphrase.");
    return;
  }
  if (useKeyFile && !keyFileBytes_) {
    setError("Select your key file.");
    return;
  }
  // Confirmation and strength apply only to a new passphrase; unlock accepts whatever was set
  // before.
  if (create) {
    TypedSecret confirmation(confirm_);
    if (confirmation.text() != typed.text()) {
      setError("Passphrases do not match.");
      return;
    }
    if (estimatePassphraseStrength(typed.text()) < kMinimumAcceptedStrength) {
      setError(
          "Passphrase is too weak. Use a longer mix of letters, numbers and symbols (or add a "
          "key file).");
      return;
    }
  }

  // The span is a view of the bytes the screen holds; chooseKeyFile refuses to replace them while
  // busy.
  std::optional<std::span<const std::uint8_t>> keyFile;
  if (useKeyFile)
    keyFile = std::span<const std::uint8_t>(keyFileBytes_->data(), keyFileBytes_->size());
  crypto::Credentials credentials(typed.text(), keyFile);
  const bool remember = remember_.get_active();
  setBusy(true);
  // Results that arrive after the screen is gone, or after its destructor began, are dropped
  // because `this` would dangle.
  std::weak_ptr<bool> alive = alive_;
  if (create) {
    context_.session().createPassphrase(std::move(credentials), remember,
                                        [this, alive](std::exception_ptr error) {
                                          if (auto still = alive.lock(); still && *still) {
                                            finishCreate(error);
                                          }
                                        });
  } else {
    context_.session().unlock(std::move(credentials), remember,
                              [this, alive](crypto::UnlockStatus status, std::exception_ptr error) {
                                if (auto still = alive.lock(); still && *still) {
                                  // The status is passed as an int and cast back in finishUnlock.
                                  finishUnlock(static_cast<int>(status), error);
                                }
                              });
  }
}

void CredentialScreen::finishCreate(std::exception_ptr error) {
  // On success nothing more is done here. On failure the screen stays, with the message and the
  // typed entries, ready for another try.
  setBusy(false);
  if (error) setError("Could not unlock: " + util::describeError(error));
}

void CredentialScreen::finishUnlock(int statusValue, std::exception_ptr error) {
  setBusy(false);
  if (error) {
    setError("Could not unlock: " + util::describeError(error));
    return;
  }
  switch (static_cast<crypto::UnlockStatus>(statusValue)) {
    case crypto::UnlockStatus::success:
      break;  // the gate replaces this screen
    case crypto::UnlockStatus::wrongCredentials:
      // The message names the key file only when the box is ticked, for example "Wrong passphrase
      // or key file. Try again."
      setError(std::string("Wrong passphrase") +
               (keyFileCheck_.get_active() ? " or key file" : "") + ". Try again.");
      break;
    case crypto::UnlockStatus::dbError:
      break;  // the session put its notice on the screen
    case crypto::UnlockStatus::notInitialized:
      // The header went missing or became unreadable since the screen was shown.
      setError(
          "Could not unlock: the credentials file (crypto_header.json) is missing or cannot be "
          "read.");
      break;
  }
}

}  // namespace peltrix::security
