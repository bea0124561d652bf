/*
 * Helpers the screens share: Material icon glyphs as labels, list rows, accessibility names, a
 * width-capped centred container, deferred widget destruction and a dialog that deletes itself
 * after answering. Icons are plain labels whose font and pixel size come from Pango attributes, so
 * they fit in any box or button. CenteredColumn works in height-for-width mode: it asks its child
 * for a height at the capped width and then allocates it centred. MaterialDialog and confirm must
 * be heap-allocated with new, because the dialog ends its own life from an idle callback once its
 * handler agrees to close.
 */
#include "core/ui/widgets.h"

#include <atkmm/object.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/attrlist.h>

#include <map>

namespace peltrix::ui {

namespace {

std::string utf8Of(char32_t codePoint) {
  // A one-character Glib::ustring stores the code point as UTF-8; raw() returns those bytes as a
  // std::string.
  return Glib::ustring(1, static_cast<gunichar>(codePoint)).raw();
}

}  // namespace

char32_t iconCodePoint(const std::string& name) {
  // Built once, on the first call; lookup is an exact, case-sensitive match, so unknown or empty
  // names take the fallback.
  static const std::map<std::string, char32_t> kNames = {
      {"school", 0xE80C},
      {"explore", 0xE87A},
      {"menu_book", 0xEA19},
      {"alt_route", 0xF184},
      {"account_tree", 0xE97A},
      {"public", icon::kPublic},
      {"description", icon::kDescription},
  };
  const auto it = kNames.find(name);
  return it == kNames.end() ? 0xE836 : it->second;
}

Gtk::Button* makeListEntry(const std::string& name, char32_t icon, const std::string& title,
                           const std::string& description) {
  // Managed widgets are deleted with the container they are added to, so the caller must place the
  // returned button in one.
  auto* entry = Gtk::manage(new Gtk::Button());
  entry->set_name(name);
  entry->get_style_context()->add_class("flat");
  entry->get_style_context()->add_class("list-entry");
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  auto* badge = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  badge->get_style_context()->add_class("icon-badge");
  badge->get_style_context()->add_class("tonal-badge");
  badge->set_valign(Gtk::ALIGN_CENTER);
  // The glyph fills the badge, but the badge does not grow in the row (false, false), so the texts
  // box takes all spare width.
  badge->pack_start(*makeIcon(icon, 22), true, true);
  line->pack_start(*badge, false, false);
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* heading = Gtk::manage(new Gtk::Label(title));
  heading->set_xalign(0);
  heading->get_style_context()->add_class("title-small");
  texts->pack_start(*heading, false, false);
  auto* detail = Gtk::manage(new Gtk::Label(description));
  detail->set_xalign(0);
  detail->set_line_wrap(true);
  detail->set_max_width_chars(40);
  detail->get_style_context()->add_class("body-small");
  detail->get_style_context()->add_class("dim-label");
  texts->pack_start(*detail, false, false);
  line->pack_start(*texts, true, true);
  entry->add(*line);
  setAccessibleName(*entry, title, description);
  return entry;
}

Gtk::Label* makeIcon(char32_t codePoint, int pixelSize) {
  auto* label = Gtk::manage(new Gtk::Label(utf8Of(codePoint)));
  label->get_style_context()->add_class("material-icon");
  Pango::AttrList attributes;
  auto family = Pango::Attribute::create_attr_family("Material Icons");
  attributes.insert(family);
  // Pango sizes are in units of 1/PANGO_SCALE, so a 22-pixel icon is 22 * PANGO_SCALE units.
  auto size = Pango::Attribute::create_attr_size_absolute(pixelSize * PANGO_SCALE);
  attributes.insert(size);
  label->set_attributes(attributes);
  // Keyboard focus skips the glyph and lands on the control around it.
  label->set_can_focus(false);
  label->get_accessible()->set_name("");
  return label;
}

void setAccessibleName(Gtk::Widget& widget, const std::string& name,
                       const std::string& description) {
  const Glib::RefPtr<Atk::Object> accessible = widget.get_accessible();
  // If the widget has no accessible object, nothing is set.
  if (!accessible) return;
  accessible->set_name(name);
  // An empty description leaves any existing description unchanged rather than clearing it.
  if (!description.empty()) accessible->set_description(description);
}

void markDecorative(Gtk::Widget& widget) {
  const Glib::RefPtr<Atk::Object> accessible = widget.get_accessible();
  if (!accessible) return;
  accessible->set_role(Atk::ROLE_REDUNDANT_OBJECT);
  accessible->set_name("");
}

// ---------------------------------------------------------------------------

CenteredColumn::CenteredColumn(int maxWidth) : maxWidth_(maxWidth) {
  // The column has no GdkWindow of its own and draws into its parent's;
  // set_redraw_on_allocate(false) avoids a full redraw on every resize.
  set_has_window(false);
  set_redraw_on_allocate(false);
}

Gtk::SizeRequestMode CenteredColumn::get_request_mode_vfunc() const {
  return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

void CenteredColumn::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  if (const Gtk::Widget* child = get_child(); child && child->get_visible()) {
    child->get_preferred_width(minimum, natural);
  }
  // The natural width is the cap even when the child is narrower; a child minimum above the cap
  // wins, e.g. min 800 with cap 600 gives natural 800.
  natural = std::max(minimum, maxWidth_);
}

void CenteredColumn::get_preferred_height_for_width_vfunc(int width, int& minimum,
                                                          int& natural) const {
  minimum = natural = 0;
  if (const Gtk::Widget* child = get_child(); child && child->get_visible()) {
    // The child is measured at the width it will actually get, e.g. 1000 offered with a 600 cap is
    // measured at 600.
    child->get_preferred_height_for_width(std::min(width, maxWidth_), minimum, natural);
  }
}

void CenteredColumn::get_preferred_height_vfunc(int& minimum, int& natural) const {
  get_preferred_height_for_width_vfunc(maxWidth_, minimum, natural);
}

void CenteredColumn::on_size_allocate(Gtk::Allocation& allocation) {
  // The allocation is stored before the early return, so the column keeps its size even with no
  // visible child.
  set_allocation(allocation);
  Gtk::Widget* child = get_child();
  if (!child || !child->get_visible()) return;
  int childMinimum = 0, childNatural = 0;
  child->get_preferred_width(childMinimum, childNatural);
  // For example, with a cap of 600 and a child minimum of 300, a 1000-wide allocation gives width
  // 600 at x+200, and a 400-wide one gives 400 at x+0; with a child minimum of 500, a 400
  // allocation still gives 500, and the offset is clamped to 0.
  const int width = std::max(childMinimum, std::min(allocation.get_width(), maxWidth_));
  Gtk::Allocation inner(allocation.get_x() + std::max(0, (allocation.get_width() - width) / 2),
                        allocation.get_y(), width, allocation.get_height());
  child->size_allocate(inner);
}

// ---------------------------------------------------------------------------

Gtk::Window* windowOf(Gtk::Widget& widget) {
  Gtk::Container* top = widget.get_toplevel();
  // get_toplevel returns the top ancestor even when it is not a window; get_is_toplevel filters
  // that out, and the cast gives null for non-Gtk::Window toplevels.
  return top && top->get_is_toplevel() ? dynamic_cast<Gtk::Window*>(top) : nullptr;
}

void destroyLater(std::unique_ptr<Gtk::Widget> widget) {
  if (!widget) return;
  // Removing it now takes it off screen at once, though it is freed only later.
  if (Gtk::Container* parent = widget->get_parent()) parent->remove(*widget);
  // A copyable shared_ptr lets the one-shot slot hold the only owner; the widget is deleted when
  // the slot is dropped after it runs.
  Glib::signal_idle().connect_once([gone = std::shared_ptr<Gtk::Widget>(std::move(widget))] {});
}

// ---------------------------------------------------------------------------

MaterialDialog::MaterialDialog(Gtk::Window* parent, const std::string& name,
                               const std::string& heading) {
  set_name(name);
  set_title(heading);
  set_modal(true);
  if (parent) set_transient_for(*parent);
  set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  set_resizable(false);
  set_border_width(0);
  get_style_context()->add_class("material-dialog");

  content_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16));
  content_->get_style_context()->add_class("material-dialog-content");
  heading_ = Gtk::manage(new Gtk::Label(heading));
  heading_->set_name(name + "_heading");
  heading_->get_style_context()->add_class("headline-small");
  heading_->set_xalign(0);
  heading_->set_line_wrap(true);
  heading_->set_max_width_chars(36);
  content_->pack_start(*heading_, false, false);
  body_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  content_->pack_start(*body_, false, false);
  get_content_area()->pack_start(*content_, true, true);
  get_content_area()->set_spacing(0);
}

