// The desktop user's key-value preferences store: only what is needed before
// unlocking (the data directory) lives here; everything else is in the encrypted
// settings file.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace peltrix::platform {

class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;
  virtual std::optional<std::string> getString(const std::string& key) const = 0;
  virtual void setString(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
};

// A small JSON object in a file, replaced atomically on every change. Unreadable or
// damaged files read as empty (the preferences only hold a location hint).
class FilePreferencesStore : public PreferencesStore {
 public:
  // Defaults to "preferences.json" in the application-support directory.
  explicit FilePreferencesStore(std::filesystem::path file);
  FilePreferencesStore();

  std::optional<std::string> getString(const std::string& key) const override;
  void setString(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  std::map<std::string, std::string> load() const;
  void store(const std::map<std::string, std::string>& values);
  std::filesystem::path file_;
};

// In-memory store for tests and headless tools.
class MemoryPreferencesStore : public PreferencesStore {
 public:
  std::optional<std::string> getString(const std::string& key) const override;
  void setString(const std::string& key, const std::string& value) override {
    values_[key] = value;
  }
  void remove(const std::string& key) override { values_.erase(key); }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace peltrix::platform
