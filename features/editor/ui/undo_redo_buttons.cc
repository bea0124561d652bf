/*
 * Keeps an undo and a redo button in step with a shared command stack. setStack swaps stacks and
 * moves the single listener registration, whose callback refreshes sensitivity and tooltips. The
 * destructor removes the listener so the stack never calls into a destroyed box. step checks the
 * gate and the stack, runs the step, reports any exception, then refreshes and calls the step
 * handler.
 */
#include "features/editor/ui/undo_redo_buttons.h"

#include <atkmm/object.h>

#include "core/logging/app_log.h"
#include "core/ui/widgets.h"

namespace peltrix::ui {

namespace {
constexpr char32_t kUndoGlyph = 0xE166;  // undo
constexpr char32_t kRedoGlyph = 0xE15A;  // redo
}  // namespace

// A description such as "Rename" gives "Undo: Rename", and no description gives the fixed text.
std::string undoTooltip(const std::optional<std::string>& description) {
  return description ? "Undo: " + *description : "Nothing to undo";
}

std::string redoTooltip(const std::optional<std::string>& description) {
  return description ? "Redo: " + *description : "Nothing to redo";
}

UndoRedoButtons::UndoRedoButtons() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) {
  undo_.set_name("map_undo");
  redo_.set_name("map_redo");
  // The icons are font glyphs: say what the buttons do.
  undo_.get_accessible()->set_name("Undo");
  redo_.get_accessible()->set_name("Redo");
  undo_.add(*makeIcon(kUndoGlyph, 22));
  redo_.add(*makeIcon(kRedoGlyph, 22));
  for (Gtk::Button* button : {&undo_, &redo_}) {
    button->set_relief(Gtk::RELIEF_NONE);
    button->get_style_context()->add_class("image-button");
    pack_start(*button, false, false);
  }
  undo_.signal_clicked().connect([this] { step(true); });
  redo_.signal_clicked().connect([this] { step(false); });
  refresh();
}

UndoRedoButtons::~UndoRedoButtons() {
  detach();
}

void UndoRedoButtons::detach() {
  // A listener id of 0 means none is registered.
  if (stack_ && listener_ != 0) stack_->removeListener(listener_);
  listener_ = 0;
}

void UndoRedoButtons::setStack(std::shared_ptr<editor::CommandStack> stack) {
  // Passing the current stack again does nothing, so it never gets a second listener.
  if (stack == stack_) return;
  detach();
  stack_ = std::move(stack);
  if (stack_) listener_ = stack_->addListener([this] { refresh(); });
  refresh();
}

void UndoRedoButtons::refresh() {
  const bool canUndo = stack_ && stack_->canUndo();
  const bool canRedo = stack_ && stack_->canRedo();
  undo_.set_sensitive(canUndo);
  redo_.set_sensitive(canRedo);
  undo_.set_tooltip_text(undoTooltip(stack_ ? stack_->undoDescription() : std::nullopt));
  redo_.set_tooltip_text(redoTooltip(stack_ ? stack_->redoDescription() : std::nullopt));
}

void UndoRedoButtons::step(bool undo) {
  // A refused gate returns before refresh and before the step handler.
  if (!stack_ || (gate_ && !gate_())) return;
  if (undo ? !stack_->canUndo() : !stack_->canRedo()) return;
  // Keeps the stack alive should a listener replace it meanwhile.
  const auto stack = stack_;
  try {
    if (undo) {
      stack->undo();
    } else {
      stack->redo();
    }
  } catch (const std::exception& e) {
    logging::log(std::string("map      : ") + (undo ? "undo" : "redo") + " failed: " + e.what());
    if (onFailure_) onFailure_(e.what());
  }
  // A failed step leaves the lists alone, so refresh explicitly.
  refresh();
  if (onStep_) onStep_();
}

}  // namespace peltrix::ui
