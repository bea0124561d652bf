/*
 * Shows a RichDocument in one GTK drawing area. layoutAt builds a RichTextLayout on demand: it
 * rebuilds the content only after invalidateLayout and lays it out again only when the width
 * changes, and every size request, draw, hit test and copy goes through that cached layout. The
 * selection is a pair of TextPositions, anchor_ and focus_, which the pointer and key handlers set
 * and the layout draws. setDocument parks the old layout in previousLayout_ so the next rebuild
 * can take over its unchanged leading blocks, and it carries the selection across when those
 * blocks hold it. Style and screen changes discard both layouts and the Pango context, while
 * RichContentView and MathMarkdownView only turn HTML or Markdown into the document and pick a
 * default widget name.
 */
#include "features/common/ui/rich_content_view.h"

#include <gtkmm/clipboard.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/ui/widgets.h"
#include "features/common/html_fragment.h"
#include "features/common/rich_content.h"

namespace peltrix::ui {

namespace {

constexpr double kDragThreshold = 4;  // pixels before a press becomes a selection
// Byte limit for the plain text given to assistive technologies; longer text is cut back to a
// UTF-8 character start and ends in an ellipsis.
constexpr size_t kAccessibleTextLimit = 2000;

// Gdk::RGBA channels are already in 0..1, so they are copied as they are.
Rgba fromGdk(const Gdk::RGBA& c) {
  return {c.get_red(), c.get_green(), c.get_blue(), c.get_alpha()};
}

Rgba withAlpha(Rgba c, double alpha) {
  c.a = alpha;
  return c;
}

}  // namespace

RichDocumentView::RichDocumentView(RichViewOptions options) : options_(std::move(options)) {
  // An empty name in the options gives the default name; the options' style classes are added
  // first, then "rich-text".
  set_name(options_.name.empty() ? "rich_document_view" : options_.name);
  for (const std::string& styleClass : options_.styleClasses) {
    get_style_context()->add_class(styleClass);
  }
  get_style_context()->add_class("rich-text");
  // Focusable so that Tab can walk through the links and the copy, select-all and menu keys reach
  // the view.
  set_can_focus(true);
  // A drawing area receives none of these events unless it asks for them; without them there would
  // be no selection dragging, hover cursor, leave handling, keys or sideways formula scrolling.
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK |
             Gdk::LEAVE_NOTIFY_MASK | Gdk::KEY_PRESS_MASK | Gdk::SCROLL_MASK |
             Gdk::SMOOTH_SCROLL_MASK);
  get_accessible()->set_role(Atk::ROLE_DOCUMENT_TEXT);
  setAccessibleName(*this,
                    options_.accessibleName.empty() ? "Formatted text" : options_.accessibleName);
}

RichDocumentView::~RichDocumentView() = default;

void RichDocumentView::setDocument(common::RichDocument document) {
  document_ = std::move(document);
  // The old layout becomes the previous one only if there is one; when the layout was already
  // dropped, an older previousLayout_ stays in place for the rebuild.
  if (layout_) previousLayout_ = std::move(layout_);
  // The selection is saved before anchor_ and focus_ are reset below; layoutAt restores it once
  // the new layout shows whether its leaves were reused.
  if (anchor_ && focus_) carriedSelection_ = std::make_pair(*anchor_, *focus_);
  // With no earlier layout no leaf can be reused, so a saved selection could never be restored.
  if (!previousLayout_) carriedSelection_.reset();
  anchor_.reset();
  focus_.reset();
  // Pressed, focused and hovered links refer to the old layout's links and would point at the
  // wrong ones afterwards.
  pressedLink_.clear();
  focusedLink_ = -1;
  setHoveredLink("");
  invalidateLayout();
  updateAccessibleText();
}

void RichDocumentView::setLinkHandler(LinkHandler handler) {
  linkHandler_ = std::move(handler);
}

