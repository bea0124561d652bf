// The root's home screen. It is the seam where the encryption gate sits: until
// the session is unlocked it shows the session's screens, then the unlocked
// application, whose first screen is the map library. It owns the
// application-wide objects (AppContext) for as long as it is the home.
#pragma once

#include <gtkmm/widget.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ui/app_context.h"

namespace peltrix::app {

class App;

// `arguments` are the command-line arguments after the program name.
std::unique_ptr<Gtk::Widget> makeHome(App& app, std::vector<std::string> arguments = {},
                                      AppContext::Options options = {});

// The context a home screen made by makeHome owns; null for any other widget.
AppContext* contextOfHome(Gtk::Widget& home);

}  // namespace peltrix::app
