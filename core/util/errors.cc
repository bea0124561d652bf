/*
 * Turns an exception pointer into message text by rethrowing it and catching it by type.
 */
#include "core/util/errors.h"

namespace peltrix::util {

std::string describeError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string describeCurrentException() {
  return describeError(std::current_exception());
}

}  // namespace peltrix::util
