// The undo and redo buttons of one command stack (a map's), with tooltips
// naming the step they would take. They follow the stack through its
// listener and let go of it when destroyed or pointed at another stack.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/editor/command_stack.h"

namespace peltrix::ui {

// "Undo: " + description, or "Nothing to undo"; likewise for redo.
std::string undoTooltip(const std::optional<std::string>& description);
std::string redoTooltip(const std::optional<std::string>& description);

class UndoRedoButtons : public Gtk::Box {
 public:
  UndoRedoButtons();
  ~UndoRedoButtons() override;

  void setStack(std::shared_ptr<editor::CommandStack> stack);
  // Runs after an undo or redo (also a failed one): the caller reloads.
  void onStep(std::function<void()> handler) { onStep_ = std::move(handler); }
  // A step that threw; the text is the failure's message.
  void onFailure(std::function<void(const std::string&)> handler) {
    onFailure_ = std::move(handler);
  }
  // Asked before every step; a step it refuses does not happen (a node of
  // the map is being dragged).
  void setGate(std::function<bool()> allowed) { gate_ = std::move(allowed); }

  // What the buttons do, for the keyboard.
  void undo() { step(true); }
  void redo() { step(false); }

  Gtk::Button& undoButton() { return undo_; }
  Gtk::Button& redoButton() { return redo_; }

 private:
  void refresh();
  void step(bool undo);
  void detach();

  Gtk::Button undo_;
  Gtk::Button redo_;
  std::shared_ptr<editor::CommandStack> stack_;
  editor::CommandStack::ListenerId listener_ = 0;
  std::function<void()> onStep_;
  std::function<void(const std::string&)> onFailure_;
  std::function<bool()> gate_;
};

}  // namespace peltrix::ui
