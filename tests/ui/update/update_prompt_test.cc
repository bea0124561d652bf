// The update offer as the user meets it: the library's automatic check shows
// the dialog, "Install now" downloads with progress and hands the verified
// package to pkexec, "Cancel" stops the download, and a forced check answers
// with a notice. Real windows, a loopback HTTPS feed trusted by these tests
// only, and fake pkexec/apt-get earlier in PATH.
#include "features/update/ui/update_prompt.h"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <atomic>

#include "features/common/ui/rich_content_view.h"
#include "features/update/ui/update_dialogs.h"
#include "support/fake_path.h"
#include "support/tls_file_server.h"
#include "ui/library/app_harness.h"

namespace peltrix::uitest {
namespace {

using testing::runUntil;

// servePackage replaces %SHA% with the package's digest; the asset URL is a bare file name
// matching the package route under /feed/, and the leading v of the version is dropped in the
// dialog heading.
constexpr const char* kFeed = R"({
  "version": "v1.4.1",
  "notes": "## What is new\n\n- Faster **import** of large XMind files\n- Fixed the map title after a rename",
  "assets": [{"name": "peltrix-linux.deb", "url": "peltrix-linux.deb", "sha256": "%SHA%"}]
})";

// Replaces the first occurrence only; if the text is absent, find gives npos and
// std::string::replace throws out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

