// Files for library tests: small XMind archives with several sheets, built in
// memory, and a real encrypted database in a temporary directory.
#pragma once

#include <zip.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/storage/database.h"

namespace peltrix::library::testsupport {

inline const std::string kKeyHex =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

inline std::shared_ptr<storage::AppDatabase> openTestDatabase(const std::filesystem::path& file) {
  return std::make_shared<storage::AppDatabase>(storage::AppDatabase::openEncrypted(file, kKeyHex));
}

// A ZIP archive with the given entries, in order.
inline std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("zip buffer");
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip open");
  for (const auto& [name, content] : entries) {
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

// An XMind file in the JSON form with one sheet per title; each sheet's root
// topic is titled after its sheet with " root" added, and has two children.
inline std::string xmindWithSheets(const std::vector<std::string>& titles) {
  std::string json = "[";
  for (size_t i = 0; i < titles.size(); ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) json += ",";
    json += R"({"id":"sheet-)" + n + R"(","class":"sheet","title":")" + titles[i] +
            R"(","rootTopic":{"id":"root-)" + n + R"(","class":"topic","title":")" + titles[i] +
            R"( root","children":{"attached":[{"id":"a-)" + n + R"(","title":"First"},{"id":"b-)" +
            n + R"(","title":"Second"}]}}})";
  }
  json += "]";
  return zipArchive({{"content.json", json},
                     {"manifest.json", R"({"file-entries":{"content.json":{}}})"},
                     {"metadata.json", "{}"}});
}

// A small Freeplane file: a root with two children.
inline std::string freeplaneFile(const std::string& rootText) {
  return "<map version=\"freeplane 1.11.5\">\n<node TEXT=\"" + rootText +
         "\" ID=\"ID_1\">\n<node TEXT=\"Left\" ID=\"ID_2\"/>\n<node TEXT=\"Right\" "
         "ID=\"ID_3\"/>\n</node>\n</map>\n";
}

}  // namespace peltrix::library::testsupport
