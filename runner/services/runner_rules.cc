/*
 * Implements the runner's GTK-free choices: the header-bar decision and the argument list handed
 * to the core.
 */
#include "runner/services/runner_rules.h"

#include <cstring>

namespace peltrix::runner {

// For example, X11 with "GNOME Shell" and desktop "ubuntu:GNOME" gives true.
bool useHeaderBar(bool isX11Screen, const char* x11WindowManagerName,
                  const char* xdgCurrentDesktop) {
  if (isX11Screen &&
      (x11WindowManagerName == nullptr || std::strcmp(x11WindowManagerName, "GNOME Shell") != 0)) {
    return false;
  }
  return xdgCurrentDesktop != nullptr && std::strstr(xdgCurrentDesktop, "GNOME") != nullptr;
}

std::vector<std::string> coreArguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // Null entries become empty strings; argc of 1 or less gives an empty list.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

}  // namespace peltrix::runner
