// "peltrix-cli convert": imports a .mm or .xmind file and writes it as
// Markdown or HTML, with the same importers, exporters and messages as the
// application.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace peltrix::cli {

// `args` are the arguments after "convert": [--format md|html|opml] INPUT OUTPUT.
// OUTPUT is a file whose extension (.md or .html) picks the format and which
// receives the first map; or an existing directory, which receives one file
// per map (one per sheet of an XMind file) named after the map's title, in
// the format given by --format (Markdown by default). Returns the exit code:
// 0 on success, 1 when a file cannot be read, imported or written, 2 on a
// usage error. Errors are one line on `err`; each written path is one line
// on `out`.
int runConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace peltrix::cli
