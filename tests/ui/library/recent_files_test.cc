// Files picked in the desktop's file dialogs stay off the recently-used list
// that GTK's file chooser would otherwise add them to.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ui/gtk_file_dialogs.h"
#include "support/temp_dir.h"
#include "support/ui/ui_harness.h"

namespace peltrix::uitest {
namespace {

namespace fs = std::filesystem;

std::string uriOf(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string result = uri ? uri : "";
  g_free(uri);
  return result;
}

// Plays the user in the next file chooser that opens: once the chooser shows
// `expected` as its choice (after `prepare` has pointed it there), accepts.
class ChooserAnswer {
 public:
  ChooserAnswer(fs::path expected, std::function<void(GtkFileChooser*)> prepare)
      : expected_(std::move(expected)), prepare_(std::move(prepare)) {
    source_ = g_timeout_add(20, &ChooserAnswer::tick, this);
  }
  ~ChooserAnswer() {
    if (source_ != 0) g_source_remove(source_);
  }
  bool answered() const { return answered_; }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<ChooserAnswer*>(data);
    GtkFileChooser* chooser = self->findChooser();
    if (chooser == nullptr) return G_SOURCE_CONTINUE;
    if (!self->prepared_) {
      self->prepare_(chooser);
      self->prepared_ = true;
      return G_SOURCE_CONTINUE;
    }
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    const bool ready = chosen != nullptr && fs::path(chosen) == self->expected_;
    g_free(chosen);
    if (!ready) return G_SOURCE_CONTINUE;
    // As the accept button would: the chooser checks the choice, and only
    // then answers.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    self->answered_ = true;
    self->source_ = 0;
    return G_SOURCE_REMOVE;
  }

  GtkFileChooser* findChooser() {
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooser* found = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
      auto* widget = GTK_WIDGET(item->data);
      if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_mapped(widget)) {
        found = GTK_FILE_CHOOSER(widget);
      }
    }
    g_list_free(windows);
    return found;
  }

  fs::path expected_;
  std::function<void(GtkFileChooser*)> prepare_;
  guint source_ = 0;
  bool prepared_ = false;
  bool answered_ = false;
};

// Counts the changes of the recently-used list. GTK adds a picked file only
// after an asynchronous look at it, and reports changes in batches a moment
// later: a change after the dialog means the add has happened (it may have
// been taken back before the report).
class RecentWatch {
 public:
  RecentWatch() {
    manager_ = gtk_recent_manager_get_default();
    handler_ = g_signal_connect(manager_, "changed", G_CALLBACK(&RecentWatch::changed), this);
  }
  ~RecentWatch() { g_signal_handler_disconnect(manager_, handler_); }

  int changes() const { return changes_; }
  bool listed(const std::string& uri) const {
    return gtk_recent_manager_has_item(manager_, uri.c_str());
  }
  // Lets a change still due from earlier work arrive, so it is not taken for
  // one caused by what comes next.
  void settle() {
    int seen = -1;
    while (seen != changes_) {
      seen = changes_;
      testing::runFor(std::chrono::milliseconds(400));
    }
  }

 private:
  static void changed(GtkRecentManager*, gpointer data) {
    ++static_cast<RecentWatch*>(data)->changes_;
  }

  GtkRecentManager* manager_;
  gulong handler_ = 0;
  int changes_ = 0;
};

bool listedOnDisk(const std::string& uri) {
  const fs::path file = fs::path(g_get_user_data_dir()) / "recently-used.xbel";
  GBookmarkFile* bookmarks = g_bookmark_file_new();
  const bool loaded = g_bookmark_file_load_from_file(bookmarks, file.c_str(), nullptr);
  const bool listed = loaded && g_bookmark_file_has_item(bookmarks, uri.c_str());
  g_bookmark_file_free(bookmarks);
  return listed;
}

struct DialogCase {
  const char* name;
  std::string fileName;
  bool existsBefore;
  std::function<std::optional<fs::path>(ui::GtkFileDialogs&)> run;
  std::function<void(GtkFileChooser*, const fs::path&)> prepare;
};

TEST(RecentFilesTest, PickedFilesStayOffTheRecentlyUsedList) {
  testing::ensureGtk();
  testing::TestWindow window(800, 600);
  testing::TempDir temp;
  ui::GtkFileDialogs dialogs(window.window().gobj());
  const std::vector<DialogCase> cases = {
      {"export through the save dialog", "export.md", false,
       [](ui::GtkFileDialogs& d) {
         return d.saveFile("Export map", "export.md", {{"MD (.md)", {"*.md"}}});
       },
       [](GtkFileChooser* chooser, const fs::path& file) {
         gtk_file_chooser_set_current_folder(chooser, file.parent_path().c_str());
       }},
      {"import through the open dialog", "import.mm", true,
       [](ui::GtkFileDialogs& d) {
         return d.openFile("Import a mind map", {{"Mind maps (.mm, .xmind)", {"*.mm"}}});
       },
       [](GtkFileChooser* chooser, const fs::path& file) {
         gtk_file_chooser_select_filename(chooser, file.c_str());
       }},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = temp.path() / c.fileName;
    if (c.existsBefore) testing::writeTextFile(file, "<map/>");
    const std::string uri = uriOf(file);
    RecentWatch watch;
    watch.settle();
    const int before = watch.changes();
    ChooserAnswer answer(file, [&](GtkFileChooser* chooser) { c.prepare(chooser, file); });
    const std::optional<fs::path> picked = c.run(dialogs);
    ASSERT_TRUE(answer.answered());
    ASSERT_EQ(picked, std::optional<fs::path>(file));
    // GTK's chooser did add the file (the list changed; otherwise there is
    // nothing to check), and it is off the list again, in memory and in the
    // file other programs read.
    ASSERT_TRUE(testing::runUntil([&] {
      return watch.changes() > before && !watch.listed(uri) && !listedOnDisk(uri);
    })) << "changes: "
        << watch.changes() - before << ", listed: " << watch.listed(uri)
        << ", on disk: " << listedOnDisk(uri);
    watch.settle();
    EXPECT_FALSE(watch.listed(uri));
    EXPECT_FALSE(listedOnDisk(uri));
  }
}

TEST(RecentFilesTest, AnEntryTheUserAlreadyHadStays) {
  testing::ensureGtk();
  testing::TestWindow window(800, 600);
  testing::TempDir temp;
  ui::GtkFileDialogs dialogs(window.window().gobj());
  const fs::path file = temp.path() / "known.mm";
  testing::writeTextFile(file, "<map/>");
  const std::string uri = uriOf(file);
  GtkRecentManager* manager = gtk_recent_manager_get_default();
  ASSERT_TRUE(gtk_recent_manager_add_item(manager, uri.c_str()));
  ASSERT_TRUE(testing::runUntil([&] { return gtk_recent_manager_has_item(manager, uri.c_str()); }));

  ChooserAnswer answer(file, [&](GtkFileChooser* chooser) {
    gtk_file_chooser_select_filename(chooser, file.c_str());
  });
  ASSERT_EQ(dialogs.openFile("Import a mind map", {{"Mind maps", {"*.mm"}}}),
            std::optional<fs::path>(file));
  testing::runFor(std::chrono::milliseconds(600));
  EXPECT_TRUE(gtk_recent_manager_has_item(manager, uri.c_str()));
  gtk_recent_manager_remove_item(manager, uri.c_str(), nullptr);
}

}  // namespace
}  // namespace peltrix::uitest
