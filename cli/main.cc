// peltrix-cli: the headless companion of Peltrix. Library commands create or
// unlock a data directory with its passphrase (read from standard input) and
// read or write it; file commands work on files alone and take their own
// arguments.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/convert_command.h"
#include "cli/library_access.h"
#include "cli/library_commands.h"
#include "core/app_version.h"

namespace {

// Printed on standard output for help and on standard error before every usage failure, so a
// change to a command, option or exit status needs the matching change in this text.
constexpr const char* kUsage =
    "Usage: peltrix-cli [--data-dir DIR] [--key-file PATH] [--wait SECONDS] COMMAND [ARGS]\n"
    "\n"
    "Library commands (the passphrase is read from standard input):\n"
    "  create [--passphrase-stdin]\n"
    "           initialise a new encrypted library (credentials header, database and\n"
    "           settings file); without --passphrase-stdin the passphrase is asked\n"
    "           twice on the terminal; with --key-file the library also needs that file\n"
    "  import FILE...\n"
    "           store .mm and .xmind files in the library (one map per XMind sheet),\n"
    "           all or nothing; prints one line per map: id and title (tab-separated)\n"
    "  export MAP-ID [--format FORMAT] OUTPUT\n"
    "           write a stored map in a format of the export list (md, html, ...);\n"
    "           without --format, OUTPUT's extension picks it\n"
    "  list     one line per map: id, title, format, node count (tab-separated)\n"
    "  check    open the database and report its schema and cipher versions\n"
    "\n"
    "File commands:\n"
    "  convert [--format md|html|opml|mm|pdf|svg|png] [--theme light|dark]\n"
    "          [--page map|a4|letter] [--scale N] INPUT OUTPUT\n"
    "           convert a .mm or .xmind file to Markdown, HTML, OPML, Freeplane,\n"
    "           or a PDF, SVG or PNG picture of its first sheet\n"
    "\n"
    "Options:\n"
    "  --data-dir DIR    the data directory (default: the one Peltrix uses)\n"
    "  --key-file PATH   the key file, for a library that needs one\n"
    "  --wait SECONDS    how long to wait for a library another program has locked\n"
    "                    (default 30)\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong passphrase or key file, 3 library locked\n"
    "by another program, 4 no map with that id, 64 usage error (convert: 2 for a usage\n"
    "error). A command that fails writes nothing.\n";

}  // namespace

// Only library options and the command name are parsed here; each command parses its own arguments
// and returns its own exit status, which becomes the process status.
int main(int argc, char** argv) {
  using namespace peltrix::cli;
  // argv[0], the program name, is left out, so args[0] is the first word the user typed.
  const std::vector<std::string> args(argv + 1, argv + argc);

  // Library options may stand before the command; the command's own
  // arguments follow it.
  std::vector<std::string> leading;
  // Index of the first word that is not a library option; it ends up at the command name.
  size_t i = 0;
  while (i < args.size() && isLibraryOption(args[i])) {
    leading.push_back(args[i]);
    // A "--data-dir=/x" form carries its value, so only the separate form takes the next word.
    // With "--data-dir /x list" this takes "/x" and the loop stops at "list" with i = 2. An option
    // given last with no value is kept alone, and i then runs past the end.
    if (args[i].find('=') == std::string::npos && i + 1 < args.size()) {
      leading.push_back(args[++i]);
    }
    ++i;
  }
  // Reached with no words at all, or with only library options, so there is no command to run.
  if (i >= args.size()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  const std::string command = args[i];
  // The cast gives the index the signed type of iterator arithmetic; the command name itself is
  // skipped by the + 1.
  const std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
  // Library commands see the leading options followed by their own arguments, so options before
  // and after the command name reach them alike.
  std::vector<std::string> libraryArgs = leading;
  libraryArgs.insert(libraryArgs.end(), rest.begin(), rest.end());
  // True only when standard input is a terminal; the library commands use it to hide the typed
  // passphrase.
  const bool fromTerminal = ::isatty(STDIN_FILENO) == 1;

  // Help and version are matched only in the command position, after any library options, and
  // print to standard output with success.
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return kExitOk;
  }
  if (command == "--version") {
    std::cout << "peltrix-cli " << peltrix::packageInfo().fullVersion() << "\n";
    return kExitOk;
  }

  // One line per command.
  if (command == "create")
    return runCreate(libraryArgs, std::cin, std::cout, std::cerr, fromTerminal);
  if (command == "import")
    return runImport(libraryArgs, std::cin, std::cout, std::cerr, fromTerminal);
  if (command == "export")
    return runExport(libraryArgs, std::cin, std::cout, std::cerr, fromTerminal);
  // Each library command gets the combined arguments and reads the passphrase from standard input.
  if (command == "list") return runList(libraryArgs, std::cin, std::cout, std::cerr, fromTerminal);
  if (command == "check")
    return runCheck(libraryArgs, std::cin, std::cout, std::cerr, fromTerminal);
  // File commands need no library and take only the arguments after their
  // name, as int run<Name>(rest, std::cout, std::cerr); one line each here.
  if (command == "convert") return runConvert(rest, std::cout, std::cerr);

  // An unknown command is a usage error: the name is echoed, then the full usage text.
  std::cerr << "peltrix-cli: unknown command: " << command << "\n\n" << kUsage;
  return kExitUsage;
}
