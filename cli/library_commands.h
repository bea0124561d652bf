// The library commands: "create" (a new encrypted library), "list" (its
// maps), "check" (that it opens, with its schema and cipher versions),
// "import" (files into it) and "export" (one stored map to a file).
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace peltrix::cli {

// `args` are the library options (--data-dir, --key-file) given around the
// command name. The passphrase is read from `in`; `fromTerminal` switches off
// its echo. Each returns the exit status.

// One line per map, most recently opened first: id, title, source format and
// node count, separated by tabs.
int runList(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err, bool fromTerminal);

// The data directory, database file, schema version, cipher version and the
// result of SQLite's quick integrity check; fails when that check does.
int runCheck(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err, bool fromTerminal);

// Initialises a new encrypted library in the data directory the way the
// application does on its first start: the credentials header, the database
// with the current schema and the (empty) encrypted settings file. Reads
// --passphrase-stdin (one line from `in`); without it the passphrase is asked
// twice on the terminal. Refuses a directory that already holds a header or
// a database; on any failure whatever it wrote is removed again.
int runCreate(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err, bool fromTerminal);

// Imports each file into the library (one map per XMind sheet, one per other
// file), all in one transaction: every map or none. Each stored map is one
// line "id<TAB>title" on `out`; for big files the steps are told on `err`.
int runImport(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err, bool fromTerminal);

// Writes one stored map with an exporter of the registry, picked by
// --format (its id or extension) or else by OUTPUT's extension. The file is
// replaced in one step, so a failure leaves no half-written file.
int runExport(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err, bool fromTerminal);

// Files from this size on tell their import steps on standard error.
inline constexpr std::uintmax_t kImportProgressFileSize = 1024 * 1024;

}  // namespace peltrix::cli
