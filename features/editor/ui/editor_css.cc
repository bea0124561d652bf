/*
 * Holds the stylesheet for the inline editor, style panel and colour picker, and installs it once
 * for the screen. The rules refer to theme colours by @-names such as @md_primary, so they take
 * whatever colours the theme defines for those names.
 */
#include "features/editor/ui/editor_css.h"

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "core/ui/widgets.h"

namespace peltrix::editor {

namespace {

// Checked toolbar buttons and chips use the secondary container colours. A colour tile always has
// a 2px border, transparent unless selected, so selecting a tile does not change its size.
constexpr const char* kCss = R"css(
.inline-editor-box {
  border: 1px solid @md_outline;
  border-radius: 4px;
  background-color: @md_surface_container_highest;
}
.inline-editor-box:focus-within {
  border-color: @md_primary;
}
.inline-editor-box textview, .inline-editor-box textview text {
  background-color: transparent;
}
.inline-editor-placeholder {
  color: alpha(@md_on_surface_variant, 0.75);
}
.inline-editor-toolbar button {
  background-image: none;
  background-color: transparent;
  border: none;
  box-shadow: none;
  min-width: 28px;
  min-height: 28px;
  padding: 2px;
  border-radius: 6px;
  color: @md_on_surface_variant;
}
.inline-editor-toolbar button:hover {
  background-color: alpha(@md_on_surface_variant, 0.08);
}
.inline-editor-toolbar button:checked {
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
}
.style-panel-section {
  font-size: 12px;
  font-weight: 600;
  color: @md_primary;
  margin-top: 8px;
}
.style-panel-handle {
  min-width: 32px;
  min-height: 4px;
  border-radius: 2px;
  background-color: alpha(@md_on_surface_variant, 0.4);
  margin: 6px 0 2px 0;
}
.style-panel-title {
  font-size: 18px;
  font-weight: 500;
}
.style-chip {
  background-image: none;
  background-color: transparent;
  border: 1px solid @md_outline;
  border-radius: 8px;
  padding: 4px 12px;
  box-shadow: none;
  color: @md_on_surface_variant;
}
.style-chip:checked {
  background-color: @md_secondary_container;
  border-color: @md_secondary_container;
  color: @md_on_secondary_container;
}
.color-swatch {
  border-radius: 6px;
  border: 1px solid @md_outline_variant;
  padding: 0;
  min-width: 32px;
  min-height: 32px;
  box-shadow: none;
}
.color-row-value {
  font-family: monospace;
  color: @md_on_surface_variant;
}
.color-tile {
  border-radius: 18px;
  min-width: 36px;
  min-height: 36px;
  padding: 0;
  border: 2px solid transparent;
  box-shadow: none;
}
.color-tile.selected {
  border-color: @md_on_surface;
}
)css";

}  // namespace

void installEditorCss() {
  // installed turns true only when addScreenCss reports success, so a failed attempt is retried on
  // the next call.
  static bool installed = false;
  if (!installed) installed = peltrix::ui::addScreenCss(kCss);
}

}  // namespace peltrix::editor
