// Reads named entries out of a ZIP archive held in memory.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace peltrix::parsers {

// Largest entry the importers inflate; a small hostile archive can claim or
// expand to gigabytes.
inline constexpr size_t kMaxZipEntryBytes = 256u * 1024u * 1024u;

// For each wanted name, the content of the first file entry (directories are
// skipped) whose name is exactly that name. Names without such an entry are
// absent from the result. Throws ArchiveException when the bytes are not a
// readable archive, an entry is corrupt, or an entry exceeds `maxEntryBytes`.
std::map<std::string, std::string> readZipEntries(std::string_view bytes,
                                                  const std::vector<std::string>& wanted,
                                                  size_t maxEntryBytes = kMaxZipEntryBytes);

}  // namespace peltrix::parsers
