// The update dialogs: the offer of a newer version (with its release notes),
// and the download that verifies and installs it with progress and cancel.
#pragma once

#include <functional>
#include <memory>

#include "core/state/main_thread.h"
#include "features/update/update_service.h"

namespace Gtk {
class Window;
}

namespace peltrix::update {

enum class UpdateDialogAnswer { skip, later, install };

// Shows the offer over `parent`. "Skip this version" records the latest
// version as skipped before answering.
void showUpdateDialog(Gtk::Window* parent, const UpdateCheckResult& result, UpdateService& service,
                      std::function<void(UpdateDialogAnswer)> done);

// Shows the download dialog over `parent` and starts downloadAndInstall on a
// worker at once; `done` gets the result when the dialog closes itself. The
// dialog cannot be dismissed other than by its own "Cancel".
void showDownloadDialog(Gtk::Window* parent, const UpdateCheckResult& result,
                        std::shared_ptr<UpdateService> service, state::Executor& mainThread,
                        std::function<void(const UpdateInstallResult&)> done);

// The text beside the progress: without a total, or once it is known.
std::string downloadProgressText(std::int64_t received, std::int64_t total);

}  // namespace peltrix::update
