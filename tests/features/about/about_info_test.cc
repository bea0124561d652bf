/*
 * Tests the about helpers: the feedback subject and mail link built from a version string, the
 * check that lets only web addresses leave the program, and the lookup of bundled release notes.
 * The release-note tests write files under a fresh temporary directory through the fixture, then
 * ask for notes by package version and compare the chosen version and text. The last test runs the
 * same lookup on the source tree's assets, so a build whose own version has no notes fails.
 */
#include "features/about/about_info.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/app_version.h"
#include "support/temp_dir.h"

namespace peltrix::about {
namespace {

namespace fs = std::filesystem;

TEST(FeedbackTest, SubjectNamesTheVersionWhenThereIsOne) {
  struct Case {
    std::string version, subject, mailto;
  };
  // A blank or whitespace-only version leaves the parenthesised part out; in the link, spaces
  // become %20, parentheses %28 and %29 and the plus %2B.
  const Case cases[] = {
      {"1.4.2+17", "Peltrix feedback (v1.4.2+17)",
       "mailto:feedback@peltrix.app?subject=Peltrix%20feedback%20%28v1.4.2%"
       "2B17%29"},
      {"", "Peltrix feedback", "mailto:feedback@peltrix.app?subject=Peltrix%20feedback"},
      {"  ", "Peltrix feedback", "mailto:feedback@peltrix.app?subject=Peltrix%20feedback"},
      {"0.1.0 (test)", "Peltrix feedback (v0.1.0 (test))",
       "mailto:feedback@peltrix.app?subject=Peltrix%20feedback%20%28v0.1.0%20%"
       "28test%29%29"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(feedbackSubject(c.version), c.subject) << c.version;
    EXPECT_EQ(feedbackMailto(c.version), c.mailto) << c.version;
  }
}

TEST(DocumentLinkTest, OnlyWebAddressesLeaveTheProgram) {
  const std::pair<const char*, bool> cases[] = {
      {"https://ollama.com/download", true},
      {"http://localhost:11434", true},
      {"HTTPS://example.org/a?b=c", true},
      {"mailto:someone@example.org", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"getting-started.md", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& [url, web] : cases) EXPECT_EQ(isWebLink(url), web) << url;
}

class ReleaseNotesTest : public ::testing::Test {
 protected:
  // Parent directories are created first so nested relative paths can be written; binary mode
  // keeps bytes such as the byte-order mark unchanged.
  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((root() / relative).parent_path());
    std::ofstream(root() / relative, std::ios::binary) << text;
  }
  const fs::path& root() { return dir_.path(); }
  // Owned by the fixture, so each test gets its own directory.
  testing::TempDir dir_;
};

TEST_F(ReleaseNotesTest, PicksTheNotesOfThisVersionOrTheNewestOlderOnes) {
  write("docs/releases/v1.2.0.md", "# 1.2.0\n");
  write("docs/releases/v1.10.0.md", "# 1.10.0\n");
  write("docs/releases/v2.0.0.md", "# 2.0.0\n");
  // A file with an extra suffix after .md must not be taken as notes.
  write("docs/releases/v1.3.0.md.orig", "not notes");
  write("docs/releases/v1.9.9.md", "\xEF\xBB\xBF# 1.9.9\n");
  struct Case {
    std::string packageVersion;
    std::optional<std::string> version, markdown;
  };
  // For "1.12.3" the candidates not newer are 1.2.0, 1.9.9 and 1.10.0, and numeric order picks
  // 1.10.0, where text order would rank "1.9.9" above it.
  const Case cases[] = {
      {"1.10.0", "1.10.0", "# 1.10.0\n"},
      {" 1.10.0-beta.2 ", "1.10.0", "# 1.10.0\n"},  // leading x.y.z of the trimmed text
      {"1.12.3", "1.10.0", "# 1.10.0\n"},           // numeric order, not text order
      {"1.9.9", "1.9.9", "# 1.9.9\n"},              // byte-order mark dropped
      {"1.5.0", "1.2.0", "# 1.2.0\n"},
      {"1.1.0", std::nullopt, std::nullopt},  // every bundled note is newer
      {"next", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packageVersion);
    const std::optional<ReleaseNotes> notes = loadBundledReleaseNotes(root(), c.packageVersion);
    ASSERT_EQ(notes.has_value(), c.version.has_value());
    // Cases expecting no notes have nothing further to compare.
    if (!notes) continue;
    EXPECT_EQ(notes->version, *c.version);
    EXPECT_EQ(notes->markdown, *c.markdown);
  }
}

TEST_F(ReleaseNotesTest, BlankNotesCountAsNone) {
  // Whitespace-only content counts as no notes, and a root that does not exist gives none instead
  // of an error.
  write("docs/releases/v3.0.0.md", " \n\t\n");
  EXPECT_FALSE(loadBundledReleaseNotes(root(), "3.0.0"));
  EXPECT_FALSE(loadBundledReleaseNotes(root() / "missing", "3.0.0"));
}

// The notes of the version being built ship with it.
TEST(BundledAssetsTest, ReleaseNotesOfThisVersionAreBundled) {
  // The source directory comes from a compile-time definition.
  const fs::path assets = fs::path(PELTRIX_SOURCE_DIR) / "assets";
  const std::optional<ReleaseNotes> notes = loadBundledReleaseNotes(assets, packageInfo().version);
  ASSERT_TRUE(notes) << "no docs/releases notes for " << packageInfo().version;
  // The notes' version must be a prefix of the package version, so a package suffix such as a
  // pre-release tag still matches.
  EXPECT_EQ(notes->version, packageInfo().version.substr(0, notes->version.size()));
}

}  // namespace
}  // namespace peltrix::about
