/*
 * Rejects trees deeper than kMaxImportDepth with an import error whose message names the limit.
 */
#include "parsers/shared/import_limits.h"

#include <string>

#include "parsers/import_exceptions.h"

namespace peltrix::parsers {

void checkImportDepth(size_t depth) {
  if (depth > kMaxImportDepth) {
    throw ImportFormatException("The map is nested too deeply (more than " +
                                std::to_string(kMaxImportDepth) + " levels)");
  }
}

}  // namespace peltrix::parsers
