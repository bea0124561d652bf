// Reading views of rich content: RichContentView shows a stored HTML fragment
// (a note, a detail, an edited chat message) with the Markdown and math in
// its text; MathMarkdownView shows Markdown with math (AI replies, help
// pages; without a link callback it is the chat bubble's view).
//
// Both draw a RichTextLayout in one widget: text wraps to the width given,
// can be selected with the mouse (double click: a word, triple click: a
// paragraph) and copied (Control+C, Control+A, or the context menu), formulas
// sit on the text baseline or centred on their own line, and links open only
// when the user clicks them: a press and release on the same link without
// dragging, or when the reader moves to them with Tab and presses Enter or
// Space (the link with the keyboard focus is framed). Fonts and colours come from the widget's
// style, so the theme and the text-scale setting apply.
#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/menu.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/services.h"
#include "features/common/rich_content.h"
#include "features/common/rich_document.h"
#include "features/common/ui/rich_text_layout.h"

namespace peltrix::ui {

struct RichViewOptions {
  // At most this many lines are shown (0: all); what does not fit ends in an
  // ellipsis or is clipped.
  int maxLines = 0;
  TextOverflow overflow = TextOverflow::ellipsis;
  // The widget name (tests find views by it) and what assistive technologies
  // call the view.
  std::string name;
  std::string accessibleName;
  // Style classes for the base style, e.g. "body-small" or "title-medium".
  std::vector<std::string> styleClasses;
  // The natural width is at most this many ems (a readable line length);
  // wider allocations are used whole.
  double maxNaturalWidthEm = 40;
  // Line height as a multiple of the font size; 0: the font's own.
  double lineHeight = 0;
};

class RichDocumentView : public Gtk::DrawingArea {
 public:
  using LinkHandler = std::function<void(const std::string& url)>;

  explicit RichDocumentView(RichViewOptions options = {});
  ~RichDocumentView() override;

  void setDocument(common::RichDocument document);
  const common::RichDocument& document() const { return document_; }

  // Called with the address of a link the user clicked (http, https and
  // mailto only). Without a handler links are shown but not clickable.
  void setLinkHandler(LinkHandler handler);
  bool linksClickable() const { return static_cast<bool>(linkHandler_); }

  bool hasSelection() const;
  std::string selectedText() const;
  void selectAll();
  void clearSelection();
  // Puts the selected text on the clipboard.
  void copySelection();

  // The layout as drawn at the current width (created on demand).
  RichTextLayout& textLayout();

  // The link that has the keyboard focus (Tab moves through the links), or
  // "" when none has.
  std::string focusedLink() const;

  // The context menu, once it has been shown.
  Gtk::Menu* contextMenu() { return menu_.get(); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_style_updated() override;
  void on_screen_changed(const Glib::RefPtr<Gdk::Screen>& previous) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_scroll_event(GdkEventScroll* event) override;
  bool on_focus(Gtk::DirectionType direction) override;
  bool on_focus_out_event(GdkEventFocus* event) override;

 private:
  RichTextLayout& layoutAt(double width) const;
  RichTextTheme themeFromStyle() const;
  void invalidateLayout();
  void dropLayouts();
  void showContextMenu(GdkEventButton* event);
  void updateAccessibleText();
  void setHoveredLink(const std::string& url);

  RichViewOptions options_;
  common::RichDocument document_;
  LinkHandler linkHandler_;
  mutable Glib::RefPtr<Pango::Context> pangoContext_;
  mutable std::unique_ptr<RichTextLayout> layout_;
  // The layout of the document before, whose unchanged blocks the next
  // layout takes over (a reply streaming in).
  mutable std::unique_ptr<RichTextLayout> previousLayout_;
  mutable double laidOutWidth_ = -1;
  mutable std::optional<double> naturalWidth_;

  std::optional<TextPosition> anchor_;
  std::optional<TextPosition> focus_;
  // A selection made before the document changed, kept if the next layout
  // takes over the text it lies in (a reply streaming in below it).
  mutable std::optional<std::pair<TextPosition, TextPosition>> carriedSelection_;
  bool pressed_ = false;
  bool dragged_ = false;
  double pressX_ = 0;
  double pressY_ = 0;
  std::string pressedLink_;
  std::string hoveredLink_;
  int focusedLink_ = -1;  // index into the layout's links, in reading order
  std::unique_ptr<Gtk::Menu> menu_;
};

// An HTML fragment with Markdown and math in its text.
class RichContentView : public RichDocumentView {
 public:
  explicit RichContentView(const std::string& html = "", RichViewOptions options = {});
  void setHtml(const std::string& html);
  const std::string& html() const { return html_; }
  // Links open through the desktop's URL launcher when clicked.
  void setUrlLauncher(std::shared_ptr<platform::UrlLauncher> launcher);

 private:
  std::string html_;
};

// Markdown with math. With a link callback, clicked links go to it; without
// one (the chat bubble) links are not clickable.
class MathMarkdownView : public RichDocumentView {
 public:
  explicit MathMarkdownView(const std::string& markdown = "", LinkHandler onLink = {},
                            RichViewOptions options = {});
  // Setting text that continues the text before (a reply streaming in) reads
  // and lays out again only what changed.
  void setMarkdown(const std::string& markdown);
  const std::string& markdown() const { return markdown_; }

 private:
  std::string markdown_;
  common::MathMarkdownReader reader_;
};

}  // namespace peltrix::ui
