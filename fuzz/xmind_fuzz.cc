// libFuzzer target: the XMind importer. The first byte picks where the
// remaining bytes go, so that the fuzzer reaches the documents and not only
// the ZIP reader: 0 the whole archive, 1 content.xml, 2 content.json,
// 3 styles.xml beside a small content.xml.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/import_exceptions.h"
#include "parsers/xmind_parser.h"

namespace {

std::string zipOf(const std::vector<std::pair<std::string, std::string_view>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    zip_source_t* file = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8);
    // Stored, not deflated: the fuzzer's time goes to the importer.
    if (index >= 0)
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  zip_close(archive);
  std::string bytes;
  zip_source_open(buffer);
  char chunk[8192];
  for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<size_t>(got));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

constexpr std::string_view kSmallContent =
    "<xmap-content><sheet id='s'><topic id='t' style-id='a'><title>T</title></topic>"
    "</sheet></xmap-content>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 4;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string archive;
  switch (mode) {
    case 0:
      archive.assign(rest);
      break;
    case 1:
      archive = zipOf({{"content.xml", rest}});
      break;
    case 2:
      archive = zipOf({{"content.json", rest}});
      break;
    default:
      archive = zipOf({{"content.xml", kSmallContent}, {"styles.xml", rest}});
      break;
  }
  try {
    (void)peltrix::parsers::XMindParser().parseAsSeparateMaps(archive, "fuzz.xmind");
  } catch (const peltrix::parsers::ImportException&) {
  }
  return 0;
}