// Builds the layout theme from the widget's CSS state: font family and size, the text colour, and
// named theme colours looked up with fallbacks.
RichTextTheme RichDocumentView::themeFromStyle() const {
  RichTextTheme theme;
  // Style context and screen getters are non-const in gtkmm, while this method is const.
  auto context = const_cast<RichDocumentView*>(this)->get_style_context();
  const Gtk::StateFlags state = context->get_state();
  const Pango::FontDescription font = context->get_font(state);
  if (!font.get_family().empty()) theme.fontFamily = font.get_family();
  // Pango sizes are in units of PANGO_SCALE; a size that is not absolute is in points and becomes
  // pixels at the screen resolution, e.g. 11 pt at 96 dpi gives 11 × 96 / 72 ≈ 14.67 px.
  double size = font.get_size() / static_cast<double>(PANGO_SCALE);
  if (!font.get_size_is_absolute()) {
    double dpi = 96;
    if (auto screen = const_cast<RichDocumentView*>(this)->get_screen()) {
      const double resolution = screen->get_resolution();
      // A resolution of zero or below keeps 96 dpi.
      if (resolution > 0) dpi = resolution;
    }
    size = size * dpi / 72.0;
  }
  // A font without a size gives 0 here, and the theme's own default size stays.
  if (size > 0) theme.fontSizePx = size;
  theme.text = fromGdk(context->get_color(state));
  // Returns the named colour if the style defines it, else the fallback; the nested calls below
  // try a second name before the theme default, e.g. the link colour tries md_primary, then
  // link_color, then theme.link.
  auto named = [&](const char* name, Rgba fallback) {
    Gdk::RGBA color;
    return context->lookup_color(name, color) ? fromGdk(color) : fallback;
  };
  // The text colour at a quarter opacity, the shared fallback for outlines, rules and table
  // borders.
  const Rgba faint = withAlpha(theme.text, 0.25);
  theme.link = named("md_primary", named("link_color", theme.link));
  theme.error = named("md_error", named("error_color", theme.error));
  theme.codeBackground = named("md_surface_container_highest", withAlpha(theme.text, 0.07));
  theme.quoteBar = named("md_outline_variant", faint);
  theme.rule = named("md_outline_variant", faint);
  theme.tableBorder = named("md_outline_variant", faint);
  theme.tableHeaderBackground = named("md_surface_container", withAlpha(theme.text, 0.04));
  theme.accent = named("md_primary", theme.link);
  theme.onAccent = named("md_on_primary", theme.onAccent);
  // The selection falls back to the selected-background colour, or else the link colour, at 35%
  // opacity so the text stays readable beneath it.
  theme.selection =
      named("md_primary_container", withAlpha(named("theme_selected_bg_color", theme.link), 0.35));
  return theme;
}

// Two-stage cache behind every caller: the content layout is built once per document and style,
// then laid out again only when the width differs from the last one. It is const because the size
// vfuncs are const, so the cached members are mutable. A width of 0 asks for an unwrapped layout.
RichTextLayout& RichDocumentView::layoutAt(double width) const {
  if (!layout_) {
    auto* self = const_cast<RichDocumentView*>(this);
    // The Pango context is made once and kept until dropLayouts, so rebuilds see the same context
    // and can reuse the previous layout.
    if (!pangoContext_) pangoContext_ = self->create_pango_context();
    RichLayoutOptions options;
    options.maxLines = options_.maxLines;
    options.lineHeight = options_.lineHeight;
    options.overflow = options_.overflow;
    // previousLayout_ is handed over and consumed here; the rebuild takes over its unchanged
    // leading blocks.
    layout_ = RichTextLayout::rebuild(std::move(previousLayout_), document_, pangoContext_->gobj(),
                                      themeFromStyle(), options);
    // The fresh layout has not been placed yet, so the width check below must not match.
    laidOutWidth_ = -1;
    if (carriedSelection_) {
      // std::exchange empties carriedSelection_, so a carried selection is settled only once.
      const auto [anchor, focus] = *std::exchange(carriedSelection_, std::nullopt);
      const size_t kept = layout_->reusedLeaves();
      // Reused leaves come first and keep their indices, so the selection survives only when both
      // ends lie in them; e.g. with 5 reused leaves, ends in leaves 2 and 4 are restored, but an
      // end in leaf 5 drops the selection.
      if (static_cast<size_t>(std::max(anchor.leaf, focus.leaf)) < kept) {
        self->anchor_ = anchor;
        self->focus_ = focus;
      }
    }
  }
  // Exact comparison; a laidOutWidth_ of -1 never matches a real width.
  if (width != laidOutWidth_) {
    layout_->layout(width);
    laidOutWidth_ = width;
  }
  return *layout_;
}

