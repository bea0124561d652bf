#include "core/main.h"

#include <glibmm/main.h>
#include <gtkmm/main.h>

#include <string>

#include "core/app.h"
#include "core/app_version.h"
#include "core/logging/app_log.h"
#include "core/logging/glib_log_writer.h"
#include "core/platform/paths.h"
#include "core/ui/home.h"

namespace peltrix::app {

View::View(const Project& project) : arguments_(project.entrypointArguments()) {
  set_name("peltrix_view");
  // The runner registers the native services right after showing the view; start the
  // core on the next main-loop turn so they are all there.
  idle_ = Glib::signal_idle().connect([this] {
    start();
    return false;
  });
}

View::~View() {
  idle_.disconnect();
  if (!app_) return;
  // Screens, the session and the database close with the root screen; the last line
  // says they did.
  app_.reset();
  logging::log("runApp   : stopped");
  logging::flush();
}

void View::startNow() {
  idle_.disconnect();
  start();
}

void View::start() {
  if (app_) return;
  app_ = runCore(registry_.services(), arguments_);
  add(*app_);
  app_->show();
  if (started_) started_(*app_);
}

std::unique_ptr<App> runCore(platform::ServiceRegistry& services,
                             std::vector<std::string> arguments) {
  Gtk::Main::init_gtkmm_internals();
  logging::initLogging(platform::appSupportDirectory());
  logging::installGLibLogWriter();

  const std::string title = "Peltrix " + packageInfo().fullVersion();
  if (services.windowManager) services.windowManager->setTitle(title);
  logging::log("version  : " + title);
  logging::flush();
  if (services.windowManager) {
    services.windowManager->setIcon(platform::executableDirectory() / "assets" / "icons" /
                                    "AppIcon.png");
  }
  logging::log("runApp   : starting");

  auto app = std::make_unique<App>(services);
  app->setHome([arguments = std::move(arguments)](App& root) { return makeHome(root, arguments); });
  return app;
}

}  // namespace peltrix::app
