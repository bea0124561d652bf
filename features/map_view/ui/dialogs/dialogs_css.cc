/*
 * Holds the style rules for the node properties sheet and the detail hover card as one stylesheet.
 * installDialogsCss() first installs the map screen stylesheet and then adds these rules to the
 * default screen, with a static flag so they are added at most once after a successful call.
 */
#include "features/map_view/ui/dialogs/dialogs_css.h"

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "core/ui/widgets.h"
#include "features/map_view/ui/map_screen_css.h"

namespace peltrix::ui {

namespace {

// The @md_ colour names used here are not defined in this sheet; they come from the map screen
// stylesheet installed just before.
constexpr const char* kCss = R"css(
.properties-header {
  padding: 16px 12px 8px 24px;
}
.properties-icon {
  color: @md_primary;
}
.properties-body {
  padding: 4px 24px 16px 24px;
}
.properties-section-title {
  font-size: 11px;
  font-weight: 700;
  letter-spacing: 1px;
  color: @md_on_surface_variant;
  margin-top: 10px;
}
.properties-chip {
  padding: 2px 10px;
  border-radius: 8px;
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
  font-size: 12px;
}
.properties-key {
  color: @md_on_surface_variant;
  font-weight: 600;
}
button.properties-link {
  padding: 2px 0;
  color: @md_primary;
  background-image: none;
  background-color: transparent;
  border: none;
  box-shadow: none;
}
.hover-card {
  background-color: @md_surface_container_high;
  color: @md_on_surface;
  border: 1px solid @md_outline_variant;
  box-shadow: 0 4px 12px alpha(black, 0.25);
}
.hover-card scrolledwindow, .hover-card viewport {
  background-color: transparent;
}
)css";

}  // namespace

void installDialogsCss() {
  installMapScreenCss();
  static bool installed = false;
  // The flag is set from addScreenCss's result, so if adding the rules returns false the next call
  // tries again.
  if (!installed) installed = peltrix::ui::addScreenCss(kCss);
}

}  // namespace peltrix::ui
