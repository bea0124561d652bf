/*
 * Installs the screen-wide stylesheet for the canvas's floating action bar, its icon-font glyphs,
 * the empty-sheet hint and destructive menu items. The rules name theme colours rather than fixed
 * values, and a static flag keeps the stylesheet from being added twice.
 */
#include "features/map_view/ui/canvas/canvas_css.h"

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "core/ui/widgets.h"

namespace peltrix::ui {

namespace {

// Colours come from the theme's @md_* names, so the rules follow light and
// dark without being reloaded.
constexpr const char* kCss = R"css(
.canvas-action-bar {
  background-color: @md_surface_container_high;
  border-radius: 24px;
  padding: 4px 6px;
  margin: 0 16px 16px 16px;
  box-shadow: 0 2px 6px 2px alpha(@md_shadow, 0.15), 0 1px 2px alpha(@md_shadow, 0.3);
}
.canvas-action-bar button {
  background-color: transparent;
  color: @md_on_surface_variant;
  padding: 6px;
  min-width: 24px;
  min-height: 24px;
  border-radius: 20px;
  -gtk-outline-radius: 20px;
}
.canvas-action-bar button:hover {
  background-color: alpha(@md_on_surface_variant, 0.08);
}
.canvas-action-bar button:active, .canvas-action-bar button:checked {
  background-color: alpha(@md_on_surface_variant, 0.12);
}
.canvas-action-bar button.canvas-destructive {
  color: @md_error;
}
.canvas-action-bar button.canvas-destructive:hover {
  background-color: alpha(@md_error, 0.08);
}
.canvas-action-bar separator {
  margin: 6px 4px;
  min-width: 1px;
  background-color: @md_outline_variant;
}
.canvas-icon {
  font-family: "Material Icons";
  font-size: 20px;
  font-weight: 400;
}
.canvas-empty-hint .canvas-icon {
  font-size: 48px;
  color: alpha(@md_on_surface_variant, 0.7);
}
.canvas-empty-hint .canvas-hint-title {
  font-size: 16px;
  font-weight: 500;
  color: @md_on_surface_variant;
}
.canvas-empty-hint .canvas-hint-subtitle {
  color: alpha(@md_on_surface_variant, 0.8);
}
menuitem.canvas-destructive label {
  color: @md_error;
}
)css";

}  // namespace

void installCanvasCss() {
  // Above the application rules, which style buttons in general.
  static bool installed = false;
  // The flag is set only when addScreenCss returns true, so after a failed attempt the next call
  // tries again, and after a success further calls do nothing.
  if (!installed) installed = peltrix::ui::addScreenCss(kCss);
}

}  // namespace peltrix::ui
