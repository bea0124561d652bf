/*
 * Implements the library commands create, import, export, list and check. Each runs inside
 * runCommand, which turns CliError, database and other exceptions into one "peltrix-cli: " line on
 * err and an exit status. The commands follow one pattern. They split off the library options and
 * check everything that needs no passphrase. Then they unlock through openLibrary, or for create
 * build a new key and header, and work on the keyed connection. create records each file it makes
 * in CreatedFiles so that a failure removes them again, and import stores all maps in one
 * transaction.
 */
#include "cli/library_commands.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "cli/library_access.h"
#include "core/crypto/key_manager.h"
#include "core/crypto/master_key.h"
#include "core/storage/app_settings.h"
#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "core/storage/storage_exceptions.h"
#include "core/storage/tables.h"
#include "core/util/secure_bytes.h"
#include "features/export/exporter_registry.h"
#include "features/library/map_library.h"
#include "features/map_view/map_loader.h"
#include "features/security/encryption_session.h"
#include "parsers/parser_registry.h"

namespace peltrix::cli {

namespace {

constexpr const char* kToolName = "peltrix-cli: ";

// A title becomes one tab-free field of one line.
std::string field(std::string text) {
  // Tabs and line breaks become spaces so that each output row stays one tab-separated line:
  // "A\tB" prints as "A B".
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string singleText(storage::Connection& connection, const char* sql) {
  storage::Statement statement = connection.prepare(sql);
  // Only the first row is read; no row, or a NULL in its first column, gives an empty string.
  if (!statement.step() || statement.isNull(0)) return {};
  return statement.columnText(0);
}

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

template <typename Body>
int runCommand(std::ostream& err, Body&& body) {
  try {
    // body returns the exit status. A CliError keeps its own status; a DatabaseException that
    // escapes a command is reworded by describeDatabaseFailure; anything else exits with 1.
    return body();
  } catch (const CliError& e) {
    err << kToolName << e.what() << "\n";
    return e.exitCode();
  } catch (const storage::DatabaseException& e) {
    const CliError described = describeDatabaseFailure(e);
    err << kToolName << described.what() << "\n";
    return described.exitCode();
  } catch (const std::exception& e) {
    err << kToolName << e.what() << "\n";
    return kExitFailure;
  }
}

// The schema of a library opened read-only must be the one this build reads.
void requireCurrentSchema(storage::Connection& connection) {
  // Version 0 passes here; it marks a database without a schema yet, which callers handle
  // themselves.
  const int version = storage::Schema::userVersion(connection);
  if (version > storage::Schema::kVersion) {
    throw storage::UnsupportedSchemaVersionException(version, storage::Schema::kVersion);
  }
  // A read-only connection cannot migrate, so an older nonzero schema has to be upgraded by the
  // application first.
  if (version != 0 && version < storage::Schema::kVersion) {
    throw CliError(kExitFailure,
                   "The library was last opened by an older version of Peltrix; open it once in "
                   "Peltrix to bring it up to date, then try again.");
  }
}

std::string megabytes(std::uintmax_t bytes) {
  char text[32];
  // Decimal megabytes with one digit: 2,500,000 bytes prints "2.5 MB".
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The formats of the registry, by the extension they write.
std::string formatList(const exporting::ExporterRegistry& registry) {
  // The extensions joined with ", ", in registry order, used in the usage messages.
  std::string list;
  for (const auto& exporter : registry.exporters()) {
    if (!list.empty()) list += ", ";
    list += exporter->extension();
  }
  return list;
}

const exporting::MindMapExporter& pickExporter(const exporting::ExporterRegistry& registry,
                                               const std::optional<std::string>& format,
                                               const fs::path& output) {
  std::string wanted;
  // --format wins over OUTPUT's extension. The text is tried as an exporter id, then as an
  // extension.
  if (format) {
    wanted = *format;
  } else {
    wanted = output.extension().string();
    if (!wanted.empty()) wanted.erase(0, 1);
  }
  const exporting::MindMapExporter* exporter = registry.byId(wanted);
  if (exporter == nullptr) exporter = registry.byExtension(wanted);
  if (exporter != nullptr) return *exporter;
  // With neither --format nor an extension the message asks for one; otherwise it names the
  // unknown text.
  if (!format && wanted.empty()) {
    throw CliError(kExitUsage, "Give --format (one of " + formatList(registry) +
                                   ") or an OUTPUT with one "
                                   "of those extensions");
  }
  throw CliError(kExitUsage,
                 "Unknown format \"" + wanted + "\" (use one of " + formatList(registry) + ")");
}

// Removes, on a failed create, what it had made, the last made first (so a
// directory goes after its files, and only when empty); what was there
// before is never touched, since create refuses such a directory.
class CreatedFiles {
 public:
  // Call before the path is made: a path that is already there is not ours.
  void addIfAbsent(fs::path path) {
    std::error_code ignored;
    // symlink_status counts a dangling symlink as present, so it is never recorded and never
    // removed.
    if (!fs::exists(fs::symlink_status(path, ignored))) paths_.push_back(std::move(path));
  }
  // The header this command has just written.
  void addHeader(fs::path path) { paths_.push_back(std::move(path)); }
  // Called after success: with the list cleared, the destructor removes nothing.
  void keep() { paths_.clear(); }
  ~CreatedFiles() {
    std::error_code ignored;
    // fs::remove deletes a file or an empty directory only; a directory that is not empty stays,
    // and the error is ignored.
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) fs::remove(*it, ignored);
  }

 private:
  // Paths in the order they were made; the destructor walks them backwards.
  std::vector<fs::path> paths_;
};

}  // namespace

// Checks that the directory holds no header and no database, and reads the passphrase twice unless
// --passphrase-stdin is given. It writes the header only if it is still absent, then makes the
// database and an empty settings file with the new key active.
int runCreate(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err, bool fromTerminal) {
  return runCommand(err, [&] {
    SplitArguments split = splitLibraryOptions(args);
    bool passphraseFromStdin = false;
    for (const std::string& arg : split.rest) {
      // Apart from the library options only --passphrase-stdin is accepted; giving it twice
      // changes nothing.
      if (arg != "--passphrase-stdin") throw CliError(kExitUsage, "Unknown argument: " + arg);
      passphraseFromStdin = true;
    }
    const LibraryOptions options = parseLibraryOptions(split.libraryOptions);
    // A repeat prompt needs a terminal, so reading the passphrase from a pipe has to be asked for
    // explicitly.
    if (!passphraseFromStdin && !fromTerminal) {
      throw CliError(kExitUsage,
                     "Standard input is not a terminal: give --passphrase-stdin to read the "
                     "passphrase from it");
    }

    // The directory as the application makes it (with its missing parents).
    CreatedFiles created;
    // Recorded before resolveDataDirectoryFrom can make it; a directory that already existed is
    // not recorded and so is never removed.
    created.addIfAbsent(chosenDataDirectory(options));  // removed last, and only while empty
    const fs::path dir = storage::resolveDataDirectoryFrom(chosenDataDirectory(options).string());

    crypto::KeyManager keys([dir] { return dir; }, toolKeyring());
    const fs::path database = dir / storage::kDatabaseFileName;
    // Both refusals come before any secret is read, so an existing library is refused without a
    // prompt.
    if (keys.isInitialized()) {
      throw CliError(kExitFailure, security::EncryptionSession::kAlreadySetUpMessage);
    }
    if (fs::exists(database)) {
      throw CliError(kExitFailure, "The data directory " + quoted(dir) +
                                       " already holds a database (" + storage::kDatabaseFileName +
                                       "); nothing was changed. Open it in Peltrix instead.");
    }

    std::optional<std::vector<std::uint8_t>> keyFile;
    if (options.keyFile) keyFile = readKeyFile(*options.keyFile);
    // With --passphrase-stdin the read is never treated as a terminal read, so echo is left
    // unchanged.
    std::string passphrase = readPassphrase(in, err, fromTerminal && !passphraseFromStdin);
    if (!passphraseFromStdin) {
      err << "Repeat the passphrase. ";
      // Read as from a terminal: this branch is reached only when fromTerminal is true, since the
      // other case was refused above.
      std::string again = readPassphrase(in, err, true);
      const bool same = again == passphrase;
      util::secureWipe(again);
      if (!same) {
        util::secureWipe(passphrase);
        throw CliError(kExitFailure, "The passphrases differ; nothing was created.");
      }
    }
    // Checked after the comparison, so two empty entries get this message rather than a mismatch.
    if (passphrase.empty()) throw CliError(kExitFailure, "The passphrase must not be empty.");

    crypto::KeyAndHeader built;
    {
      std::optional<std::span<const std::uint8_t>> keyFileBytes;
      if (keyFile) keyFileBytes = std::span<const std::uint8_t>(*keyFile);
      crypto::Credentials credentials(passphrase, keyFileBytes);
      util::secureWipe(passphrase);
      if (keyFile) util::secureWipe(keyFile->data(), keyFile->size());
      // The key and the header are built in memory; the header reaches the disk only in the call
      // below.
      built = crypto::KeyManager::buildKeyAndHeader(credentials);
    }
    // Another program may have set the directory up meanwhile: its header
    // stays.
    if (!keys.writeHeaderIfAbsent(built.header)) {
      // The unused key is destroyed. The directory, if it was recorded, now holds the other
      // program's header, so the cleanup cannot remove it.
      built.key->destroy();
      throw CliError(kExitFailure, security::EncryptionSession::kAlreadySetUpMessage);
    }
    // The header is recorded only now that this command has written it.
    created.addHeader(keys.headerPath());
    const storage::AppSettingsFile settings = storage::AppSettingsFile::inDirectory(dir);
    // The database, its journal, WAL and shared-memory files and the encrypted settings are
    // recorded before they can appear; in reverse order they go before the header and the
    // directory.
    created.addIfAbsent(database);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      created.addIfAbsent(fs::path(database.string() + suffix));
    }
    created.addIfAbsent(settings.encryptedPath());
    // The database is opened and the settings are written with the new key set as the active key;
    // it is cleared on failure and on success.
    crypto::ActiveMasterKey::set(built.key);
    try {
      // The database as the application's first use makes it: keyed, with
      // the current schema.
      storage::openAppConnection(database).close();
      // An empty settings object is written; a false return becomes a CliError so that the cleanup
      // runs.
      if (!settings.write(storage::SettingsMap::object()))
        throw CliError(kExitFailure, "The settings file was not written.");
    } catch (...) {
      crypto::ActiveMasterKey::clear();
      throw;
    }
    crypto::ActiveMasterKey::clear();
    created.keep();
    out << "Created a new library in " << dir.string() << "\n";
    return kExitOk;
  });
}

// Checks every file, unlocks read-write, and parses all files before storing any map. It then
// stores them in one transaction and prints each stored map's id and title.
int runImport(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err, bool fromTerminal) {
  return runCommand(err, [&] {
    SplitArguments split = splitLibraryOptions(args);
    std::vector<fs::path> files;
    for (const std::string& arg : split.rest) {
      // After the library options are split off, any other "--" argument is refused; everything
      // else is a file path.
      if (arg.starts_with("--")) throw CliError(kExitUsage, "Unknown argument: " + arg);
      files.emplace_back(arg);
    }
    if (files.empty()) throw CliError(kExitUsage, "Usage: peltrix-cli import FILE...");
    const LibraryOptions options = parseLibraryOptions(split.libraryOptions);

    // What can be told without the passphrase is told first.
    const parsers::ParserRegistry parsers;
    // Existence, type and a parser for the file name are checked before the passphrase prompt.
    for (const fs::path& file : files) {
      std::error_code error;
      if (!fs::is_regular_file(file, error)) {
        throw CliError(kExitFailure, "Cannot read " + quoted(file) + ": " +
                                         (fs::exists(file, error) ? "not a file" : "no such file"));
      }
      if (parsers.parserFor(file.filename().string()) == nullptr) {
        throw CliError(kExitFailure, library::kUnsupportedFormatPrefix + file.filename().string());
      }
    }

    // Read-write, so a library without a database gets one and an older schema is upgraded.
    UnlockedLibrary unlocked = openLibrary(options, in, err, fromTerminal, Access::readWrite);

    // Every file is parsed before anything is stored.
    std::vector<library::ParsedImport> imports;
    for (const fs::path& file : files) {
      const std::uintmax_t size = fs::file_size(file);
      // Progress lines go to err only for files of at least kImportProgressFileSize bytes.
      const bool tell = size >= kImportProgressFileSize;
      const std::string name = file.filename().string();
      if (tell) err << name << ": reading " << megabytes(size) << "\n" << std::flush;
      std::optional<parsers::PickedImportFile> picked;
      try {
        picked = library::readImportFile(file);
      } catch (const std::exception& e) {
        throw CliError(kExitFailure, "Cannot read " + quoted(file) + ": " + e.what());
      }
      // readImportFile returning nothing is reported as an empty file.
      if (!picked) throw CliError(kExitFailure, library::kImportFailedPrefix + name + " is empty");
      library::ParsedImport parsed = library::parseImport(*picked, parsers);
      if (parsed.failure) throw CliError(kExitFailure, name + ": " + *parsed.failure);
      if (tell) {
        std::size_t nodes = 0;
        for (const models::MindMap& map : parsed.maps) nodes += map.nodes.size();
        err << name << ": " << parsed.maps.size()
            << (parsed.maps.size() == 1 ? " map, " : " maps, ") << nodes << " nodes\n"
            << std::flush;
      }
      imports.push_back(std::move(parsed));
    }

    // One transaction for the whole command: all maps or none.
    storage::AppDatabase database(std::move(*unlocked.connection));
    std::vector<library::MapRef> stored;
    {
      storage::Transaction transaction(database.connection());
      for (std::size_t f = 0; f < imports.size(); ++f) {
        // The size is read again for the progress decision; it affects only whether storing is
        // reported.
        const bool tell = fs::file_size(files[f]) >= kImportProgressFileSize;
        const std::vector<models::MindMap>& maps = imports[f].maps;
        for (std::size_t m = 0; m < maps.size(); ++m) {
          if (tell) {
            err << imports[f].fileName << ": storing map " << (m + 1) << " of " << maps.size()
                << "\n"
                << std::flush;
          }
          database.saveMindMap(maps[m]);
          stored.push_back({maps[m].id, maps[m].title});
        }
      }
      // Output is written only after the commit succeeds, so a failure midway prints no ids.
      transaction.commit();
    }
    for (const library::MapRef& map : stored)
      out << field(map.id) << '\t' << field(map.title) << '\n';
    return kExitOk;
  });
}

// Writes one stored map to OUTPUT in the chosen format, opening the library read-only.
int runExport(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err, bool fromTerminal) {
  return runCommand(err, [&] {
    SplitArguments split = splitLibraryOptions(args);
    std::optional<std::string> format;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < split.rest.size(); ++i) {
      const std::string& arg = split.rest[i];
      // --format stays in rest after the split and is parsed here; a trailing --format without a
      // value is a usage error.
      if (arg == "--format") {
        if (i + 1 >= split.rest.size()) throw CliError(kExitUsage, "--format needs a value");
        format = split.rest[++i];
      } else if (arg.starts_with("--format=")) {
        format = arg.substr(9);
      } else if (arg.starts_with("--")) {
        throw CliError(kExitUsage, "Unknown argument: " + arg);
      } else {
        positional.push_back(arg);
      }
    }
    if (positional.size() != 2) {
      throw CliError(kExitUsage, "Usage: peltrix-cli export MAP-ID [--format FORMAT] OUTPUT");
    }
    const std::string mapId = positional[0];
    const fs::path output = positional[1];
    const LibraryOptions options = parseLibraryOptions(split.libraryOptions);
    const exporting::ExporterRegistry registry;
    // The exporter is picked before the library is opened, so a bad format costs no passphrase
    // prompt.
    const exporting::MindMapExporter& exporter = pickExporter(registry, format, output);

    UnlockedLibrary unlocked = openLibrary(options, in, err, fromTerminal);
    // One error serves the three ways a map can be missing: no database file, no schema yet, or no
    // row with that id.
    const CliError noSuchMap(kExitNoSuchMap, "No map with id " + mapId + " in the library");
    if (!unlocked.connection) throw noSuchMap;
    // A newer or outdated schema is an error before version 0 is taken to mean an empty library.
    requireCurrentSchema(*unlocked.connection);
    if (storage::Schema::userVersion(*unlocked.connection) == 0) throw noSuchMap;
    storage::AppDatabase database(std::move(*unlocked.connection));
    if (!database.mapById(mapId)) throw noSuchMap;
    const std::string bytes = exporter.exportMap(map_view::loadMindMap(database, mapId));
    try {
      library::writeExportFile(output, bytes);
    } catch (const fs::filesystem_error& e) {
      // Filesystem errors show their error code's message; other exceptions show their what()
      // text.
      throw CliError(kExitFailure, "Cannot write " + quoted(output) + ": " + e.code().message());
    } catch (const std::exception& e) {
      throw CliError(kExitFailure, "Cannot write " + quoted(output) + ": " + e.what());
    }
    out << "Wrote " << output.string() << "\n";
    return kExitOk;
  });
}

