// libFuzzer target: the Freeplane importer on arbitrary bytes. Import
// errors are expected; crashes, hangs, leaks and any other exception are
// findings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parsers/freeplane_parser.h"
#include "parsers/import_exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    (void)peltrix::parsers::FreeplaneParser().parse(bytes, "fuzz.mm");
  } catch (const peltrix::parsers::ImportException&) {
  }
  return 0;
}
