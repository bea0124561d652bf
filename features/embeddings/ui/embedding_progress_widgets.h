// The two views of the app-wide embedding progress: the status card of the
// settings screen's embedding-model section and the details sheet the search
// bar opens. Both follow the progress reporter live.
#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>

#include "features/embeddings/embedding_task.h"

namespace peltrix::ui {

class MaterialDialog;

// The status card ("embedding_status_card"): hidden while the phase is idle;
// otherwise an icon by phase, the message (or the error), the time left, a
// close control while the work is cancellable (it marks the report canceled;
// a running backfill goes on), and in an active phase with a total a progress
// bar with "p/t nodes · n%". The reporter must outlive the card.
std::unique_ptr<Gtk::Widget> makeEmbeddingStatusCard(embeddings::EmbeddingTaskNotifier& tasks);

// Opens the details sheet ("embedding_details_sheet", titled "Embedding progress")
// modal over `parent`: phase, progress, elapsed and remaining time, status and
// error, and "Cancel indexing" while cancellable, which calls `cancel` and closes
// the sheet. It frees itself when closed; the reporter must outlive it.
MaterialDialog* showEmbeddingDetailsSheet(Gtk::Window* parent,
                                          embeddings::EmbeddingTaskNotifier& tasks,
                                          std::function<void()> cancel);

// "42s" up to 59 seconds, then "3m 5s".
std::string elapsedLabel(long long seconds);

}  // namespace peltrix::ui
