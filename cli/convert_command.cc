/*
 * Implements the convert command. parseArguments turns the arguments into a Request. convert then
 * picks an exporter from OUTPUT's extension or from --format, importFile parses INPUT with the
 * parser registry, and writeWholeFile stores each result through a temporary file. Failures travel
 * as two private exception types, UsageError and CommandError, which runConvert turns into exit
 * codes 2 and 1; any other std::exception also ends as 1. The exporter is resolved before the
 * input is read, so an unsupported output format is reported without touching INPUT.
 */
#include "cli/convert_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include "core/util/text.h"
#include "features/export/export_text.h"
#include "features/export/exporter_registry.h"
#include "parsers/import_exceptions.h"
#include "parsers/parser_registry.h"
#include "parsers/xmind_parser.h"

namespace peltrix::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: peltrix-cli convert [--format md|html|opml|mm|pdf|svg|png] [--theme light|dark] "
    "[--page map|a4|letter] [--scale N] INPUT OUTPUT";

// Thrown for a malformed command line; runConvert prints its message and returns 2.
struct UsageError {
  std::string message;
};
// Thrown when a file cannot be read, imported or written, or a format is unsupported; runConvert
// prints its message and returns 1.
struct CommandError {
  std::string message;
};

// The parsed command line: the two positional paths, the --format value if any (read only when
// OUTPUT is a directory), and the picture options handed to the exporter.
struct Request {
  std::string input;
  std::string output;
  std::optional<std::string> format;
  exporting::ExportOptions options;
};

// Picture options: "--name value" or "--name=value".
bool pictureOption(const std::string& name, const std::string& value,
                   exporting::ExportOptions& options) {
  // Returns false for an unknown name, and also for --theme or --page with a value outside the
  // listed ones, so the caller decides what error that is. --scale takes any text strtod reads
  // fully: "2x" leaves end at 'x' and throws.
  if (name == "--theme" && (value == "light" || value == "dark")) {
    options.theme =
        value == "dark" ? exporting::PictureTheme::dark : exporting::PictureTheme::light;
  } else if (name == "--page" && (value == "map" || value == "a4" || value == "letter")) {
    // Any value other than a4 or letter is "map" here, because the condition above admits only
    // those three.
    options.page = value == "a4"       ? exporting::PageFormat::a4Landscape
                   : value == "letter" ? exporting::PageFormat::letterLandscape
                                       : exporting::PageFormat::mapSized;
  } else if (name == "--scale") {
    char* end = nullptr;
    options.scale = std::strtod(value.c_str(), &end);
    // An empty value would leave end on the terminating zero, so emptiness is tested separately.
    if (value.empty() || *end != '\0') throw UsageError{"Not a number: --scale " + value};
  } else {
    return false;
  }
  return true;
}

Request parseArguments(const std::vector<std::string>& args) {
  Request request;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A --format with no following argument falls through to the "--" branch and is reported as an
    // unknown option.
    if (arg == "--format" && i + 1 < args.size()) {
      request.format = args[++i];
    } else if (util::startsWith(arg, "--format=")) {
      request.format = arg.substr(9);
    } else if ((arg == "--theme" || arg == "--page" || arg == "--scale") && i + 1 < args.size()) {
      if (!pictureOption(arg, args[i + 1], request.options)) {
        throw UsageError{"Unknown value: " + arg + " " + args[i + 1]};
      }
      ++i;
    } else if (const size_t eq = arg.find('=');
               eq != std::string::npos &&
               pictureOption(arg.substr(0, eq), arg.substr(eq + 1), request.options)) {
    } else if (util::startsWith(arg, "--")) {
      // Also reached by "--theme=blue": pictureOption rejected the value in the branch above, so
      // the message names the option rather than the value.
      throw UsageError{"Unknown option: " + arg};
    } else {
      // Anything not starting with "--", including a lone "-", counts as a path.
      positional.push_back(arg);
    }
  }
  // Exactly INPUT and OUTPUT are required; a missing or extra path prints the whole usage line.
  if (positional.size() != 2) throw UsageError{kUsage};
  request.input = positional[0];
  request.output = positional[1];
  return request;
}

std::string readWholeFile(const fs::path& path) {
  std::error_code error;
  // The error_code overloads do not throw; if the status cannot be read, exists returns false and
  // the path is reported as missing.
  if (!fs::exists(path, error)) {
    throw CommandError{"Cannot read " + path.string() + ": no such file"};
  }
  if (fs::is_directory(path, error)) {
    throw CommandError{"Cannot read " + path.string() + ": it is a directory"};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CommandError{"Cannot read " + path.string() + ": " + std::strerror(errno)};
  // In one read of the known size, not character by character.
  std::string bytes;
  // When the size cannot be read, bytes stays empty, and the whole file then comes from the append
  // below.
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error) bytes.resize(static_cast<size_t>(size));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // gcount trims the buffer when the file shrank: a size of 100 with only 60 bytes read keeps 60,
  // and the stream is then failed, so nothing is appended.
  bytes.resize(static_cast<size_t>(in.gcount()));
  // A file that grew meanwhile is read to its end.
  if (in) bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Only badbit is an error; the failbit and eofbit set by reaching the end are expected.
  if (in.bad()) throw CommandError{"Cannot read " + path.string()};
  return bytes;
}

