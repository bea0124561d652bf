#include "core/ui/gtk_file_dialogs.h"

#include <glib.h>

namespace peltrix::ui {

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
  std::optional<std::filesystem::path> result;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(files)) {
      result = std::filesystem::path(name);
      g_free(name);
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
