// The GTK application object of the peltrix executable.
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define MY_TYPE_APPLICATION (my_application_get_type())
G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

MyApplication* my_application_new();

// The exit status decided while handling the command line.
int my_application_exit_status(MyApplication* self);

G_END_DECLS

namespace peltrix::app {
class View;
}
// The window and the core's view after activation (null before).
peltrix::app::View* my_application_view(MyApplication* self);
GtkWindow* my_application_window(MyApplication* self);
