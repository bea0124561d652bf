// The package's version as the program displays it.
#pragma once

#include <string>

namespace peltrix {

struct PackageInfo {
  std::string version;
  std::string buildNumber;

  // Version cut at the first "-", then "+" and the trimmed build number when there is
  // one, then " (test)" for test builds ("-test." in the version).
  std::string fullVersion() const;
};

// The version and build number this binary was built with.
PackageInfo packageInfo();

}  // namespace peltrix
