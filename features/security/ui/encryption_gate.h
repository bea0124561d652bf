// The home of the root screen: follows the encryption session and shows one
// screen per phase — loading, create or unlock form, orphaned database, load
// error — and, once unlocked, the unlocked application built by the given
// factory. Leaving the unlocked phase (locking) drops every screen above home.
#pragma once

#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/state/state_holder.h"
#include "features/security/encryption_session.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::security {

class EncryptionGate : public Gtk::Stack {
 public:
  using UnlockedFactory = std::function<std::unique_ptr<Gtk::Widget>()>;

  EncryptionGate(app::AppContext& context, UnlockedFactory unlockedApp);
  ~EncryptionGate() override;

  std::optional<EncryptionPhase> shownPhase() const { return shownPhase_; }
  Gtk::Widget* currentScreen() { return current_.get(); }

 private:
  void follow(const EncryptionSessionState& state);
  std::unique_ptr<Gtk::Widget> build(const EncryptionSessionState& state);

  app::AppContext& context_;
  UnlockedFactory unlockedApp_;
  std::unique_ptr<Gtk::Widget> current_;
  std::optional<EncryptionPhase> shownPhase_;
  std::optional<EncryptionSessionState> shownState_;
  state::Subscription subscription_;
};

}  // namespace peltrix::security
