/*
 * Produces the complete GTK 3 stylesheet for one ColorScheme and text scale as a single string.
 * gtkCss first writes an @define-color for every colour role, named by cssColorName. Next come
 * GTK's own colour names, written as references to those roles, and finally the kRules text.
 * kRules refers to colours only through those @md_ names and to font sizes only through
 * {{type-name}} placeholders. gtkCss replaces each placeholder with a point size from kTypeScale
 * times the value from effectiveTextScale. Renaming a role in ColorScheme changes its CSS name, so
 * every @md_ reference and alias target here must change with it.
 */
#include "core/theme/gtk_css.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace peltrix::theme {

namespace {

// One entry of the type scale, looked up by fontSize under the same name that the placeholders in
// kRules use.
struct TypeStyle {
  // Compared byte for byte with the text between the braces, so it must match the placeholder
  // spelling exactly, hyphens included.
  std::string_view name;
  double pixels;  // at a text scale of 1, on a 96 dpi desktop
  int weight;
};

// The Material 3 type scale.
constexpr std::array kTypeScale = {
    TypeStyle{"display-large", 57, 400},   TypeStyle{"display-medium", 45, 400},
    TypeStyle{"display-small", 36, 400},   TypeStyle{"headline-large", 32, 400},
    TypeStyle{"headline-medium", 28, 400}, TypeStyle{"headline-small", 24, 400},
    TypeStyle{"title-large", 22, 400},     TypeStyle{"title-medium", 16, 500},
    TypeStyle{"title-small", 14, 500},     TypeStyle{"body-large", 16, 400},
    TypeStyle{"body-medium", 14, 400},     TypeStyle{"body-small", 12, 400},
    TypeStyle{"label-large", 14, 500},     TypeStyle{"label-medium", 12, 500},
    TypeStyle{"label-small", 11, 500},
};

// std::to_chars ignores the C locale: the application runs under the user's
// locale, where printf would write "10,50pt" and GTK would reject the rule.
std::string formatNumber(double value) {
  // Large enough for the widest value that can reach it. The biggest style, 57 px, at the maximum
  // scale of 3 gives 57 · 0.75 · 3 = 128.25, which takes six characters; sizes are never negative
  // because both pixels and scale are positive.
  char buffer[32];
  // Fixed notation with exactly two decimals, so 10.5 becomes "10.50" and a whole number keeps its
  // ".00".
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  // result.ptr points one past the last character written. The buffer has no terminating zero, so
  // the string is built from the pointer range rather than read as a C string.
  return std::string(buffer, result.ptr);
}

// Called once for each placeholder in kRules, with a name cut straight from the rules text.
std::string fontSize(std::string_view typeName, double scale) {
  for (const TypeStyle& style : kTypeScale) {
    // For example, body-medium at scale 1 is 14 · 0.75 = 10.5, written "10.50pt". label-small at
    // scale 2 is 11 · 0.75 · 2 = 16.5, written "16.50pt".
    if (style.name == typeName) {
      // 96 pixels are 72 points.
      return formatNumber(style.pixels * 0.75 * scale) + "pt";
    }
  }
  // An empty result means the placeholder contributes no characters: "font-size: {{x}};" comes out
  // as "font-size: ;".
  return {};
}

// The rules, with "{{style}}" standing for the font size of a type style.
// Colours are written as state layers in the Material way: hover and press
// mix 8 % and 12 % of the content colour into the container. Focus gets a ring
// only: GTK 3 has no keyboard-only focus state, and a tint that stays on every
// clicked button would read as "still pressed".
constexpr std::string_view kRules = R"css(
/* Base */
window, tooltip, .background {
  font-size: {{body-medium}};
}
window.background, .background {
  background-color: @md_surface;
  color: @md_on_surface;
}
*:disabled {
  color: alpha(@md_on_surface, 0.38);
}
*:link, button.link, button.link:hover {
  color: @md_primary;
}
*:visited {
  color: @md_tertiary;
}
selection, *:selected, entry selection, textview text selection, label selection {
  background-color: @md_primary_container;
  color: @md_on_primary_container;
}
.dim-label {
  color: @md_on_surface_variant;
  opacity: 1;
}
separator {
  background-color: @md_outline_variant;
  min-width: 1px;
  min-height: 1px;
}
frame > border {
  border: 1px solid @md_outline_variant;
  border-radius: 12px;
}
.view, textview text, iconview {
  background-color: @md_surface_container_lowest;
  color: @md_on_surface;
}
textview border {
  background-color: @md_surface_container_lowest;
}
scrolledwindow overshoot.top, scrolledwindow overshoot.bottom,
scrolledwindow overshoot.left, scrolledwindow overshoot.right,
scrolledwindow undershoot.top, scrolledwindow undershoot.bottom,
scrolledwindow undershoot.left, scrolledwindow undershoot.right {
  background-image: none;
  box-shadow: none;
  border: none;
}
spinner {
  color: @md_primary;
}

/* Type scale */
.display-large { font-size: {{display-large}}; font-weight: 400; }
.display-medium { font-size: {{display-medium}}; font-weight: 400; }
.display-small { font-size: {{display-small}}; font-weight: 400; }
.headline-large { font-size: {{headline-large}}; font-weight: 400; }
.headline-medium { font-size: {{headline-medium}}; font-weight: 400; }
.headline-small { font-size: {{headline-small}}; font-weight: 400; }
.title-large { font-size: {{title-large}}; font-weight: 400; }
.title-medium { font-size: {{title-medium}}; font-weight: 500; }
.title-small { font-size: {{title-small}}; font-weight: 500; }
.body-large { font-size: {{body-large}}; font-weight: 400; }
.body-medium { font-size: {{body-medium}}; font-weight: 400; }
.body-small { font-size: {{body-small}}; font-weight: 400; }
.label-large { font-size: {{label-large}}; font-weight: 500; }
.label-medium { font-size: {{label-medium}}; font-weight: 500; }
.label-small { font-size: {{label-small}}; font-weight: 500; }

/* Header bar */
headerbar, .titlebar:not(headerbar) {
  background-color: @md_surface_container;
  background-image: none;
  color: @md_on_surface;
  border: none;
  box-shadow: none;
  min-height: 48px;
  padding: 0 8px;
}
headerbar:backdrop, .titlebar:backdrop {
  background-color: @md_surface_container;
  color: @md_on_surface_variant;
}
headerbar .title {
  font-size: {{title-medium}};
  font-weight: 500;
  color: @md_on_surface;
}
headerbar .subtitle {
  font-size: {{body-small}};
  color: @md_on_surface_variant;
}
headerbar separator {
  background-color: transparent;
}

/* Buttons: tonal by default; "filled", "tonal", "outlined" and "text" pick a
   style; GTK's suggested and destructive actions are filled. */
button {
  font-size: {{label-large}};
  font-weight: 500;
  min-height: 24px;
  min-width: 24px;
  padding: 8px 20px;
  border-radius: 20px;
  border: 1px solid transparent;
  background-image: none;
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
  box-shadow: none;
  text-shadow: none;
  -gtk-icon-shadow: none;
  outline-color: @md_secondary;
  outline-style: solid;
  outline-width: 2px;
  outline-offset: 2px;
  -gtk-outline-radius: 22px;
  transition: background-color 150ms ease-out, color 150ms ease-out, border-color 150ms ease-out;
}
button:hover {
  background-color: mix(@md_secondary_container, @md_on_secondary_container, 0.08);
}
button:active, button:checked {
  background-color: mix(@md_secondary_container, @md_on_secondary_container, 0.12);
}
button:checked {
  background-color: @md_secondary;
  color: @md_on_secondary;
}
button:disabled {
  background-color: alpha(@md_on_surface, 0.12);
  color: alpha(@md_on_surface, 0.38);
  border-color: transparent;
}
button.image-button {
  padding: 8px;
  border-radius: 20px;
}
button.circular {
  border-radius: 9999px;
}
button label, button image {
  color: inherit;
}

button.filled, button.suggested-action {
  background-color: @md_primary;
  color: @md_on_primary;
}
button.filled:hover, button.suggested-action:hover {
  background-color: mix(@md_primary, @md_on_primary, 0.08);
  box-shadow: 0 1px 2px alpha(@md_shadow, 0.3), 0 1px 3px 1px alpha(@md_shadow, 0.15);
}
button.filled:active, button.suggested-action:active {
  background-color: mix(@md_primary, @md_on_primary, 0.12);
  box-shadow: none;
}
button.destructive-action {
  background-color: @md_error;
  color: @md_on_error;
}
button.destructive-action:hover {
  background-color: mix(@md_error, @md_on_error, 0.08);
}
button.destructive-action:active {
  background-color: mix(@md_error, @md_on_error, 0.12);
}

button.tonal {
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
}

button.outlined {
  background-color: transparent;
  color: @md_primary;
  border-color: @md_outline;
}
button.outlined:hover {
  background-color: alpha(@md_primary, 0.08);
}
button.outlined:active {
  background-color: alpha(@md_primary, 0.12);
}

button.text, button.flat, headerbar button, .dialog-action-area button,
messagedialog .dialog-action-box button {
  background-color: transparent;
  color: @md_primary;
  border-color: transparent;
  padding: 8px 12px;
}
button.text:hover, button.flat:hover, headerbar button:hover,
.dialog-action-area button:hover, messagedialog .dialog-action-box button:hover {
  background-color: alpha(@md_primary, 0.08);
}
button.text:active, button.flat:active, headerbar button:active,
.dialog-action-area button:active, messagedialog .dialog-action-box button:active,
button.flat:checked, headerbar button:checked {
  background-color: alpha(@md_primary, 0.12);
}
button.text:disabled, button.flat:disabled, headerbar button:disabled {
  background-color: transparent;
}
headerbar button {
  color: @md_on_surface_variant;
  padding: 8px;
  margin-top: 4px;
  margin-bottom: 4px;
}
headerbar button:hover {
  background-color: alpha(@md_on_surface_variant, 0.08);
}
headerbar button:active, headerbar button:checked {
  background-color: alpha(@md_on_surface_variant, 0.12);
}
headerbar button.suggested-action, headerbar button.filled,
.dialog-action-area button.suggested-action,
messagedialog .dialog-action-box button.suggested-action {
  background-color: @md_primary;
  color: @md_on_primary;
  padding: 8px 20px;
}
headerbar button.suggested-action:hover, headerbar button.filled:hover,
.dialog-action-area button.suggested-action:hover,
messagedialog .dialog-action-box button.suggested-action:hover {
  background-color: mix(@md_primary, @md_on_primary, 0.08);
}
/* Filled buttons say they cannot be pressed like every other button. */
button.filled:disabled, button.suggested-action:disabled, button.destructive-action:disabled,
headerbar button.suggested-action:disabled, headerbar button.filled:disabled,
.dialog-action-area button.suggested-action:disabled,
messagedialog .dialog-action-box button.suggested-action:disabled {
  background-color: alpha(@md_on_surface, 0.12);
  color: alpha(@md_on_surface, 0.38);
  box-shadow: none;
}
headerbar button.titlebutton {
  padding: 4px;
  min-width: 24px;
  min-height: 24px;
}
.dialog-action-area button.destructive-action,
messagedialog .dialog-action-box button.destructive-action {
  background-color: transparent;
  color: @md_error;
}

/* Text fields */
entry, spinbutton:not(.vertical) {
  min-height: 24px;
  padding: 8px 12px;
  border: 1px solid @md_outline;
  border-radius: 4px;
  background-color: transparent;
  background-image: none;
  color: @md_on_surface;
  caret-color: @md_primary;
  box-shadow: none;
  font-size: {{body-large}};
  transition: border-color 150ms ease-out, box-shadow 150ms ease-out;
}
entry:hover {
  border-color: @md_on_surface;
}
entry:focus, spinbutton:focus {
  border-color: @md_primary;
  box-shadow: inset 0 0 0 1px @md_primary;
}
entry.error, entry.error:focus {
  border-color: @md_error;
  box-shadow: inset 0 0 0 1px @md_error;
  color: @md_on_surface;
  caret-color: @md_error;
}
entry:disabled {
  border-color: alpha(@md_on_surface, 0.12);
  color: alpha(@md_on_surface, 0.38);
}
entry image {
  color: @md_on_surface_variant;
}
entry progress {
  border-bottom: 2px solid @md_primary;
  background-image: none;
  background-color: transparent;
}
spinbutton:not(.vertical) entry {
  border: none;
  box-shadow: none;
  padding: 0;
  min-height: 0;
}
spinbutton button {
  border-radius: 0;
  background-color: transparent;
  color: @md_on_surface_variant;
  padding: 4px 8px;
}
searchbar > revealer > box {
  background-color: @md_surface_container;
  border: none;
  box-shadow: none;
}

/* Dialogs */
dialog, messagedialog, dialog.background, messagedialog.background {
  background-color: @md_surface_container_high;
  color: @md_on_surface;
}
dialog.csd decoration, messagedialog.csd decoration {
  border-radius: 28px;
  box-shadow: 0 4px 8px 3px alpha(@md_shadow, 0.15), 0 1px 3px alpha(@md_shadow, 0.3);
}
messagedialog.csd, dialog.csd {
  border-radius: 28px;
}
dialog headerbar, messagedialog .titlebar {
  background-color: @md_surface_container_high;
}
/* A message dialog stacks its heading and its explanation in one box. */
messagedialog .dialog-vbox > box > box > label:first-child:not(:only-child) {
  font-size: {{title-large}};
  font-weight: 400;
  color: @md_on_surface;
}
messagedialog .dialog-vbox > box > box > label:last-child:not(:only-child) {
  color: @md_on_surface_variant;
}
.dialog-action-area, messagedialog .dialog-action-box {
  padding: 8px 16px 16px 16px;
  border-top: none;
}

/* Popovers and menus */
popover, popover.background {
  background-color: @md_surface_container;
  color: @md_on_surface;
  border: 1px solid @md_outline_variant;
  border-radius: 12px;
  box-shadow: 0 2px 6px 2px alpha(@md_shadow, 0.15), 0 1px 2px alpha(@md_shadow, 0.3);
  padding: 8px;
}
popover modelbutton, popover.menu modelbutton {
  min-height: 32px;
  padding: 4px 12px;
  border-radius: 8px;
  color: @md_on_surface;
}
popover modelbutton:hover {
  background-color: alpha(@md_on_surface, 0.08);
}
popover modelbutton:active {
  background-color: alpha(@md_on_surface, 0.12);
}
menu, .menu, .context-menu {
  background-color: @md_surface_container;
  color: @md_on_surface;
  padding: 8px 0;
  border: none;
  border-radius: 4px;
}
window.popup.csd decoration, .csd.popup decoration {
  border-radius: 4px;
  box-shadow: 0 2px 6px 2px alpha(@md_shadow, 0.15), 0 1px 2px alpha(@md_shadow, 0.3);
}
menu menuitem, .menu menuitem, .context-menu menuitem {
  min-height: 32px;
  padding: 4px 12px;
  color: @md_on_surface;
  background-color: transparent;
}
menu menuitem:hover, .menu menuitem:hover, .context-menu menuitem:hover {
  background-color: alpha(@md_on_surface, 0.08);
  color: @md_on_surface;
}
menu menuitem:disabled {
  color: alpha(@md_on_surface, 0.38);
}
menu menuitem accelerator {
  color: @md_on_surface_variant;
}
menubar {
  background-color: @md_surface_container;
  box-shadow: none;
}
menubar > menuitem:hover {
  background-color: alpha(@md_on_surface, 0.08);
  box-shadow: none;
}
combobox button.combo {
  background-color: transparent;
  color: @md_on_surface;
  border: 1px solid @md_outline;
  border-radius: 4px;
  padding: 8px 12px;
}
combobox button.combo:hover {
  border-color: @md_on_surface;
}

/* Lists */
list, treeview.view {
  background-color: @md_surface;
  color: @md_on_surface;
}
row {
  transition: background-color 150ms ease-out;
}
row:hover, row.activatable:hover {
  background-color: alpha(@md_on_surface, 0.08);
}
row:selected, row:selected:hover, treeview.view:selected {
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
}
row:selected label {
  color: @md_on_secondary_container;
}
treeview.view header button {
  background-color: @md_surface_container;
  color: @md_on_surface_variant;
  border-radius: 0;
  padding: 4px 12px;
}

/* Selection controls */
check, radio {
  min-width: 18px;
  min-height: 18px;
  margin: 0 8px 0 0;
  border: 2px solid @md_on_surface_variant;
  background-image: none;
  background-color: transparent;
  color: @md_on_primary;
  box-shadow: none;
}
check {
  border-radius: 2px;
}
radio {
  border-radius: 9999px;
}
check:checked, check:indeterminate,
checkbutton check:checked, checkbutton check:indeterminate,
treeview.view check:checked, menuitem check:checked {
  background-color: @md_primary;
  border-color: @md_primary;
  color: @md_on_primary;
}
radio:checked, radiobutton radio:checked {
  border-color: @md_primary;
  background-color: transparent;
  color: @md_primary;
}
check:disabled, radio:disabled {
  border-color: alpha(@md_on_surface, 0.38);
}
switch {
  min-width: 48px;
  min-height: 28px;
  border: 2px solid @md_outline;
  border-radius: 16px;
  background-image: none;
  background-color: @md_surface_container_highest;
  color: transparent;
  box-shadow: none;
}
switch:checked {
  background-color: @md_primary;
  border-color: @md_primary;
}
switch slider {
  min-width: 24px;
  min-height: 24px;
  margin: 2px;
  border: none;
  border-radius: 12px;
  background-image: none;
  background-color: @md_outline;
  box-shadow: none;
}
switch:checked slider {
  background-color: @md_on_primary;
}
switch image {
  color: transparent;
}
scale trough {
  min-height: 4px;
  min-width: 4px;
  border: none;
  border-radius: 2px;
  background-color: @md_secondary_container;
}
scale highlight {
  border: none;
  border-radius: 2px;
  background-image: none;
  background-color: @md_primary;
}
scale slider {
  min-width: 20px;
  min-height: 20px;
  margin: -8px;
  border: none;
  border-radius: 10px;
  background-image: none;
  background-color: @md_primary;
  box-shadow: none;
}

/* Progress */
progressbar trough {
  min-height: 4px;
  min-width: 4px;
  border: none;
  border-radius: 2px;
  background-color: @md_surface_container_highest;
}
progressbar progress {
  min-height: 4px;
  min-width: 4px;
  border: none;
  border-radius: 2px;
  background-image: none;
  background-color: @md_primary;
}
progressbar text {
  color: @md_on_surface_variant;
  font-size: {{label-medium}};
}
levelbar block.filled {
  background-color: @md_primary;
  border-color: @md_primary;
}
levelbar block.empty {
  background-color: @md_surface_container_highest;
  border-color: @md_surface_container_highest;
}

/* Scroll bars */
scrollbar {
  background-color: transparent;
  background-image: none;
  border: none;
}
scrollbar trough {
  background-color: transparent;
  border: none;
}
scrollbar slider {
  min-width: 6px;
  min-height: 6px;
  margin: 3px;
  border: none;
  border-radius: 9999px;
  background-color: alpha(@md_on_surface, 0.32);
}
scrollbar slider:hover {
  background-color: alpha(@md_on_surface, 0.48);
}
scrollbar slider:active {
  background-color: alpha(@md_on_surface, 0.64);
}
scrollbar.overlay-indicator:not(.dragging):not(.hovering) slider {
  min-width: 4px;
  min-height: 4px;
  margin: 2px;
  border: none;
  background-color: alpha(@md_on_surface, 0.38);
}

/* Notebook tabs */
notebook {
  background-color: @md_surface;
}
notebook > header {
  background-color: @md_surface;
  border: none;
  box-shadow: inset 0 -1px @md_surface_variant;
}
notebook > header.bottom {
  box-shadow: inset 0 1px @md_surface_variant;
}
notebook > header.left {
  box-shadow: inset -1px 0 @md_surface_variant;
}
notebook > header.right {
  box-shadow: inset 1px 0 @md_surface_variant;
}
notebook > header tab {
  min-height: 32px;
  padding: 8px 16px;
  border: none;
  outline-width: 0;
  background-color: transparent;
  color: @md_on_surface_variant;
  box-shadow: none;
  font-size: {{title-small}};
  font-weight: 500;
}
notebook > header tab label {
  color: inherit;
}
notebook > header tab:hover {
  background-color: alpha(@md_on_surface, 0.08);
  color: @md_on_surface;
}
notebook > header tab:checked {
  color: @md_primary;
}
notebook > header.top tab:checked {
  box-shadow: inset 0 -3px @md_primary;
}
notebook > header.bottom tab:checked {
  box-shadow: inset 0 3px @md_primary;
}
notebook > header.left tab:checked {
  box-shadow: inset -3px 0 @md_primary;
}
notebook > header.right tab:checked {
  box-shadow: inset 3px 0 @md_primary;
}
notebook > stack:not(:only-child) {
  background-color: @md_surface;
}
stackswitcher button {
  border-radius: 0;
}
stackswitcher button:first-child {
  border-radius: 20px 0 0 20px;
}
stackswitcher button:last-child {
  border-radius: 0 20px 20px 0;
}

/* Tooltips */
tooltip, tooltip.background {
  background-color: @md_inverse_surface;
  color: @md_inverse_on_surface;
  border: none;
  border-radius: 4px;
  box-shadow: none;
  padding: 4px 8px;
  font-size: {{body-small}};
}
tooltip decoration {
  background-color: transparent;
}
tooltip label {
  color: @md_inverse_on_surface;
}

/* Snack bar: the transient notice at the bottom of the window */
.snackbar {
  background-color: @md_inverse_surface;
  color: @md_inverse_on_surface;
  border-radius: 4px;
  padding: 14px 16px;
  margin: 8px;
  box-shadow: 0 3px 6px 2px alpha(@md_shadow, 0.15), 0 2px 3px alpha(@md_shadow, 0.3);
  font-size: {{body-medium}};
}
.snackbar label {
  color: @md_inverse_on_surface;
}
.snackbar button {
  background-color: transparent;
  color: @md_inverse_primary;
  padding: 4px 12px;
}
.snackbar button:hover {
  background-color: alpha(@md_inverse_primary, 0.08);
}

/* Cards */
.card {
  background-color: @md_surface_container_low;
  color: @md_on_surface;
  border: 1px solid transparent;
  border-radius: 12px;
  padding: 16px;
  box-shadow: 0 1px 2px alpha(@md_shadow, 0.3), 0 1px 3px 1px alpha(@md_shadow, 0.15);
}
.card:hover {
  background-color: mix(@md_surface_container_low, @md_on_surface, 0.08);
}
.card:selected {
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
}
.card.outlined {
  background-color: @md_surface;
  border-color: @md_outline_variant;
  box-shadow: none;
}
button.card {
  font-weight: 400;
  font-size: {{body-medium}};
}

/* Chips */
.chip {
  min-height: 24px;
  padding: 4px 12px;
  border: 1px solid @md_outline;
  border-radius: 8px;
  background-image: none;
  background-color: transparent;
  color: @md_on_surface_variant;
  box-shadow: none;
  font-size: {{label-large}};
  font-weight: 500;
}
.chip:hover {
  background-color: alpha(@md_on_surface_variant, 0.08);
}
.chip:active {
  background-color: alpha(@md_on_surface_variant, 0.12);
}
.chip:checked, .chip.selected {
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
  border-color: @md_secondary_container;
}
.chip:checked:hover, .chip.selected:hover {
  background-color: mix(@md_secondary_container, @md_on_secondary_container, 0.08);
}
.chip label, .chip image {
  color: inherit;
}

/* Info bars */
infobar.info > revealer > box, infobar.question > revealer > box {
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
}
infobar.warning > revealer > box {
  background-color: @md_tertiary_container;
  color: @md_on_tertiary_container;
}
infobar.error > revealer > box {
  background-color: @md_error_container;
  color: @md_on_error_container;
}
.error {
  color: @md_error;
}

/* Session screens, the library and their dialogs */
.session-screen, .library-screen {
  background-color: @md_surface;
}
.icon-badge {
  min-width: 56px;
  min-height: 56px;
  border-radius: 9999px;
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
}
.icon-badge label {
  color: inherit;
}
.icon-badge.primary-badge {
  background-color: @md_primary_container;
  color: @md_on_primary_container;
}
.icon-badge.error-badge {
  background-color: @md_error_container;
  color: @md_on_error_container;
}
.icon-badge.tonal-badge {
  min-width: 40px;
  min-height: 40px;
}
.icon-badge.large-badge {
  min-width: 112px;
  min-height: 112px;
}
.tonal-box {
  border-radius: 12px;
  padding: 12px 16px;
}
.tonal-box label {
  color: inherit;
}
.info-box {
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
}
.warning-box {
  background-color: @md_tertiary_container;
  color: @md_on_tertiary_container;
}
.error-box {
  background-color: @md_error_container;
  color: @md_on_error_container;
}
.path-box {
  border: 1px solid @md_outline_variant;
  border-radius: 8px;
  padding: 10px 12px;
  background-color: @md_surface_container_low;
}
.monospace {
  font-family: monospace;
}
.strength-bar trough, .strength-bar progress {
  min-height: 6px;
  border-radius: 3px;
}
.strength-weak progress {
  background-color: @md_error;
}
.strength-fair progress {
  background-color: #e8890c;
}
.strength-strong progress {
  background-color: #2e9d5b;
}
entry.with-trailing-button {
  padding-right: 44px;
}
button.field-icon-button {
  padding: 6px;
  min-width: 20px;
  min-height: 20px;
}
.check-subtitle {
  margin-left: 30px;
}
button.wide-button {
  padding: 12px 24px;
}
headerbar.app-bar {
  min-height: 64px;
  padding: 0 16px;
  background-color: @md_surface;
}
headerbar.app-bar:backdrop {
  background-color: @md_surface;
}
flowboxchild {
  padding: 0;
  background-color: transparent;
}
button.map-card {
  padding: 16px;
}
.format-chip {
  min-height: 0;
  padding: 2px 10px;
  font-size: {{label-medium}};
}
popover button.menu-item, button.list-entry {
  padding: 8px 12px;
  border-radius: 8px;
  color: @md_on_surface;
  background-color: transparent;
  font-weight: 400;
}
button.list-entry {
  padding: 10px 12px;
  border-radius: 12px;
}
popover button.menu-item:hover, button.list-entry:hover {
  background-color: alpha(@md_on_surface, 0.08);
}
popover button.menu-item:active, button.list-entry:active {
  background-color: alpha(@md_on_surface, 0.12);
}
popover button.destructive-item {
  color: @md_error;
}
.material-dialog-content {
  padding: 24px 24px 8px 24px;
}
)css";

}  // namespace

