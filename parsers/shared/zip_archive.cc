/*
 * Loads selected entries of an in-memory ZIP archive through libzip. readZipEntries wraps the
 * caller's bytes in a non-owning buffer source, opens it read-only, scans the entry list once by
 * raw name and calls readEntry for each wanted file. Every failure becomes an ArchiveException
 * whose message carries libzip's reason when there is one.
 */
#include "parsers/shared/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <memory>

#include "parsers/import_exceptions.h"

namespace peltrix::parsers {
namespace {

struct ArchiveCloser {
  // zip_discard closes and frees the archive without writing anything back, which suits an archive
  // opened read-only.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

[[noreturn]] void fail(const std::string& what, zip_error_t* error) {
  std::string message = "Could not read the .xmind archive: " + what;
  if (error != nullptr) {
    message += std::string(" (") + zip_error_strerror(error) + ")";
  }
  throw ArchiveException(message);
}

std::string readEntry(zip_t* archive, zip_uint64_t index, const std::string& name,
                      size_t maxEntryBytes) {
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) fail("cannot open entry " + name, zip_get_error(archive));
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
    if (got < 0) fail("corrupt entry " + name, zip_file_get_error(file.get()));
    if (got == 0) break;
    // The limit is checked on inflated bytes before each 64 KiB chunk is appended, so content
    // never exceeds maxEntryBytes whatever size the entry declares; with the default limit the
    // message reads "larger than 256 MB".
    if (content.size() + static_cast<size_t>(got) > maxEntryBytes) {
      fail("entry " + name + " is larger than " + std::to_string(maxEntryBytes / (1024 * 1024)) +
               " MB",
           nullptr);
    }
    content.append(buffer, static_cast<size_t>(got));
  }
  return content;
}

}  // namespace

std::map<std::string, std::string> readZipEntries(std::string_view bytes,
                                                  const std::vector<std::string>& wanted,
                                                  size_t maxEntryBytes) {
  zip_error_t error;
  // An empty buffer opens as a new, empty archive; as a file it is no
  // archive at all.
  if (bytes.empty()) {
    // ZIP_ER_NOZIP gives the same reason text libzip reports for any other input that is not an
    // archive.
    zip_error_init_with_code(&error, ZIP_ER_NOZIP);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ArchiveException("Could not read the .xmind archive: " + reason);
  }
  zip_error_init(&error);
  // The source does not own the bytes (freep = 0); the caller keeps them
  // alive for the whole call.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) fail("out of memory", &error);
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    // On failure the archive has not taken ownership of the source, so it is freed here; on
    // success the archive frees it when discarded.
    zip_source_free(source);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ArchiveException("Could not read the .xmind archive: " + reason);
  }
  zip_error_fini(&error);

  std::map<std::string, std::string> found;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // The scan ends early once every wanted name has been found; when a name appears twice in the
  // archive, the first file entry is kept.
  for (zip_int64_t i = 0; i < count && found.size() < wanted.size(); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) continue;
    const std::string name = raw;
    if (name.empty() || name.back() == '/') continue;
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
    if (found.count(name) != 0) continue;
    found.emplace(name, readEntry(archive.get(), index, name, maxEntryBytes));
  }
  return found;
}

}  // namespace peltrix::parsers
