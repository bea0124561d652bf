// The undo protocol of every map edit: a command captures the database and
// the node values it changes when it is created, writes the change on
// execute() and writes the captured state back on undo(). Redo is execute()
// again. Commands never patch the in-memory map; the caller reloads it.
#pragma once

#include <memory>
#include <string>

namespace peltrix::storage {
class AppDatabase;
}

namespace peltrix::editor {

// Commands keep the database they were built against alive for as long as
// they sit in a history; once that database is closed their writes fail with
// the storage layer's closed-connection error instead of touching freed memory.
using DatabaseHandle = std::shared_ptr<storage::AppDatabase>;

class EditorCommand {
 public:
  virtual ~EditorCommand() = default;

  // Applies the change. Throws when a write fails; what was written stays
  // consistent (multi-row writes run in one transaction).
  virtual void execute() = 0;
  // Restores the state captured at creation.
  virtual void undo() = 0;
  // Short human-readable name for the undo and redo tooltips.
  virtual std::string description() const = 0;

 protected:
  EditorCommand() = default;
  EditorCommand(const EditorCommand&) = default;
  EditorCommand& operator=(const EditorCommand&) = default;
};

using CommandPtr = std::shared_ptr<EditorCommand>;

}  // namespace peltrix::editor
