/*
 * Turns the feed's JSON into an UpdateManifest with asset addresses made absolute. It also
 * decides, from os-release text or installed tools, whether the system takes RPM or Debian
 * packages, and choosePackage then picks the matching asset name, falling back to the other
 * format.
 */
#include "features/update/update_manifest.h"

#include <fstream>
#include <sstream>

#include "core/util/text.h"
#include "features/update/update_http.h"

namespace peltrix::update {
namespace {

std::string trimmedString(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return util::trim(it->get<std::string>());
}

}  // namespace

UpdateManifest parseManifest(const nlohmann::json& object, const std::string& feedBase) {
  UpdateManifest manifest;
  if (!object.is_object()) return manifest;
  manifest.version = trimmedString(object, "version");
  // Only one prefix letter goes: "v1.4.0" becomes "1.4.0", and "vv1.4.0" becomes "v1.4.0".
  if (!manifest.version.empty() && (manifest.version[0] == 'v' || manifest.version[0] == 'V')) {
    manifest.version.erase(0, 1);
  }
  manifest.notes = trimmedString(object, "notes");
  const auto assets = object.find("assets");
  if (assets == object.end() || !assets->is_array()) return manifest;
  for (const auto& entry : *assets) {
    if (!entry.is_object()) continue;
    UpdateAsset asset{trimmedString(entry, "name"), trimmedString(entry, "url"),
                      trimmedString(entry, "sha256")};
    if (asset.name.empty() || asset.url.empty()) continue;
    // Relative addresses are resolved against the feed base; an empty result means the address
    // could not be parsed, and the asset is dropped.
    asset.url = resolveUrl(feedBase, asset.url);
    if (asset.url.empty()) continue;
    manifest.assets.push_back(std::move(asset));
  }
  return manifest;
}

std::optional<UpdateAsset> choosePackage(const std::vector<UpdateAsset>& assets, bool rpmBased) {
  // This is a preference order only: an RPM system still gets the .deb when that is the only
  // package listed, and duplicate names resolve to the first in feed order.
  const std::vector<std::string> candidates =
      rpmBased ? std::vector<std::string>{kRpmPackageName, kDebPackageName}
               : std::vector<std::string>{kDebPackageName, kRpmPackageName};
  for (const std::string& name : candidates) {
    for (const UpdateAsset& asset : assets) {
      if (asset.name == name) return asset;
    }
  }
  return std::nullopt;
}

bool osReleaseIsRpmBased(const std::string& osRelease) {
  // Lowercased so "ID=Fedora" matches "id=fedora"; the markers are plain substrings of the whole
  // text, listed with and without quotes.
  const std::string text = util::toLowerUnicode(osRelease);
  static const char* const kMarkers[] = {
      "id=fedora",
      "id=\"fedora\"",
      "id_like=\"rhel fedora\"",
      "id_like=rhel fedora",
      "id_like=\"fedora\"",
      "id_like=fedora",
      "id=\"opensuse",
      "id=opensuse",
      "id=sles",
      "id_like=suse",
      "id_like=\"suse\"",
      "id=amzn",
      "id_like=\"centos rhel fedora\"",
      "id_like=centos rhel fedora",
  };
  for (const char* marker : kMarkers) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

bool isRpmBasedSystem(const std::filesystem::path& osReleaseFile, const ProgramFinder& find) {
  std::ifstream in(osReleaseFile, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (osReleaseIsRpmBased(text.str())) return true;
  }
  // dnf or yum alone means RPM; rpm counts only without apt-get, so a system with both rpm and
  // apt-get is treated as Debian-family.
  if (!find("dnf").empty() || !find("yum").empty()) return true;
  return !find("rpm").empty() && find("apt-get").empty();
}

}  // namespace peltrix::update