class UpdatePromptTest : public ::testing::Test {
 protected:
  // Besides the linked tools, pkexec only logs each argument on its own line in the work directory
  // and apt-get exits 99; the package is built before the test body starts.
  UpdatePromptTest() {
    fake_.linkReal("which");
    fake_.linkReal("sh");
    fake_.linkReal("dpkg-deb");
    fake_.linkReal("tar");
    const std::string log = (fake_.work() / "pkexec.args").string();
    fake_.script("pkexec", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done");
    fake_.script("apt-get", "exit 99");
    package_ = buildPackage();
  }

  // The feed comes from the loopback server, trusted through its certificate file; files stay
  // under temp_, and endProcess only sets ended_, so the test sees where the app would end.
  app::AppContext::Options options() {
    app::AppContext::Options o;
    o.updates.currentVersion = "1.4.0";
    o.updates.builtInFeedUrl = server_.baseUrl() + "/feed/";
    o.updates.http.certificateAuthorities = server_.certificateFile();
    o.updates.osReleaseFile = temp_ / "os-release";
    o.updates.installedExecutable = temp_ / "installed-peltrix";
    o.updates.temporaryDirectory = temp_.path();
    o.updates.endProcess = [this] { ended_ = true; };
    return o;
  }

  // A real package with the runtime library the check looks for.
  std::string buildPackage() {
    const fs::path root = temp_ / "root";
    // Version 1.4.1 matches the feed, the version the offer names.
    testing::writeTextFile(root / "DEBIAN/control",
                           "Package: peltrix\nVersion: 1.4.1\nArchitecture: amd64\n"
                           "Maintainer: Peltrix <dev@peltrix.app>\nDescription: test\n");
    testing::writeTextFile(root / "usr/lib/peltrix/lib/libonnxruntime.so.1.29.0", "x");
    // Enough bytes for the progress to be seen.
    std::string filler(192 * 1024, '\0');
    for (size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>((i * 7919) >> 3);
    testing::writeTextFile(root / "usr/lib/peltrix/peltrix", filler);
    const fs::path out = temp_ / "peltrix-linux.deb";
    platform::SpawnProcessRunner runner;
    // dpkg-deb runs by its real path; -Znone leaves the data uncompressed, so the package holds at
    // least the 196,608 filler bytes, which at 8 KiB per 100 ms is at least 24 chunks, about 2.4
    // seconds.
    const auto built = runner.run({fake_.realProgram("dpkg-deb").string(), "--root-owner-group",
                                   "-Znone", "-b", root.string(), out.string()});
    EXPECT_EQ(built.exitCode, 0) << built.standardError;
    return testing::readTextFile(out);
  }

  // sha256OfFile takes a path, so the package bytes go to a file first; the feed then carries the
  // digest of exactly what the package route serves.
  void servePackage(testing::TlsFileServer::Pacing pacing = {}) {
    const fs::path file = temp_ / "hash";
    testing::writeTextFile(file, package_);
    server_.serve("/feed/latest.json", replaced(kFeed, "%SHA%", update::sha256OfFile(file)));
    server_.serve("/feed/peltrix-linux.deb", package_, pacing);
  }

  // Returns a reference, so a timeout after 15 seconds throws instead of yielding null;
  // drainEvents then handles pending events before the caller reads labels and sizes.
  Gtk::Window& waitForDialog(const std::string& name) {
    Gtk::Window* dialog = nullptr;
    if (!runUntil([&] { return (dialog = findWindow(name)) != nullptr; },
                  std::chrono::seconds(15))) {
      throw std::runtime_error("no dialog " + name);
    }
    testing::drainEvents();
    return *dialog;
  }
  // A missing label yields a placeholder naming it, so a comparison fails with a readable value
  // instead of dereferencing null.
  std::string textOf(Gtk::Widget& root, const std::string& name) {
    auto* label = dynamic_cast<Gtk::Label*>(testing::findByName(root, name));
    return label ? label->get_text().raw() : "<no label " + name + ">";
  }
  std::vector<std::string> pkexecArgs() {
    const fs::path log = fake_.work() / "pkexec.args";
    std::vector<std::string> out;
    if (!fs::exists(log)) return out;
    std::stringstream in(testing::readTextFile(log));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  testing::TempDir temp_;
  testing::TlsFileServer server_;
  testing::FakePath fake_;
  std::string package_;
  bool ended_ = false;
};

TEST_F(UpdatePromptTest, TheLibraryOffersTheUpdateAndInstallsItThroughPkexec) {
  testing::TlsFileServer::Pacing slow;
  slow.chunkBytes = 8 * 1024;
  slow.pause = std::chrono::milliseconds(100);
  servePackage(slow);
  // The fake directory is activated before the harness exists, so processes started by the app
  // find the fake pkexec and apt-get first.
  fake_.activate();
  AppHarness app({}, options());
  // Creating the passphrase takes the app to the library, whose automatic check opens the offer.
  app.createPassphrase();

  Gtk::Window& offer = waitForDialog("update_dialog");
  EXPECT_EQ(textOf(offer, "update_dialog_heading"), "Update available: 1.4.1");
  EXPECT_EQ(textOf(offer, "update_current"), "Current version: 1.4.0");
  auto* notes = dynamic_cast<ui::MathMarkdownView*>(testing::findByName(offer, "update_notes"));
  ASSERT_NE(notes, nullptr);
  // rfind with position 0 only matches at the start, so this checks that the notes begin with the
  // heading.
  EXPECT_EQ(notes->markdown().rfind("## What is new", 0), 0u);
  for (const char* label : {"Skip this version", "Later", "Install now"}) {
    EXPECT_NE(testing::findByText(offer, label), nullptr) << label;
  }
  EXPECT_GE(offer.get_allocated_width(), 560);
  testing::screenshotWindow(offer, "update-dialog");

  ASSERT_TRUE(testing::click(*testing::findByName(offer, "update_install")));
  Gtk::Window& download = waitForDialog("update_download_dialog");
  EXPECT_EQ(textOf(download, "update_download_text").rfind("Downloading update...", 0), 0u);
  // Once the size is known the text shows the share received.
  ASSERT_TRUE(runUntil(
      [&] {
        const std::string text = textOf(download, "update_download_text");
        // The bare text is 21 characters and 22 with the space before the percent, so longer text
        // ending in % other than 0% means bytes have arrived against a known size.
        return text.size() > 22 && text.back() == '%' && text != "Downloading update... 0%";
      },
      std::chrono::seconds(15)));
  auto* bar =
      dynamic_cast<Gtk::ProgressBar*>(testing::findByName(download, "update_download_progress"));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->get_visible());
  EXPECT_GT(bar->get_fraction(), 0.0);
  testing::screenshotWindow(download, "update-downloading");

  // The wait covers the rest of the paced download; ended_ is set once the app calls endProcess.
  ASSERT_TRUE(runUntil([&] { return ended_; }, std::chrono::seconds(20)));
  EXPECT_EQ(findWindow("update_download_dialog"), nullptr);
  const std::vector<std::string> args = pkexecArgs();
  // Four arguments: the apt-get found in the fake directory, install, -y and the downloaded
  // package, whose bytes must equal those served.
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], (fake_.dir() / "apt-get").string());
  EXPECT_EQ((std::vector<std::string>{args[1], args[2]}),
            (std::vector<std::string>{"install", "-y"}));
  EXPECT_EQ(testing::readTextFile(args[3]), package_);
}

