#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "core/app.h"
#include "core/app_version.h"
#include "core/logging/app_log.h"
#include "core/main.h"
#include "core/theme/gtk_css.h"
#include "core/ui/gtk_file_dialogs.h"
#include "core/ui/snack_bar.h"
#include "core/ui/widgets.h"
#include "core/util/text.h"
#include "runner/my_application.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/ui/ui_harness.h"

// Xlib's macros clash with gtkmm's headers: include it last.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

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

// ---------------------------------------------------------------------------
// Ending the program: the user's close request and the termination signals.

// What a window manager sends when the user clicks a window's close button.
void sendCloseRequest(Display* display, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

std::vector<std::string> logLinesIn(const fs::path& logs) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(logs, ec)) {
    for (auto& line : util::split(testing::readTextFile(e.path()), '\n')) {
      if (!line.empty()) lines.push_back(line);
    }
  }
  return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A state the main window may be in when the user asks it to close.
struct Situation {
  const char* name;
  // Sets the situation up over the started window. It may block: a file chooser runs a
  // main loop of its own until it is answered.
  std::function<void(GtkWindow*)> open;
  // Whether it is in place, so that the close request can go.
  std::function<bool()> ready;
  // Whether another window then holds the input grab, which makes GTK drop a close
  // request for the main window.
  bool grabsInput;
  // Checks once the program has ended, and clean-up.
  std::function<void()> after;
};

struct CloseOutcome {
  bool requestSent = false;
  bool grabbedElsewhere = false;
  bool forcedByGuard = false;
  bool windowGone = false;
  int status = -1;
  std::vector<std::string> log;
};

// Starts the real application object, waits for the core, sets `situation` up, sends
// the main window the window manager's close request and runs until the program ends.
CloseOutcome closeWhile(const Situation& situation) {
  testing::ensureGtk();
  testing::TempDir data;
  g_setenv("XDG_DATA_HOME", data.path().c_str(), TRUE);
  MyApplication* application = my_application_new();
  CloseOutcome out;
  GtkWindow* window = nullptr;
  bool begun = false;

  sigc::connection start = Glib::signal_timeout().connect(
      [&] {
        app::View* view = my_application_view(application);
        if (view == nullptr || view->app() == nullptr) return true;
        window = my_application_window(application);
        Glib::signal_idle().connect_once([&] {
          begun = true;
          situation.open(window);
        });
        return false;
      },
      20);
  sigc::connection send = Glib::signal_timeout().connect(
      [&] {
        if (!begun || !situation.ready()) return true;
        GtkWidget* grab = gtk_window_group_get_current_grab(gtk_window_get_group(window));
        out.grabbedElsewhere =
            grab != nullptr && gtk_widget_get_toplevel(grab) != GTK_WIDGET(window);
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        sendCloseRequest(gdk_x11_display_get_xdisplay(gdk_window_get_display(surface)),
                         gdk_x11_window_get_xid(surface));
        out.requestSent = true;
        return false;
      },
      20);
  // Should the request be dropped, the test ends the run itself rather than hang.
  sigc::connection guard = Glib::signal_timeout().connect(
      [&] {
        out.forcedByGuard = true;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item != nullptr; item = item->next) {
          if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_DELETE_EVENT);
          }
        }
        g_list_free(toplevels);
        if (GtkWindow* main = my_application_window(application)) {
          gtk_widget_destroy(GTK_WIDGET(main));
        }
        g_application_quit(G_APPLICATION(application));
        return false;
      },
      20000);

  const char* argv[] = {"peltrix", nullptr};
  out.status = g_application_run(G_APPLICATION(application), 1, const_cast<char**>(argv));
  start.disconnect();
  send.disconnect();
  guard.disconnect();
  out.windowGone = my_application_window(application) == nullptr;
  g_object_unref(application);
  logging::resetLoggingForTests();
  out.log = logLinesIn(data.path() / "app.peltrix.Peltrix" / "logs");
  return out;
}

