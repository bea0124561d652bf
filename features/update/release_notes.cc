/*
 * Finds the bundled markdown notes for the running build. It first tries the file named after the
 * version's leading major.minor.patch; if that is missing, unreadable or blank, it uses the newest
 * notes file whose version is not above it. readNotes turns every failure into nullopt, so each
 * lookup can simply fall through.
 */
#include "features/update/release_notes.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "core/util/text.h"
#include "features/update/update_semver.h"

namespace peltrix::update {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> readNotes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string markdown = text.str();
  // A leading three-byte marker is dropped before the blank check, so a file holding only that
  // marker counts as blank.
  if (util::startsWith(markdown, "\xEF\xBB\xBF")) markdown.erase(0, 3);
  if (util::isBlank(markdown)) return std::nullopt;
  return markdown;
}

}  // namespace

std::optional<CachedReleaseNotes> loadBundledReleaseNotes(const fs::path& assetsDir,
                                                          const std::string& packageVersion) {
  static const std::regex kLeading(R"(^(\d+\.\d+\.\d+))");
  const std::string trimmed = util::trim(packageVersion);
  std::smatch match;
  // Only the leading x.y.z counts: "1.4.2-beta" gives "1.4.2", and a string not starting with
  // three numbers gives nullopt.
  if (!std::regex_search(trimmed, match, kLeading)) return std::nullopt;
  const std::string version = match[1];
  const fs::path releases = assetsDir / "docs" / "releases";

  if (auto notes = readNotes(releases / ("v" + version + ".md"))) {
    return CachedReleaseNotes{version, std::move(*notes)};
  }
  static const std::regex kFile(R"(^v(\d+\.\d+\.\d+)\.md$)");
  std::optional<std::string> best;
  std::error_code error;
  for (fs::directory_iterator it(releases, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::smatch file;
    if (!std::regex_match(name, file, kFile)) continue;
    const std::string candidate = file[1];
    if (UpdateSemver::compare(candidate, version) > 0) continue;
    // Keeps the greatest version not above the running one: with v1.3.0, v1.4.0 and v1.5.0
    // present, 1.4.2 picks v1.4.0.
    if (!best || UpdateSemver::compare(candidate, *best) > 0) best = candidate;
  }
  if (!best) return std::nullopt;
  auto notes = readNotes(releases / ("v" + *best + ".md"));
  if (!notes) return std::nullopt;
  return CachedReleaseNotes{*best, std::move(*notes)};
}

}  // namespace peltrix::update
