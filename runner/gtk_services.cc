/*
 * Implements the window manager and screen information services over GTK and GDK. setTitle updates
 * the window title, and the header bar too when there is one; setIcon loads a PNG icon and logs
 * any failure; screens lists each monitor's geometry with its scale factor.
 */
#include "runner/gtk_services.h"

namespace peltrix::runner {

void GtkWindowManager::setTitle(const std::string& title) {
  gtk_window_set_title(window_, title.c_str());
  if (headerBar_) gtk_header_bar_set_title(headerBar_, title.c_str());
}

void GtkWindowManager::setIcon(const std::filesystem::path& png) {
  GError* error = nullptr;
  gtk_window_set_icon_from_file(window_, png.c_str(), &error);
  if (error) {
    g_warning("window icon %s: %s", png.c_str(), error->message);
    g_error_free(error);
  }
}

std::vector<platform::ScreenFrame> GdkScreenInfo::screens() {
  std::vector<platform::ScreenFrame> frames;
  GdkDisplay* display = gdk_display_get_default();
  // With no default display the list is empty.
  if (!display) return frames;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    frames.push_back({area.x, area.y, area.width, area.height,
                      static_cast<double>(gdk_monitor_get_scale_factor(monitor))});
  }
  return frames;
}

}  // namespace peltrix::runner
