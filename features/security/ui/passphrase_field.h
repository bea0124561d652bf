// The passphrase fields of the credential screen and the change dialog: a
// caption over a masked entry and, on the first field, a button inside the
// field's end that shows or hides what was typed.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <optional>
#include <string>

#include "core/platform/services.h"
#include "core/util/secure_bytes.h"

namespace peltrix::security {

// The managed caption-and-entry block. With a `toggle` (named by the caller,
// its clicks handled by the caller), the toggle gets its icon and sits over
// the entry's end, in its hidden state.
Gtk::Widget* makePassphraseField(Gtk::Entry& entry, const std::string& label,
                                 const std::string& name, Gtk::Button* toggle = nullptr);

// The toggle's icon, tooltip and accessible name for `shown`.
void showPassphraseToggleState(Gtk::Button& toggle, bool shown);

// Fills `revealer` (sliding down) with the key file's line: a key icon, the
// chosen file's `name` and the `choose` button (named and connected by the
// caller).
void buildKeyFileLine(Gtk::Revealer& revealer, Gtk::Label& name, Gtk::Button& choose);

// Asks for a key file and reads it. `cancelled` when the user chose
// nothing; otherwise either `bytes` and `displayName`, or `error` with the
// text to show.
struct KeyFileChoice {
  bool cancelled = false;
  std::optional<util::SecureBytes> bytes;
  std::string displayName;
  std::string error;
};
KeyFileChoice askForKeyFile(platform::FileDialogs& dialogs);

}  // namespace peltrix::security
