// Several commands applied and undone as one history entry (an applied AI
// reply, for instance).
#pragma once

#include <string>
#include <vector>

#include "features/editor/editor_command.h"

namespace peltrix::editor {

// execute() runs the members in list order, undo() in reverse order. When a
// member throws, the members already run in that pass are reverted (best
// effort) before the exception leaves, so a failed batch does not stay half
// applied.
class BatchCommand : public EditorCommand {
 public:
  BatchCommand(std::vector<CommandPtr> commands, std::string description);

  void execute() override;
  void undo() override;
  std::string description() const override { return description_; }

  const std::vector<CommandPtr>& commands() const { return commands_; }

 private:
  std::vector<CommandPtr> commands_;
  std::string description_;
};

}  // namespace peltrix::editor