RichTextLayout& RichDocumentView::textLayout() {
  // Before allocation the width is 0 or 1, which is treated as unwrapped.
  const int width = get_allocated_width();
  return layoutAt(width > 1 ? width : 0);
}

void RichDocumentView::invalidateLayout() {
  // previousLayout_ is kept, so the next build can still reuse blocks.
  layout_.reset();
  naturalWidth_.reset();
  laidOutWidth_ = -1;
  // The height depends on the content, so the parent must ask for sizes again.
  queue_resize();
  queue_draw();
}

void RichDocumentView::on_style_updated() {
  Gtk::DrawingArea::on_style_updated();
  dropLayouts();
}

void RichDocumentView::on_screen_changed(const Glib::RefPtr<Gdk::Screen>& previous) {
  Gtk::DrawingArea::on_screen_changed(previous);
  dropLayouts();
}

void RichDocumentView::dropLayouts() {
  // Fonts, resolution or colours changed: nothing laid out before is kept.
  previousLayout_.reset();
  // The next layoutAt creates a new Pango context for the current screen and font settings.
  pangoContext_.reset();
  invalidateLayout();
}

// ---------------------------------------------------------------------------
// Size: height for width, like a wrapping label.

Gtk::SizeRequestMode RichDocumentView::get_request_mode_vfunc() const {
  return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

// The natural width is that of the unwrapped layout, measured once per content and capped at
// maxNaturalWidthEm ems, and the minimum is at most 6 ems; e.g. at 14.67 px per em, 40 ems cap the
// natural width at 587 px and the minimum is min(natural, 89). Measuring lays the layout out at
// width 0, so the next layoutAt at the real width lays it out again.
void RichDocumentView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  if (!naturalWidth_) naturalWidth_ = layoutAt(0).width();  // nothing wraps: the natural width
  const double em = themeFromStyle().fontSizePx;
  const double widest = *naturalWidth_;
  natural = static_cast<int>(std::ceil(std::min(widest, options_.maxNaturalWidthEm * em)));
  minimum = std::min(natural, static_cast<int>(std::ceil(6 * em)));
}

void RichDocumentView::get_preferred_height_for_width_vfunc(int width, int& minimum,
                                                            int& natural) const {
  // The height is that of the layout wrapped at the given width; a width of 0 is raised to 1 so
  // that it is not taken as unwrapped. Minimum and natural heights are the same.
  const int height = static_cast<int>(std::ceil(layoutAt(std::max(width, 1)).height()));
  minimum = natural = height;
}

void RichDocumentView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // Without a width from the parent, the height is the one at the natural width.
  int minWidth = 0;
  int naturalWidth = 0;
  get_preferred_width_vfunc(minWidth, naturalWidth);
  get_preferred_height_for_width_vfunc(naturalWidth, minimum, natural);
}

void RichDocumentView::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  // The width does not depend on a given height.
  get_preferred_width_vfunc(minimum, natural);
}

void RichDocumentView::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::DrawingArea::on_size_allocate(allocation);
  // Lays out at the new width now, so that event handlers and the next draw find positions for it.
  layoutAt(std::max(allocation.get_width(), 1));
}