// Prints one tab-separated line per map: id, title, source format and node count.
int runList(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err, bool fromTerminal) {
  return runCommand(err, [&] {
    // Every argument has to be a library option; parseLibraryOptions refuses anything else.
    UnlockedLibrary library = openLibrary(parseLibraryOptions(args), in, err, fromTerminal);
    // No database file, or version 0, is an empty library: success with no output.
    if (!library.connection) return kExitOk;
    storage::Connection& connection = *library.connection;
    const int version = storage::Schema::userVersion(connection);
    if (version == 0) return kExitOk;  // created but never used: no tables yet
    // Only a newer schema is refused here; an older one is read as it is.
    if (version > storage::Schema::kVersion) {
      throw storage::UnsupportedSchemaVersionException(version, storage::Schema::kVersion);
    }

    std::map<std::string, std::int64_t> nodeCounts;
    // One grouped query counts the nodes; a map without nodes has no entry and prints 0 through
    // operator[].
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

// Prints the directory, the database, the schema and cipher versions, then the result of
// quick_check.
int runCheck(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err, bool fromTerminal) {
  return runCommand(err, [&] {
    UnlockedLibrary library = openLibrary(parseLibraryOptions(args), in, err, fromTerminal);
    out << "Data directory: " << library.dataDir.string() << "\n";
    // A library without a database file is a failure here, and the directory line has already been
    // printed.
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
    // quick_check returns the single row "ok" when it finds nothing; otherwise each row is one
    // problem, printed indented, and the exit status is 1.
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
