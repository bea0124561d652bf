#include "features/map_view/ui/dialogs/rich_content.h"

#include <glibmm/markup.h>
#include <gtkmm/label.h>

#include <charconv>

#include "core/util/rich_html.h"

namespace peltrix::ui {

namespace {

// Pango markup of the fragment's runs; the text is escaped, so nothing in a
// fragment can add markup of its own.
std::string markupOf(const util::RichDocument& document) {
  std::string markup;
  for (const util::RichRun& run : document.runs()) {
    if (run.embed || run.text.empty()) continue;
    const util::InlineAttributes& a = run.attributes;
    std::string open, close;
    if (!a.background.empty()) {
      open += "<span background=\"" + std::string(util::kHighlightBackground) +
              "\" foreground=\"#202124\">";
      close = "</span>" + close;
    }
    if (a.strike) {
      open += "<s>";
      close = "</s>" + close;
    }
    if (a.underline) {
      open += "<u>";
      close = "</u>" + close;
    }
    if (a.italic) {
      open += "<i>";
      close = "</i>" + close;
    }
    if (a.bold) {
      open += "<b>";
      close = "</b>" + close;
    }
    markup += open + Glib::Markup::escape_text(run.text).raw() + close;
  }
  // No blank last line.
  while (!markup.empty() && markup.back() == '\n') markup.pop_back();
  return markup;
}

}  // namespace

Gtk::Widget* makeRichContent(const std::string& html, const RichContentOptions& options) {
  auto* label = Gtk::manage(new Gtk::Label());
  label->set_name(options.name);
  std::string markup = markupOf(util::htmlToDelta(html));
  if (options.lineHeight) {
    // Written without the locale: "1,35" would not parse.
    char factor[32];
    const auto end = std::to_chars(factor, factor + sizeof factor, *options.lineHeight,
                                   std::chars_format::fixed, 2)
                         .ptr;
    markup = "<span line_height=\"" + std::string(factor, end) + "\">" + markup + "</span>";
  }
  if (options.fontSize) {
    // Pixels to points at 96 dpi, in Pango units.
    markup = "<span size=\"" + std::to_string(static_cast<int>(*options.fontSize * 0.75 * 1024)) +
             "\">" + markup + "</span>";
  }
  label->set_markup(markup);
  label->set_xalign(0);
  label->set_yalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_selectable(true);
  label->set_can_focus(false);
  if (options.maxLines) {
    label->set_lines(*options.maxLines);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
  }
  return label;
}

}  // namespace peltrix::ui