bool RichDocumentView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  RichTextLayout& layout = layoutAt(std::max(get_allocated_width(), 1));
  std::optional<std::pair<TextPosition, TextPosition>> selection;
  // The layout orders the two ends itself, so a backward drag needs no swap here.
  if (anchor_ && focus_) selection = std::make_pair(*anchor_, *focus_);
  layout.draw(cr->cobj(), selection);
  // The focused link is framed only while the view has focus; the index is checked because the
  // links may have changed since it was set.
  if (has_focus() && focusedLink_ >= 0) {
    const auto links = layout.links();
    if (focusedLink_ < static_cast<int>(links.size())) {
      for (const Box& box : links[static_cast<size_t>(focusedLink_)].boxes) {
        // Each box of the link, one per line it spans, gets a frame widened by a pixel on each
        // side.
        get_style_context()->render_focus(cr, box.x - 1, box.y, box.width + 2, box.height);
      }
    }
  }
  // Returning true marks the draw as handled.
  return true;
}

// ---------------------------------------------------------------------------
// Moving through the links with the keyboard.

std::string RichDocumentView::focusedLink() const {
  // Without a handler, links are not focusable and no index counts. The layout is taken at the
  // width last laid out so that it is not laid out at another width; before any layout, that width
  // is 0.
  if (focusedLink_ < 0 || !linkHandler_) return "";
  const auto links = layoutAt(laidOutWidth_ > 0 ? laidOutWidth_ : 0).links();
  if (focusedLink_ >= static_cast<int>(links.size())) return "";
  return links[static_cast<size_t>(focusedLink_)].url;
}

bool RichDocumentView::on_focus(Gtk::DirectionType direction) {
  // Links take part in focus only when they can open; with none, the default focus handling moves
  // on.
  const int count = linkHandler_ ? static_cast<int>(textLayout().links().size()) : 0;
  if (count == 0) return Gtk::DrawingArea::on_focus(direction);
  const bool forward = direction == Gtk::DIR_TAB_FORWARD || direction == Gtk::DIR_DOWN ||
                       direction == Gtk::DIR_RIGHT;
  // Arriving from outside lands on the first (or, going back, the last)
  // link; each further step moves one link on, and stepping past the end
  // hands the focus to the next widget.
  int next = 0;
  if (!has_focus()) {
    next = forward ? 0 : count - 1;
  } else if (focusedLink_ < 0) {
    next = forward ? 0 : -1;
  } else {
    // min with count brings back an index left over from a longer link list; e.g. with 3 links and
    // focusedLink_ 5, going back lands on link 2. Going forward from outside gives 0, then 1 and
    // 2, and the next step gives 3, which leaves the view.
    next = std::min(focusedLink_, count) + (forward ? 1 : -1);
  }
  // Returning false lets GTK move the focus to the next widget; the frame is cleared first.
  if (next < 0 || next >= count) {
    focusedLink_ = -1;
    queue_draw();
    return false;
  }
  focusedLink_ = next;
  // Only an arrival needs grab_focus; inside the view the focus stays and only the index moves.
  if (!has_focus()) grab_focus();
  queue_draw();
  return true;
}

bool RichDocumentView::on_focus_out_event(GdkEventFocus* event) {
  // Leaving the view removes the link frame, and on return Tab starts again at the first or last
  // link.
  if (focusedLink_ >= 0) {
    focusedLink_ = -1;
    queue_draw();
  }
  return Gtk::DrawingArea::on_focus_out_event(event);
}

// ---------------------------------------------------------------------------
// Selection and copying.

bool RichDocumentView::hasSelection() const {
  // A selection carried over a change of the text is settled by the layout
  // of the new text.
  if (carriedSelection_) {
    // The layout is made here only for its side effect: layoutAt restores or drops the carried
    // selection.
    const int width = get_allocated_width();
    layoutAt(width > 1 ? width : 0);
  }
  // Equal ends are a caret, not a selection.
  return anchor_ && focus_ && *anchor_ != *focus_;
}

