/*
 * Tests the helpers behind an update check. parseManifest turns feed JSON into a version, notes
 * and assets whose addresses are resolved against a base. choosePackage picks the deb or rpm
 * asset, and osReleaseIsRpmBased and isRpmBasedSystem decide which package family the system uses.
 * None of the helpers uses the network. isRpmBasedSystem takes an os-release path and a
 * ProgramFinder, so the test decides which tools exist.
 */
#include "features/update/update_manifest.h"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.h"

namespace peltrix::update {
namespace {

using nlohmann::json;

// The base ends in "/", so a relative url resolves inside feed/.
constexpr const char* kBase = "https://dl.example.org/peltrix/feed/";

TEST(UpdateManifestTest, TrimsFieldsDropsOneLeadingVAndResolvesAddresses) {
  const json feed = json::parse(R"({
    "version": "  v1.4.1 ",
    "notes": "\n## Fixed\n- things\n\n",
    "assets": [
      {"name": " peltrix-linux.deb ", "url": "peltrix-linux.deb", "sha256": " AbC "},
      {"name": "peltrix-linux.rpm", "url": "../rpm/peltrix-linux.rpm"},
      {"name": "abs.deb", "url": "https://mirror.example.net/x/abs.deb"},
      {"name": "rooted.deb", "url": "/root/rooted.deb"},
      "not an object", 7, null,
      {"name": "", "url": "empty-name.deb"},
      {"name": "no-url.deb", "url": "  "},
      {"name": 5, "url": "numeric-name.deb"},
      {"name": "numeric-url.deb", "url": 5}
    ],
    "other": {"ignored": true}
  })");
  // Entries that are not objects, or whose name or url is blank or not a string, are dropped. The
  // sha256 is trimmed with its case kept and is "" when absent. "../" climbs out of feed/, a url
  // starting with "/" keeps only the host, an absolute url stays as it is, and unknown keys are
  // ignored.
  const UpdateManifest manifest = parseManifest(feed, kBase);
  EXPECT_EQ(manifest.version, "1.4.1");
  EXPECT_EQ(manifest.notes, "## Fixed\n- things");
  std::map<std::string, std::pair<std::string, std::string>> byName;
  for (const UpdateAsset& a : manifest.assets) byName[a.name] = {a.url, a.sha256};
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"peltrix-linux.deb", {"https://dl.example.org/peltrix/feed/peltrix-linux.deb", "AbC"}},
      {"peltrix-linux.rpm", {"https://dl.example.org/peltrix/rpm/peltrix-linux.rpm", ""}},
      {"abs.deb", {"https://mirror.example.net/x/abs.deb", ""}},
      {"rooted.deb", {"https://dl.example.org/root/rooted.deb", ""}},
  };
  EXPECT_EQ(byName, expected);
}

TEST(UpdateManifestTest, FieldsOfTheWrongTypeCountAsMissing) {
  const char* const feeds[] = {
      R"({"version": 2, "notes": ["a"], "assets": {"name": "peltrix-linux.deb"}})",
      R"({"version": null, "notes": 3, "assets": "peltrix-linux.deb"})",
      R"({"version": "V", "assets": []})",
      R"({})",
  };
  for (const char* text : feeds) {
    const UpdateManifest manifest = parseManifest(json::parse(text), kBase);
    EXPECT_EQ(manifest.version, "") << text;
    EXPECT_EQ(manifest.notes, "") << text;
    EXPECT_TRUE(manifest.assets.empty()) << text;
  }
  // Only one "v" goes.
  EXPECT_EQ(parseManifest(json::parse(R"({"version": "vv2.0.0"})"), kBase).version, "v2.0.0");
}

TEST(UpdateManifestTest, ChoosesThePackageOfTheSystemFamilyFirst) {
  const UpdateAsset deb{kDebPackageName, "https://h/deb", "1"};
  const UpdateAsset rpm{kRpmPackageName, "https://h/rpm", "2"};
  const UpdateAsset other{"peltrix-linux.AppImage", "https://h/app", "3"};
  const UpdateAsset secondDeb{kDebPackageName, "https://h/deb2", "4"};

  // With false the first deb wins, even when it is listed after the rpm and ahead of a second deb.
  // With true the rpm wins.
  EXPECT_EQ(choosePackage({other, rpm, deb, secondDeb}, false)->url, "https://h/deb");
  EXPECT_EQ(choosePackage({other, deb, rpm}, true)->url, "https://h/rpm");
  // The other family's package when the preferred one is missing.
  EXPECT_EQ(choosePackage({other, rpm}, false)->url, "https://h/rpm");
  EXPECT_EQ(choosePackage({deb}, true)->url, "https://h/deb");
  EXPECT_FALSE(choosePackage({other}, false).has_value());
  EXPECT_FALSE(choosePackage({}, true).has_value());
  // Names match exactly.
  EXPECT_FALSE(choosePackage({{"Peltrix-Linux.deb", "https://h/x", ""}}, false).has_value());
}

TEST(UpdateManifestTest, RecognisesRpmDistributionsFromOsRelease) {
  const std::pair<const char*, bool> cases[] = {
      {"NAME=\"Fedora Linux\"\nID=fedora\nVERSION_ID=40\n", true},
      {"ID=\"fedora\"\n", true},
      {"ID=\"rhel\"\nID_LIKE=\"fedora\"\n", true},
      {"ID=\"centos\"\nID_LIKE=\"rhel fedora\"\n", true},
      {"ID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n", false},  // not one of the known forms
      {"ID=\"almalinux\"\nID_LIKE=\"centos rhel fedora\"\n", true},
      {"ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n", true},
      {"ID=sles\n", true},
      {"ID=\"amzn\"\n", false},  // quoted form is not listed
      {"ID=amzn\n", true},
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", false},
      {"ID=ubuntu\nID_LIKE=debian\n", false},
      {"", false},
  };
  // An empty text is not rpm-based. The expected results follow the exact line forms, quoting
  // included.
  for (const auto& [text, rpm] : cases) EXPECT_EQ(osReleaseIsRpmBased(text), rpm) << text;
}

TEST(UpdateManifestTest, FallsBackToTheInstalledPackageToolsWithoutAKnownOsRelease) {
  testing::TempDir dir;
  const auto debian = dir / "debian";
  testing::writeTextFile(debian, "ID=debian\n");
  const auto fedora = dir / "fedora";
  testing::writeTextFile(fedora, "ID=fedora\n");
  const auto missing = dir / "missing";

  struct Case {
    std::filesystem::path osRelease;
    std::vector<std::string> installed;
    bool rpm;
  };
  // A known rpm os-release wins even when apt-get is present, but a debian one leaves the choice
  // to the tools. There dnf or yum beats apt-get, apt-get beats a bare rpm, and with no tools the
  // answer is no.
  const Case cases[] = {
      {fedora, {"apt-get"}, true},
      {debian, {"apt-get"}, false},
      {debian, {"dnf", "apt-get"}, true},
      {missing, {"yum"}, true},
      {missing, {"rpm"}, true},
      {missing, {"rpm", "apt-get"}, false},
      {missing, {}, false},
  };
  for (const Case& c : cases) {
    // Returns a /usr/bin path for listed names and an empty string, meaning not found, for any
    // other name.
    const ProgramFinder find = [&](const std::string& name) {
      for (const auto& p : c.installed) {
        if (p == name) return "/usr/bin/" + name;
      }
      return std::string();
    };
    EXPECT_EQ(isRpmBasedSystem(c.osRelease, find), c.rpm)
        << c.osRelease.filename() << " with " << c.installed.size() << " tools";
  }
}

}  // namespace
}  // namespace peltrix::update
