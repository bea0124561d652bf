#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <filesystem>

#include "core/app.h"
#include "core/app_version.h"
#include "core/logging/app_log.h"
#include "core/main.h"
#include "core/theme/gtk_css.h"
#include "core/ui/snack_bar.h"
#include "runner/my_application.h"
#include "support/temp_dir.h"
#include "support/ui/ui_harness.h"

namespace peltrix {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the real application object with a command line, as the executable does, and
// inspects it from inside its main loop.
TEST(Runner, StartsTheCoreWithArgumentsTitleAndServices) {
  testing::TempDir data;
  g_setenv("XDG_DATA_HOME", data.path().c_str(), TRUE);
  MyApplication* application = my_application_new();

  struct Seen {
    std::vector<std::string> arguments;
    std::vector<std::string> plugins;
    std::string title;
    int width = 0, height = 0;
    bool headerBar = true;
    bool started = false;
  } seen;
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* app = static_cast<MyApplication*>(data);
        app::View* view = my_application_view(app);
        if (!view || !view->app()) return G_SOURCE_CONTINUE;
        GtkWindow* window = my_application_window(app);
        auto* out = static_cast<Seen*>(g_object_get_data(G_OBJECT(app), "seen"));
        out->arguments = view->arguments();
        out->plugins = view->pluginRegistry().registrationOrder();
        out->title = gtk_window_get_title(window);
        gtk_window_get_default_size(window, &out->width, &out->height);
        out->headerBar = gtk_window_get_titlebar(window) != nullptr;
        out->started = true;
        gtk_widget_destroy(GTK_WIDGET(window));
        return G_SOURCE_REMOVE;
      },
      application);
  g_object_set_data(G_OBJECT(application), "seen", &seen);

  const char* argv[] = {"peltrix", "a", "b c", nullptr};
  ::testing::internal::CaptureStderr();
  const int status = g_application_run(G_APPLICATION(application), 3, const_cast<char**>(argv));
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  const int exitStatus = my_application_exit_status(application);
  g_object_unref(application);
  logging::resetLoggingForTests();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(exitStatus, 0);
  ASSERT_TRUE(seen.started);
  EXPECT_EQ(seen.arguments, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(seen.plugins, (std::vector<std::string>{"OnnxRuntimePlugin", "SecureStoragePlugin",
                                                    "ScreenInfoPlugin", "SqlCipherPlugin",
                                                    "UrlLauncherPlugin", "WindowManagerPlugin"}));
  EXPECT_EQ(seen.title, "Peltrix " + packageInfo().fullVersion());
  EXPECT_EQ(seen.width, 1280);
  EXPECT_EQ(seen.height, 720);
  // Xvfb has no "GNOME Shell" window manager, so no client-side header bar.
  EXPECT_FALSE(seen.headerBar);
  EXPECT_NE(stderrText.find("[peltrix] activate: GTK 3."), std::string::npos) << stderrText;
  EXPECT_NE(stderrText.find("[peltrix] activate: DISPLAY='"), std::string::npos);
  EXPECT_NE(stderrText.find("[peltrix] activate: CSD header bar=no\n"), std::string::npos);

  // The core opened its log file with the version line.
  const fs::path logs = data.path() / "app.peltrix.Peltrix" / "logs";
  ASSERT_TRUE(fs::exists(logs));
  std::string log;
  for (const auto& e : fs::directory_iterator(logs)) log = testing::readTextFile(e.path());
  EXPECT_NE(log.find("version  : Peltrix " + packageInfo().fullVersion() + "\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("runApp   : starting\n"), std::string::npos);
}

class AppShellTest : public ::testing::Test {
 protected:
  AppShellTest() { testing::ensureGtk(); }
  platform::ServiceRegistry services;
};

TEST_F(AppShellTest, ThemeModesSwitchSchemesAndScreenshotsLookRight) {
  testing::TestWindow window;
  app::App root(services);
  root.setHome([](app::App&) {
    auto label = std::make_unique<Gtk::Label>("Home");
    label->set_name("home_label");
    return label;
  });
  window.setContent(root);

  root.setThemeMode(theme::ThemeMode::light);
  ASSERT_TRUE(testing::runUntil([&] {
    return root.colorScheme() ==
           theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::light);
  }));
  window.screenshot("shell-home-light");
  root.setThemeMode(theme::ThemeMode::dark);
  // The change animates; it ends on the dark scheme.
  ASSERT_TRUE(testing::runUntil([&] {
    return root.colorScheme() ==
           theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::dark);
  }));
  EXPECT_EQ(root.colorScheme().brightness, theme::Brightness::dark);
  window.screenshot("shell-home-dark");
}

TEST_F(AppShellTest, NavigationPushesAndPopsButNeverPastHome) {
  testing::TestWindow window;
  app::App root(services);
  root.setHome([](app::App&) { return std::make_unique<Gtk::Label>("Home"); });
  window.setContent(root);
  auto second = std::make_unique<Gtk::Label>("Second");
  second->set_name("second_screen");
  root.push(std::move(second), "second");
  EXPECT_EQ(root.depth(), 2u);
  EXPECT_EQ(root.currentScreen()->get_name(), "second_screen");
  root.pop();
  root.pop();
  EXPECT_EQ(root.depth(), 1u);
  testing::drainEvents();
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(root.currentScreen())->get_text(), "Home");
}

TEST_F(AppShellTest, SnackBarShowsTheLatestNotice) {
  testing::TestWindow window;
  app::App root(services);
  root.setHome([](app::App&) { return std::make_unique<Gtk::Label>("Home"); });
  window.setContent(root);
  root.showSnackBar("Import failed: first");
  root.showSnackBar("Map deleted");
  auto* bar = testing::findAs<ui::SnackBar>(root, "snack_bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->showing());
  EXPECT_EQ(bar->text(), "Map deleted");
  window.screenshot("shell-snackbar-light");
}

TEST_F(AppShellTest, StyleSheetsParseWithoutErrorsInBothThemesAndAllScales) {
  for (auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
    for (double scale : {0.85, 1.0, 1.3}) {
      auto provider = Gtk::CssProvider::create();
      std::string errors;
      provider->signal_parsing_error().connect(
          [&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
            errors += std::to_string(section->get_start_line() + 1) + ": " + error.what() + "\n";
          });
      EXPECT_NO_THROW(provider->load_from_data(
          theme::gtkCss(theme::ColorScheme::tonalSpot(theme::kSeedColor, brightness), scale)));
      EXPECT_EQ(errors, "") << "scale " << scale;
    }
  }
}

}  // namespace
}  // namespace peltrix
