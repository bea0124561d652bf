// The check-and-offer flow the screens run: ask the update service (on a
// worker), offer a newer version, and download and install it when the user
// says so. The library runs it once after it is first shown when automatic
// checks are on; the About tab runs it forced, on request.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/state/main_thread.h"
#include "features/update/update_service.h"

namespace Gtk {
class Widget;
class Window;
}  // namespace Gtk

namespace peltrix::app {
class AppContext;
}

namespace peltrix::update {

inline constexpr const char* kCheckFailedMessage = "Unable to check updates right now.";
inline constexpr const char* kUpToDateMessage = "You already have the latest version.";

// What the flow needs from the screen that runs it.
struct UpdatePromptHost {
  // Returns the window to show dialogs over (null: none).
  std::function<Gtk::Window*()> parent;
  std::shared_ptr<UpdateService> service;
  state::Executor* mainThread = nullptr;
  // A transient notice.
  std::function<void(const std::string&)> showMessage;
  // Called on the main thread once the installed version has been started.
  std::function<void()> endProcess;
  // Once it is false or gone, the screen is closed: the remaining steps show
  // nothing (an install already running still ends the process when done).
  std::weak_ptr<bool> alive;
};

void maybePromptForUpdate(UpdatePromptHost host, bool force);

// The flow over the application's update service, with dialogs over the
// window of `from` and notices in the application's snack bar. `alive` is the
// caller's liveness flag: true while `from` exists and may show dialogs.
void promptForUpdate(app::AppContext& context, Gtk::Widget& from, bool force,
                     std::weak_ptr<bool> alive);

// The library's automatic check: once, after `screen` is first drawn, and
// only when automatic checks are on.
void checkForUpdatesAfterFirstFrame(app::AppContext& context, Gtk::Widget& screen,
                                    std::weak_ptr<bool> alive);

}  // namespace peltrix::update
