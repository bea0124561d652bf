// The release feed's "latest.json" and the choice of the package that suits
// this system.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace peltrix::update {

inline constexpr const char* kDebPackageName = "peltrix-linux.deb";
inline constexpr const char* kRpmPackageName = "peltrix-linux.rpm";

struct UpdateAsset {
  std::string name;
  // Resolved against the feed base.
  std::string url;
  // Trimmed as written; may be empty.
  std::string sha256;
};

struct UpdateManifest {
  // Trimmed, one leading "v" or "V" removed; empty when missing.
  std::string version;
  std::string notes;
  std::vector<UpdateAsset> assets;
};

// Fields of the wrong type count as missing; asset entries that are not
// objects, or have an empty name or an address that cannot be resolved, are
// dropped.
UpdateManifest parseManifest(const nlohmann::json& object, const std::string& feedBase);

// The first asset named like the preferred package, else like the other one.
std::optional<UpdateAsset> choosePackage(const std::vector<UpdateAsset>& assets, bool rpmBased);

// Whether the os-release text names an RPM-based distribution.
bool osReleaseIsRpmBased(const std::string& osRelease);

// Finds a program on PATH; empty when it is not there.
using ProgramFinder = std::function<std::string(const std::string& name)>;

// The os-release file decides; when it cannot be read or names no known
// family, the package tools that are installed do.
bool isRpmBasedSystem(const std::filesystem::path& osReleaseFile, const ProgramFinder& find);

}  // namespace peltrix::update
