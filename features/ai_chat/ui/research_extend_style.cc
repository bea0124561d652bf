/*
 * Holds the shared look and building blocks of the AI research and extend sheets: one style sheet
 * for the screen, a height cap taken from the monitor that shows the parent window, and factories
 * for the sheet header and icon buttons. NodeResearchSheet calls installAiSheetsCss before it
 * builds any widget, so the class names the factories add (ai-sheet-header, ai-sheet-icon,
 * ai-sheet-caption) already match rules in kCss. The factories wrap every widget in Gtk::manage,
 * so whichever container a returned widget is packed into owns it and frees it.
 */
#include "features/ai_chat/ui/research_extend_style.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>

#include "core/ui/widgets.h"

namespace peltrix::ui {

namespace {

// Code point handed to makeIcon for the header's close button.
constexpr char32_t kCloseGlyph = 0xE5CD;

// Rules for the class names the sheets add to their widgets; colors written as @name are named
// colors that GTK resolves from the theme or other loaded style sheets, and the .error variant of
// the summary box swaps its border and background for the error container colors.
constexpr const char* kCss = R"css(
.ai-sheet-header {
  padding: 16px 12px 8px 20px;
}
.ai-sheet-icon {
  color: @md_primary;
}
.ai-sheet-caption {
  font-size: 11px;
  font-weight: 700;
  letter-spacing: 0.5px;
  color: @md_primary;
}
.ai-sheet-section {
  padding: 4px 20px;
}
.ai-sheet-status {
  font-size: 12px;
  font-weight: 600;
  color: @md_on_surface_variant;
}
.ai-sheet-reply {
  background-color: @md_surface_container_low;
  border: 1px solid @md_outline_variant;
  border-radius: 12px;
}
.ai-sheet-reply scrolledwindow, .ai-sheet-reply viewport {
  background-color: transparent;
}
.ai-sheet-reply-body {
  padding: 12px 14px;
}
.ai-sheet-placeholder {
  color: @md_on_surface_variant;
}
.ai-sheet-placeholder-icon {
  color: @md_outline;
}
.ai-sheet-error {
  color: @md_error;
}
.ai-sheet-summary {
  padding: 12px 14px;
  border-radius: 12px;
  border: 1px solid @md_outline_variant;
  background-color: @md_surface_container_low;
}
.ai-sheet-summary.error {
  border-color: transparent;
  background-color: @md_error_container;
  color: @md_on_error_container;
}
.ai-sheet-summary.error label {
  color: @md_on_error_container;
}
.ai-sheet-footer {
  padding: 10px 14px;
  border-radius: 12px;
  background-color: @md_secondary_container;
  color: @md_on_secondary_container;
}
.ai-sheet-footer label {
  color: @md_on_secondary_container;
}
.ai-sheet-ok {
  color: #2E7D32;
}
.ai-sheet-actions {
  padding: 8px 20px 16px 20px;
}
/* The theme's filled style would otherwise win over its disabled look. */
.ai-sheet-actions button.filled:disabled, .ai-sheet-section button.filled:disabled {
  background-color: alpha(@md_on_surface, 0.12);
  color: alpha(@md_on_surface, 0.38);
  box-shadow: none;
}
)css";

}  // namespace

void installAiSheetsCss() {
  // The flag is process-wide and takes addScreenCss's result, so a failed install is tried again
  // on the next call and a successful one is never repeated.
  static bool installed = false;
  if (!installed) installed = peltrix::ui::addScreenCss(kCss);
}

int aiSheetMaxHeight(Gtk::Window* parent, double share, int min, int max) {
  // Used when there is no display or no monitor can be found; with share 0.7 and limits 440..700
  // it gives 504.
  int screenHeight = 720;
  if (auto display = Gdk::Display::get_default()) {
    Glib::RefPtr<Gdk::Monitor> monitor;
    // An unrealized parent has no GdkWindow, so the lookup falls back to the primary monitor and,
    // if none is marked primary, to the first monitor.
    if (parent && parent->get_window()) {
      monitor = display->get_monitor_at_window(parent->get_window());
    }
    if (!monitor) monitor = display->get_primary_monitor();
    if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
    if (monitor) {
      Gdk::Rectangle area;
      monitor->get_geometry(area);
      screenHeight = area.get_height();
    }
  }
  // The product is truncated toward zero before clamping: a 1080-pixel screen with share 0.7 gives
  // 756, clamped to 700 when max is 700.
  return std::clamp(static_cast<int>(screenHeight * share), min, max);
}

Gtk::Box* aiSheetHeader(char32_t glyph, const std::string& caption, const std::string& subject,
                        int lines, const std::string& closeName, Gtk::Button*& close) {
  // Lays out the icon at the start, a vertical caption-and-subject column that takes the spare
  // width, and the close button at the end.
  auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  header->get_style_context()->add_class("ai-sheet-header");
  auto* icon = makeIcon(glyph, 24);
  icon->get_style_context()->add_class("ai-sheet-icon");
  icon->set_valign(Gtk::ALIGN_START);
  header->pack_start(*icon, false, false);
  auto* titles = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  auto* small = Gtk::manage(new Gtk::Label(caption));
  small->set_name("ai_sheet_caption");
  small->set_xalign(0);
  small->get_style_context()->add_class("ai-sheet-caption");
  titles->pack_start(*small, false, false);
  auto* title = Gtk::manage(new Gtk::Label(subject));
  title->set_name("ai_sheet_subject");
  title->set_xalign(0);
  // A single line is cut with an ellipsis; more lines wrap at word or character boundaries and are
  // ellipsized after the last allowed line.
  title->set_lines(lines);
  title->set_line_wrap(lines > 1);
  title->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  title->set_max_width_chars(40);
  title->get_style_context()->add_class("title-medium");
  titles->pack_start(*title, false, false);
  header->pack_start(*titles, true, true);
  // `close` is an out-parameter that is always set, so the caller can connect its clicked handler
  // right after this returns.
  close = Gtk::manage(new Gtk::Button());
  close->set_name(closeName);
  close->add(*makeIcon(kCloseGlyph, 20));
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_valign(Gtk::ALIGN_START);
  close->set_tooltip_text("Close");
  setAccessibleName(*close, "Close");
  header->pack_start(*close, false, false);
  return header;
}

Gtk::Button* aiSheetButton(const std::string& name, char32_t glyph, const std::string& label,
                           const std::string& styleClass) {
  auto* button = Gtk::manage(new Gtk::Button());
  button->set_name(name);
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  // A glyph of 0 leaves out the icon, so the row holds only the label.
  if (glyph != 0) row->pack_start(*makeIcon(glyph, 16), false, false);
  row->pack_start(*Gtk::manage(new Gtk::Label(label)), false, false);
  button->add(*row);
  // An empty styleClass adds no class, leaving the button in the theme's default style.
  if (!styleClass.empty()) button->get_style_context()->add_class(styleClass);
  setAccessibleName(*button, label);
  return button;
}

}  // namespace peltrix::ui
