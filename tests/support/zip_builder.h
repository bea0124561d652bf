// ZIP archives built in memory for import tests.
#pragma once

#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace peltrix::testing {

// A ZIP archive holding the entries in order; a name ending in "/" is a
// directory entry.
inline std::string buildZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  // The archive is written into an empty in-memory buffer source. zip_source_keep adds a reference
  // so the buffer survives zip_close, which frees the archive, and the written bytes can then be
  // read back from it.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("zip buffer");
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip open");
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The entry's data points at content without a copy, and freep 0 leaves it unowned; the bytes
    // are only read at zip_close, so entries must stay alive until then.
    zip_source_t* file = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(file);
      throw std::runtime_error("zip add " + name);
    }
  }
  if (zip_close(archive) < 0) throw std::runtime_error("zip close");
  std::string bytes;
  if (zip_source_open(buffer) < 0) throw std::runtime_error("zip reopen");
  char chunk[8192];
  for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<size_t>(got));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

}  // namespace peltrix::testing
