/*
 * Tests loadBundledReleaseNotes, which returns the markdown note for a version from docs/releases
 * under a given root. The fixture writes each note into a temporary directory through note(). The
 * tests cover an exact match, the fallback to an earlier release and the cases that give nothing.
 * The last test points the loader at the source tree's assets for the version this build reports.
 */
#include "features/update/release_notes.h"

#include <gtest/gtest.h>

#include "core/app_version.h"
#include "support/temp_dir.h"

namespace peltrix::update {
namespace {

class ReleaseNotesTest : public ::testing::Test {
 protected:
  void note(const std::string& name, const std::string& text) {
    testing::writeTextFile(dir_ / ("docs/releases/" + name), text);
  }
  testing::TempDir dir_;
};

TEST_F(ReleaseNotesTest, LoadsTheNotesOfTheRunningVersion) {
  note("v1.4.0.md", "\xEF\xBB\xBF# 1.4.0\nNew things");
  note("v1.3.0.md", "# 1.3.0");
  // The padded version with its -test.3+7 suffix still resolves to the 1.4.0 note rather than the
  // 1.3.0 one. The escaped bytes before the heading are left out of the markdown.
  const auto notes = loadBundledReleaseNotes(dir_.path(), " 1.4.0-test.3+7 ");
  ASSERT_TRUE(notes.has_value());
  EXPECT_EQ(notes->version, "1.4.0");
  EXPECT_EQ(notes->markdown, "# 1.4.0\nNew things");
}

TEST_F(ReleaseNotesTest, FallsBackToTheNewestEarlierRelease) {
  note("v1.2.0.md", "# 1.2.0");
  note("v1.10.0.md", "# 1.10.0");
  note("v1.11.0.md", "# too new");
  note("v1.10.1.md.bak", "# not a note");
  note("notes.md", "# not a note");
  // Versions compare as numbers, so for 1.10.5 the pick is v1.10.0: v1.11.0 is newer and v1.2.0 is
  // older. The .bak file and notes.md do not count as notes.
  const auto notes = loadBundledReleaseNotes(dir_.path(), "1.10.5");
  ASSERT_TRUE(notes.has_value());
  EXPECT_EQ(notes->version, "1.10.0");
  EXPECT_EQ(notes->markdown, "# 1.10.0");
}

TEST_F(ReleaseNotesTest, GivesNothingForBlankNotesNoMatchOrAnUnusableVersion) {
  note("v2.0.0.md", " \n\t\n");
  // A note holding only whitespace counts as missing, and 0.9.0 has no note at or below it.
  EXPECT_FALSE(loadBundledReleaseNotes(dir_.path(), "2.0.0").has_value());
  EXPECT_FALSE(loadBundledReleaseNotes(dir_.path(), "0.9.0").has_value());
  // A leading "v" makes the running version unusable, and a root that does not exist gives
  // nothing.
  EXPECT_FALSE(loadBundledReleaseNotes(dir_.path(), "v2.0.0").has_value());
  EXPECT_FALSE(loadBundledReleaseNotes(dir_ / "absent", "2.0.0").has_value());
}

TEST(BundledReleaseNotesTest, TheRepositoryShipsNotesForThisVersion) {
  const std::string version = packageInfo().version;
  const auto notes =
      loadBundledReleaseNotes(std::filesystem::path(PELTRIX_SOURCE_DIR) / "assets", version);
  ASSERT_TRUE(notes.has_value()) << "assets/docs/releases has no notes for " << version;
}

}  // namespace
}  // namespace peltrix::update