std::string RichDocumentView::selectedText() const {
  if (!hasSelection()) return "";
  // The text is taken from the layout at the width last laid out, so no new layout is needed.
  return layoutAt(laidOutWidth_ > 0 ? laidOutWidth_ : 0).text(*anchor_, *focus_);
}

void RichDocumentView::selectAll() {
  RichTextLayout& layout = textLayout();
  // From before the first leaf to after the last, so every leaf is inside.
  anchor_ = layout.start();
  focus_ = layout.end();
  queue_draw();
}

void RichDocumentView::clearSelection() {
  anchor_.reset();
  focus_.reset();
  // Also drops a carried selection, so a pending rebuild cannot bring it back.
  carriedSelection_.reset();
  queue_draw();
}

void RichDocumentView::copySelection() {
  if (!hasSelection()) return;
  // The explicit clipboard; a release after a drag fills the primary selection instead.
  Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(selectedText());
}

void RichDocumentView::showContextMenu(GdkEventButton* event) {
  // A new menu each time: assigning the unique_ptr destroys the previous one, and the items belong
  // to the menu through Gtk::manage.
  menu_ = std::make_unique<Gtk::Menu>();
  menu_->set_name("rich_text_menu");
  auto* copy = Gtk::manage(new Gtk::MenuItem("Copy"));
  copy->set_name("rich_text_copy");
  setAccessibleName(*copy, "Copy");
  // Copy is greyed out when nothing is selected.
  copy->set_sensitive(hasSelection());
  copy->signal_activate().connect([this] { copySelection(); });
  auto* all = Gtk::manage(new Gtk::MenuItem("Select all"));
  all->set_name("rich_text_select_all");
  setAccessibleName(*all, "Select all");
  all->signal_activate().connect([this] { selectAll(); });
  menu_->append(*copy);
  menu_->append(*all);
  // Attaching ties the menu to this widget.
  menu_->attach_to_widget(*this);
  menu_->show_all();
  // The event may be one the keyboard handler made up, carrying the key event's time and window.
  menu_->popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
}

void RichDocumentView::setHoveredLink(const std::string& url) {
  // An unchanged link does nothing, so motion inside one link does not reset the tooltip and
  // cursor on every event.
  if (url == hoveredLink_) return;
  hoveredLink_ = url;
  // The address shows before the click, so a reader knows where a link goes.
  if (url.empty()) {
    set_has_tooltip(false);
  } else {
    set_tooltip_text(url);
  }
  if (auto window = get_window()) {
    // A hand cursor shows only for links that can open; an empty cursor reverts to the default.
    window->set_cursor(url.empty() || !linkHandler_
                           ? Glib::RefPtr<Gdk::Cursor>()
                           : Gdk::Cursor::create(get_display(), "pointer"));
  }
}

bool RichDocumentView::on_button_press_event(GdkEventButton* event) {
  // The right button opens the menu on a single press; its double-press events fail the type check
  // and then the button check below.
  if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
    grab_focus();
    showContextMenu(event);
    return true;
  }
  // Other buttons are left to other handlers.
  if (event->button != 1) return false;
  grab_focus();
  RichTextLayout& layout = textLayout();
  const auto position = layout.positionAt(event->x, event->y);
  // GTK sends a plain press before each double and triple press, so the caret set by that press is
  // replaced here: a double press selects the word, and a triple press selects the whole leaf (a
  // paragraph piece, a table cell or a formula).
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) {
    // A multi-press never opens a link.
    pressedLink_.clear();
    if (position) {
      const auto range =
          event->type == GDK_2BUTTON_PRESS ? layout.wordAt(*position) : layout.leafAt(*position);
      anchor_ = range.first;
      focus_ = range.second;
      queue_draw();
    }
    return true;
  }
  // A single press starts a possible drag, and the press point is kept for the drag threshold.
  pressed_ = true;
  dragged_ = false;
  pressX_ = event->x;
  pressY_ = event->y;
  // The link is remembered only when links can open; the release checks that the same link is
  // under the pointer.
  pressedLink_ = linkHandler_ ? layout.linkAt(event->x, event->y) : "";
  // Both ends at the press point make a caret, clearing any selection; a null position, when no
  // text is visible, clears both.
  anchor_ = position;
  focus_ = position;
  queue_draw();
  return true;
}

