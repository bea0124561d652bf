// Storing an import away from the main thread. The shared connection belongs
// to the main thread, so a worker opens a connection of its own to the same
// database file (SQLite's WAL lets the main thread keep reading meanwhile),
// writes each map in one transaction and closes it again; the main thread
// then re-reads the list.
#pragma once

#include <cstddef>
#include <functional>

#include "core/state/main_thread.h"
#include "core/storage/sqlite.h"
#include "features/library/map_library.h"

namespace peltrix::library {

// Where a worker is in storing one import: `stored` of `total` maps are
// written, and the next one (if any) is being written now.
struct ImportProgress {
  std::size_t stored = 0;
  std::size_t total = 0;
};

// Opens the worker's own connection, keyed and with the current schema.
using ConnectionOpener = std::function<storage::Connection()>;

// Stores the parsed maps on a connection from `open`, each in its own
// transaction, in order, and closes the connection before returning. A map is
// stored whole or not at all: a failing row rolls its whole map back, and so
// does a cancel (a set `cancel` also ends a wait for a database that another
// connection holds locked). Maps stored before a failure or a cancel stay.
// A parse failure in `parsed` is passed on as it is. `progress` is told
// before each map is written. Runs on any thread and throws nothing.
ImportOutcome storeImport(const ParsedImport& parsed, const ConnectionOpener& open,
                          const state::CancelFlag& cancel,
                          const std::function<void(const ImportProgress&)>& progress = {});

}  // namespace peltrix::library
