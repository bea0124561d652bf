#include "runner/my_application.h"

#include <glib-unix.h>
#include <gtkmm/main.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/logging/app_log.h"
#include "core/main.h"
#include "core/ui/gtk_file_dialogs.h"
#include "runner/gtk_services.h"
#include "runner/services/libsecret_storage.h"
#include "runner/services/native_services.h"
#include "runner/services/runner_rules.h"

// Xlib's macros clash with gtkmm's headers: include it last.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

struct _MyApplication {
  GtkApplication parent_instance;
  // The arguments for the core: an owned, NULL-terminated copy of argv[1..].
  char** core_arguments;
  int exit_status;
  // The window and the core's view, once activated.
  GtkWindow* window;
  peltrix::app::View* view;
  // The sources that turn SIGTERM, SIGINT and SIGHUP into a clean quit (0 when none).
  guint signal_sources[3];
  // Set once a signal has asked the program to quit.
  gboolean quitting;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace {

const char* envOrEmpty(const char* name) {
  const char* value = g_getenv(name);
  return value ? value : "";
}

// Plug-ins in the order the core expects them.
void registerPlugins(peltrix::app::PluginRegistry& registry, GtkWindow* window,
                     GtkHeaderBar* headerBar) {
  using namespace peltrix;
  struct Plugin {
    const char* name;
    std::function<void(platform::ServiceRegistry&)> registerWith;
  };
  const Plugin plugins[] = {
      {"OnnxRuntimePlugin",
       [](auto& s) { s.onnxRuntime = std::make_shared<runner::LinkedOnnxRuntime>(); }},
      {"SecureStoragePlugin",
       [](auto& s) { s.secureStorage = std::make_shared<runner::LibsecretStorage>(); }},
      {"ScreenInfoPlugin",
       [](auto& s) { s.screenInfo = std::make_shared<runner::GdkScreenInfo>(); }},
      {"SqlCipherPlugin",
       [](auto& s) { s.sqlCipher = std::make_shared<runner::LinkedSqlCipherLibrary>(); }},
      {"UrlLauncherPlugin",
       [](auto& s) { s.urlLauncher = std::make_shared<runner::GioUrlLauncher>(); }},
      {"WindowManagerPlugin",
       [window, headerBar](auto& s) {
         s.windowManager = std::make_shared<runner::GtkWindowManager>(window, headerBar);
       }},
  };
  for (const Plugin& plugin : plugins) {
    plugin.registerWith(registry.services());
    registry.noteRegistered(plugin.name);
  }
  registry.services().preferences = std::make_shared<platform::FilePreferencesStore>();
  registry.services().fileDialogs = std::make_shared<ui::GtkFileDialogs>(window);
}

// The signals that end the program the way closing its window does.
struct QuitSignal {
  int number;
  const char* name;
};
constexpr QuitSignal kQuitSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

struct QuitSignalSource {
  MyApplication* application;
  const QuitSignal* signal;
};

// Ends the main loop the way closing the last window does, so that every screen, the
// session and the database close in order. Open dialogs are answered as if closed
// first: a file chooser runs a main loop of its own, and the code waiting on it must
// return before the windows go; the windows are destroyed once that has happened.
void quitCleanly(MyApplication* self) {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) g_object_ref(item->data);
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_DELETE_EVENT);
    }
  }
  g_list_free_full(toplevels, g_object_unref);
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* application = static_cast<GtkApplication*>(data);
        GList* windows = g_list_copy(gtk_application_get_windows(application));
        for (GList* item = windows; item != nullptr; item = item->next) {
          gtk_widget_destroy(GTK_WIDGET(item->data));
        }
        g_list_free(windows);
        g_application_quit(G_APPLICATION(application));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(self), g_object_unref);
}

// Runs in the main loop (GLib defers the signal there), so it may do anything.
gboolean onQuitSignal(gpointer data) {
  const auto* source = static_cast<const QuitSignalSource*>(data);
  MyApplication* self = source->application;
  const std::string name = source->signal->name;
  if (self->quitting) {
    // The first request did not get through: a second one ends the process as the
    // signal would have without us.
    peltrix::logging::log("signal   : " + name + " again while closing; stopping at once");
    fprintf(stderr, "[peltrix] %s again while closing: stopping at once\n", name.c_str());
    signal(source->signal->number, SIG_DFL);
    raise(source->signal->number);
    return G_SOURCE_REMOVE;
  }
  self->quitting = TRUE;
  peltrix::logging::log("signal   : " + name + " received; closing");
  fprintf(stderr, "[peltrix] %s received: closing\n", name.c_str());
  quitCleanly(self);
  return G_SOURCE_CONTINUE;
}

// Every event passes here before GTK handles it. GTK drops a close request for a window
// while another window holds the input grab: a modal dialog, an open menu, a running
// file chooser. The user asked for the main window to close, and it must, so such a
// request gets the window's own close handling first and then closes the program the
// way a signal does.
void handleEvent(GdkEvent* event, gpointer data) {
  auto* self = static_cast<MyApplication*>(data);
  if (event->type == GDK_DELETE && self->window != nullptr &&
      gtk_get_event_widget(event) == GTK_WIDGET(self->window)) {
    GtkWidget* grab = gtk_window_group_get_current_grab(gtk_window_get_group(self->window));
    if (grab != nullptr && gtk_widget_get_toplevel(grab) != GTK_WIDGET(self->window)) {
      if (!gtk_widget_event(GTK_WIDGET(self->window), event)) quitCleanly(self);
      return;
    }
  }
  gtk_main_do_event(event);
}

}  // namespace

