/*
 * Builds the shared widgets of the passphrase forms: the caption-and-entry block with an optional
 * show/hide toggle, the key-file line in a revealer, and the key-file prompt. The caller owns the
 * entries and buttons and connects their signals; these helpers only lay them out and style them.
 * `askForKeyFile` joins the platform file dialog to `readKeyFile` and turns the result into a
 * KeyFileChoice.
 */
#include "features/security/ui/passphrase_field.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include "core/ui/widgets.h"
#include "features/security/ui/key_file.h"

namespace peltrix::security {

Gtk::Widget* makePassphraseField(Gtk::Entry& entry, const std::string& label,
                                 const std::string& name, Gtk::Button* toggle) {
  auto* block = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  auto* caption = Gtk::manage(new Gtk::Label(label));
  caption->set_name(name + "_label");
  caption->set_xalign(0);
  caption->get_style_context()->add_class("label-large");
  // The caption's mnemonic focuses the entry.
  caption->set_mnemonic_widget(entry);
  block->pack_start(*caption, false, false);
  entry.set_name(name);
  ui::setAccessibleName(entry, label);
  entry.set_visibility(false);
  entry.set_invisible_char(0x2022);  // "•"
  entry.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  entry.set_hexpand(true);
  // Without a toggle, the entry sits straight under the caption.
  if (!toggle) {
    block->pack_start(entry, false, false);
    return block;
  }
  // With a toggle, the entry goes into an overlay and the toggle is laid over its right end. The
  // style class on the entry marks that a button sits over it.
  entry.get_style_context()->add_class("with-trailing-button");
  auto* overlay = Gtk::manage(new Gtk::Overlay());
  overlay->add(entry);
  for (const char* styleClass : {"flat", "circular", "field-icon-button"}) {
    toggle->get_style_context()->add_class(styleClass);
  }
  toggle->set_halign(Gtk::ALIGN_END);
  toggle->set_valign(Gtk::ALIGN_CENTER);
  toggle->set_margin_end(4);
  // The toggle takes no keyboard focus, so tabbing moves between fields without stopping on it.
  toggle->set_can_focus(false);
  toggle->add(*ui::makeIcon(ui::icon::kVisibility, 20));
  // Starts in the hidden state, matching the entry's masked text set above.
  showPassphraseToggleState(*toggle, false);
  overlay->add_overlay(*toggle);
  block->pack_start(*overlay, false, false);
  return block;
}

void showPassphraseToggleState(Gtk::Button& toggle, bool shown) {
  const char* tip = shown ? "Hide passphrase" : "Show passphrase";
  toggle.set_tooltip_text(tip);
  ui::setAccessibleName(toggle, tip);
  // The icon made by ui::makeIcon is a Label holding one glyph, so switching state rewrites that
  // glyph. If the child is not a Label, only the tooltip and accessible name change.
  if (auto* icon = dynamic_cast<Gtk::Label*>(toggle.get_child())) {
    icon->set_text(Glib::ustring(
        1, static_cast<gunichar>(shown ? ui::icon::kVisibilityOff : ui::icon::kVisibility)));
  }
}

void buildKeyFileLine(Gtk::Revealer& revealer, Gtk::Label& name, Gtk::Button& choose) {
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  line->get_style_context()->add_class("keyfile-line");
  Gtk::Label* keyIcon = ui::makeIcon(ui::icon::kKey, 20);
  keyIcon->get_style_context()->add_class("dim-label");
  ui::markDecorative(*keyIcon);
  line->pack_start(*keyIcon, false, false);
  name.set_xalign(0);
  name.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  name.get_style_context()->add_class("body-medium");
  line->pack_start(name, true, true);
  choose.get_style_context()->add_class("outlined");
  line->pack_start(choose, false, false);
  revealer.add(*line);
  revealer.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
  revealer.set_transition_duration(150);
}

KeyFileChoice askForKeyFile(platform::FileDialogs& dialogs) {
  KeyFileChoice choice;
  std::optional<std::filesystem::path> chosen = dialogs.openFile("Select key file", {});
  // A dialog that returns no path counts as a cancel, with no error text.
  if (!chosen) {
    choice.cancelled = true;
    return choice;
  }
  try {
    choice.bytes = readKeyFile(*chosen);
    // The display name is set only after a successful read. On failure, `bytes` stays empty and
    // only `error` is filled.
    choice.displayName = chosen->filename().string();
  } catch (const std::exception& e) {
    choice.error = std::string("Could not read the selected key file: ") + e.what();
  }
  return choice;
}

}  // namespace peltrix::security
