/*
 * Keeps undo and redo histories, sending every step through run so that each attempt bumps the
 * revision and records what it wrote, and notifies listeners after each change that succeeds. The
 * provider hands out one shared stack per key and can empty them all at once.
 */
#include "features/editor/command_stack.h"

#include <algorithm>
#include <stdexcept>

namespace peltrix::editor {

template <typename Step>
void CommandStack::run(const CommandPtr& command, Step step) {
  // The revision is bumped and lastWrite cleared before the step, so a step that throws still
  // counts and leaves no write recorded.
  ++revision_;
  lastWrite_.reset();
  step();
  lastWrite_ = command->lastWrite();
}

void CommandStack::push(CommandPtr command) {
  if (!command) throw std::invalid_argument("CommandStack::push: no command");
  run(command, [&] { command->execute(); });
  // Reached only when execute returned normally; a throw skips recording, the redo clear and
  // notification.
  undo_.push_back(std::move(command));
  while (undo_.size() > kMaxDepth) undo_.pop_front();
  redo_.clear();
  notify();
}

void CommandStack::undo() {
  if (undo_.empty()) return;
  CommandPtr command = undo_.back();
  // The command is popped only after undo succeeds, so a throwing undo leaves both lists
  // unchanged.
  run(command, [&] { command->undo(); });
  undo_.pop_back();
  redo_.push_back(std::move(command));
  notify();
}

void CommandStack::redo() {
  if (redo_.empty()) return;
  CommandPtr command = redo_.back();
  run(command, [&] { command->execute(); });
  redo_.pop_back();
  undo_.push_back(std::move(command));
  // Redo can only bring back what undo took, so the depth holds already.
  notify();
}

void CommandStack::clear() {
  ++revision_;
  lastWrite_.reset();
  undo_.clear();
  redo_.clear();
  notify();
}

std::optional<std::string> CommandStack::undoDescription() const {
  if (undo_.empty()) return std::nullopt;
  return undo_.back()->description();
}

std::optional<std::string> CommandStack::redoDescription() const {
  if (redo_.empty()) return std::nullopt;
  return redo_.back()->description();
}

CommandStack::ListenerId CommandStack::addListener(Listener listener) {
  ListenerId id = nextListenerId_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void CommandStack::removeListener(ListenerId id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void CommandStack::notify() {
  // A listener added during a round is first called on the next change.
  const auto round = listeners_;
  for (const auto& [id, listener] : round) {
    if (listener) listener();
  }
}

std::shared_ptr<CommandStack> CommandStackProvider::operator()(const std::string& key) {
  auto& slot = stacks_[key];
  // operator[] leaves an empty slot for a new key; filling it once means later calls with that key
  // return the same stack.
  if (!slot) slot = std::make_shared<CommandStack>();
  return slot;
}

void CommandStackProvider::clearAll() {
  // A listener may ask for another key meanwhile; work on a copy.
  std::vector<std::shared_ptr<CommandStack>> stacks;
  stacks.reserve(stacks_.size());
  for (const auto& [key, stack] : stacks_) stacks.push_back(stack);
  // Each clear notifies that stack's own listeners; the map keeps every entry.
  for (const auto& stack : stacks) stack->clear();
}

}  // namespace peltrix::editor