static void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  fprintf(stderr, "[peltrix] activate: GTK %u.%u.%u\n", gtk_get_major_version(),
          gtk_get_minor_version(), gtk_get_micro_version());
  fprintf(stderr, "[peltrix] activate: DISPLAY='%s'  WAYLAND_DISPLAY='%s'\n", envOrEmpty("DISPLAY"),
          envOrEmpty("WAYLAND_DISPLAY"));
  fprintf(stderr, "[peltrix] activate: XDG_SESSION_TYPE='%s'  XDG_CURRENT_DESKTOP='%s'\n",
          envOrEmpty("XDG_SESSION_TYPE"), envOrEmpty("XDG_CURRENT_DESKTOP"));
  fprintf(stderr, "[peltrix] activate: GDK_BACKEND='%s'  GDK_DEBUG='%s'\n",
          envOrEmpty("GDK_BACKEND"), envOrEmpty("GDK_DEBUG"));

  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

  bool isX11 = false;
  const char* wmName = nullptr;
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (GDK_IS_X11_SCREEN(screen)) {
    isX11 = true;
    wmName = gdk_x11_screen_get_window_manager_name(screen);
    fprintf(stderr, "[peltrix] activate: X11 WM name='%s'\n", wmName ? wmName : "(null)");
  }
#endif
  const bool headerBar =
      peltrix::runner::useHeaderBar(isX11, wmName, g_getenv("XDG_CURRENT_DESKTOP"));
  GtkHeaderBar* header = nullptr;
  fprintf(stderr, "[peltrix] activate: CSD header bar=%s\n", headerBar ? "yes" : "no");
  if (headerBar) {
    header = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(header));
    gtk_header_bar_set_title(header, "peltrix");
    gtk_header_bar_set_show_close_button(header, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header));
  } else {
    gtk_window_set_title(window, "peltrix");
  }
  gtk_window_set_default_size(window, 1280, 720);

  std::vector<std::string> arguments;
  for (char** arg = self->core_arguments; arg && *arg; ++arg) arguments.emplace_back(*arg);
  auto* project = new peltrix::app::Project(std::move(arguments));

  Gtk::Main::init_gtkmm_internals();
  auto* view = Gtk::manage(new peltrix::app::View(*project));
  GdkRGBA background;
  gdk_rgba_parse(&background, "#000000");
  // The view's own background shows only until the core's root screen covers it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_widget_override_background_color(GTK_WIDGET(view->gobj()), GTK_STATE_FLAG_NORMAL,
                                       &background);
  G_GNUC_END_IGNORE_DEPRECATIONS
  view->show();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->gobj()));
  gtk_widget_show(GTK_WIDGET(window));
  fprintf(stderr, "[peltrix] activate: view created and window shown\n");

  registerPlugins(view->pluginRegistry(), window, header);
  self->window = window;
  self->view = view;
  // Both go with the window; nobody may reach them through us afterwards.
  g_signal_connect_object(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                            auto* app = static_cast<MyApplication*>(data);
                            app->window = nullptr;
                            app->view = nullptr;
                          }),
                          self, GConnectFlags(0));

  gtk_widget_grab_focus(GTK_WIDGET(view->gobj()));
  delete project;
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  // Everything after the program name goes to the core, unchanged.
  const auto args =
      peltrix::runner::coreArguments(static_cast<int>(g_strv_length(*arguments)), *arguments);
  self->core_arguments = g_new0(char*, args.size() + 1);
  for (size_t i = 0; i < args.size(); ++i) self->core_arguments[i] = g_strdup(args[i].c_str());

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    self->exit_status = 1;
    return TRUE;
  }
  g_application_activate(application);
  *exit_status = 0;
  self->exit_status = 0;
  return TRUE;
}

static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
  MyApplication* self = MY_APPLICATION(application);
  gdk_event_handler_set(handleEvent, self, nullptr);
  for (size_t i = 0; i < G_N_ELEMENTS(kQuitSignals); ++i) {
    auto* source = g_new(QuitSignalSource, 1);
    *source = {self, &kQuitSignals[i]};
    self->signal_sources[i] = g_unix_signal_add_full(G_PRIORITY_HIGH, kQuitSignals[i].number,
                                                     onQuitSignal, source, g_free);
  }
}

static void my_application_shutdown(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  for (guint& id : self->signal_sources) {
    if (id != 0) g_source_remove(id);
    id = 0;
  }
  // GTK's own handling, as before startup.
  gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                        nullptr);
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  g_clear_pointer(&self->core_arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication* self) {
  self->core_arguments = nullptr;
  self->exit_status = 0;
  self->window = nullptr;
  self->view = nullptr;
  for (guint& id : self->signal_sources) id = 0;
  self->quitting = FALSE;
}

MyApplication* my_application_new() {
  g_set_prgname("app.peltrix.Peltrix");
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id",
                                     "app.peltrix.Peltrix", "flags", G_APPLICATION_NON_UNIQUE,
                                     nullptr));
}

int my_application_exit_status(MyApplication* self) {
  return self->exit_status;
}

peltrix::app::View* my_application_view(MyApplication* self) {
  return self->view;
}
GtkWindow* my_application_window(MyApplication* self) {
  return self->window;
}
