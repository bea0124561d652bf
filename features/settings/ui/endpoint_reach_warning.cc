/*
 * A horizontal panel with a warning icon and two wrapped lines whose text and colour come from
 * ai::endpointReachTexts for the reach it is given. It starts hidden. Each setReach call either
 * hides it for loopback, or fills both lines, the accessible name and one colour class and then
 * shows it.
 */
#include "features/settings/ui/endpoint_reach_warning.h"

#include <gtkmm/stylecontext.h>

#include <string>

#include "core/ui/widgets.h"
#include "features/settings/ui/settings_css.h"

namespace peltrix::settings {

EndpointReachWarning::EndpointReachWarning()
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), icon_(ui::makeIcon(ui::icon::kWarning, 20)) {
  installSettingsCss();
  set_name(ai::kEndpointReachWarningName);
  get_style_context()->add_class("reach-warning");
  icon_->set_valign(Gtk::ALIGN_START);
  icon_->get_style_context()->add_class("reach-icon");
  pack_start(*icon_, false, false);
  auto* lines = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  first_.set_name("endpoint-reach-text");
  first_.set_xalign(0);
  first_.set_line_wrap(true);
  first_.set_max_width_chars(70);
  first_.get_style_context()->add_class("body-medium");
  first_.get_style_context()->add_class("reach-first-line");
  second_.set_name(ai::kCleartextHintName);
  second_.set_xalign(0);
  second_.set_line_wrap(true);
  second_.set_max_width_chars(70);
  second_.get_style_context()->add_class("body-small");
  lines->pack_start(first_, false, false);
  lines->pack_start(second_, false, false);
  pack_start(*lines, true, true);
  // show_all first makes the icon and both labels visible, so a later show() of this box alone
  // reveals them; no_show_all then keeps a parent's show_all from revealing the hidden panel.
  show_all();
  set_no_show_all(true);
  hide();
}

void EndpointReachWarning::setReach(ai::EndpointReach reach) {
  // The reach is stored before the loopback check, so reach() reports loopback even though the
  // panel is hidden.
  reach_ = reach;
  const ai::EndpointReachTexts texts = ai::endpointReachTexts(reach);
  auto style = get_style_context();
  // Both colour classes are dropped first, so exactly one applies after any change of reach, and
  // none while hidden.
  style->remove_class("reach-private");
  style->remove_class("reach-public");
  if (reach == ai::EndpointReach::loopback) {
    // For loopback the labels keep their old text but are not shown.
    hide();
    return;
  }
  style->add_class(texts.usesErrorColour ? "reach-public" : "reach-private");
  first_.set_text(std::string(texts.firstLine));
  second_.set_text(std::string(texts.secondLine));
  ui::setAccessibleName(*this, std::string(texts.firstLine), std::string(texts.secondLine));
  show();
}

}  // namespace peltrix::settings
