#include "core/platform/paths.h"

#include <glib.h>
#include <unistd.h>

namespace peltrix::platform {

std::filesystem::path appSupportDirectory() {
  // g_get_user_data_dir caches its answer; read the variable so tests can redirect it.
  const char* xdg = g_getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && *xdg && g_path_is_absolute(xdg)) {
    base = xdg;
  } else {
    base = std::filesystem::path(g_get_home_dir()) / ".local" / "share";
  }
  return base / kAppId;
}

std::filesystem::path executableDirectory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace peltrix::platform