// A close request always closes the program, whatever holds the input when it comes:
// GTK itself drops a close request for a window while a modal dialog, an open menu or a
// running file chooser holds the grab, and the window stayed with the program running.
TEST(CloseRequest, AlwaysEndsTheProgramWhateverIsOpen) {
  std::optional<bool> confirmAnswer;
  ui::MaterialDialog* busyDialog = nullptr;
  Gtk::Menu* menu = nullptr;
  std::optional<std::optional<fs::path>> chosen;

  auto visibleToplevel = [](const std::string& name) {
    GList* toplevels = gtk_window_list_toplevels();
    bool found = false;
    for (GList* item = toplevels; item != nullptr && !found; item = item->next) {
      found = gtk_widget_get_visible(GTK_WIDGET(item->data)) &&
              name == gtk_widget_get_name(GTK_WIDGET(item->data));
    }
    g_list_free(toplevels);
    return found;
  };
  auto fileChooserShown = [] {
    GList* toplevels = gtk_window_list_toplevels();
    bool found = false;
    for (GList* item = toplevels; item != nullptr && !found; item = item->next) {
      found =
          GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data));
    }
    g_list_free(toplevels);
    return found;
  };

  const Situation situations[] = {
      {"nothing open", [](GtkWindow*) {}, [] { return true; }, false, [] {}},
      {"a confirmation dialog",
       [&](GtkWindow* window) {
         ui::ConfirmRequest request;
         request.name = "close_test_confirm";
         request.heading = "Delete map?";
         request.text = "The map goes for good.";
         request.confirmLabel = "Delete";
         request.confirmName = "close_test_confirm_button";
         ui::confirm(Glib::wrap(window), request, [&](bool yes) { confirmAnswer = yes; });
       },
       [&] { return visibleToplevel("close_test_confirm"); }, true,
       // The question is answered as declined, not left hanging.
       [&] { EXPECT_EQ(confirmAnswer, std::optional<bool>(false)); }},
      {"a dialog that stays open while busy",
       [&](GtkWindow* window) {
         busyDialog = new ui::MaterialDialog(Glib::wrap(window), "close_test_busy", "Working");
         busyDialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, "close_test_busy_cancel");
         busyDialog->onResponse([](int) { return false; });
         busyDialog->present();
       },
       [&] { return visibleToplevel("close_test_busy"); }, true,
       [&] {
         delete busyDialog;
         busyDialog = nullptr;
       }},
      {"an open menu",
       [&](GtkWindow* window) {
         menu = new Gtk::Menu();
         auto* item = Gtk::manage(new Gtk::MenuItem("Rename"));
         menu->append(*item);
         menu->show_all();
         GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
         GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
         trigger->button.window = GDK_WINDOW(g_object_ref(surface));
         trigger->button.button = 3;
         trigger->button.time = GDK_CURRENT_TIME;
         trigger->button.x = trigger->button.y = 100;
         gdk_event_set_device(
             trigger,
             gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface))));
         menu->popup_at_pointer(trigger);
         gdk_event_free(trigger);
       },
       [&] { return menu != nullptr && menu->get_mapped(); }, true,
       [&] {
         menu->popdown();
         delete menu;
         menu = nullptr;
       }},
      {"a file chooser",
       [&](GtkWindow* window) {
         ui::GtkFileDialogs dialogs(window);
         chosen = dialogs.openFile("Import a map", {{"Mind maps", {"*.mm"}}});
       },
       fileChooserShown, true,
       // The chooser is answered as cancelled and its caller has returned.
       [&] {
         ASSERT_TRUE(chosen.has_value());
         EXPECT_FALSE(chosen->has_value());
       }},
  };

  for (const Situation& situation : situations) {
    SCOPED_TRACE(situation.name);
    const CloseOutcome out = closeWhile(situation);
    EXPECT_TRUE(out.requestSent);
    // The situation is the one meant: GTK would have dropped the request.
    EXPECT_EQ(out.grabbedElsewhere, situation.grabsInput);
    EXPECT_FALSE(out.forcedByGuard) << "the close request was ignored";
    EXPECT_TRUE(out.windowGone);
    EXPECT_EQ(out.status, 0);
    ASSERT_FALSE(out.log.empty());
    EXPECT_EQ(out.log.back(), "runApp   : stopped");
    situation.after();
  }
}

