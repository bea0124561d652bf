// The commands that read an existing library: "list" (its maps) and "check"
// (that it opens, with its schema and cipher versions).
#pragma once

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

}  // namespace peltrix::cli