bool RichDocumentView::on_motion_notify_event(GdkEventMotion* event) {
  RichTextLayout& layout = textLayout();
  // A drag needs a press on this widget with button 1 still held.
  if (pressed_ && (event->state & GDK_BUTTON1_MASK)) {
    // Small movements keep the press a click; e.g. 3 px right and 2 px down is hypot ≈ 3.6 < 4.
    if (!dragged_ && std::hypot(event->x - pressX_, event->y - pressY_) < kDragThreshold) {
      return true;
    }
    dragged_ = true;
    // Once dragging, the press no longer opens its link.
    pressedLink_.clear();
    // Where no position is found, the focus end stays where it was.
    if (auto position = layout.positionAt(event->x, event->y)) {
      focus_ = position;
      queue_draw();
    }
    return true;
  }
  // Without a button held, motion only updates the hovered link and returns false so that others
  // may see it.
  setHoveredLink(layout.linkAt(event->x, event->y));
  return false;
}

bool RichDocumentView::on_button_release_event(GdkEventButton* event) {
  // Releases without this widget's left press are left to others.
  if (event->button != 1 || !pressed_) return false;
  pressed_ = false;
  // Copied before clearing, since pressedLink_ is reset in every case.
  const std::string link = pressedLink_;
  pressedLink_.clear();
  // A link opens only for a press and a release on the same link with no drag in between.
  if (!dragged_ && !link.empty() && linkHandler_ &&
      textLayout().linkAt(event->x, event->y) == link) {
    // Only what the reader clicked opens, and only an address we allow.
    if (auto target = common::clickableLinkTarget(link)) {
      // The caret left by the press is cleared before the handler runs.
      clearSelection();
      linkHandler_(*target);
    }
    // A click on a link whose address is not allowed still ends here, with no primary selection.
    return true;
  }
  // After a drag or a plain click, any selection goes to the primary selection for middle-click
  // pasting.
  if (hasSelection()) Gtk::Clipboard::get(GDK_SELECTION_PRIMARY)->set_text(selectedText());
  return true;
}

bool RichDocumentView::on_leave_notify_event(GdkEventCrossing*) {
  // Leaving the widget clears the tooltip and the cursor.
  setHoveredLink("");
  return false;
}

bool RichDocumentView::on_key_press_event(GdkEventKey* event) {
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  // Lowercasing lets Control+Shift+C and Control+Shift+A act like their lowercase keys.
  const guint key = gdk_keyval_to_lower(event->keyval);
  // Control+C, Control+Insert and the Copy key copy; they are consumed even without a selection.
  if ((control && (key == GDK_KEY_c || key == GDK_KEY_Insert)) || key == GDK_KEY_Copy) {
    copySelection();
    return true;
  }
  if (control && key == GDK_KEY_a) {
    selectAll();
    return true;
  }
  // Enter or Space without Control opens the focused link; with no focused link these keys fall
  // through.
  if ((key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter ||
       key == GDK_KEY_space || key == GDK_KEY_KP_Space) &&
      !control) {
    const std::string link = focusedLink();
    if (!link.empty()) {
      // The same rule as for a click: only an address we allow opens.
      if (auto target = common::clickableLinkTarget(link)) linkHandler_(*target);
      return true;
    }
  }
  // Escape is taken only when it clears something, so otherwise it reaches dialogs or parents.
  if (key == GDK_KEY_Escape && hasSelection()) {
    clearSelection();
    return true;
  }
  // The Menu key and Shift+F10 open the context menu as a right click would.
  if (key == GDK_KEY_Menu || ((event->state & GDK_SHIFT_MASK) && key == GDK_KEY_F10)) {
    // A zeroed event with only type, button, time and window set; the menu pops up at the pointer.
    GdkEventButton button{};
    button.type = GDK_BUTTON_PRESS;
    button.button = 3;
    button.time = event->time;
    button.window = event->window;
    showContextMenu(&button);
    return true;
  }
  // Unhandled keys go to the default handler.
  return Gtk::DrawingArea::on_key_press_event(event);
}