// Writes beside the target and renames, so a failed write never leaves a
// half-written file under the final name.
void writeWholeFile(const fs::path& path, const std::string& bytes) {
  // The temporary is the full target name plus ".partial" (out.md becomes out.md.partial), in the
  // same directory, so the rename never leaves that directory.
  fs::path temporary = path;
  temporary += ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    // The flush comes before the check so that a failure while writing buffered bytes is seen
    // here.
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw CommandError{"Cannot write " + path.string()};
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    // The error variable is reused; a failed cleanup is ignored, since the write failure is what
    // gets reported.
    fs::remove(temporary, error);
    throw CommandError{"Cannot write " + path.string()};
  }
}

const exporting::MindMapExporter& exporterFor(const exporting::ExporterRegistry& registry,
                                              const std::string& extension) {
  // The text is tried first as an extension and then as an exporter id; in directory mode it is
  // the --format value.
  const auto* exporter = registry.byExtension(extension);
  if (exporter == nullptr) exporter = registry.byId(extension);
  if (exporter == nullptr) {
    std::vector<std::string> known;
    for (const auto& each : registry.exporters()) known.push_back(each->extension());
    // The hint lists every registered extension with "or" before the last; with md, html and opml
    // registered it reads "use md, html or opml".
    const std::string last = known.back();
    known.pop_back();
    throw CommandError{"Unsupported output format: \"" + extension + "\" (use " +
                       util::join(known, ", ") + " or " + last + ")"};
  }
  return *exporter;
}

std::vector<models::MindMap> importFile(const fs::path& input) {
  const std::string fileName = input.filename().string();
  const parsers::ParserRegistry registry;
  // The parser is chosen by file name alone, before any byte is read, so an unknown extension is
  // reported even for a missing file.
  const parsers::MindMapParser* parser = registry.parserFor(fileName);
  if (parser == nullptr) throw CommandError{"Unsupported format: " + fileName};
  const std::string bytes = readWholeFile(input);
  try {
    // An XMind file yields one map per sheet; every other parser yields exactly one map.
    if (const auto* xmind = dynamic_cast<const parsers::XMindParser*>(parser)) {
      return xmind->parseAsSeparateMaps(bytes, fileName);
    }
    std::vector<models::MindMap> maps;
    maps.push_back(parser->parse(bytes, fileName));
    return maps;
  } catch (const parsers::ImportException& e) {
    throw CommandError{std::string("Import failed: ") + e.what()};
  }
}

// "stem.ext", or "stem-2.ext" and so on when two maps share a title.
fs::path uniqueTarget(const fs::path& directory, const std::string& stem,
                      const std::string& extension, std::set<std::string>& taken) {
  std::string name = stem + "." + extension;
  // taken holds the names already used in this run: a title used twice gives "Plan.md" and then
  // "Plan-2.md", a third "Plan-3.md". Files already on disk are not consulted.
  for (int n = 2; taken.count(name) != 0; ++n) {
    name = stem + "-" + std::to_string(n) + "." + extension;
  }
  taken.insert(name);
  return directory / name;
}

int convert(const Request& request, std::ostream& out) {
  const exporting::ExporterRegistry exporters;
  const fs::path input(request.input);
  const fs::path output(request.output);
  std::error_code error;
  // An error, such as a path that does not exist yet, yields false, so a new path is treated as a
  // file target.
  const bool toDirectory = fs::is_directory(output, error);

  if (!toDirectory) {
    std::string extension = output.extension().string();
    // extension() keeps the dot, so ".md" becomes "md"; a name without an extension passes an
    // empty string to exporterFor.
    if (!extension.empty()) extension.erase(0, 1);
    const auto& exporter = exporterFor(exporters, extension);
    const auto maps = importFile(input);
    // Only the first map, and only the first part of its export, is written; further XMind sheets
    // are not written in file mode.
    writeWholeFile(output, exporter.exportParts(maps.front(), request.options).front().bytes);
    out << "Wrote " << output.string() << "\n";
    return 0;
  }

  // --format counts only here; in file mode the extension decides. Without --format the default is
  // md.
  const auto& exporter = exporterFor(exporters, request.format.value_or("md"));
  const auto maps = importFile(input);
  std::set<std::string> taken;
  for (const auto& map : maps) {
    const fs::path target =
        uniqueTarget(output, exporting::safeFileStem(map.title), exporter.extension(), taken);
    writeWholeFile(target, exporter.exportParts(map, request.options).front().bytes);
    out << "Wrote " << target.string() << "\n";
  }
  return 0;
}

}  // namespace

// Usage errors return 2 and command errors 1. Any other std::exception, such as an exporter
// failure, is prefixed with "Conversion failed:" and also returns 1.
int runConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    return convert(parseArguments(args), out);
  } catch (const UsageError& e) {
    err << e.message << "\n";
    return 2;
  } catch (const CommandError& e) {
    err << e.message << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "Conversion failed: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace peltrix::cli
