// The About tab of the settings screen: who and what the program is, its
// update controls, feedback, help pages and legal information.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ui/widgets.h"
#include "features/about/about_info.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::about {

// What the tab takes from the update service and the packaging.
struct AboutTabSeams {
  // The update service's forced check-and-offer flow; without it the "Check
  // for updates" button is not shown.
  std::function<void()> checkForUpdates;
  // The update service's other controls (update source, last check, reset of
  // the skipped version, automatic checks), placed under the check button.
  std::function<std::unique_ptr<Gtk::Widget>()> makeUpdateControls;
  // The release notes of the running build, read off the main thread;
  // defaults to the notes bundled in the assets.
  std::function<std::optional<ReleaseNotes>()> releaseNotes;
  // The running build's display version and package version; default: this
  // binary's.
  std::optional<std::string> displayVersion;
  std::optional<std::string> packageVersion;
  // Where the bundled documents live; default: "assets" beside the executable.
  std::filesystem::path assetRoot;
};

class AboutTab : public Gtk::ScrolledWindow {
 public:
  static constexpr const char* kFeedbackText =
      "This app is free and built by one person. The most useful thing you can "
      "send is what is "
      "missing or broken.";
  static constexpr const char* kNotesFailed = "Unable to load cached release notes.";
  static constexpr const char* kNoNotes = "No release notes are bundled with this build.";

  AboutTab(app::AppContext& context, AboutTabSeams seams);
  ~AboutTab() override;

  bool loadingNotes() const { return loadingNotes_; }

  // "Send feedback": opens the mail program, or says where to write.
  void sendFeedback();

 private:
  Gtk::Label* heading(const std::string& text, const std::string& name);
  void addDivider();
  Gtk::Button* addEntry(const std::string& name, char32_t icon, const std::string& title,
                        const std::string& subtitle, std::function<void()> action);
  void buildHeader();
  void buildUpdateSection();
  void buildFeedbackSection();
  void buildDonationSection();
  void buildHelp();
  void buildLegal();
  void loadNotes();
  void showNotes(const std::optional<ReleaseNotes>& notes, bool failed);
  void openUrl(const std::string& url);
  void showOpenSourceLicenses();

  app::AppContext& context_;
  AboutTabSeams seams_;
  std::string displayVersion_;
  ui::CenteredColumn clamp_;
  Gtk::Box list_;
  Gtk::Stack notes_;
  Gtk::Spinner notesSpinner_;
  bool loadingNotes_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The tab as the settings screen places it.
std::unique_ptr<Gtk::Widget> makeAboutTab(app::AppContext& context, AboutTabSeams seams);

}  // namespace peltrix::about
