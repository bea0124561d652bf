// Failures raised by the encryption session itself (as opposed to the key
// manager, the settings codec or the database files it drives).
#pragma once

#include <stdexcept>
#include <string>

namespace peltrix::security {

class SecurityException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation that the session's current state does not allow, such as
// changing the passphrase while locked.
class SessionStateException : public SecurityException {
 public:
  using SecurityException::SecurityException;
};

}  // namespace peltrix::security
