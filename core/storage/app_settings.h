// The application settings file: one JSON object, kept encrypted as
// "settings.enc" in the data directory under a sub-key of the master key, with
// a one-way migration from the plain "settings.json" of earlier releases.
// Writers read the whole map, change their own keys and write the whole map
// back, so keys they do not know survive.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "core/crypto/secure_settings.h"

namespace peltrix::storage {

class WriteGate;

using SettingsMap = crypto::SettingsMap;

// Keys of the settings file.
inline constexpr const char* kAiBaseUrlKey = "ai_base_url";
inline constexpr const char* kAiApiKeyKey = "ai_api_key";
inline constexpr const char* kAiModelKey = "ai_model";
inline constexpr const char* kAiUseMapContextKey = "ai_use_map_context";
inline constexpr const char* kAiProviderIdKey = "ai_provider_id";
inline constexpr const char* kAiCustomRequiresKeyKey = "ai_custom_requires_key";
inline constexpr const char* kAiEmbeddingModelKey = "ai_embedding_model";
inline constexpr const char* kThemeModeKey = "theme_mode";
inline constexpr const char* kUiTextScaleKey = "ui_text_scale";
inline constexpr const char* kUpdateAutoCheckKey = "update_auto_check";
inline constexpr const char* kUpdateSkipVersionKey = "update_skip_version";
inline constexpr const char* kUpdateFeedUrlKey = "update_feed_url";
inline constexpr const char* kUpdateLastCheckedAtKey = "update_last_checked_at";
inline constexpr const char* kUpdateCachedLatestVersionKey = "update_cached_latest_version";
inline constexpr const char* kUpdateCachedAssetNameKey = "update_cached_asset_name";
inline constexpr const char* kUpdateCachedAssetUrlKey = "update_cached_asset_url";
inline constexpr const char* kUpdateCachedSha256Key = "update_cached_sha256";
inline constexpr const char* kUpdateCachedNotesVersionKey = "update_cached_notes_version";
inline constexpr const char* kUpdateCachedNotesMarkdownKey = "update_cached_notes_markdown";

class AppSettingsFile {
 public:
  static constexpr const char* kFileName = "settings.enc";
  static constexpr const char* kLegacyFileName = "settings.json";

  // Resolved on every call, so a change of data directory takes effect at once.
  using DirectoryResolver = std::function<std::filesystem::path()>;

  // The application passes resolveDataDirectory over its preferences, and
  // the database provider's write gate: while it is closed, `write` throws
  // WritesSuspendedException and changes nothing.
  explicit AppSettingsFile(DirectoryResolver dataDirectory,
                           std::shared_ptr<const WriteGate> writeGate = nullptr);
  // A fixed directory.
  static AppSettingsFile inDirectory(std::filesystem::path directory);

  // The settings map; never throws. "settings.enc" when it exists (empty when
  // it cannot be decrypted: locked, wrong key, damaged, not an object), else
  // the legacy "settings.json" (empty when it is not a JSON object), else empty.
  SettingsMap read() const;

  // Encrypts and replaces "settings.enc" whole, then deletes the legacy file
  // (ignoring failure). While no master key is active nothing is written and
  // the result is false: settings are never stored in the clear. Write errors
  // propagate, and then the previous file is left as it was.
  bool write(const SettingsMap& settings) const;

  // read, change, write: the form every writer should use. Returns what write
  // returns.
  bool update(const std::function<void(SettingsMap&)>& change) const;

  // While a master key is active and only "settings.json" exists: writes its
  // map encrypted (which deletes the plain file). Any failure is ignored and
  // leaves the files as they were.
  void migrateLegacyIfPresent() const;

  std::filesystem::path encryptedPath() const;
  std::filesystem::path legacyPath() const;

 private:
  DirectoryResolver dataDirectory_;
  std::shared_ptr<const WriteGate> writeGate_;
};

}  // namespace peltrix::storage
