#include <glib.h>

#include "runner/my_application.h"

int main(int argc, char** argv) {
  g_set_prgname("app.peltrix.Peltrix");
  MyApplication* app = my_application_new();
  const int run = g_application_run(G_APPLICATION(app), argc, argv);
  const int status = run != 0 ? run : my_application_exit_status(app);
  g_object_unref(app);
  return status;
}
