#include "core/ui/gtk_file_dialogs.h"

#include <glib.h>

#include <set>
#include <string>

namespace peltrix::ui {

namespace {

// How long after a dialog closes its file is kept out of the recently-used
// list: GTK adds the entry only after an asynchronous look at the file, and a
// desktop portal writes it from another process, which the list notices when
// it reloads.
constexpr guint kRecentWatchSeconds = 30;

std::set<std::string> recentUris(GtkRecentManager* manager) {
  std::set<std::string> uris;
  GList* items = gtk_recent_manager_get_items(manager);
  for (GList* item = items; item != nullptr; item = item->next) {
    auto* info = static_cast<GtkRecentInfo*>(item->data);
    if (const char* uri = gtk_recent_info_get_uri(info)) uris.insert(uri);
    gtk_recent_info_unref(info);
  }
  g_list_free(items);
  return uris;
}

void removeIfListed(GtkRecentManager* manager, const std::string& uri) {
  if (gtk_recent_manager_has_item(manager, uri.c_str())) {
    gtk_recent_manager_remove_item(manager, uri.c_str(), nullptr);
  }
}

// Takes `uri` out of the recently-used list as soon as it shows up there, for
// a while. The default manager lives as long as the process.
void keepOutOfRecent(GtkRecentManager* manager, const std::string& uri) {
  struct Watch {
    GtkRecentManager* manager;
    std::string uri;
    gulong handler = 0;
  };
  removeIfListed(manager, uri);
  auto* watch = new Watch{manager, uri};
  watch->handler = g_signal_connect(manager, "changed",
                                    G_CALLBACK(+[](GtkRecentManager* changed, gpointer data) {
                                      removeIfListed(changed, static_cast<Watch*>(data)->uri);
                                    }),
                                    watch);
  g_timeout_add_seconds(
      kRecentWatchSeconds,
      [](gpointer data) -> gboolean {
        auto* ending = static_cast<Watch*>(data);
        g_signal_handler_disconnect(ending->manager, ending->handler);
        delete ending;
        return G_SOURCE_REMOVE;
      },
      watch);
}

}  // namespace

std::string GtkFileDialogs::caseInsensitivePattern(const std::string& pattern) {
  std::string result;
  for (const char c : pattern) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    if (lower != upper) {
      result += '[';
      result += lower;
      result += upper;
      result += ']';
    } else {
      result += c;
    }
  }
  return result;
}

GtkWindow* GtkFileDialogs::parentWindow() const {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* active = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_window_is_active(window) && gtk_widget_get_visible(GTK_WIDGET(window))) {
      active = window;
      break;
    }
  }
  g_list_free(windows);
  return active ? active : mainWindow_;
}

std::optional<std::filesystem::path> GtkFileDialogs::run(
    GtkFileChooserAction action, const std::string& title, const std::string& accept,
    const std::vector<platform::FileFilter>& filters, const std::string& suggestedName) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parentWindow(), action, accept.c_str(), "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(files, TRUE);
  for (const platform::FileFilter& filter : filters) {
    GtkFileFilter* gtkFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
    for (const std::string& pattern : filter.patterns) {
      gtk_file_filter_add_pattern(gtkFilter, caseInsensitivePattern(pattern).c_str());
    }
    gtk_file_chooser_add_filter(files, gtkFilter);  // takes ownership
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    if (!suggestedName.empty()) gtk_file_chooser_set_current_name(files, suggestedName.c_str());
  }
  // GTK's chooser (and a portal's) puts every accepted file on the desktop's
  // recently-used list, which other programs show; GTK 3 has no switch for
  // one dialog, and the global setting is the user's. So what the user picks
  // here is taken off the list again, unless it was listed already: then the
  // entry is the user's own history from elsewhere.
  GtkRecentManager* recent = gtk_recent_manager_get_default();
  const std::set<std::string> listedBefore = recentUris(recent);
  std::optional<std::filesystem::path> result;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(files)) {
      result = std::filesystem::path(name);
      g_free(name);
    }
    if (gchar* uri = gtk_file_chooser_get_uri(files)) {
      if (!listedBefore.contains(uri)) keepOutOfRecent(recent, uri);
      g_free(uri);
    }
  }
  g_object_unref(chooser);
  return result;
}

std::optional<std::filesystem::path> GtkFileDialogs::openFile(
    const std::string& title, const std::vector<platform::FileFilter>& filters) {
  return run(GTK_FILE_CHOOSER_ACTION_OPEN, title, "_Open", filters, {});
}

std::optional<std::filesystem::path> GtkFileDialogs::saveFile(
    const std::string& title, const std::string& suggestedName,
    const std::vector<platform::FileFilter>& filters) {
  return run(GTK_FILE_CHOOSER_ACTION_SAVE, title, "_Save", filters, suggestedName);
}

std::optional<std::filesystem::path> GtkFileDialogs::pickDirectory(const std::string& title) {
  return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title, "_Select", {}, {});
}

}  // namespace peltrix::ui
