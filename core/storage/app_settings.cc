#include "core/storage/app_settings.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "core/crypto/master_key.h"
#include "core/platform/atomic_file.h"
#include "core/storage/write_gate.h"
#include "core/util/secure_bytes.h"

namespace peltrix::storage {
namespace {

std::optional<std::vector<std::uint8_t>> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The legacy file as a map; nothing unless it is a readable JSON object.
std::optional<SettingsMap> readLegacy(const std::filesystem::path& path) {
  const auto bytes = readBytes(path);
  if (!bytes) return std::nullopt;
  auto json = SettingsMap::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

bool fileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

AppSettingsFile::AppSettingsFile(DirectoryResolver dataDirectory,
                                 std::shared_ptr<const WriteGate> writeGate)
    : dataDirectory_(std::move(dataDirectory)), writeGate_(std::move(writeGate)) {}

AppSettingsFile AppSettingsFile::inDirectory(std::filesystem::path directory) {
  return AppSettingsFile([directory = std::move(directory)] { return directory; });
}

std::filesystem::path AppSettingsFile::encryptedPath() const {
  return dataDirectory_() / kFileName;
}

std::filesystem::path AppSettingsFile::legacyPath() const {
  return dataDirectory_() / kLegacyFileName;
}

SettingsMap AppSettingsFile::read() const {
  try {
    const auto encrypted = encryptedPath();
    if (fileExists(encrypted)) {
      const auto bytes = readBytes(encrypted);
      if (!bytes) return SettingsMap::object();
      return crypto::SecureSettingsCodec::decrypt(*bytes);
    }
    return readLegacy(legacyPath()).value_or(SettingsMap::object());
  } catch (const std::exception&) {
    // Settings the program cannot read are the defaults; holders reload after
    // unlocking, and nothing here is worth stopping the user for.
    return SettingsMap::object();
  }
}

bool AppSettingsFile::write(const SettingsMap& settings) const {
  if (writeGate_) writeGate_->check();
  // One key for the whole write, even if the slot changes meanwhile.
  const auto key = crypto::ActiveMasterKey::get();
  if (!key || key->isDestroyed()) return false;
  const std::vector<std::uint8_t> bytes = crypto::SecureSettingsCodec::encrypt(settings, *key);
  platform::writeFileAtomically(encryptedPath(), bytes);
  std::error_code ignored;
  std::filesystem::remove(legacyPath(), ignored);
  return true;
}

bool AppSettingsFile::update(const std::function<void(SettingsMap&)>& change) const {
  SettingsMap settings = read();
  change(settings);
  return write(settings);
}

void AppSettingsFile::migrateLegacyIfPresent() const {
  try {
    if (!crypto::ActiveMasterKey::isUnlocked()) return;
    if (fileExists(encryptedPath()) || !fileExists(legacyPath())) return;
    const auto legacy = readLegacy(legacyPath());
    if (!legacy) return;
    write(*legacy);
  } catch (const std::exception&) {
    // The plain file stays where it is and is read as before; the next write
    // or start tries again.
  }
}

}  // namespace peltrix::storage
