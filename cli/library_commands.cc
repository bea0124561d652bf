#include "cli/library_commands.h"

#include <map>

#include "cli/library_access.h"
#include "core/storage/storage_exceptions.h"
#include "core/storage/tables.h"

namespace peltrix::cli {

namespace {

constexpr const char* kToolName = "peltrix-cli: ";

// A title becomes one tab-free field of one line.
std::string field(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string singleText(storage::Connection& connection, const char* sql) {
  storage::Statement statement = connection.prepare(sql);
  if (!statement.step() || statement.isNull(0)) return {};
  return statement.columnText(0);
}

template <typename Body>
int runCommand(std::ostream& err, Body&& body) {
  try {
    return body();
  } catch (const CliError& e) {
    err << kToolName << e.what() << "\n";
    return e.exitCode();
  } catch (const std::exception& e) {
    err << kToolName << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace

int runList(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err, bool fromTerminal) {
  return runCommand(err, [&] {
    UnlockedLibrary library = openLibrary(parseLibraryOptions(args), in, err, fromTerminal);
    if (!library.connection) return kExitOk;
    storage::Connection& connection = *library.connection;
    const int version = storage::Schema::userVersion(connection);
    if (version == 0) return kExitOk;  // created but never used: no tables yet
    if (version > storage::Schema::kVersion) {
      throw storage::UnsupportedSchemaVersionException(version, storage::Schema::kVersion);
    }

    std::map<std::string, std::int64_t> nodeCounts;
    storage::Statement counts =
        connection.prepare("SELECT map_id, count(*) FROM nodes GROUP BY map_id");
    while (counts.step()) nodeCounts[counts.columnText(0)] = counts.columnInt64(1);

    // The library's own order: most recently opened first, never-opened last.
    storage::Statement maps = connection.prepare(
        "SELECT id, title, source_format FROM maps ORDER BY last_opened DESC NULLS LAST, rowid");
    while (maps.step()) {
      const std::string id = maps.columnText(0);
      out << field(id) << '\t' << field(maps.columnText(1)) << '\t' << field(maps.columnText(2))
          << '\t' << nodeCounts[id] << '\n';
    }
    return kExitOk;
  });
}

int runCheck(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err, bool fromTerminal) {
  return runCommand(err, [&] {
    UnlockedLibrary library = openLibrary(parseLibraryOptions(args), in, err, fromTerminal);
    out << "Data directory: " << library.dataDir.string() << "\n";
    if (!library.connection) {
      throw CliError(kExitFailure, "No database in " + library.dataDir.string() +
                                       " yet: the library has not been used.");
    }
    storage::Connection& connection = *library.connection;
    out << "Database: " << library.databaseFile.string() << "\n";
    out << "Schema version: " << storage::Schema::userVersion(connection)
        << " (this build: " << storage::Schema::kVersion << ")\n";
    out << "Cipher version: " << singleText(connection, "PRAGMA cipher_version") << "\n";

    std::vector<std::string> problems;
    storage::Statement check = connection.prepare("PRAGMA quick_check");
    while (check.step()) problems.push_back(check.columnText(0));
    if (problems.size() == 1 && problems.front() == "ok") {
      out << "Integrity: ok\n";
      return kExitOk;
    }
    out << "Integrity: damaged\n";
    for (const std::string& problem : problems) out << "  " << problem << "\n";
    return kExitFailure;
  });
}

}  // namespace peltrix::cli
