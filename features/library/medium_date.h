// The date a map card shows: the medium date pattern of the program's one
// locale (English, United States), such as "Mar 1, 2026", in local time.
#pragma once

#include <string>

#include "core/util/date_time.h"

namespace peltrix::library {

std::string formatMediumDate(const util::DateTime& time);

}  // namespace peltrix::library
