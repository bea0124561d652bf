// Where the program keeps its per-user files.
#pragma once

#include <filesystem>

namespace peltrix::platform {

inline constexpr const char* kAppId = "app.peltrix.Peltrix";

// The per-user application-support directory: $XDG_DATA_HOME/app.peltrix.Peltrix, or
// ~/.local/share/app.peltrix.Peltrix. Not created here.
std::filesystem::path appSupportDirectory();

// The directory of the running executable (assets are installed beside it).
std::filesystem::path executableDirectory();

}  // namespace peltrix::platform
