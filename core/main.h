// The application core's entry point, as the runner sees it: a project object that
// carries the command-line arguments, and a view widget that hosts the core's screens
// and holds the registry of native services.
#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/services.h"

namespace peltrix::app {

class App;

// What the runner hands to the core: the arguments after the program name.
class Project {
 public:
  explicit Project(std::vector<std::string> entrypointArguments)
      : arguments_(std::move(entrypointArguments)) {}
  const std::vector<std::string>& entrypointArguments() const { return arguments_; }

 private:
  std::vector<std::string> arguments_;
};

// Where native plug-ins register: the runner asks for a registrar by plug-in name and
// hands it the service. The registry remembers the order for diagnostics and tests.
class PluginRegistry {
 public:
  platform::ServiceRegistry& services() { return services_; }
  const platform::ServiceRegistry& services() const { return services_; }
  void noteRegistered(const std::string& pluginName) { order_.push_back(pluginName); }
  const std::vector<std::string>& registrationOrder() const { return order_; }

 private:
  platform::ServiceRegistry services_;
  std::vector<std::string> order_;
};

// The widget that hosts the core. The core starts on the first main-loop turn after the
// view is shown, once the runner has registered the native services.
class View : public Gtk::EventBox {
 public:
  explicit View(const Project& project);
  ~View() override;

  PluginRegistry& pluginRegistry() { return registry_; }
  const std::vector<std::string>& arguments() const { return arguments_; }
  // The root screen, once the core has started.
  App* app() { return app_.get(); }
  // Called with the root screen when the core has started (tests wait for it).
  void onStarted(std::function<void(App&)> callback) { started_ = std::move(callback); }
  // Starts the core at once instead of on the next main-loop turn.
  void startNow();

 private:
  void start();

  std::vector<std::string> arguments_;
  PluginRegistry registry_;
  std::unique_ptr<App> app_;
  std::function<void(App&)> started_;
  sigc::connection idle_;
};

// The core's start-up sequence: bindings, log file, window title and icon, root screen.
// `arguments` (after the program name) reach the home screen, which opens the files
// named there once the data is unlocked.
std::unique_ptr<App> runCore(platform::ServiceRegistry& services,
                             std::vector<std::string> arguments = {});

}  // namespace peltrix::app
