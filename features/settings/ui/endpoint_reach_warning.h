// The panel under a base-URL field that says how far the typed address
// reaches: nothing for this machine, an amber note for the local network, an
// error-coloured warning for the public internet.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "features/ai_chat/endpoint_reach.h"

namespace peltrix::settings {

class EndpointReachWarning : public Gtk::Box {
 public:
  EndpointReachWarning();

  // Shows the panel for `reach`, or hides it for loopback.
  void setReach(ai::EndpointReach reach);
  ai::EndpointReach reach() const { return reach_; }

 private:
  Gtk::Label* icon_;
  Gtk::Label first_;
  Gtk::Label second_;
  ai::EndpointReach reach_ = ai::EndpointReach::loopback;
};

}  // namespace peltrix::settings
