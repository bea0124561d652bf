/*
 * Builds the editor widget: a row of toggle buttons above an overlay that holds a scrolled text
 * view over the controller's buffer, with a placeholder label on top. The controller's change
 * signal drives refresh, which shows the placeholder only while the buffer is empty and sets every
 * toggle to the controller's state under syncing_, so those set_active calls do not re-enter
 * toggleFromToolbar. A pointer press on a button records the selection before the toggle handler
 * runs and uses it. Each key press first tells the history, then may undo, redo or toggle a style.
 */
#include "features/editor/ui/inline_style_editor.h"

#include <gdk/gdkkeysyms.h>

#include <utility>

#include "core/ui/widgets.h"
#include "features/editor/ui/editor_css.h"

namespace peltrix::editor {

namespace {

// One toolbar button: its style, the icon glyph drawn at size 18, the widget name suffix, the
// label used for both tooltip and accessible name, and the shortcut text added to the tooltip.
struct ToolSpec {
  InlineStyle style;
  char32_t glyph;
  const char* suffix;
  const char* label;
  const char* shortcut;
};

// Buttons are found through index(style), so this order sets only the packing order in the
// toolbar.
constexpr ToolSpec kTools[] = {
    {InlineStyle::bold, 0xE238, "_bold", "Bold", " (Ctrl+B)"},
    {InlineStyle::italic, 0xE23F, "_italic", "Italic", " (Ctrl+I)"},
    {InlineStyle::underline, 0xE249, "_underline", "Underline", " (Ctrl+U)"},
    {InlineStyle::strike, 0xE257, "_strikethrough", "Strikethrough", ""},
    {InlineStyle::highlight, 0xE25F, "_highlight", "Highlight", ""},
};

// The inner padding of the bordered box.
constexpr int kPaddingX = 10;
constexpr int kPaddingY = 8;

}  // namespace

InlineStyleEditor::InlineStyleEditor(std::shared_ptr<InlineStyleController> controller,
                                     InlineStyleEditorOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6),
      controller_(std::move(controller)),
      history_(*controller_),
      options_(std::move(options)),
      toolbar_(Gtk::ORIENTATION_HORIZONTAL, 2) {
  installEditorCss();
  set_name(options_.name + "_editor");
  get_style_context()->add_class("inline-editor");

  toolbar_.set_name(options_.name + "_toolbar");
  toolbar_.get_style_context()->add_class("inline-editor-toolbar");
  for (const ToolSpec& tool : kTools) {
    Gtk::ToggleButton& button = buttons_[index(tool.style)];
    button.set_name(options_.name + tool.suffix);
    button.add(*ui::makeIcon(tool.glyph, 18));
    button.set_tooltip_text(std::string(tool.label) + tool.shortcut);
    ui::setAccessibleName(button, tool.label);
    button.set_relief(Gtk::RELIEF_NONE);
    // The field keeps the keyboard (and its selection) while the toolbar is used.
    button.set_focus_on_click(false);
    button.set_can_focus(false);
    // Connected before the default handler, so the selection is taken before the button toggles;
    // returning false lets the press go on as usual.
    button.signal_button_press_event().connect(
        [this](GdkEventButton*) {
          pressSelection_ = controller_->selection();
          return false;
        },
        false);
    button.signal_toggled().connect([this, style = tool.style] {
      // Toggles set by refresh itself must not format anything.
      if (!syncing_) toggleFromToolbar(style);
    });
    toolbar_.pack_start(button, false, false);
  }
  if (options_.toolbar) pack_start(toolbar_, false, false);

  view_.set_buffer(controller_->buffer());
  view_.set_name(options_.name + "_field");
  ui::setAccessibleName(view_, options_.accessibleName);
  view_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  view_.set_accepts_tab(false);
  view_.set_left_margin(kPaddingX);
  view_.set_right_margin(kPaddingX);
  view_.set_top_margin(kPaddingY);
  view_.set_bottom_margin(kPaddingY);
  view_.set_input_hints(Gtk::INPUT_HINT_UPPERCASE_SENTENCES);
  view_.signal_key_press_event().connect(sigc::mem_fun(*this, &InlineStyleEditor::onKeyPress),
                                         false);
  // Pasted text is a step of its own, however short.
  pasteHandler_ = g_signal_connect(view_.gobj(), "paste-clipboard",
                                   G_CALLBACK(+[](GtkTextView*, gpointer history) {
                                     static_cast<InlineStyleHistory*>(history)->expectPaste();
                                   }),
                                   &history_);
  scroller_.get_style_context()->add_class("inline-editor-box");
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Heights are the options less 2, the minimum never below 1 and the maximum never below the
  // minimum: minHeight 44 with maxHeight 30 gives 42 for both.
  scroller_.set_min_content_height(std::max(options_.minHeight - 2, 1));
  scroller_.set_max_content_height(std::max(options_.maxHeight - 2, options_.minHeight - 2));
  scroller_.set_propagate_natural_height(true);
  scroller_.add(view_);
  overlay_.add(scroller_);

  placeholder_.set_text(options_.placeholder);
  placeholder_.set_name(options_.name + "_placeholder");
  placeholder_.set_halign(Gtk::ALIGN_START);
  placeholder_.set_valign(Gtk::ALIGN_START);
  placeholder_.set_margin_start(kPaddingX + 1);
  placeholder_.set_margin_top(kPaddingY + 1);
  placeholder_.get_style_context()->add_class("inline-editor-placeholder");
  overlay_.add_overlay(placeholder_);
  overlay_.set_overlay_pass_through(placeholder_, true);
  pack_start(overlay_, true, true);

  changed_ = controller_->signalChanged().connect([this] { refresh(); });
  textChanged_ = controller_->signalTextChanged().connect([this] {
    // Offsets remembered from before the edit would name other text now.
    lastRange_.reset();
    pressSelection_.reset();
  });
  show_all();
  // Set after show_all, so a later show_all leaves the placeholder to refresh alone.
  placeholder_.set_no_show_all(true);
  refresh();
  if (options_.autofocus) {
    // Focus is taken on every map of the field.
    view_.signal_map().connect([this] { view_.grab_focus(); });
  }
}

InlineStyleEditor::~InlineStyleEditor() {
  g_signal_handler_disconnect(view_.gobj(), pasteHandler_);
  changed_.disconnect();
  textChanged_.disconnect();
}

void InlineStyleEditor::refresh() {
  placeholder_.set_visible(controller_->buffer()->size() == 0);
  const TextRange selection = controller_->selection();
  // Only a real range is remembered; a cursor keeps the previous one.
  if (!selection.collapsed()) lastRange_ = selection;
  syncing_ = true;
  for (InlineStyle style : kInlineStyles) {
    buttons_[index(style)].set_active(controller_->isActive(style));
  }
  syncing_ = false;
}

void InlineStyleEditor::toggleFromToolbar(InlineStyle style) {
  const TextRange current = controller_->selection();
  TextRange chosen = current;
  // Fallbacks in order: current range, press-time range, last range. A cursor at 5 with a
  // press-time range [2,5) formats [2,5).
  if (chosen.collapsed() && pressSelection_) chosen = *pressSelection_;
  if (chosen.collapsed() && lastRange_) chosen = *lastRange_;
  pressSelection_.reset();
  // A remembered range past the end is not selected; toggle then works on the current cursor and
  // changes only the pending style.
  const bool valid = chosen.start >= 0 && chosen.end >= 0 && !chosen.collapsed() &&
                     chosen.end <= controller_->length() && chosen.start <= controller_->length();
  if (valid && chosen != current) controller_->select(chosen);
  controller_->toggle(style);
  // A toggle that changed nothing (a pending style already so) still has to
  // show the state the field is in.
  refresh();
  view_.grab_focus();
}

bool InlineStyleEditor::onKeyPress(GdkEventKey* event) {
  // Runs for every key, so an expected paste that did not arrive is dropped first.
  history_.keyPressed();
  // Lock modifiers are masked out, and lowering the keyval lets Shift+Z match z.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  // The field's own history: these keys never reach anything around it.
  if (modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z) {
    history_.redo();
    return true;
  }
  if (modifiers != GDK_CONTROL_MASK) return false;
  if (key == GDK_KEY_z) {
    history_.undo();
    return true;
  }
  if (key == GDK_KEY_y) {
    history_.redo();
    return true;
  }
  std::optional<InlineStyle> style;
  switch (key) {
    case GDK_KEY_b:
      style = InlineStyle::bold;
      break;
    case GDK_KEY_i:
      style = InlineStyle::italic;
      break;
    case GDK_KEY_u:
      style = InlineStyle::underline;
      break;
    default:
      return false;
  }
  // The shortcut works on what the keyboard has selected right now.
  controller_->toggle(*style);
  return true;
}

}  // namespace peltrix::editor
