// Native services that need GTK: the window manager and screen information.
#pragma once

#include <gtk/gtk.h>

#include "core/platform/services.h"

namespace peltrix::runner {

class GtkWindowManager : public platform::WindowManager {
 public:
  GtkWindowManager(GtkWindow* window, GtkHeaderBar* headerBar)
      : window_(window), headerBar_(headerBar) {}
  void setTitle(const std::string& title) override;
  void setIcon(const std::filesystem::path& png) override;

 private:
  GtkWindow* window_;
  GtkHeaderBar* headerBar_;
};

class GdkScreenInfo : public platform::ScreenInfo {
 public:
  std::vector<platform::ScreenFrame> screens() override;
};

}  // namespace peltrix::runner
