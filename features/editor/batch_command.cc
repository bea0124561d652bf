/*
 * Runs a list of commands as one and, when a member throws partway through either direction,
 * reverts the members already handled in that pass before rethrowing the original exception.
 */
#include "features/editor/batch_command.h"

#include <stdexcept>
#include <utility>

namespace peltrix::editor {

BatchCommand::BatchCommand(std::vector<CommandPtr> commands, std::string description)
    : commands_(std::move(commands)), description_(std::move(description)) {
  for (const CommandPtr& command : commands_) {
    // Rejecting null members here lets execute and undo call through every pointer without
    // checking.
    if (!command) throw std::invalid_argument("BatchCommand: empty member");
  }
}

void BatchCommand::execute() {
  for (size_t i = 0; i < commands_.size(); ++i) {
    try {
      commands_[i]->execute();
    } catch (...) {
      // Counts j down from i-1 to 0, so only members that succeeded are undone, newest first; a
      // failure at i=2 undoes 1, then 0.
      for (size_t j = i; j-- > 0;) {
        try {
          commands_[j]->undo();
        } catch (...) {
          // The original failure is the one worth reporting.
        }
      }
      throw;
    }
  }
}

void BatchCommand::undo() {
  for (size_t i = commands_.size(); i-- > 0;) {
    try {
      commands_[i]->undo();
    } catch (...) {
      // Members after i were already undone in this pass, so they are executed again in list order
      // to restore the applied state.
      for (size_t j = i + 1; j < commands_.size(); ++j) {
        try {
          commands_[j]->execute();
        } catch (...) {
        }
      }
      throw;
    }
  }
}

}  // namespace peltrix::editor
