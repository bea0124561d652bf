// Random (version 4) identifiers for every entity.
#pragma once

#include <string>

namespace peltrix::util {

// A version 4 UUID from the secure random source, canonical lower-case form.
std::string uuidV4();

}  // namespace peltrix::util
