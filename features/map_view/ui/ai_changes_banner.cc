/*
 * Builds the centred, bottom-aligned AI notice from a decorative wand glyph, the count text and
 * the Keep and Undo buttons, which callers reach through its accessors. setCount updates the text
 * and shows the banner only for a positive count.
 */
#include "features/map_view/ui/ai_changes_banner.h"

#include "features/map_view/painting/icon_glyphs.h"
#include "core/ui/widgets.h"
#include "features/map_view/ui/map_screen_css.h"

namespace peltrix::ui {

namespace {
constexpr char32_t kWandGlyph = 0xE663;  // auto_fix_high
}

std::string aiChangesText(std::size_t count) {
  // A count of 0 would read "0 AI changes", but setCount hides the banner then.
  return std::to_string(count) + " AI change" + (count == 1 ? "" : "s") + " — keep or undo?";
}

AiChangesBanner::AiChangesBanner()
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10), keep_("Keep"), undo_("Undo") {
  installMapScreenCss();
  set_name("ai_changes_banner");
  get_style_context()->add_class("ai-changes-banner");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_END);
  char buffer[5];
  wand_.set_text(std::string(painting::utf8Of(kWandGlyph, buffer)));
  wand_.get_style_context()->add_class("ai-wand");
  markDecorative(wand_);
  text_.set_name("ai_changes_text");
  text_.get_style_context()->add_class("ai-changes-text");
  keep_.set_name("ai_changes_keep");
  keep_.get_style_context()->add_class("keep");
  undo_.set_name("ai_changes_undo");
  undo_.get_style_context()->add_class("undo");
  pack_start(wand_, false, false);
  pack_start(text_, false, false, 4);
  pack_start(keep_, false, false);
  pack_start(undo_, false, false);
  // Children are shown first; no-show-all then keeps a parent's later show_all from revealing the
  // banner, so it stays hidden until setCount gets a positive count.
  show_all();
  set_no_show_all(true);
  hide();
}

void AiChangesBanner::setCount(std::size_t count) {
  text_.set_text(aiChangesText(count));
  set_visible(count > 0);
}

}  // namespace peltrix::ui
