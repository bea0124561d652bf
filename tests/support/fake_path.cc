/*
 * Builds a private bin and work directory inside a temporary directory, writes scripts and links
 * to real programs into bin, and points PATH at it on activate(). The PATH seen at construction
 * comes back when the object is destroyed. ScopedEnv does the same save-and-restore for one
 * variable, and findRealProgram searches a colon-separated PATH.
 */
#include "support/fake_path.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace peltrix::testing {

// dir_ and work_ are built from temp_, which depends on temp_ being declared before them.
FakePath::FakePath() : dir_(temp_ / "bin"), work_(temp_ / "work") {
  std::filesystem::create_directories(dir_);
  std::filesystem::create_directories(work_);
  if (const char* path = std::getenv("PATH")) previousPath_ = path;
}

FakePath::~FakePath() {
  // PATH is put back only if activate() changed it.
  if (!active_) return;
  if (previousPath_) {
    setenv("PATH", previousPath_->c_str(), 1);
  } else {
    unsetenv("PATH");
  }
}

void FakePath::script(const std::string& name, const std::string& body) {
  const std::filesystem::path file = dir_ / name;
  // Removes any earlier script or link of that name so the new file starts fresh; the permissions
  // are then set to owner read, write and execute only.
  std::filesystem::remove(file);
  writeTextFile(file, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

std::filesystem::path FakePath::realProgram(const std::string& name) const {
  // Searches the PATH saved at construction, or /usr/bin:/bin when none was set, and throws when
  // the program is not found.
  return findRealProgram(name, previousPath_.value_or("/usr/bin:/bin"));
}

void FakePath::linkReal(const std::string& name) {
  const std::filesystem::path real = realProgram(name);
  std::filesystem::remove(dir_ / name);
  std::filesystem::create_symlink(real, dir_ / name);
}

void FakePath::remove(const std::string& name) {
  std::filesystem::remove(dir_ / name);
}

void FakePath::activate() {
  active_ = true;
  setenv("PATH", dir_.c_str(), 1);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* current = std::getenv(name_.c_str())) previous_ = current;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::filesystem::path findRealProgram(const std::string& name, const std::string& path) {
  std::string search = path;
  if (search.empty()) {
    const char* env = std::getenv("PATH");
    search = env ? env : "/usr/bin:/bin";
  }
  std::stringstream parts(search);
  std::string dir;
  while (std::getline(parts, dir, ':')) {
    // Empty entries, as in "/a::/b", are skipped, and the first executable match wins.
    if (dir.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("the test needs the program " + name + " on PATH");
}

}  // namespace peltrix::testing
