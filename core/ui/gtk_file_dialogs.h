// The desktop's file dialogs through GtkFileChooserNative, so that a portal
// (Flatpak, GNOME, KDE) shows the desktop's own dialog where there is one.
#pragma once

#include <gtk/gtk.h>

#include "core/platform/services.h"

namespace peltrix::ui {

class GtkFileDialogs : public platform::FileDialogs {
 public:
  // Dialogs are modal over the window that is active when they open, else
  // over `mainWindow` (which may be null).
  explicit GtkFileDialogs(GtkWindow* mainWindow) : mainWindow_(mainWindow) {}

  std::optional<std::filesystem::path> openFile(
      const std::string& title, const std::vector<platform::FileFilter>& filters) override;
  std::optional<std::filesystem::path> saveFile(
      const std::string& title, const std::string& suggestedName,
      const std::vector<platform::FileFilter>& filters) override;
  std::optional<std::filesystem::path> pickDirectory(const std::string& title) override;

  // A pattern such as "*.mm" made to match any case ("*.[mM][mM]"), since
  // GTK 3 compares file-name patterns case-sensitively.
  static std::string caseInsensitivePattern(const std::string& pattern);

 private:
  std::optional<std::filesystem::path> run(GtkFileChooserAction action, const std::string& title,
                                           const std::string& accept,
                                           const std::vector<platform::FileFilter>& filters,
                                           const std::string& suggestedName);
  GtkWindow* parentWindow() const;

  GtkWindow* mainWindow_;
};

}  // namespace peltrix::ui
