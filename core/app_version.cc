/*
 * Formats the compiled-in version and build number for display.
 */
#include "core/app_version.h"

#include "core/util/text.h"

namespace peltrix {

std::string PackageInfo::fullVersion() const {
  // "2.1.0-test.3" with build " 45 " gives "2.1.0+45 (test)".
  std::string out = version.substr(0, version.find('-'));
  const std::string build = util::trim(buildNumber);
  if (!build.empty()) out += "+" + build;
  if (version.find("-test.") != std::string::npos) out += " (test)";
  return out;
}

PackageInfo packageInfo() { return PackageInfo{PELTRIX_VERSION, PELTRIX_BUILD_NUMBER}; }

}  // namespace peltrix
