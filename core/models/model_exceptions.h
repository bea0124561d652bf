// Errors raised while reading map entities and styles from their JSON forms.
#pragma once

#include <stdexcept>
#include <string>

namespace peltrix::models {

// A JSON text or value that does not have the shape an entity or style needs
// (not an object, a field of the wrong JSON type, a required field missing).
class JsonFormatException : public std::runtime_error {
 public:
  explicit JsonFormatException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace peltrix::models
