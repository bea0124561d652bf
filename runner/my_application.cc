#include "runner/my_application.h"

#include <gtkmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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
}

static void my_application_shutdown(GApplication* application) {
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