// Turns whatever text scale the caller supplies into the factor every font size is multiplied by.
// Unusable values fall back to 1, the size the type scale is written for. Usable values are held
// between 0.5 and 3, so 0.3 becomes 0.5 and 4 becomes 3.
double effectiveTextScale(double textScale) {
  // std::isfinite rejects NaN and both infinities. This test must come before the clamp, because
  // std::clamp only compares with < and NaN compares false against both bounds. A NaN would pass
  // through the clamp unchanged and reach every font size.
  if (!std::isfinite(textScale) || textScale <= 0.0) {
    return 1.0;
  }
  // These bounds limit the whole type scale. The smallest size becomes 11 · 0.75 · 0.5 ≈ 4.1 pt
  // and the largest 57 · 0.75 · 3 = 128.25 pt, which is also what the buffer in formatNumber is
  // sized for.
  return std::clamp(textScale, 0.5, 3.0);
}

// Maps a camelCase role name to the CSS colour name that kRules uses: "md_" followed by the name,
// with each ASCII capital turned into an underscore and its lower-case letter. So
// "surfaceContainerHighest" becomes "md_surface_container_highest". Every other character is
// copied unchanged.
std::string cssColorName(std::string_view roleName) {
  // The prefix keeps role colours apart from GTK's own names such as theme_bg_color, which the
  // aliases in gtkCss define separately.
  std::string name = "md_";
  for (char c : roleName) {
    if (c >= 'A' && c <= 'Z') {
      name += '_';
      // c - 'A' + 'a' relies on the letters being contiguous, as the range test above already
      // does.
      name += static_cast<char>(c - 'A' + 'a');
    } else {
      name += c;
    }
  }
  return name;
}

