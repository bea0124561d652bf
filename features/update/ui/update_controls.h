// The About tab's update controls below "Check for updates": where the
// program looks for releases, when it last looked, the reset of a skipped
// version and the automatic check at startup. Settings are read and written
// on a worker; the controls read their values again after each change.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/switch.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/util/date_time.h"
#include "features/update/update_service.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::update {

inline constexpr const char* kUpdateSourceSavedMessage = "Update source saved.";
inline constexpr const char* kSkippedVersionResetMessage = "Skipped update version reset.";
inline constexpr const char* kUpdateSettingsLoadFailed = "Unable to load update settings.";
inline constexpr const char* kUpdateSettingsSaveFailed = "Unable to save update settings.";

// "Last update check: " and the time in the local time zone, as "Mar 1, 2026
// 2:05 PM"; "never" when there is none.
std::string lastCheckText(const std::optional<util::DateTime>& checkedAt);

class UpdateControls : public Gtk::Box {
 public:
  explicit UpdateControls(app::AppContext& context);
  ~UpdateControls() override;

  // A read or write of the settings is under way.
  bool busy() const { return pending_ > 0; }

  // Reads the last check time and the automatic-check flag again.
  void reload();

 private:
  // Runs `work` on a worker with the service; `done` then runs here on the
  // main thread unless the controls are gone. `work` may throw: `done` is
  // told whether it failed.
  template <typename Result>
  void runSettings(std::function<Result(UpdateService&)> work,
                   std::function<void(std::optional<Result>)> done);
  void openSourceDialog();
  void showSourceDialog(const std::string& override, const std::string& effective);
  void saveSource(const std::string& text);
  void resetSkipped();
  void storeAutoCheck(bool enabled);
  void showMessage(const std::string& text);

  app::AppContext& context_;
  std::shared_ptr<UpdateService> service_;
  Gtk::Button source_;
  Gtk::Label lastCheck_;
  Gtk::Button resetSkipped_;
  Gtk::Box autoRow_;
  Gtk::Label autoTitle_;
  Gtk::Label autoSubtitle_;
  Gtk::Stack autoStack_;
  Gtk::Switch autoCheck_;
  Gtk::Spinner autoSpinner_;
  bool settingSwitch_ = false;
  int pending_ = 0;
  // Counts reads and changes of the flag; only the newest read is shown.
  int reloads_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The controls as the About tab places them.
std::unique_ptr<Gtk::Widget> makeUpdateControls(app::AppContext& context);

}  // namespace peltrix::update
