/*
 * Builds the two update dialogs. The offer shows the versions and, when there are notes, the
 * release notes, and maps its three buttons to an UpdateDialogAnswer. The download dialog runs
 * downloadAndInstall on a worker, and progress reaches the main thread through DownloadShared. The
 * dialog refuses to close until the worker has finished; it then closes itself and passes the
 * result on.
 */
#include "features/update/ui/update_dialogs.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/ui/widgets.h"
#include "features/common/ui/rich_content_view.h"

namespace peltrix::update {
namespace {

// Custom response id for Skip; GTK's predefined responses are negative, so a positive id cannot
// collide with one.
constexpr int kSkipResponse = 1;
constexpr int kDialogWidth = 560;
constexpr int kNotesMaxHeight = 320;

constexpr const char* kDownloading = "Downloading update...";
constexpr const char* kCancelling = "Cancelling...";

Gtk::Label* bodyLabel(const std::string& text, const std::string& name) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_name(name);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->get_style_context()->add_class("body-medium");
  return label;
}

// What the worker and the dialog share; the worker only touches the atomics.
struct DownloadShared {
  UpdateCancelToken cancel{false};
  // Starts outside 0..100, so the first reported percent always differs from it and is posted.
  std::atomic<int> shownPercent{-2};
  bool finished = false;  // main thread only
};

// Rounds and clamps to 0..100: 512 of 1024 gives 50, and 1030 of 1024 gives 100. Callers pass only
// a positive total.
int wholePercent(std::int64_t received, std::int64_t total) {
  const double percent = 100.0 * static_cast<double>(received) / static_cast<double>(total);
  return static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0)));
}

}  // namespace

std::string downloadProgressText(std::int64_t received, std::int64_t total) {
  // With an unknown or zero total the text has no percentage, and no division by zero happens.
  if (total <= 0) return kDownloading;
  return std::string(kDownloading) + " " + std::to_string(wholePercent(received, total)) + "%";
}

void showUpdateDialog(Gtk::Window* parent, const UpdateCheckResult& result, UpdateService& service,
                      std::function<void(UpdateDialogAnswer)> done) {
  const std::string latest = result.latestVersion.value_or("");
  auto* dialog = new ui::MaterialDialog(
      parent, "update_dialog", latest.empty() ? "Update available" : "Update available: " + latest);
  dialog->set_size_request(kDialogWidth, -1);
  dialog->heading().set_max_width_chars(-1);
  dialog->body().pack_start(
      *bodyLabel("Current version: " + result.currentVersion.value_or("-"), "update_current"),
      false, false);

  const std::string notes = result.notesMarkdown.value_or("");
  // Missing notes and notes of only whitespace both get the plain line instead of an empty view.
  if (notes.find_first_not_of(" \t\r\n") == std::string::npos) {
    auto* none = bodyLabel("A newer version is available.", "update_no_notes");
    none->get_style_context()->add_class("dim-label");
    dialog->body().pack_start(*none, false, false);
  } else {
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    scroller->set_name("update_notes_scroller");
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The scroller grows to the notes' natural height up to kNotesMaxHeight and scrolls vertically
    // beyond that.
    scroller->set_propagate_natural_height(true);
    scroller->set_max_content_height(kNotesMaxHeight);
    auto* view =
        Gtk::manage(new ui::MathMarkdownView(notes, {},
                                             ui::RichViewOptions{.name = "update_notes",
                                                                 .accessibleName = "Release notes",
                                                                 .styleClasses = {"body-medium"},
                                                                 .maxNaturalWidthEm = 60}));
    scroller->add(*view);
    dialog->body().pack_start(*scroller, true, true);
  }

  ui::setAccessibleName(*dialog->addAction("Skip this version", kSkipResponse, "update_skip"),
                        "Skip this version");
  ui::setAccessibleName(*dialog->addAction("Later", Gtk::RESPONSE_CANCEL, "update_later"), "Later");
  Gtk::Button* install = dialog->addAction("Install now", Gtk::RESPONSE_ACCEPT, "update_install");
  install->get_style_context()->add_class("suggested-action");
  ui::setAccessibleName(*install, "Install now");
  dialog->set_default_response(Gtk::RESPONSE_ACCEPT);

  // `service` is held by reference, so it must outlive the dialog.
  dialog->onResponse([&service, latest, done = std::move(done)](int response) {
    // Any response other than Skip or Install, including Escape and closing the window, counts as
    // later.
    UpdateDialogAnswer answer = UpdateDialogAnswer::later;
    if (response == kSkipResponse) {
      // Without a known latest version nothing is recorded, but the answer is still skip.
      if (!latest.empty()) service.skipVersion(latest);
      answer = UpdateDialogAnswer::skip;
    } else if (response == Gtk::RESPONSE_ACCEPT) {
      answer = UpdateDialogAnswer::install;
    }
    if (done) done(answer);
    return true;
  });
  dialog->present();
}

