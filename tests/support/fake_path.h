// A PATH made for one test: a directory holding fake programs (shell scripts
// the test writes) and links to the few real tools it lets through, so which
// programs "exist" is up to the test. While a FakePath is active, PATH names
// only its directory; the previous PATH comes back when it is destroyed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace peltrix::testing {

class FakePath {
 public:
  FakePath();
  ~FakePath();
  FakePath(const FakePath&) = delete;
  FakePath& operator=(const FakePath&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // A scratch directory beside the programs (markers, logs, downloads).
  const std::filesystem::path& work() const { return work_; }

  // Writes an executable "#!/bin/sh" script. Scripts see only this PATH, so
  // they use shell built-ins or absolute paths for anything else.
  void script(const std::string& name, const std::string& body);
  // Links the real program of that name from the PATH in force before.
  void linkReal(const std::string& name);
  // Where that real program is.
  std::filesystem::path realProgram(const std::string& name) const;
  void remove(const std::string& name);

  // Makes PATH this directory alone.
  void activate();

 private:
  TempDir temp_;
  std::filesystem::path dir_;
  std::filesystem::path work_;
  std::optional<std::string> previousPath_;
  bool active_ = false;
};

// Sets (or, with nullopt, unsets) an environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// The real program of that name on a PATH (the process's when empty).
std::filesystem::path findRealProgram(const std::string& name, const std::string& path = {});

}  // namespace peltrix::testing