// The real program, started as a user starts it for the first time (an empty home, no
// data), in a process of its own.
class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureGtk();  // for the screenshot
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "no X display";
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  std::unique_ptr<testing::ChildProcess> start(const testing::TempDir& sandbox) {
    std::map<std::string, std::optional<std::string>> environment{
        {"GSETTINGS_BACKEND", "memory"}, {"NO_AT_BRIDGE", "1"}, {"G_DEBUG", std::nullopt}};
    for (const char* dir : {"home", "data", "config", "cache", "run"}) {
      fs::create_directories(sandbox.path() / dir);
    }
    fs::permissions(sandbox.path() / "run", fs::perms::owner_all);
    environment["HOME"] = (sandbox.path() / "home").string();
    environment["XDG_DATA_HOME"] = (sandbox.path() / "data").string();
    environment["XDG_CONFIG_HOME"] = (sandbox.path() / "config").string();
    environment["XDG_CACHE_HOME"] = (sandbox.path() / "cache").string();
    environment["XDG_RUNTIME_DIR"] = (sandbox.path() / "run").string();
    return std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{std::string(PELTRIX_BINARY_DIR) + "/peltrix"}, environment,
        sandbox.path());
  }

  // The child's main window once the core has given it its title; 0 before.
  ::Window mainWindowOf(pid_t pid) {
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    const std::string title = "Peltrix " + packageInfo().fullVersion();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window found = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      return 0;
    }
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* value = nullptr;
      if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &value) != Success ||
          value == nullptr) {
        continue;
      }
      const bool ours =
          items == 1 && *reinterpret_cast<unsigned long*>(value) == static_cast<unsigned long>(pid);
      XFree(value);
      XWindowAttributes attributes{};
      char* name = nullptr;
      if (ours && XGetWindowAttributes(display_, children[i], &attributes) &&
          attributes.map_state == IsViewable && XFetchName(display_, children[i], &name) &&
          name != nullptr) {
        if (title == name) found = children[i];
      }
      if (name != nullptr) XFree(name);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* display_ = nullptr;
};

// A termination signal or the user's close request ends the program cleanly: the main
// loop ends, the screens, the session and the database close, and the log says so to
// its last line. A first start reports no toolkit errors on the way.
TEST_F(RealProgram, FirstStartEndsCleanlyOnSignalsAndOnTheCloseRequest) {
  struct Case {
    const char* name;
    int signal;  // 0: the window manager's close request
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"close", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir sandbox;
    const auto child = start(sandbox);
    ASSERT_TRUE(child->started());
    const fs::path logs = sandbox.path() / "data" / "app.peltrix.Peltrix" / "logs";
    ::Window window = 0;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          window = mainWindowOf(child->pid());
          return (window != 0 && contains(logLinesIn(logs), "runApp   : starting")) ||
                 child->ended();
        },
        std::chrono::seconds(60)))
        << child->standardError();
    ASSERT_FALSE(child->ended()) << child->standardError();
    // Give the first screen time to come up before asking the program to end, so the
    // start-up's own reports have been made.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (c.signal == SIGTERM) {
      GdkWindow* foreign =
          gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), window);
      ASSERT_NE(foreign, nullptr);
      GdkPixbuf* shot = gdk_pixbuf_get_from_window(foreign, 0, 0, gdk_window_get_width(foreign),
                                                   gdk_window_get_height(foreign));
      ASSERT_NE(shot, nullptr);
      gdk_pixbuf_save(shot, (testing::artifactDirectory() / "shell-first-start.png").c_str(), "png",
                      nullptr, nullptr);
      g_object_unref(shot);
      g_object_unref(foreign);
    }

    if (c.signal != 0) {
      child->signal(c.signal);
    } else {
      sendCloseRequest(display_, window);
    }
    const auto status = child->waitForEnd(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "still running; stderr:\n" << child->standardError();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "wait status " << *status << "; stderr:\n"
        << child->standardError();

    const auto lines = logLinesIn(logs);
    const std::string log = util::join(lines, "\n");
    ASSERT_GE(lines.size(), 2u) << log;
    EXPECT_TRUE(contains(lines, "runApp   : starting")) << log;
    EXPECT_EQ(lines.back(), "runApp   : stopped") << log;
    if (c.signal != 0) {
      EXPECT_EQ(lines[lines.size() - 2], std::string("signal   : ") + c.name + " received; closing")
          << log;
    }
    for (const std::string& line : lines) {
      EXPECT_FALSE(util::startsWith(line, "[LoomError]")) << log;
    }
  }
}

}  // namespace
}  // namespace peltrix
