// The whole application below the runner, in a real window, over a
// temporary data directory: in-memory preferences, a fake keyring and desktop
// dialogs that answer with prepared paths. Used by the session-screen and
// library tests.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/crypto/master_key.h"
#include "core/logging/app_log.h"
#include "core/platform/preferences.h"
#include "core/storage/database_provider.h"
#include "core/theme/color_scheme.h"
#include "core/ui/app_context.h"
#include "core/ui/home.h"
#include "core/ui/snack_bar.h"
#include "features/security/encryption_session.h"
#include "support/fake_secure_storage.h"
#include "support/temp_dir.h"
#include "support/ui/ui_harness.h"

namespace peltrix::uitest {

namespace fs = std::filesystem;

// Desktop dialogs that answer with what the test prepared; nothing prepared
// means the user cancelled.
class FakeFileDialogs : public platform::FileDialogs {
 public:
  struct SaveRequest {
    std::string title;
    std::string suggestedName;
    std::vector<platform::FileFilter> filters;
  };

  std::deque<fs::path> openAnswers;
  std::deque<fs::path> saveAnswers;
  std::deque<fs::path> directoryAnswers;
  std::vector<std::vector<platform::FileFilter>> openRequests;
  std::vector<SaveRequest> saveRequests;

  std::optional<fs::path> openFile(const std::string&,
                                   const std::vector<platform::FileFilter>& filters) override {
    openRequests.push_back(filters);
    return next(openAnswers);
  }
  std::optional<fs::path> saveFile(const std::string& title, const std::string& suggestedName,
                                   const std::vector<platform::FileFilter>& filters) override {
    saveRequests.push_back({title, suggestedName, filters});
    return next(saveAnswers);
  }
  std::optional<fs::path> pickDirectory(const std::string&) override {
    return next(directoryAnswers);
  }

 private:
  static std::optional<fs::path> next(std::deque<fs::path>& answers) {
    if (answers.empty()) return std::nullopt;
    fs::path answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// A visible top-level window (a dialog) with this widget name; null if none.
inline Gtk::Window* findWindow(const std::string& name) {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_name() == name && window->get_visible()) return window;
  }
  return nullptr;
}

using testing::screenshotWindow;

class AppHarness {
 public:
  static constexpr const char* kPassphrase = "correct horse 42";

  // `dataDir` defaults to a fresh directory; pass one to start "again" on the
  // same files, as a second run of the program would.
  explicit AppHarness(std::vector<std::string> arguments = {},
                      app::AppContext::Options options = {})
      : dataDir_(temp_.path() / "data") {
    fs::create_directories(dataDir_);
    preferences_ = std::make_shared<platform::MemoryPreferencesStore>();
    preferences_->setString(storage::kDataDirPreference, dataDir_.string());
    keyring_ = std::make_shared<testing::FakeSecureStorage>();
    dialogs_ = std::make_shared<FakeFileDialogs>();
    services_.preferences = preferences_;
    services_.secureStorage = keyring_;
    services_.fileDialogs = dialogs_;
    start(std::move(arguments), std::move(options));
  }

  ~AppHarness() {
    stop();
    crypto::ActiveMasterKey::clear();
    // Dialogs a failing test left open.
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (window != &window_.window() && window->get_modal()) window->hide();
    }
    testing::drainEvents();
  }

  // A new root screen over the same files and keyring: the next start of the
  // program.
  void start(std::vector<std::string> arguments = {}, app::AppContext::Options options = {}) {
    stop();
    // Tests never reach the product's download host; a test of updates names
    // its own feed.
    if (options.updates.builtInFeedUrl == update::kBuiltInFeedUrl) {
      options.updates.builtInFeedUrl.clear();
    }
    crypto::ActiveMasterKey::clear();
    root_ = std::make_unique<app::App>(services_);
    root_->setThemeMode(theme::ThemeMode::light);
    root_->setHome([this, arguments, options](app::App& a) {
      auto home = app::makeHome(a, arguments, options);
      home_ = home.get();
      return home;
    });
    window_.setContent(*root_);
  }

  void stop() {
    if (!root_) return;
    window_.window().remove();
    root_.reset();
    home_ = nullptr;
    testing::drainEvents();
  }

  app::App& root() { return *root_; }
  app::AppContext& context() { return *app::contextOfHome(*home_); }
  security::EncryptionSession& session() { return context().session(); }
  testing::TestWindow& window() { return window_; }
  FakeFileDialogs& dialogs() { return *dialogs_; }
  testing::FakeSecureStorage& keyring() { return *keyring_; }
  platform::MemoryPreferencesStore& preferences() { return *preferences_; }
  const fs::path& dataDir() const { return dataDir_; }
  const fs::path& tempDir() const { return temp_.path(); }

