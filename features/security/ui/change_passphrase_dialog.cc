/*
 * Builds and runs the dialog that changes the passphrase and key file. The constructor lays out
 * two passphrase entries, an optional key-file line, a progress row and an error line, and wires
 * Enter and the Change button to submit. submit checks what was typed, marks the dialog busy and
 * hands the credentials to PassphraseChange::run. That call's stage callback feeds the progress
 * row, and its completion callback calls finish. finish either shows the failure and keeps the
 * dialog open, or records success and emits RESPONSE_OK, which handleResponse turns into the
 * changed callback and a close. A shared alive flag, cleared by the destructor, makes late
 * callbacks do nothing.
 */
#include "features/security/ui/change_passphrase_dialog.h"

#include <utility>

#include "core/crypto/key_manager.h"
#include "core/ui/app_context.h"
#include "core/util/errors.h"
#include "features/security/ui/key_file.h"
#include "features/security/ui/passphrase_field.h"
#include "features/security/ui/passphrase_strength.h"

namespace peltrix::security {

namespace {

// The entry's text, taken out as briefly as the check needs it.
class TypedSecret {
 public:
  // The entry text is copied into a std::string that util::secureWipe clears when the holder
  // leaves scope. Copying is deleted, so this class never makes a second copy that would escape
  // the wipe.
  explicit TypedSecret(const Gtk::Entry& entry) : text_(entry.get_text().raw()) {}
  ~TypedSecret() { util::secureWipe(text_); }
  TypedSecret(const TypedSecret&) = delete;
  TypedSecret& operator=(const TypedSecret&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

ChangePassphraseDialog::ChangePassphraseDialog(Gtk::Window* parent, app::AppContext& context,
                                               std::function<void()> changed)
    : ui::MaterialDialog(parent, kName, "Change passphrase"),
      context_(context),
      changed_(std::move(changed)),
      keyFileCheck_("Use a key file"),
      keyFileButton_("Select key file"),
      progress_(Gtk::ORIENTATION_HORIZONTAL, 12) {
  // The width is fixed at 420 pixels; -1 leaves the height to the content.
  set_size_request(420, -1);
  Gtk::Box& b = body();
  visibility_.set_name("change_passphrase_visibility");
  // A single flag, passphraseShown_, drives both entries, so the new passphrase and its
  // confirmation are always shown or hidden together.
  visibility_.signal_clicked().connect([this] { setPassphraseVisible(!passphraseShown_); });
  b.pack_start(
      *makePassphraseField(passphrase_, "New passphrase", "change_new_passphrase", &visibility_),
      false, false);
  b.pack_start(*makePassphraseField(confirm_, "Confirm passphrase", "change_confirm_passphrase"),
               false, false);
  // Enter in either entry runs the same checks as the Change button, through submit.
  passphrase_.signal_activate().connect([this] { submit(); });
  confirm_.signal_activate().connect([this] { submit(); });

  auto* keyFileBlock = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  keyFileCheck_.set_name("change_keyfile_check");
  keyFileCheck_.signal_toggled().connect([this] { updateKeyFileLine(); });
  keyFileBlock->pack_start(keyFileCheck_, false, false);
  keyFileName_.set_name("change_keyfile_name");
  keyFileButton_.set_name("change_keyfile_button");
  keyFileButton_.signal_clicked().connect([this] { chooseKeyFile(); });
  // The revealer holds the file name and the button; updateKeyFileLine opens it only while the
  // check box is ticked.
  buildKeyFileLine(keyFileRevealer_, keyFileName_, keyFileButton_);
  keyFileBlock->pack_start(keyFileRevealer_, false, false);
  b.pack_start(*keyFileBlock, false, false);

  // What the change is doing while it runs: stopping an import, then
  // re-encrypting.
  progress_.set_name("change_progress");
  progressSpinner_.set_size_request(16, 16);
  progress_.pack_start(progressSpinner_, false, false);
  progressText_.set_name("change_progress_text");
  progressText_.set_xalign(0);
  progressText_.get_style_context()->add_class("body-medium");
  progress_.pack_start(progressText_, true, true);
  progress_.show_all();
  // show_all runs first so the spinner and text are ready. no_show_all and hide then keep the row
  // out of any later show of the whole dialog. Only showStage reveals it, and setBusy(false) hides
  // it again.
  progress_.set_no_show_all(true);
  progress_.hide();
  b.pack_start(progress_, false, false);

  error_.set_name("change_error");
  error_.set_line_wrap(true);
  error_.set_xalign(0);
  // With line wrap on, a one-character width request lets a long error wrap at the dialog's width
  // instead of stretching the dialog.
  error_.set_max_width_chars(1);
  error_.get_style_context()->add_class("error");
  error_.get_style_context()->add_class("body-medium");
  // The line stays hidden until setError receives non-empty text.
  error_.set_no_show_all(true);
  b.pack_start(error_, false, false);

  cancel_ = addAction("Cancel", Gtk::RESPONSE_CANCEL, "change_cancel");
  change_ = addAction("Change", Gtk::RESPONSE_ACCEPT, "change_submit");
  change_->get_style_context()->add_class("suggested-action");
  // The button shows its label or, while busy, a spinner.
  change_->remove();
  auto* changeLabel = Gtk::manage(new Gtk::Label("Change"));
  changeFace_.add(*changeLabel, "label");
  changeSpinner_.set_size_request(16, 16);
  changeFace_.add(changeSpinner_, "busy");
  changeFace_.set_visible_child("label");
  change_->add(changeFace_);
  // The stack gives the button no accessible name of its own, so the name is set explicitly.
  ui::setAccessibleName(*change_, "Change");

  // Every response goes through handleResponse, including the RESPONSE_OK that finish emits after
  // a success.
  onResponse([this](int response) { return handleResponse(response); });
  updateKeyFileLine();
  present();
  passphrase_.grab_focus();
}

ChangePassphraseDialog::~ChangePassphraseDialog() {
  *alive_ = false;
  passphrase_.set_text("");
  confirm_.set_text("");
}

void ChangePassphraseDialog::setPassphraseVisible(bool visible) {
  passphraseShown_ = visible;
  passphrase_.set_visibility(visible);
  confirm_.set_visibility(visible);
  showPassphraseToggleState(visibility_, visible);
}

void ChangePassphraseDialog::updateKeyFileLine() {
  keyFileRevealer_.set_reveal_child(keyFileCheck_.get_active());
  // The name of an earlier chosen file is kept even while the box is unticked; only the revealer
  // hides it.
  keyFileName_.set_text(keyFileBytes_ ? keyFileDisplayName_ : "No file selected");
}

void ChangePassphraseDialog::chooseKeyFile() {
  platform::FileDialogs* dialogs = context_.fileDialogs();
  // Nothing happens when no file dialogs are available. Refusing while busy keeps keyFileBytes_,
  // which the running change's credentials were built from, from being replaced mid-change.
  if (dialogs == nullptr || busy_) return;
  KeyFileChoice choice = askForKeyFile(*dialogs);
  if (choice.cancelled) return;
  // Cancelling leaves the previous file and the error line alone. A choice that brings no bytes
  // keeps the previous file but still shows its error; an empty error clears the line.
  if (choice.bytes) {
    keyFileBytes_ = std::move(*choice.bytes);
    keyFileDisplayName_ = std::move(choice.displayName);
  }
  setError(choice.error);
  updateKeyFileLine();
}

void ChangePassphraseDialog::setError(const std::string& text) {
  error_.set_text(text);
  error_.set_visible(!text.empty());
}

void ChangePassphraseDialog::setBusy(bool busy) {
  busy_ = busy;
  // Every input is frozen while busy, so what was submitted cannot be edited under the running
  // change.
  change_->set_sensitive(!busy);
  cancel_->set_sensitive(!busy);
  keyFileButton_.set_sensitive(!busy);
  keyFileCheck_.set_sensitive(!busy);
  passphrase_.set_sensitive(!busy);
  confirm_.set_sensitive(!busy);
  changeFace_.set_visible_child(busy ? "busy" : "label");
  if (busy) {
    changeSpinner_.start();
    progressSpinner_.start();
  } else {
    changeSpinner_.stop();
    progressSpinner_.stop();
    progress_.hide();
  }
}

void ChangePassphraseDialog::showStage(PassphraseChangeStage stage) {
  progressText_.set_text(passphraseChangeStageText(stage));
  progress_.show();
}

bool ChangePassphraseDialog::handleResponse(int response) {
  // Only finish sets succeeded_ and emits RESPONSE_OK, so this branch runs once after a success:
  // changed_ fires and returning true lets the dialog close.
  if (response == Gtk::RESPONSE_OK && succeeded_) {
    if (changed_) changed_();
    return true;
  }
  // Closing mid-change would leave the user without its outcome.
  if (busy_) return false;
  // The Change button submits and returns false. The dialog stays open while the change runs, or
  // with the message of a failed check.
  if (response == Gtk::RESPONSE_ACCEPT) {
    submit();
    return false;
  }
  // Cancel or closing the window while idle lets the dialog close without any change.
  return true;
}

void ChangePassphraseDialog::submit() {
  // Enter pressed during a running change is ignored.
  if (busy_) return;
  setError("");
  TypedSecret typed(passphrase_);
  // The checks run in this order: empty, mismatch, too weak, missing key file. The first one that
  // fails shows its message and stops the submit.
  if (typed.text().empty()) {
    setError("Enter a new passphrase.");
    return;
  }
  {
    // The confirmation sits in its own block so its copy is wiped right after the comparison.
    TypedSecret confirmation(confirm_);
    if (confirmation.text() != typed.text()) {
      setError("Passphrases do not match.");
      return;
    }
  }
  if (estimatePassphraseStrength(typed.text()) < kMinimumAcceptedStrength) {
    setError("Passphrase is too weak.");
    return;
  }
  const bool useKeyFile = keyFileCheck_.get_active();
  if (useKeyFile && !keyFileBytes_) {
    setError("Select a key file.");
    return;
  }

  std::optional<std::span<const std::uint8_t>> keyFile;
  if (useKeyFile) {
    // The span is a view of the bytes the dialog holds; chooseKeyFile refuses to replace them
    // while busy.
    keyFile = std::span<const std::uint8_t>(keyFileBytes_->data(), keyFileBytes_->size());
  }
  crypto::Credentials credentials(typed.text(), keyFile);
  setBusy(true);
  std::weak_ptr<bool> alive = alive_;
  // The change gets the session, the database provider's write gate and the background writers,
  // along with the credentials.
  PassphraseChange::run(
      {context_.session(), context_.databaseProvider().writeGate(), context_.backgroundWriters()},
      std::move(credentials),
      [this, alive](PassphraseChangeStage stage) {
        // Stage updates and the final result are dropped once the dialog is gone or its destructor
        // has cleared the flag, since `this` would no longer be valid.
        if (auto still = alive.lock(); still && *still) showStage(stage);
      },
      [this, alive](std::exception_ptr error) {
        if (auto still = alive.lock(); still && *still) finish(error);
      });
}

void ChangePassphraseDialog::finish(std::exception_ptr error) {
  // Leaving busy also hides the progress row. On failure the entries keep what was typed, so the
  // user can correct it and retry.
  setBusy(false);
  if (error) {
    setError("Failed: " + util::describeError(error));
    return;
  }
  succeeded_ = true;
  // This response comes back through handleResponse, which runs changed_ and closes.
  response(Gtk::RESPONSE_OK);
}

}  // namespace peltrix::security
