/*
 * Keeps the settings screen's stylesheet in one raw-string constant and registers it through the
 * shared screen-CSS helper. installSettingsCss is the only function, and the SettingsScreen
 * constructor calls it each time a screen is built. A static flag makes every call after the first
 * successful one do nothing.
 */
#include "features/settings/ui/settings_css.h"

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "core/ui/widgets.h"

namespace peltrix::settings {

namespace {

// Each rule is scoped by a class that the screen code adds (settings-screen, segmented, reach-*,
// provision-*). The segmented rules round only the outer corners of the first and last button and
// drop the left border of every later button, so neighbouring buttons share one edge.
constexpr const char* kCss = R"css(
.settings-screen notebook {
  border: none;
}
.settings-screen notebook > header {
  background-color: @md_surface;
}
.settings-screen notebook > header tab {
  padding: 12px 24px;
}
.settings-section-title {
  color: @md_primary;
  font-weight: 500;
  margin-top: 8px;
}
.settings-supporting {
  color: @md_on_surface_variant;
  margin-left: 4px;
}
.settings-field-error {
  color: @md_error;
  margin-left: 4px;
}
.settings-provider-box {
  border: 1px solid @md_outline_variant;
  border-radius: 8px;
  padding: 12px 16px;
  background-color: @md_surface_container_low;
}
.settings-warning-line {
  color: @md_error;
}
.settings-download-note {
  color: @md_tertiary;
}
.settings-installed {
  color: #2e9d5b;
}
.settings-switch-row {
  padding: 4px 0;
}
.segmented button {
  padding: 8px 18px;
  border: 1px solid @md_outline;
  border-radius: 0;
  background-color: transparent;
  color: @md_on_surface;
  box-shadow: none;
}
.segmented button:first-child {
  border-top-left-radius: 20px;
  border-bottom-left-radius: 20px;
}
.segmented button:last-child {
  border-top-right-radius: 20px;
  border-bottom-right-radius: 20px;
}
.segmented button:not(:first-child) {
  border-left-width: 0;
}
.segmented button:checked {
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
}
.reach-warning {
  border-radius: 8px;
  border: 1px solid;
  padding: 10px 12px;
}
.reach-warning .reach-first-line {
  font-weight: 600;
}
.reach-private {
  border-color: #c77c02;
  background-color: alpha(#f0a202, 0.12);
}
.reach-private .reach-icon {
  color: #c77c02;
}
.reach-public {
  border-color: @md_error;
  background-color: alpha(@md_error, 0.08);
}
.reach-public .reach-icon {
  color: @md_error;
}
.provision-row-label.skipped {
  font-style: italic;
  color: @md_on_surface_variant;
}
.provision-done {
  color: @md_primary;
}
.provision-pending {
  color: @md_outline;
}
.migration-success-icon {
  color: #2e9d5b;
}
)css";

}  // namespace

void installSettingsCss() {
  static bool installed = false;
  // The flag becomes true only when addScreenCss reports success, so an install that failed is
  // tried again the next time a settings screen is built.
  if (!installed) installed = peltrix::ui::addScreenCss(kCss);
}

}  // namespace peltrix::settings
