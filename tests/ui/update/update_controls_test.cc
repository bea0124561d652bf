// The update controls of the About tab as the user meets them, in the tab the
// settings screen builds: the update source dialog stores and removes the
// feed override, the time of the last check is shown, the reset of a skipped
// version makes the version offered again, and the switch stores the
// automatic-check flag. Everything is read back from the real settings file.
#include "features/update/ui/update_controls.h"

#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/spinner.h>
#include <gtkmm/switch.h>

#include <algorithm>

#include "features/about/ui/about_tab.h"
#include "features/settings/ui/settings_screen.h"
#include "ui/library/app_harness.h"
#include "ui/security/accessibility.h"

namespace peltrix::uitest {
namespace {

using testing::runUntil;
using update::UpdateControls;

// The feed in force whenever no override is stored; the source test compares the effective feed
// against it once the override is removed.
constexpr const char* kBuiltInFeed = "https://feed.peltrix.invalid/releases/";

// 1.4.0 is the running version, so a cached 1.4.1 counts as newer in the skip test.
app::AppContext::Options updateOptions() {
  app::AppContext::Options o;
  o.updates.currentVersion = "1.4.0";
  o.updates.builtInFeedUrl = kBuiltInFeed;
  return o;
}

// Exact matching: a visible text counts only when it equals the whole string, so a label with
// extra words does not pass.
bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class UpdateControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { h_.createPassphrase(); }

  // The About tab as the settings screen makes it, once its reads are done.
  UpdateControls* openTab() {
    // Built through the settings screen seams and pushed as "settings"; EXPECT is used because
    // ASSERT needs a void function, so callers check the returned pointer themselves.
    auto seams = settings::settingsScreenSeams(h_.context());
    h_.root().push(seams.aboutTab(), "settings");
    auto* controls = h_.findAs<UpdateControls>("update_controls");
    EXPECT_NE(controls, nullptr);
    if (controls) {
      EXPECT_TRUE(settle(*controls));
    }
    return controls;
  }

  // Waits until the controls are idle and, when the About tab exists, its release notes have
  // loaded; returns false if runUntil gives up first.
  bool settle(UpdateControls& controls) {
    return runUntil([&] {
      auto* tab = h_.findAs<about::AboutTab>("about_tab");
      return !controls.busy() && (!tab || !tab->loadingNotes());
    });
  }

  // Changes go through the settings file's update call, not through the controls, so tests that
  // change settings after opening the tab call reload before checking a label.
  void changeSettings(const std::function<void(storage::SettingsMap&)>& change) {
    ASSERT_TRUE(h_.context().settingsFile().update(change));
  }

  storage::SettingsMap settings() { return h_.context().settingsFile().read(); }

  // Returns nullptr when the dialog never shows within runUntil's wait; the lambda keeps the
  // window it found.
  Gtk::Window* openSourceDialog() {
    EXPECT_TRUE(h_.clickNamed("update_source_button"));
    Gtk::Window* dialog = nullptr;
    runUntil([&] { return (dialog = findWindow("update_source_dialog")) != nullptr; });
    return dialog;
  }

