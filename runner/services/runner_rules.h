// The runner's decisions, kept free of GTK so they can be checked headless.
#pragma once

#include <string>
#include <vector>

namespace peltrix::runner {

// Whether the window gets a client-side header bar: on X11 only under "GNOME Shell";
// then (or off X11) only when XDG_CURRENT_DESKTOP contains "GNOME". Null texts mean
// unset.
bool useHeaderBar(bool isX11Screen, const char* x11WindowManagerName,
                  const char* xdgCurrentDesktop);

// The arguments the core receives: everything after the program name, unchanged.
std::vector<std::string> coreArguments(int argc, const char* const* argv);

}  // namespace peltrix::runner