void showDownloadDialog(Gtk::Window* parent, const UpdateCheckResult& result,
                        std::shared_ptr<UpdateService> service, state::Executor& mainThread,
                        std::function<void(const UpdateInstallResult&)> done) {
  auto* dialog = new ui::MaterialDialog(parent, "update_download_dialog", "Installing update");
  dialog->set_deletable(false);
  dialog->set_size_request(420, -1);

  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  auto* spinner = Gtk::manage(new Gtk::Spinner());
  spinner->set_name("update_download_spinner");
  spinner->set_size_request(24, 24);
  spinner->start();
  row->pack_start(*spinner, false, false);
  auto* text = bodyLabel(kDownloading, "update_download_text");
  row->pack_start(*text, true, true);
  dialog->body().pack_start(*row, false, false);
  auto* bar = Gtk::manage(new Gtk::ProgressBar());
  bar->set_name("update_download_progress");
  ui::setAccessibleName(*bar, "Download progress");
  // Stays hidden through show_all until the first progress report with a known total replaces the
  // spinner with it.
  bar->set_no_show_all(true);
  dialog->body().pack_start(*bar, false, false);

  Gtk::Button* cancel = dialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, "update_download_cancel");
  ui::setAccessibleName(*cancel, "Cancel download");

  auto shared = std::make_shared<DownloadShared>();
  auto outcome = std::make_shared<UpdateInstallResult>();
  dialog->onResponse([shared, outcome, text, cancel, done = std::move(done)](int response) {
    // Only the worker's completion sets finished; that response hands the outcome on and lets the
    // dialog close.
    if (shared->finished) {
      if (done) done(*outcome);
      return true;
    }
    // Escape, the window manager's close and "Cancel" all only cancel: the
    // dialog closes itself when the worker has stopped.
    if (response == Gtk::RESPONSE_CANCEL || response == Gtk::RESPONSE_DELETE_EVENT) {
      // exchange makes only the first cancel change the text and disable the button.
      if (!shared->cancel.exchange(true)) {
        text->set_text(kCancelling);
        cancel->set_sensitive(false);
      }
    }
    // Returning false keeps the dialog open until the worker stops.
    return false;
  });

  const UpdateCheckResult offered = result;
  state::runOnWorker(
      mainThread,
      [service, &mainThread, offered, shared, outcome, dialog, text, spinner,
       bar]() -> std::function<void()> {
        UpdateInstallResult installed;
        try {
          installed = service->downloadAndInstall(
              offered, &shared->cancel,
              [&mainThread, shared, text, spinner, bar](std::int64_t received, std::int64_t total) {
                if (total <= 0) return;
                const int percent = wholePercent(received, total);
                // One update per percent is all anyone can see.
                if (shared->shownPercent.exchange(percent) == percent) return;
                mainThread.post([shared, text, spinner, bar, received, total] {
                  // Dropped once the worker has finished or the user has cancelled, so a late
                  // report cannot overwrite "Cancelling..." or touch a closed dialog.
                  if (shared->finished || shared->cancel.load()) return;
                  spinner->stop();
                  spinner->hide();
                  bar->show();
                  bar->set_fraction(static_cast<double>(received) / static_cast<double>(total));
                  text->set_text(downloadProgressText(received, total));
                });
              });
        } catch (const std::exception& e) {
          // A thrown error becomes a failed result carrying its message, so the dialog still
          // closes and done is still called.
          installed = {false, std::string("Update failed: ") + e.what()};
        }
        return [shared, outcome, dialog, installed] {
          // Set before the response, so the handler above treats this response as completion and
          // not as a cancel.
          shared->finished = true;
          *outcome = installed;
          dialog->response(Gtk::RESPONSE_OK);
        };
      });
  dialog->present();
}

}  // namespace peltrix::update
