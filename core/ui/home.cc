#include "core/ui/home.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>

#include <cmath>

#include "core/app.h"
#include "core/storage/app_settings.h"
#include "core/theme/theme_mode.h"
#include "features/library/ui/library_screen.h"
#include "features/security/ui/encryption_gate.h"
#include "features/settings/ui/settings_screen.h"

namespace peltrix::app {

namespace {

class Home : public Gtk::Box {
 public:
  Home(App& app, std::vector<std::string> arguments, AppContext::Options options)
      : context_(std::make_unique<AppContext>(app, std::move(arguments), std::move(options))) {
    set_name("home");
    context_->setSettingsOpener(
        [context = context_.get()] { settings::openSettingsScreen(*context); });
    gate_ =
        std::make_unique<security::EncryptionGate>(*context_, [this] { return buildUnlocked(); });
    pack_start(*gate_, true, true);
    show_all();
  }
  ~Home() override {
    *alive_ = false;
    gate_.reset();
  }

  AppContext& context() { return *context_; }

 private:
  // The settings file can be read only now: the theme and text size the user
  // chose take effect from here on, the defaults before.
  void applyStoredAppearance() {
    const storage::SettingsMap settings = context_->settingsFile().read();
    if (!settings.is_object()) return;
    if (const auto mode = settings.find(storage::kThemeModeKey);
        mode != settings.end() && mode->is_string()) {
      context_->app().setThemeMode(theme::themeModeFromName(mode->get<std::string>()));
    }
    if (const auto scale = settings.find(storage::kUiTextScaleKey);
        scale != settings.end() && scale->is_number()) {
      const double value = scale->get<double>();
      if (std::isfinite(value) && value > 0) context_->app().setTextScaleMultiplier(value);
    }
  }

  std::unique_ptr<Gtk::Widget> buildUnlocked() {
    applyStoredAppearance();
    // The AI settings load as soon as the library is unlocked (a stored
    // provider that can no longer be chosen is migrated here, once).
    context_->reloadAiSettings();
    auto library = std::make_unique<library::LibraryScreen>(*context_);
    // Files named on the command line open once the library is on screen.
    std::vector<std::string> files = context_->takeFilesToOpen();
    if (!files.empty()) {
      std::weak_ptr<bool> alive = alive_;
      library::LibraryScreen* screen = library.get();
      Glib::signal_idle().connect_once([this, alive, screen, files] {
        if (auto still = alive.lock(); !still || !*still) return;
        if (gate_->currentScreen() != screen) return;
        for (const std::string& file : files) screen->importAndOpen(file);
      });
    }
    return library;
  }

  std::unique_ptr<AppContext> context_;
  std::unique_ptr<security::EncryptionGate> gate_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeHome(App& app, std::vector<std::string> arguments,
                                      AppContext::Options options) {
  return std::make_unique<Home>(app, std::move(arguments), std::move(options));
}

AppContext* contextOfHome(Gtk::Widget& home) {
  auto* ours = dynamic_cast<Home*>(&home);
  return ours ? &ours->context() : nullptr;
}

}  // namespace peltrix::app
