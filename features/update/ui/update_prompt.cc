/*
 * Runs an update check on a worker. Back on the main thread, it leads from the result to the offer
 * dialog, then to the download dialog, then to a restart or a message. One UpdatePromptHost,
 * shared by every stage, supplies the window, service, main thread and messages, and its alive
 * flag stops the stages once the screen is gone. A forced check reports every outcome. An
 * automatic check runs once after the screen first appears, only when auto-check is on, and stays
 * silent unless an update exists.
 */
#include "features/update/ui/update_prompt.h"

#include <gio/gio.h>
#include <glibmm/main.h>
#include <gtkmm/widget.h>

#include <cstdlib>

#include "core/app.h"
#include "core/logging/app_log.h"
#include "core/ui/app_context.h"
#include "core/ui/widgets.h"
#include "features/update/ui/update_dialogs.h"

namespace peltrix::update {
namespace {

bool isAlive(const UpdatePromptHost& host) {
  const auto alive = host.alive.lock();
  return alive && *alive;
}

void endThisProcess() {
  // Quitting the application ends its main loop and the process the way a
  // closed window does.
  if (GApplication* application = g_application_get_default()) {
    g_application_quit(application);
  } else {
    std::exit(0);
  }
}

}  // namespace

void maybePromptForUpdate(UpdatePromptHost host, bool force) {
  auto shared = std::make_shared<UpdatePromptHost>(std::move(host));
  state::runOnWorker(*shared->mainThread, [shared, force]() -> std::function<void()> {
    std::optional<UpdateCheckResult> result;
    std::string failure;
    try {
      result = shared->service->checkForUpdate(force);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [shared, force, result, failure] {
      if (!result) {
        logging::log("Update check failed: " + failure);
        // Failures are always logged, but they are reported to the user only for a forced check
        // and only while the host is alive.
        if (force && isAlive(*shared)) shared->showMessage(kCheckFailedMessage);
        return;
      }
      if (!isAlive(*shared)) return;
      if (!result->updateAvailable) {
        if (force) shared->showMessage(kUpToDateMessage);
        return;
      }
      showUpdateDialog(shared->parent(), *result, *shared->service,
                       [shared, offered = *result](UpdateDialogAnswer answer) {
                         if (answer != UpdateDialogAnswer::install || !isAlive(*shared)) return;
                         showDownloadDialog(
                             shared->parent(), offered, shared->service, *shared->mainThread,
                             [shared](const UpdateInstallResult& installed) {
                               if (installed.restartStarted) {
                                 // A started restart ends the process even if the screen is gone;
                                 // the configured endProcess is used instead of quitting when one
                                 // is set.
                                 shared->endProcess ? shared->endProcess() : endThisProcess();
                                 return;
                               }
                               if (isAlive(*shared)) shared->showMessage(installed.message);
                             });
                       });
    };
  });
}

void promptForUpdate(app::AppContext& context, Gtk::Widget& from, bool force,
                     std::weak_ptr<bool> alive) {
  UpdatePromptHost host;
  // Asked only while `alive` holds, so the widget is still there.
  Gtk::Widget* anchor = &from;
  host.parent = [anchor]() -> Gtk::Window* { return ui::windowOf(*anchor); };
  host.service = context.sharedUpdateService();
  host.mainThread = &context.mainThread();
  app::App* root = &context.app();
  host.showMessage = [root](const std::string& text) { root->showSnackBar(text); };
  host.endProcess = context.options().updates.endProcess;
  host.alive = std::move(alive);
  maybePromptForUpdate(std::move(host), force);
}

void checkForUpdatesAfterFirstFrame(app::AppContext& context, Gtk::Widget& screen,
                                    std::weak_ptr<bool> alive) {
  auto connection = std::make_shared<sigc::connection>();
  *connection = screen.signal_map().connect([&context, &screen, alive, connection] {
    // Disconnects on the first map, so the check is scheduled at most once even if the screen is
    // shown again.
    connection->disconnect();
    // After the frame that shows the screen.
    Glib::signal_idle().connect_once([&context, &screen, alive] {
      const auto still = alive.lock();
      if (!still || !*still) return;
      // Read on the main thread; when auto-check is off, nothing is started.
      if (!context.updateService().isAutoCheckEnabled()) return;
      promptForUpdate(context, screen, false, alive);
    });
  });
}

}  // namespace peltrix::update
