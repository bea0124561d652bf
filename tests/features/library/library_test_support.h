// Files for library tests: small XMind archives with several sheets, built in
// memory, and a real encrypted database in a temporary directory.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/storage/database.h"
#include "support/zip_builder.h"

namespace peltrix::library::testsupport {

inline const std::string kKeyHex =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

inline std::shared_ptr<storage::AppDatabase> openTestDatabase(const std::filesystem::path& file) {
  return std::make_shared<storage::AppDatabase>(storage::AppDatabase::openEncrypted(file, kKeyHex));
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
  return peltrix::testing::buildZip({{"content.json", json},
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
