/*
 * Holds the style rules of the map screen and its node dialogs as one raw CSS string and hands it
 * to addScreenCss, at most once with success per process. The selectors match the style classes
 * that the widgets add themselves, such as sheet-tab-bar, sheet-tabs, sheet-chip and selected in
 * SheetTabBar. Colours are named colours (the @md_ names) or alpha and mix blends of them, not
 * fixed values, so the rules follow whatever those names currently resolve to.
 */
#include "features/map_view/ui/map_screen_css.h"

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "core/ui/widgets.h"

namespace peltrix::ui {

namespace {

// Labels inside chips, banner buttons and icon tiles are set to inherit their parent's colour, so
// that a state class on the button (selected, keep, undo) also recolours its text. Without this, a
// label keeps its own theme colour and stays unchanged on the primary background. The
// sheet-chip.selected rule depends on the selected class that SheetTabBar::markSelected adds and
// removes. The 150ms transitions let a chip fade between its selected and unselected looks instead
// of switching at once.
constexpr const char* kCss = R"css(
.map-screen {
  background-color: @md_surface;
}
.map-app-bar {
  background-color: @md_surface_container;
  padding: 6px 8px;
  min-height: 52px;
  border-bottom: 1px solid @md_outline_variant;
}
.map-app-bar .map-title {
  font-size: 20px;
  font-weight: 500;
  color: @md_on_surface;
  margin-left: 4px;
}
.map-app-bar button {
  background-color: transparent;
  background-image: none;
  border: none;
  box-shadow: none;
  color: @md_on_surface_variant;
  padding: 8px;
  min-width: 24px;
  min-height: 24px;
  border-radius: 20px;
  -gtk-outline-radius: 20px;
}
.map-app-bar button:hover {
  background-color: alpha(@md_on_surface_variant, 0.08);
}
.map-app-bar button:active {
  background-color: alpha(@md_on_surface_variant, 0.12);
}
.map-app-bar button:disabled label {
  color: alpha(@md_on_surface, 0.38);
}
.map-icon {
  font-family: "Material Icons";
  font-weight: 400;
  font-size: 22px;
}
.sheet-tab-bar {
  background-color: @md_surface_container_low;
  min-height: 40px;
  border-bottom: 1px solid @md_outline_variant;
}
.sheet-tab-bar .sheet-tabs {
  padding: 0 12px;
}
.sheet-chip {
  min-height: 26px;
  padding: 2px 14px;
  margin: 6px 3px;
  border-radius: 14px;
  border: 1px solid @md_outline_variant;
  background-image: none;
  background-color: transparent;
  box-shadow: none;
  color: @md_on_surface_variant;
  font-size: 12px;
  font-weight: 400;
  transition: background-color 150ms ease-in-out, color 150ms ease-in-out,
              border-color 150ms ease-in-out;
}
.sheet-chip:hover {
  background-color: alpha(@md_on_surface_variant, 0.08);
}
.sheet-chip.selected {
  background-color: @md_primary;
  border-color: @md_primary;
  color: @md_on_primary;
  font-weight: 600;
}
.sheet-chip label {
  color: inherit;
  font-weight: inherit;
}
.map-state-text {
  font-size: 16px;
  color: @md_on_surface_variant;
}
.ai-changes-banner {
  background-color: @md_surface_container_highest;
  color: @md_on_surface;
  border-radius: 16px;
  padding: 6px 8px 6px 16px;
  box-shadow: 0 3px 8px 2px alpha(@md_shadow, 0.18), 0 1px 3px alpha(@md_shadow, 0.3);
}
.ai-changes-banner .ai-wand {
  color: #FFB300;
  font-family: "Material Icons";
  font-size: 20px;
}
.ai-changes-banner .ai-changes-text {
  font-size: 14px;
  font-weight: 500;
}
.ai-changes-banner button {
  background-image: none;
  border: none;
  box-shadow: none;
  padding: 6px 14px;
  border-radius: 18px;
  font-weight: 500;
}
.ai-changes-banner button.keep {
  background-color: transparent;
  color: @md_primary;
}
.ai-changes-banner button.keep:hover {
  background-color: alpha(@md_primary, 0.08);
}
.ai-changes-banner button.undo {
  background-color: @md_primary;
  color: @md_on_primary;
}
.ai-changes-banner button label {
  color: inherit;
}
.edit-field {
  border: 1px solid @md_outline;
  border-radius: 4px;
  background-color: @md_surface_container_highest;
}
.edit-field textview, .edit-field textview text {
  background-color: transparent;
}
.edit-hint {
  color: alpha(@md_on_surface_variant, 0.75);
}
.icon-tile {
  background-image: none;
  background-color: @md_surface_container_high;
  border: 2px solid transparent;
  border-radius: 12px;
  box-shadow: none;
  padding: 8px 2px;
  color: @md_on_surface;
}
.icon-tile:hover {
  background-color: mix(@md_surface_container_high, @md_on_surface, 0.08);
}
.icon-tile.selected {
  border-color: @md_primary;
  background-color: @md_primary_container;
  color: @md_on_primary_container;
}
.icon-tile:disabled {
  opacity: 0.38;
}
.icon-tile label, .icon-chip label {
  color: inherit;
}
.picker-priority {
  font-size: 11px;
}
.map-info-line {
  font-size: 14px;
  color: @md_on_surface_variant;
}
)css";

}  // namespace

// Safe to call from every widget constructor that needs these rules, because the static flag stops
// the sheet from being added again.
void installMapScreenCss() {
  static bool installed = false;
  // The flag takes the result of addScreenCss, so an add that returns false leaves it unset and
  // the next call tries again. Once an add succeeds, later calls do nothing.
  if (!installed) installed = peltrix::ui::addScreenCss(kCss);
}

}  // namespace peltrix::ui