TEST_F(UpdatePromptTest, CancellingTheDownloadSaysSoAndInstallsNothing) {
  // Smaller chunks and a longer pause than the install test: at least 48 chunks of 4 KiB every 150
  // ms, over seven seconds, leaving time to cancel mid-download.
  testing::TlsFileServer::Pacing slow;
  slow.chunkBytes = 4 * 1024;
  slow.pause = std::chrono::milliseconds(150);
  servePackage(slow);
  fake_.activate();
  AppHarness app({}, options());
  app.createPassphrase();

  Gtk::Window& offer = waitForDialog("update_dialog");
  ASSERT_TRUE(testing::click(*testing::findByName(offer, "update_install")));
  Gtk::Window& download = waitForDialog("update_download_dialog");
  ASSERT_TRUE(runUntil([&] { return textOf(download, "update_download_text").back() == '%'; },
                       std::chrono::seconds(15)));
  auto* cancel =
      dynamic_cast<Gtk::Button*>(testing::findByName(download, "update_download_cancel"));
  auto* text = dynamic_cast<Gtk::Label*>(testing::findByName(download, "update_download_text"));
  // What the dialog shows right after the press, before the worker has
  // stopped and the dialog has closed itself.
  std::string textAfterPress;
  bool sensitiveAfterPress = true;
  // Connected with after set to true, so it runs after the handlers connected normally and records
  // the state they leave right after the press.
  cancel->signal_clicked().connect(
      [&] {
        textAfterPress = text->get_text();
        sensitiveAfterPress = cancel->get_sensitive();
      },
      true);
  ASSERT_TRUE(testing::click(*cancel));
  EXPECT_EQ(textAfterPress, "Cancelling...");
  EXPECT_FALSE(sensitiveAfterPress);

  EXPECT_TRUE(app.waitForSnack("Update download cancelled."));
  EXPECT_EQ(findWindow("update_download_dialog"), nullptr);
  EXPECT_TRUE(pkexecArgs().empty());
  EXPECT_FALSE(ended_);
}

TEST_F(UpdatePromptTest, SkippingAVersionAndTurningChecksOffKeepTheLibraryQuiet) {
  servePackage();
  fake_.activate();
  AppHarness app({}, options());
  app.createPassphrase();
  Gtk::Window& offer = waitForDialog("update_dialog");
  ASSERT_TRUE(testing::click(*testing::findByName(offer, "update_skip")));
  ASSERT_TRUE(runUntil([&] { return findWindow("update_dialog") == nullptr; }));
  EXPECT_EQ(app.context().settingsFile().read().value("update_skip_version", ""), "1.4.1");

  // The next start answers from the cache: the skipped version is not offered.
  const size_t requests = server_.requestedPaths().size();
  // start builds the app again with the same options; the passphrase exists, so unlock is used,
  // and 600 ms gives a late dialog time to appear.
  app.start({}, options());
  app.unlock();
  ASSERT_TRUE(app.waitForPhase(security::EncryptionPhase::unlocked));
  testing::runFor(std::chrono::milliseconds(600));
  EXPECT_EQ(findWindow("update_dialog"), nullptr);
  EXPECT_EQ(server_.requestedPaths().size(), requests);

  // With automatic checks off nothing is asked, even once the skip is gone
  // and the cache is stale.
  app.context().updateService().clearSkippedVersion();
  app.context().updateService().setAutoCheckEnabled(false);
  storage::SettingsMap s = app.context().settingsFile().read();
  s.erase("update_last_checked_at");
  app.context().settingsFile().write(s);
  app.start({}, options());
  app.unlock();
  ASSERT_TRUE(app.waitForPhase(security::EncryptionPhase::unlocked));
  testing::runFor(std::chrono::milliseconds(600));
  EXPECT_EQ(findWindow("update_dialog"), nullptr);
  EXPECT_EQ(server_.requestedPaths().size(), requests);
}

