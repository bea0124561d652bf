/*
 * Builds the read-only rich view for a note or detail fragment by copying the caller's options
 * into the view's own options. Any font size is applied as a CSS rule on the view's style context,
 * and any URL launcher is handed on so links can open.
 */
#include "features/map_view/ui/dialogs/rich_content.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <charconv>

#include "features/common/ui/rich_content_view.h"

namespace peltrix::ui {

Gtk::Widget* makeRichContent(const std::string& html, const RichContentOptions& options) {
  RichViewOptions view;
  view.name = options.name;
  view.accessibleName = options.accessibleName;
  // A missing line limit or line height reaches the view as 0.
  view.maxLines = options.maxLines.value_or(0);
  view.overflow = TextOverflow::ellipsis;
  view.lineHeight = options.lineHeight.value_or(0);
  auto* content = Gtk::manage(new RichContentView(html, view));
  if (options.fontSize) {
    // The view takes its font from its style; CSS wants a point whatever
    // the locale says.
    char size[32];
    // With fixed format and one decimal, 14 is written as "14.0" and 12.5 as "12.5". The string is
    // cut at the returned end, because the buffer has no terminator.
    const auto end =
        std::to_chars(size, size + sizeof size, *options.fontSize, std::chars_format::fixed, 1).ptr;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data("* { font-size: " + std::string(size, end) + "px; }");
    // Two above application priority, so this size wins over application-level style rules for the
    // view.
    content->get_style_context()->add_provider(provider,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
  }
  if (options.urlLauncher) content->setUrlLauncher(options.urlLauncher);
  return content;
}

}  // namespace peltrix::ui
