// The About tab and the document pages in the real application: texts,
// links through the desktop's URL launcher, feedback, release notes and the
// bundled help pages.
#include "features/about/ui/about_tab.h"

#include <gtest/gtest.h>
#include <gtkmm/aboutdialog.h>

#include <algorithm>
#include <stdexcept>

#include "features/about/about_info.h"
#include "features/about/ui/doc_page.h"
#include "ui/library/app_harness.h"
#include "ui/security/accessibility.h"

namespace peltrix::uitest {
namespace {

using about::AboutTab;
using about::DocPage;

// Records what it was asked to open; `canLaunch` and `launch` answer as set.
class RecordingLauncher : public platform::UrlLauncher {
 public:
  // Both calls report answer, and launch records the URL even when answer is false, so tests also
  // see attempts that failed.
  bool canLaunch(const std::string&) override { return answer; }
  bool launch(const std::string& url) override {
    launched.push_back(url);
    return answer;
  }
  bool answer = true;
  std::vector<std::string> launched;
};

// Matches whole strings exactly, not substrings.
bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class AboutTabTest : public ::testing::Test {
 protected:
  // A passphrase is created before anything else, then the recording launcher replaces the
  // application's URL launcher so no real browser or mail program opens.
  void SetUp() override {
    h_.createPassphrase();
    h_.context().services().urlLauncher = launcher_;
  }

  // Fixed versions keep the shown texts predictable, an update check only increments checks_, and
  // assets come from the asset directory set at build time.
  about::AboutTabSeams seams() {
    about::AboutTabSeams s;
    s.checkForUpdates = [this] { ++checks_; };
    s.displayVersion = "0.1.0+7";
    s.packageVersion = "0.1.0";
    s.assetRoot = PELTRIX_ASSET_DIR;
    return s;
  }

  // Pushes the tab over the "settings" screen and waits until its release notes are no longer
  // loading. A failed wait marks the test failed but still returns the tab, possibly null, which
  // callers check.
  AboutTab* open(about::AboutTabSeams s) {
    h_.root().push(about::makeAboutTab(h_.context(), std::move(s)), "settings");
    AboutTab* tab = h_.findAs<AboutTab>("about_tab");
    EXPECT_TRUE(testing::runUntil([&] { return tab && !tab->loadingNotes(); }));
    return tab;
  }

  // Polls until the current screen is a DocPage that has finished loading; at the deadline it
  // returns whatever was current, null when that is not a DocPage.
  DocPage* waitForDocPage() {
    DocPage* page = nullptr;
    testing::runUntil([&] {
      page = dynamic_cast<DocPage*>(h_.root().currentScreen());
      return page && !page->loading();
    });
    return page;
  }

  AppHarness h_;
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
  int checks_ = 0;
};

TEST_F(AboutTabTest, ShowsWhoAndWhatTheProgramIs) {
  AboutTab* tab = open(seams());
  ASSERT_NE(tab, nullptr);
  const std::vector<std::string> texts = testing::visibleTexts(*tab);
  for (const std::string& text :
       {std::string("Peltrix"),
        std::string("A powerful, cross-platform mind map editor with AI assistance"),
        std::string("Version 0.1.0+7"), std::string("What's New"),
        std::string("This release: 0.1.0"), std::string("Feedback"),
        std::string(AboutTab::kFeedbackText), std::string("Send feedback"), std::string("Help"),
        std::string("User guide"), std::string("Features, AI setup, your data, troubleshooting"),
        std::string("Website"), std::string(about::kWebsiteUrl), std::string("Legal"),
        std::string("License online"), std::string(about::kLicenseUrl),
        std::string("Open-source licenses"),
        std::string("Licenses of the packages this app is built on"),
        std::string("Check for updates")}) {
    EXPECT_TRUE(contains(texts, text)) << text;
  }
  for (const char* name : {"about_tab_list", "about_user_guide", "about_website", "about_license",
                           "about_license_online", "about_oss_licenses", "license_section",
                           "about_feedback_button", "about_icon"}) {
    EXPECT_NE(h_.find(name), nullptr) << name;
  }
  // An empty list means no accessibility problems were found.
  EXPECT_EQ(accessibilityProblems(*tab), std::vector<std::string>{});
  // The bundled notes of this version are several lines: the area shows them,
  // up to its limit.
  Gtk::Widget& notes = h_.require("about_notes_scroll");
  // The notes are laid out on the main loop after the tab is shown, and the
  // area takes its height from their width: a slow first run passes through
  // an allocation made before the text was laid out (a few pixels high).
  EXPECT_TRUE(testing::runUntil([&] { return notes.get_allocated_height() > 100; }))
      << notes.get_allocated_height();
  // The upper bound checks that long notes scroll inside a capped area instead of stretching the
  // tab.
  EXPECT_LE(notes.get_allocated_height(), 260);
  h_.screenshots("about-tab");

  // The launcher log must end up holding exactly the website and then the online license URL, so
  // no earlier step may launch anything.
  ASSERT_TRUE(h_.clickNamed("about_check_updates"));
  EXPECT_EQ(checks_, 1);
  ASSERT_TRUE(h_.clickNamed("about_website"));
  ASSERT_TRUE(h_.clickNamed("about_license_online"));
  EXPECT_EQ(launcher_->launched,
            (std::vector<std::string>{about::kWebsiteUrl, about::kLicenseUrl}));
}

TEST_F(AboutTabTest, FeedbackOpensTheMailProgramOrSaysWhereToWrite) {
  open(seams());
  ASSERT_TRUE(h_.clickNamed("about_feedback_button"));
  // The mail link is built from the display version, not the package version.
  EXPECT_EQ(launcher_->launched, std::vector<std::string>{about::feedbackMailto("0.1.0+7")});
  // A successful launch shows no snackbar.
  EXPECT_EQ(h_.snackText(), "");

  // With the launcher reporting failure, the tab must fall back to a snackbar saying where to
  // write.
  launcher_->answer = false;
  ASSERT_TRUE(h_.clickNamed("about_feedback_button"));
  EXPECT_TRUE(h_.waitForSnack("Could not open a mail app. Write to feedback@peltrix.app"));
  h_.window().screenshot("about-tab-feedback-failed");
}

TEST_F(AboutTabTest, SaysWhenThereAreNoReleaseNotes) {
  struct Case {
    std::function<std::optional<about::ReleaseNotes>()> load;
    std::string shown;
  };
  // One loader throws and the other finds no notes; each must show its own message and no notes
  // view.
  const Case cases[] = {
      {[]() -> std::optional<about::ReleaseNotes> { throw std::runtime_error("unreadable"); },
       AboutTab::kNotesFailed},
      {[] { return std::optional<about::ReleaseNotes>(); }, AboutTab::kNoNotes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    about::AboutTabSeams s = seams();
    s.releaseNotes = c.load;
    AboutTab* tab = open(std::move(s));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(h_.labelText("about_notes"), c.shown);
    EXPECT_EQ(h_.find("about_notes_view"), nullptr);
    // The tab is popped so the next case opens a fresh one.
    h_.root().pop();
    testing::drainEvents();
  }
}

// Every help page the tab offers is bundled and shows as a document.
TEST_F(AboutTabTest, OpensEveryBundledDocument) {
  open(seams());
  const std::pair<const char*, const char*> pages[] = {
      {"about_user_guide", "docs/user-guide.md"},
      {"about_doc_getting_started", "docs/getting-started.md"},
      {"about_doc_shortcuts", "docs/keyboard-shortcuts.md"},
      {"about_doc_ai_setup", "docs/ai-setup.md"},
      {"about_doc_privacy", "docs/privacy-and-encryption.md"},
      {"about_doc_importing", "docs/importing.md"},
      {"about_license", "LICENSE"},
  };
  // Each entry must open a DocPage for its asset, with a scroll area named after the asset path
  // and a mapped view, and its back button must bring the About tab back before the next entry is
  // tried.
  for (const auto& [entry, asset] : pages) {
    SCOPED_TRACE(entry);
    ASSERT_TRUE(h_.clickNamed(entry));
    DocPage* page = waitForDocPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->assetPath(), asset);
    EXPECT_NE(testing::findByName(*page, std::string("doc_page_scroll_") + asset), nullptr);
    EXPECT_TRUE(testing::findByName(*page, "doc_page_view") != nullptr &&
                testing::findByName(*page, "doc_page_view")->get_mapped());
    if (std::string(entry) == "about_doc_shortcuts") h_.screenshots("doc-page-shortcuts");
    ASSERT_TRUE(testing::click(*testing::findByName(*page, "doc_page_back")));
    ASSERT_TRUE(testing::runUntil([&] { return h_.find("about_tab") != nullptr; }));
  }
}

TEST_F(AboutTabTest, DocumentPagesOpenOnlyWebLinksAndReportMissingDocuments) {
  // Opened directly, without the tab, for a path that is not bundled.
  about::openDocPage(h_.context(), "Nowhere", "docs/missing.md", PELTRIX_ASSET_DIR);
  DocPage* missing = waitForDocPage();
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(h_.labelText("doc_page_error"), "Could not load docs/missing.md.");
  h_.window().screenshot("doc-page-missing");

  // Only the https address may reach the launcher; the mailto, file and relative links must all be
  // refused by openLink.
  for (const char* url : {"mailto:someone@example.org", "file:///etc/passwd", "getting-started.md",
                          "https://ollama.com/download"}) {
    missing->openLink(url);
  }
  EXPECT_EQ(launcher_->launched, std::vector<std::string>{"https://ollama.com/download"});
}

TEST_F(AboutTabTest, OpenSourceLicensesNameTheVersion) {
  open(seams());
  ASSERT_TRUE(h_.clickNamed("about_oss_licenses"));
  Gtk::Window* dialog = nullptr;
  // The assignment inside the condition keeps the found window for the checks that follow.
  ASSERT_TRUE(testing::runUntil([&] { return (dialog = findWindow("about_oss_dialog")); }));
  auto* about = dynamic_cast<Gtk::AboutDialog*>(dialog);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->get_version(), "0.1.0+7");
  EXPECT_EQ(about->get_program_name(), "Peltrix");
  // A short run lets the dialog draw before the screenshot is taken.
  testing::runFor(std::chrono::milliseconds(200));
  screenshotWindow(*dialog, "about-oss-licenses");
  // Closes the dialog as a window-manager close would, then waits for the window to be gone.
  about->response(Gtk::RESPONSE_DELETE_EVENT);
  EXPECT_TRUE(testing::runUntil([] { return findWindow("about_oss_dialog") == nullptr; }));
}

}  // namespace
}  // namespace peltrix::uitest