TEST_F(UpdatePromptTest, AForcedCheckAnswersWithANotice) {
  fake_.activate();
  app::AppContext::Options o = options();
  AppHarness app({}, o);
  // No feed yet: the automatic check stays silent about the failure.
  app.createPassphrase();
  testing::runFor(std::chrono::milliseconds(400));
  EXPECT_EQ(app.snackText(), "");

  // The shared flag is passed to each forced check; clearing it below must stop the dialog from
  // appearing.
  auto alive = std::make_shared<bool>(true);
  Gtk::Widget& library = app.require("library_screen");
  // Passing true forces the check, which unlike the automatic one reports its failure in a snack.
  update::promptForUpdate(app.context(), library, true, alive);
  EXPECT_TRUE(app.waitForSnack("Unable to check updates right now."));

  server_.serve("/feed/latest.json", R"({"version": "1.4.0"})");
  update::promptForUpdate(app.context(), library, true, alive);
  EXPECT_TRUE(app.waitForSnack("You already have the latest version."));
  // Above any window an earlier test left on the display.
  app.window().window().present();
  app.screenshots("update-up-to-date");

  // A screen closed meanwhile shows nothing.
  server_.serve("/feed/latest.json", kFeed);
  *alive = false;
  update::promptForUpdate(app.context(), library, true, alive);
  testing::runFor(std::chrono::milliseconds(600));
  EXPECT_EQ(findWindow("update_dialog"), nullptr);
}

// Drives showUpdateDialog directly with its own window and service, and a result that only says an
// update exists.
TEST_F(UpdatePromptTest, TheOfferWithoutNotesOrVersionSaysSo) {
  testing::TestWindow window(800, 600);
  auto settings = storage::AppSettingsFile::inDirectory(temp_.path());
  auto service = std::make_shared<update::UpdateService>(
      settings, std::make_shared<platform::SpawnProcessRunner>(), options().updates);
  update::UpdateCheckResult result;
  result.updateAvailable = true;
  std::optional<update::UpdateDialogAnswer> answer;
  update::showUpdateDialog(&window.window(), result, *service,
                           [&](update::UpdateDialogAnswer a) { answer = a; });
  Gtk::Window& offer = waitForDialog("update_dialog");
  EXPECT_EQ(textOf(offer, "update_dialog_heading"), "Update available");
  // options() gives the service 1.4.0, yet the line shows -, so the current version comes from the
  // result, which is left empty here.
  EXPECT_EQ(textOf(offer, "update_current"), "Current version: -");
  EXPECT_EQ(textOf(offer, "update_no_notes"), "A newer version is available.");
  EXPECT_EQ(testing::findByName(offer, "update_notes"), nullptr);
  testing::runFor(std::chrono::milliseconds(300));
  testing::screenshotWindow(offer, "update-dialog-no-notes");
  ASSERT_TRUE(testing::click(*testing::findByName(offer, "update_later")));
  ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, update::UpdateDialogAnswer::later);
}

// A total of 0 means the size is unknown, so no percentage; 85 of 200 is 42.5% and shows as 43, so
// the share is rounded, not truncated.
TEST(UpdateProgressText, ShowsTheWholePercentOnceTheSizeIsKnown) {
  EXPECT_EQ(update::downloadProgressText(10, 0), "Downloading update...");
  EXPECT_EQ(update::downloadProgressText(0, 200), "Downloading update... 0%");
  EXPECT_EQ(update::downloadProgressText(85, 200), "Downloading update... 43%");
  EXPECT_EQ(update::downloadProgressText(200, 200), "Downloading update... 100%");
}

}  // namespace
}  // namespace peltrix::uitest
