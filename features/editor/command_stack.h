// The undo and redo histories of one map (or of one sheet's AI batches), and
// the registry that hands out one history per key for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "features/editor/editor_command.h"

namespace peltrix::editor {

// Runs commands and keeps at most kMaxDepth of them for undo. Lives on the
// main thread. A command whose execute() or undo() throws is not moved
// between the lists, so the history never claims a change that was not
// written; the exception reaches the caller.
class CommandStack {
 public:
  static constexpr std::size_t kMaxDepth = 100;
  using Listener = std::function<void()>;
  using ListenerId = std::uint64_t;

  CommandStack() = default;
  CommandStack(const CommandStack&) = delete;
  CommandStack& operator=(const CommandStack&) = delete;

  // Executes the command, records it (dropping the oldest entry beyond the
  // depth), empties the redo list and notifies.
  void push(CommandPtr command);
  // No-ops (and no notification) when the respective list is empty.
  void undo();
  void redo();
  // Empties both lists and notifies.
  void clear();

  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  std::optional<std::string> undoDescription() const;
  std::optional<std::string> redoDescription() const;
  std::size_t undoCount() const { return undo_.size(); }
  std::size_t redoCount() const { return redo_.size(); }

  // Counts every push, undo, redo and clear (a failed one too), so a caller
  // can tell whether the last one is the step it has not followed yet.
  std::uint64_t revision() const { return revision_; }
  // What the latest of those steps wrote, when its command knows it; none
  // after a failed step, a clear, or a command that cannot tell.
  const std::optional<NodeRowWrite>& lastWrite() const { return lastWrite_; }

  // Listeners run after every change of the lists, in registration order. A
  // round works on a copy of the list, so a listener may remove itself (or
  // another) while being notified.
  ListenerId addListener(Listener listener);
  void removeListener(ListenerId id);

 private:
  void notify();
  // Runs one step of `command` and records what it wrote.
  template <typename Step>
  void run(const CommandPtr& command, Step step);

  std::deque<CommandPtr> undo_;
  std::vector<CommandPtr> redo_;
  std::vector<std::pair<ListenerId, Listener>> listeners_;
  ListenerId nextListenerId_ = 1;
  std::uint64_t revision_ = 0;
  std::optional<NodeRowWrite> lastWrite_;
};

// One CommandStack per key, created on first use and kept while the registry
// lives. Keys: the map id for manual edits and the map screen's undo/redo;
// the sheet id for AI extend batches, undone from the AI changes banner. The
// application context owns one instance named `commandStackProvider`.
class CommandStackProvider {
 public:
  CommandStackProvider() = default;
  CommandStackProvider(const CommandStackProvider&) = delete;
  CommandStackProvider& operator=(const CommandStackProvider&) = delete;

  // Shared so that a widget still holding the stack can unregister safely
  // even after the registry is gone.
  std::shared_ptr<CommandStack> operator()(const std::string& key);
  bool contains(const std::string& key) const { return stacks_.contains(key); }
  // Empties every history (the commands were bound to a database connection
  // that is gone). The stacks themselves stay, so the widgets that follow
  // one are told and keep following it.
  void clearAll();

 private:
  std::unordered_map<std::string, std::shared_ptr<CommandStack>> stacks_;
};

}  // namespace peltrix::editor