  bool waitForPhase(security::EncryptionPhase phase,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return testing::runUntil(
        [&] { return session().current().phase == phase && shownScreenIsCurrent(); }, timeout);
  }

  // The widget named `name` on the root screen (the top screen first).
  Gtk::Widget* find(const std::string& name) {
    if (Gtk::Widget* top = root_->currentScreen()) {
      if (Gtk::Widget* found = testing::findByName(*top, name)) return found;
    }
    return testing::findByName(*root_, name);
  }
  template <typename T>
  T* findAs(const std::string& name) {
    return dynamic_cast<T*>(find(name));
  }
  Gtk::Widget& require(const std::string& name) {
    Gtk::Widget* widget = find(name);
    if (widget == nullptr) throw std::runtime_error("no widget named " + name);
    return *widget;
  }
  bool clickNamed(const std::string& name) { return testing::click(require(name)); }
  void type(const std::string& name, const std::string& text) {
    testing::typeText(dynamic_cast<Gtk::Entry&>(require(name)), text);
  }
  std::string labelText(const std::string& name) {
    auto* label = findAs<Gtk::Label>(name);
    return label ? label->get_text().raw() : std::string("<no label " + name + ">");
  }
  bool shows(const std::string& name) {
    Gtk::Widget* widget = find(name);
    return widget && widget->is_visible() && widget->get_mapped();
  }

  std::string snackText() {
    auto* bar = testing::findAs<ui::SnackBar>(*root_, "snack_bar");
    return bar && bar->showing() ? bar->text() : std::string();
  }
  bool waitForSnack(const std::string& text) {
    return testing::runUntil([&] { return snackText() == text; });
  }

  // Fills the create form with the harness passphrase and waits for the
  // library.
  void createPassphrase(bool remember = false) {
    ASSERT_TRUE(waitForPhase(security::EncryptionPhase::needsSetup));
    type("passphrase_field", kPassphrase);
    type("confirm_field", kPassphrase);
    if (remember) findAs<Gtk::CheckButton>("remember_check")->set_active(true);
    ASSERT_TRUE(clickNamed("credential_submit"));
    ASSERT_TRUE(waitForPhase(security::EncryptionPhase::unlocked));
    ASSERT_TRUE(testing::runUntil([&] { return find("library_screen") != nullptr; }));
  }

  void unlock(const std::string& passphrase = kPassphrase) {
    ASSERT_TRUE(waitForPhase(security::EncryptionPhase::needsUnlock));
    type("passphrase_field", passphrase);
    ASSERT_TRUE(clickNamed("credential_submit"));
  }

  void useTheme(theme::ThemeMode mode) {
    root_->setThemeMode(mode);
    const auto brightness =
        mode == theme::ThemeMode::dark ? theme::Brightness::dark : theme::Brightness::light;
    testing::runUntil([&] {
      return root_->colorScheme() == theme::ColorScheme::tonalSpot(theme::kSeedColor, brightness);
    });
    testing::runFor(std::chrono::milliseconds(100));
  }

  // Light and dark screenshots of what the window shows now.
  void screenshots(const std::string& name) {
    useTheme(theme::ThemeMode::light);
    window_.screenshot(name + "-light");
    useTheme(theme::ThemeMode::dark);
    window_.screenshot(name + "-dark");
    useTheme(theme::ThemeMode::light);
  }

 private:
  // The gate has caught up with the session (its screen for the phase is up).
  bool shownScreenIsCurrent() {
    static const char* kScreens[] = {"loading_screen",  "credential_screen", "credential_screen",
                                     "orphaned_screen", "library_screen",    "load_error_screen"};
    const auto phase = static_cast<size_t>(session().current().phase);
    return find(kScreens[phase]) != nullptr;
  }

  // GTK must be up before the window member is made.
  struct GtkReady {
    GtkReady() { testing::ensureGtk(); }
  } gtkReady_;
  testing::TempDir temp_;
  fs::path dataDir_;
  std::shared_ptr<platform::MemoryPreferencesStore> preferences_;
  std::shared_ptr<testing::FakeSecureStorage> keyring_;
  std::shared_ptr<FakeFileDialogs> dialogs_;
  platform::ServiceRegistry services_;
  testing::TestWindow window_;
  std::unique_ptr<app::App> root_;
  Gtk::Widget* home_ = nullptr;
};

}  // namespace peltrix::uitest
