// Reading a key file chosen by the user: its whole content, straight into
// memory that is wiped when dropped.
#pragma once

#include <filesystem>

#include "core/util/secure_bytes.h"

namespace peltrix::security {

// Throws std::runtime_error with the reason when the file cannot be read.
util::SecureBytes readKeyFile(const std::filesystem::path& path);

}  // namespace peltrix::security