  AppHarness h_{{}, updateOptions()};
};

// The cases run in order on one tab, and each expects the dialog to show what the previous case
// stored, so reordering them breaks the shown values.
TEST_F(UpdateControlsTest, SourceDialogStoresTheTrimmedOverrideAndEmptyRemovesIt) {
  struct Case {
    std::string typed;
    // What the dialog shows before the change.
    std::string shownAddress;
    std::string shownKind;
    std::string shownField;
    // What is stored after Save; empty: no key.
    std::string stored;
  };
  const std::string mirror = "https://mirror.example.org/peltrix/";
  // The first case pads the address with spaces and a tab and expects it stored trimmed; with no
  // override yet, the field is empty.
  const std::vector<Case> cases = {
      {"  " + mirror + " \t", kBuiltInFeed, "(built-in default \u2014 no override set)", "",
       mirror},
      // Replacing one override with another.
      {"https://other.example.org/feed", mirror, "(per-install override)", mirror,
       "https://other.example.org/feed"},
      // Blank text removes the override: the built-in feed applies again.
      {"   ", "https://other.example.org/feed", "(per-install override)",
       "https://other.example.org/feed", ""},
  };
  UpdateControls* controls = openTab();
  ASSERT_NE(controls, nullptr);
  // Limits the screenshots to one case, the first with an empty field, which here is the first
  // case.
  bool shot = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Gtk::Window* dialog = openSourceDialog();
    ASSERT_NE(dialog, nullptr);
    const std::vector<std::string> texts = testing::visibleTexts(*dialog);
    for (const std::string& text :
         {std::string("Update source"), std::string("Currently checking:"), c.shownAddress,
          c.shownKind, std::string("Custom feed URL (leave empty for default)")}) {
      EXPECT_TRUE(contains(texts, text)) << text;
    }
    auto* field = testing::findAs<Gtk::Entry>(*dialog, "update_source_field");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->get_text().raw(), c.shownField);
    EXPECT_EQ(accessibilityProblems(*dialog), std::vector<std::string>{});
    // Each theme is switched on before its shot, and light is restored afterwards so the remaining
    // cases run in the theme they started in.
    if (!shot && c.shownField.empty()) {
      h_.useTheme(theme::ThemeMode::light);
      screenshotWindow(*dialog, "update-source-dialog-light");
      h_.useTheme(theme::ThemeMode::dark);
      screenshotWindow(*dialog, "update-source-dialog-dark");
      h_.useTheme(theme::ThemeMode::light);
      shot = true;
    }
    // The expected values need the typed text to replace the field's content: the second case ends
    // with only the other address although the field showed the mirror.
    testing::typeText(*field, c.typed);
    ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "update_source_save")));
    // The snack is awaited before settling, and the dialog must be gone by the time the controls
    // are idle.
    ASSERT_TRUE(h_.waitForSnack(update::kUpdateSourceSavedMessage));
    ASSERT_TRUE(settle(*controls));
    EXPECT_EQ(findWindow("update_source_dialog"), nullptr);

    const storage::SettingsMap stored = settings();
    if (c.stored.empty()) {
      EXPECT_FALSE(stored.contains(storage::kUpdateFeedUrlKey));
    } else {
      EXPECT_EQ(stored.value(storage::kUpdateFeedUrlKey, ""), c.stored);
    }
    EXPECT_EQ(h_.context().updateService().getEffectiveFeedUrl(),
              c.stored.empty() ? std::string(kBuiltInFeed) : c.stored);
  }
}

// Cancel must leave a stored override untouched even when the field was cleared, which on Save
// would remove it, as the blank case above shows.
TEST_F(UpdateControlsTest, CancelLeavesTheOverrideAlone) {
  changeSettings(
      [](storage::SettingsMap& s) { s[storage::kUpdateFeedUrlKey] = "https://a.test/"; });
  openTab();
  Gtk::Window* dialog = openSourceDialog();
  ASSERT_NE(dialog, nullptr);
  auto* field = testing::findAs<Gtk::Entry>(*dialog, "update_source_field");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->get_text().raw(), "https://a.test/");
  testing::typeText(*field, "");
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "update_source_cancel")));
  ASSERT_TRUE(runUntil([] { return findWindow("update_source_dialog") == nullptr; }));
  // A short wait lets a late snack appear before checking that none was shown.
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(h_.snackText(), "");
  EXPECT_EQ(settings().value(storage::kUpdateFeedUrlKey, ""), "https://a.test/");
}

TEST_F(UpdateControlsTest, ShowsTheLastCheckInLocalTime) {
  struct Case {
    std::optional<util::DateTime> checkedAt;
    std::string shown;
  };
  // Stored in UTC, shown in this machine's zone, whatever it is.
  const std::vector<Case> cases = {
      {std::nullopt, "Last update check: never"},
      {util::DateTime::fromLocal(2026, 3, 1, 14, 5), "Last update check: Mar 1, 2026 2:05 PM"},
      {util::DateTime::fromLocal(2026, 11, 9, 0, 7), "Last update check: Nov 9, 2026 12:07 AM"},
      {util::DateTime::fromLocal(2027, 1, 31, 12, 30), "Last update check: Jan 31, 2027 12:30 PM"},
  };
  UpdateControls* controls = openTab();
  ASSERT_NE(controls, nullptr);
  // The 0:07 case expects 12:07 AM, so the label uses a 12-hour clock with midnight written as 12,
  // and minutes keep their leading zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    changeSettings([&](storage::SettingsMap& s) {
      if (c.checkedAt) {
        s[storage::kUpdateLastCheckedAtKey] = c.checkedAt->toIso8601Utc();
      } else {
        s.erase(storage::kUpdateLastCheckedAtKey);
      }
    });
    // The write did not go through the controls, so reload is called before settling and reading
    // the label.
    controls->reload();
    ASSERT_TRUE(settle(*controls));
    EXPECT_EQ(h_.labelText("update_last_check"), c.shown);
  }
  // A value that is not a time counts as no check.
  changeSettings([](storage::SettingsMap& s) { s[storage::kUpdateLastCheckedAtKey] = "soon"; });
  controls->reload();
  ASSERT_TRUE(settle(*controls));
  EXPECT_EQ(h_.labelText("update_last_check"), "Last update check: never");
}

