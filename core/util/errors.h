// How a caught failure reads in a message shown to the user: the exception's
// own text, or "unknown error" for anything that is not a std::exception.
#pragma once

#include <exception>
#include <string>

namespace peltrix::util {

std::string describeError(const std::exception_ptr& error);

// The exception being handled; call only inside a catch block.
std::string describeCurrentException();

}  // namespace peltrix::util