bool RichDocumentView::on_scroll_event(GdkEventScroll* event) {
  // Only a display formula wider than the view takes sideways scrolling;
  // everything else goes on to the scrolled window around the view.
  double dx = 0;
  // dx is the sideways amount. Smooth scrolling uses delta_x, or delta_y with Shift when there is
  // no sideways part. Discrete left and right steps are -1 and 1, and Shift turns a discrete up
  // step into -1 and a down step into 1.
  if (event->direction == GDK_SCROLL_SMOOTH) {
    dx = event->delta_x;
    if (dx == 0 && (event->state & GDK_SHIFT_MASK)) dx = event->delta_y;
  } else if (event->direction == GDK_SCROLL_LEFT) {
    dx = -1;
  } else if (event->direction == GDK_SCROLL_RIGHT) {
    dx = 1;
  } else if (event->state & GDK_SHIFT_MASK) {
    dx = event->direction == GDK_SCROLL_UP ? -1 : 1;
  }
  if (dx == 0) return false;
  // Each unit moves 40 px; e.g. one discrete right step scrolls a wide formula under the pointer
  // by 40 px.
  if (textLayout().scrollFormulaAt(event->x, event->y, dx * 40)) {
    queue_draw();
    return true;
  }
  // At the formula's end, or away from a formula, the event goes on to the scrolled window.
  return false;
}

void RichDocumentView::updateAccessibleText() {
  // Assistive technologies read the text from the description.
  std::string text = common::plainText(document_);
  if (text.size() > kAccessibleTextLimit) {
    // Example: if bytes 1999 and 2000 hold one two-byte character, text[2000] is a continuation
    // byte, so the cut moves to 1999 and leaves that character out whole.
    size_t cut = kAccessibleTextLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "…";
  }
  get_accessible()->set_description(text);
}

// ---------------------------------------------------------------------------

RichContentView::RichContentView(const std::string& html, RichViewOptions options)
    : RichDocumentView([&] {
        // The default name is set before the base constructor runs, because that constructor sets
        // the widget name from the options.
        if (options.name.empty()) options.name = "rich_content_view";
        return std::move(options);
      }()) {
  // setHtml stores the HTML and builds the first document.
  setHtml(html);
}

void RichContentView::setHtml(const std::string& html) {
  html_ = html;
  // setDocument lets the layout reuse leading blocks equal to the ones before.
  setDocument(common::richContentDocument(html));
}

void RichContentView::setUrlLauncher(std::shared_ptr<platform::UrlLauncher> launcher) {
  // A null launcher removes the handler, so links are shown but not clickable.
  if (!launcher) {
    setLinkHandler({});
    return;
  }
  // The lambda holds a shared_ptr, so the launcher lives as long as the handler.
  setLinkHandler([launcher](const std::string& url) { launcher->launch(url); });
}

MathMarkdownView::MathMarkdownView(const std::string& markdown, LinkHandler onLink,
                                   RichViewOptions options)
    : RichDocumentView([&] {
        // As in RichContentView, the default name is set before the base constructor uses it.
        if (options.name.empty()) options.name = "math_markdown_view";
        return std::move(options);
      }()) {
  setLinkHandler(std::move(onLink));
  setMarkdown(markdown);
}

void MathMarkdownView::setMarkdown(const std::string& markdown) {
  markdown_ = markdown;
  // reader_ is kept between calls; the document it reads replaces the old one through setDocument.
  setDocument(reader_.read(markdown));
}

}  // namespace peltrix::ui