Gtk::Button* MaterialDialog::addAction(const std::string& label, int responseId,
                                       const std::string& name) {
  Gtk::Button* button = add_button(label, responseId);
  button->set_name(name);
  return button;
}

void MaterialDialog::present() {
  show_all();
  // show_all first, so content packed into body() or the heading box after construction is
  // visible.
  Gtk::Dialog::present();
}

void MaterialDialog::on_response(int responseId) {
  // Later responses, such as a second click before the idle deletion runs, are ignored.
  if (closed_) return;
  // Without a handler, any response closes the dialog.
  const bool close = handler_ ? handler_(responseId) : true;
  if (!close) return;
  closed_ = true;
  hide();
  // The handler may still be on the stack of one of our buttons.
  Glib::signal_idle().connect_once([this] { delete this; });
}

void confirm(Gtk::Window* parent, const ConfirmRequest& request, std::function<void(bool)> answer) {
  auto* dialog = new MaterialDialog(parent, request.name, request.heading);
  if (request.icon != 0) {
    Gtk::Label* icon = makeIcon(request.icon, 28);
    icon->get_style_context()->add_class("error");
    icon->set_halign(Gtk::ALIGN_START);
    // The heading's parent is content_ from the constructor; the icon is appended and then moved
    // to index 0, above the heading.
    auto* content = dynamic_cast<Gtk::Box*>(dialog->heading().get_parent());
    content->pack_start(*icon, false, false);
    content->reorder_child(*icon, 0);
  }
  auto* text = Gtk::manage(new Gtk::Label(request.text));
  text->set_name(request.name + "_text");
  text->set_xalign(0);
  text->set_line_wrap(true);
  text->set_max_width_chars(48);
  text->get_style_context()->add_class("body-medium");
  text->get_style_context()->add_class("dim-label");
  dialog->body().pack_start(*text, false, false);
  dialog->addAction(request.cancelLabel, Gtk::RESPONSE_CANCEL, request.name + "_cancel");
  Gtk::Button* ok =
      dialog->addAction(request.confirmLabel, Gtk::RESPONSE_ACCEPT, request.confirmName);
  if (request.destructive) ok->get_style_context()->add_class("destructive-action");
  // Returning true closes on every response, and closing the window also arrives here as a
  // non-accept response, so answer(false).
  dialog->onResponse([answer = std::move(answer)](int response) {
    if (answer) answer(response == Gtk::RESPONSE_ACCEPT);
    return true;
  });
  dialog->present();
}

bool addScreenCss(const char* css) {
  auto screen = Gdk::Screen::get_default();
  // Without a default screen (no display opened yet), no provider is made.
  if (!screen) return false;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  // One above application priority, so these rules beat the application's own providers where they
  // conflict.
  Gtk::StyleContext::add_provider_for_screen(screen, provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  return true;
}

}  // namespace peltrix::ui
