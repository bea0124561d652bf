#include <glib.h>

#include <cstdio>
#include <cstring>

#include "core/app_version.h"
#include "runner/my_application.h"

int main(int argc, char** argv) {
  // Answered before any display is needed: packaging checks and scripts ask
  // which build is installed.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("peltrix %s\n", peltrix::packageInfo().fullVersion().c_str());
    return 0;
  }
  g_set_prgname("app.peltrix.Peltrix");
  MyApplication* app = my_application_new();
  const int run = g_application_run(G_APPLICATION(app), argc, argv);
  const int status = run != 0 ? run : my_application_exit_status(app);
  g_object_unref(app);
  return status;
}