// Assembles the stylesheet in three parts, in this order: colour definitions, GTK aliases, then
// the rules with font sizes filled in. The output depends only on the scheme's roles and the
// effective scale; the scheme's brightness field is never read here.
std::string gtkCss(const ColorScheme& scheme, double textScale) {
  // Computed once here so that every placeholder uses the same factor.
  const double scale = effectiveTextScale(textScale);
  std::string css;
  // Nearly all of kRules ends up in the output, so its size plus room for the role definitions,
  // aliases and font sizes is reserved up front. This only sets capacity; a longer result still
  // grows as usual.
  css.reserve(kRules.size() + 4096);

  css += "/* Material colour roles */\n";
  // Writes one line per role in kRoles order, such as "@define-color md_on_primary " followed by
  // the colour as hexRgb formats it and a semicolon.
  for (const ColorRole& role : colorRoles()) {
    css += "@define-color " + cssColorName(role.name) + " " + hexRgb(scheme.*role.field) + ";\n";
  }
  // GTK's own exported names, for widgets and code that look colours up by them.
  const std::pair<std::string_view, std::string_view> aliases[] = {
      {"theme_bg_color", "md_surface"},
      {"theme_fg_color", "md_on_surface"},
      {"theme_base_color", "md_surface_container_lowest"},
      {"theme_text_color", "md_on_surface"},
      {"theme_selected_bg_color", "md_primary"},
      {"theme_selected_fg_color", "md_on_primary"},
      {"insensitive_bg_color", "md_surface_container"},
      {"insensitive_fg_color", "md_outline"},
      {"borders", "md_outline_variant"},
      {"warning_color", "md_tertiary"},
      {"error_color", "md_error"},
  };
  // Each alias is written as a reference, for example "@define-color theme_bg_color @md_surface;",
  // so it follows the role rather than copying its value. Every target must be a name the loop
  // above has already defined.
  for (const auto& [alias, target] : aliases) {
    css += "@define-color ";
    css += alias;
    css += " @";
    css += target;
    css += ";\n";
  }

  // Fill in the font sizes.
  size_t position = 0;
  // Copies kRules in pieces: the text up to each "{{", then the size for the name between "{{" and
  // "}}", then carries on after the "}}". The rules text must close every "{{" with "}}".
  while (position < kRules.size()) {
    // The search starts at position, so text already copied is never scanned again and each
    // placeholder is found once.
    const size_t open = kRules.find("{{", position);
    // No more placeholders: the tail after the last one is copied and the loop ends. Text with no
    // placeholder at all is copied whole here on the first pass.
    if (open == std::string_view::npos) {
      css.append(kRules.substr(position));
      break;
    }
    // The closing pair is searched from open rather than from position, so this finds the "}}"
    // that ends the current placeholder.
    const size_t close = kRules.find("}}", open);
    // Copies the literal text between the previous placeholder (or the start) and this one before
    // the size is appended, which keeps the output in source order.
    css.append(kRules.substr(position, open - position));
    // Trace: for "font-size: {{body-medium}};" the name is the eleven characters "body-medium". At
    // scale 1 the text "10.50pt" replaces the whole placeholder, braces included.
    css += fontSize(kRules.substr(open + 2, close - open - 2), scale);
    // Skips the two closing braces, so the next search starts right after this placeholder; in the
    // trace above that is at the ";".
    position = close + 2;
  }
  return css;
}

}  // namespace peltrix::theme
