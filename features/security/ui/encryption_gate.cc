/*
 * Shows one screen for the encryption session's current phase and swaps it as the session changes.
 * The constructor subscribes `follow` to the session, and `follow` decides whether the shown
 * screen can stay. If it cannot, `build` makes the screen for the new phase and it crossfades in.
 * `shownPhase_` and `shownState_` record what is on display, so a repeated or partial state change
 * does not rebuild the screen.
 */
#include "features/security/ui/encryption_gate.h"

#include "core/app.h"
#include "core/ui/app_context.h"
#include "core/ui/widgets.h"
#include "features/security/ui/credential_screen.h"
#include "features/security/ui/status_screens.h"

namespace peltrix::security {

EncryptionGate::EncryptionGate(app::AppContext& context, UnlockedFactory unlockedApp)
    : context_(context), unlockedApp_(std::move(unlockedApp)) {
  set_name("encryption_gate");
  set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  set_transition_duration(150);
  set_hexpand(true);
  set_vexpand(true);
  subscription_ = context_.session().listen(
      [this](const EncryptionSessionState& state) { follow(state); }, true);
}

EncryptionGate::~EncryptionGate() {
  subscription_.reset();
}

void EncryptionGate::follow(const EncryptionSessionState& state) {
  // With the same phase still shown, most phases only record the new state. An unlock form is
  // updated in place, and a load error is rebuilt only when its state differs from the one shown.
  if (current_ && shownPhase_ == state.phase) {
    switch (state.phase) {
      case EncryptionPhase::needsUnlock:
        // Only the notice (or the key-file demand) changed: keep what was typed.
        if (auto* screen = dynamic_cast<CredentialScreen*>(current_.get())) {
          screen->setNotice(state.notice);
          screen->setRequiresKeyFile(state.requiresKeyFile);
          shownState_ = state;
          return;
        }
        // The current widget is not a CredentialScreen, so it falls through to a full rebuild.
        break;
      case EncryptionPhase::loading:
      case EncryptionPhase::unlocked:
      case EncryptionPhase::needsSetup:
      case EncryptionPhase::orphanedDatabase:
        shownState_ = state;
        return;
      case EncryptionPhase::loadError:
        if (shownState_ == state) return;
        break;
    }
  }
  // This is checked against the old `shownPhase_` before it is overwritten below, so it fires once
  // on the step from unlocked to any other phase.
  if (shownPhase_ == EncryptionPhase::unlocked && state.phase != EncryptionPhase::unlocked) {
    // Locking replaces the whole unlocked application, open maps included.
    context_.app().popToHome();
  }
  std::unique_ptr<Gtk::Widget> next = build(state);
  // The new screen is added and made visible before the old one is released, so the stack always
  // has a child to show during the crossfade.
  add(*next);
  next->show();
  set_visible_child(*next);
  // The old screen goes to ui::destroyLater instead of being deleted here.
  ui::destroyLater(std::move(current_));
  current_ = std::move(next);
  shownPhase_ = state.phase;
  shownState_ = state;
}

std::unique_ptr<Gtk::Widget> EncryptionGate::build(const EncryptionSessionState& state) {
  switch (state.phase) {
    case EncryptionPhase::loading:
      return std::make_unique<LoadingScreen>(context_, context_.options().slowLoadingHint);
    case EncryptionPhase::needsSetup:
      return std::make_unique<CredentialScreen>(context_, CredentialScreen::Mode::create, false,
                                                std::nullopt);
    case EncryptionPhase::needsUnlock:
      return std::make_unique<CredentialScreen>(context_, CredentialScreen::Mode::unlock,
                                                state.requiresKeyFile, state.notice);
    case EncryptionPhase::orphanedDatabase:
      return std::make_unique<OrphanedDatabaseScreen>(context_);
    case EncryptionPhase::unlocked:
      return unlockedApp_();
    case EncryptionPhase::loadError:
      return std::make_unique<LoadErrorScreen>(context_, state.errorMessage, state.dataDirPath);
  }
  // Reached only for a phase value outside the listed cases; it falls back to the loading screen.
  return std::make_unique<LoadingScreen>(context_, context_.options().slowLoadingHint);
}

}  // namespace peltrix::security
