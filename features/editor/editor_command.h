// The undo protocol of every map edit: a command captures the database and
// the node values it changes when it is created, writes the change on
// execute() and writes the captured state back on undo(). Redo is execute()
// again. Commands never patch the in-memory map themselves; they tell what
// they wrote, so the caller can bring its copy up to date without reading
// the whole map again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/tables.h"

namespace peltrix::storage {
class AppDatabase;
}

namespace peltrix::editor {

// Commands keep the database they were built against alive for as long as
// they sit in a history; once that database is closed their writes fail with
// the storage layer's closed-connection error instead of touching freed memory.
using DatabaseHandle = std::shared_ptr<storage::AppDatabase>;

// The node rows one execute() or undo() wrote: whole rows as stored (the
// modification time included) and the ids of the rows it deleted.
struct NodeRowWrite {
  std::vector<storage::NodesCompanion> upserted;
  std::vector<std::string> removed;
};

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
  // Everything the last successful execute() or undo() wrote, when the
  // command knows it; none when it does not (or the last run failed), and
  // the caller reads the map again.
  virtual std::optional<NodeRowWrite> lastWrite() const { return std::nullopt; }

 protected:
  EditorCommand() = default;
  EditorCommand(const EditorCommand&) = default;
  EditorCommand& operator=(const EditorCommand&) = default;
};

using CommandPtr = std::shared_ptr<EditorCommand>;

}  // namespace peltrix::editor