// Unlike the other tests, setup happens before the tab opens, so the tab starts with a skipped
// version already stored.
TEST_F(UpdateControlsTest, ResetSkippedVersionOffersItAgain) {
  // The last check, an hour ago, found 1.4.1; the user skipped it.
  changeSettings([](storage::SettingsMap& s) {
    // No feed is served in this test, so these cached values are what checkForUpdate(false) is
    // expected to answer from; the asset fields are stored as null.
    s[storage::kUpdateLastCheckedAtKey] = util::DateTime::now().addSeconds(-3600).toIso8601Utc();
    s[storage::kUpdateCachedLatestVersionKey] = "1.4.1";
    s[storage::kUpdateCachedAssetNameKey] = nullptr;
    s[storage::kUpdateCachedAssetUrlKey] = nullptr;
    s[storage::kUpdateCachedSha256Key] = nullptr;
  });
  update::UpdateService& service = h_.context().updateService();
  service.skipVersion("1.4.1");
  // Confirms the skip hides 1.4.1 first, so the offer seen after the reset is due to the reset.
  ASSERT_FALSE(service.checkForUpdate(false).updateAvailable);

  UpdateControls* controls = openTab();
  ASSERT_NE(controls, nullptr);
  ASSERT_TRUE(h_.clickNamed("update_reset_skipped"));
  ASSERT_TRUE(h_.waitForSnack(update::kSkippedVersionResetMessage));
  ASSERT_TRUE(settle(*controls));
  EXPECT_FALSE(settings().contains(storage::kUpdateSkipVersionKey));
  const update::UpdateCheckResult offered = service.checkForUpdate(false);
  EXPECT_TRUE(offered.updateAvailable);
  EXPECT_EQ(offered.latestVersion.value_or(""), "1.4.1");
  // The other settings survive the reset.
  EXPECT_EQ(settings().value(storage::kUpdateCachedLatestVersionKey, ""), "1.4.1");
}

TEST_F(UpdateControlsTest, SwitchStoresTheAutomaticCheckFlag) {
  UpdateControls* controls = openTab();
  ASSERT_NE(controls, nullptr);
  auto* toggle = h_.findAs<Gtk::Switch>("update_auto_check");
  ASSERT_NE(toggle, nullptr);
  // No stored flag means automatic checks are on.
  EXPECT_TRUE(toggle->get_active());
  EXPECT_TRUE(toggle->get_mapped());
  EXPECT_FALSE(h_.shows("update_auto_check_loading"));
  EXPECT_FALSE(h_.shows("update_auto_check_subtitle"));

  const std::vector<std::string> texts = testing::visibleTexts(h_.require("update_controls"));
  for (const std::string& text :
       {std::string("Update source"), std::string("Last update check: never"),
        std::string("Reset skipped version"), std::string("Auto-check for updates on startup")}) {
    EXPECT_TRUE(contains(texts, text)) << text;
  }
  EXPECT_EQ(accessibilityProblems(h_.require("about_tab")), std::vector<std::string>{});
  h_.screenshots("about-tab-update-controls");

  // Starting from on, each activation flips the switch, so the expected states alternate and end
  // with off, which the rebuilt tab must show.
  for (const bool wanted : {false, true, false}) {
    SCOPED_TRACE(wanted);
    // As the keyboard does it.
    ASSERT_TRUE(toggle->activate());
    // The switch flips at the end of its slide.
    ASSERT_TRUE(runUntil([&] { return toggle->get_active() == wanted; }));
    // Settling waits for the store; the switch may be unmapped while it runs, so the test waits
    // for it to be mapped again before reading its state.
    ASSERT_TRUE(settle(*controls));
    ASSERT_TRUE(runUntil([&] { return toggle->get_mapped(); }));
    EXPECT_EQ(toggle->get_active(), wanted);
    const storage::SettingsMap stored = settings();
    ASSERT_TRUE(stored.contains(storage::kUpdateAutoCheckKey));
    EXPECT_TRUE(stored[storage::kUpdateAutoCheckKey].is_boolean());
    EXPECT_EQ(stored[storage::kUpdateAutoCheckKey].get<bool>(), wanted);
    EXPECT_EQ(h_.context().updateService().isAutoCheckEnabled(), wanted);
  }

  // A tab built later shows what is stored.
  h_.root().pop();
  // drainEvents lets the pop finish before the new tab is built and searched.
  testing::drainEvents();
  controls = openTab();
  ASSERT_NE(controls, nullptr);
  EXPECT_FALSE(h_.findAs<Gtk::Switch>("update_auto_check")->get_active());
}

}  // namespace
}  // namespace peltrix::uitest
