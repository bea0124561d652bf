/*
 * Reads a whole file into wiped-on-drop memory. The file is opened at its end to learn its size,
 * then rewound and read in one call; every failure becomes a std::runtime_error.
 */
#include "features/security/ui/key_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace peltrix::security {

util::SecureBytes readKeyFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error(std::strerror(errno));
  const std::streamoff size = in.tellg();
  if (size < 0) throw std::runtime_error("The file size could not be read");
  util::SecureBytes bytes(static_cast<size_t>(size));
  in.seekg(0);
  // An empty file skips the read and returns an empty buffer.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    throw std::runtime_error("The file could not be read to the end");
  }
  return bytes;
}

}  // namespace peltrix::security
