/*
 * Builds the feedback mail address from a version string, decides which links may leave the
 * program, and reads bundled text assets from disk. Release notes are found by taking the leading
 * x.y.z of the package version. The exact file under docs/releases is tried first; failing that,
 * the directory is scanned for the newest version not above it. readAssetText throws on failure,
 * but the release-note path catches that and any other exception and reports it as no notes.
 */
#include "features/about/about_info.h"

#include <glib.h>

#include <array>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "core/platform/paths.h"
#include "core/util/text.h"

namespace peltrix::about {

namespace fs = std::filesystem;

std::string feedbackSubject(std::string_view displayVersion) {
  // Surrounding white space is dropped first, so a version made only of spaces gives the bare
  // subject, and " 2.1.0 " gives a subject ending in "(v2.1.0)".
  const std::string version = util::trim(std::string(displayVersion));
  if (version.empty()) return "Peltrix feedback";
  return "Peltrix feedback (v" + version + ")";
}

std::string feedbackMailto(std::string_view displayVersion) {
  const std::string subject = feedbackSubject(displayVersion);
  // Everything but the unreserved characters is escaped, spaces as %20.
  char* escaped = g_uri_escape_string(subject.c_str(), nullptr, FALSE);
  // The escaped buffer belongs to the caller, so it is copied here and then released with g_free.
  // With no extra allowed characters, parentheses are encoded too, so "(v2.1.0)" travels as
  // "%28v2.1.0%29".
  std::string query(escaped);
  g_free(escaped);
  return std::string("mailto:") + kFeedbackAddress + "?subject=" + query;
}

bool isWebLink(std::string_view url) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  const char* host = g_uri_get_host(uri);
  // A scheme alone is not enough: an http address with an empty authority has no host, and schemes
  // such as mailto or file are refused whatever they name.
  const bool web = (scheme == "http" || scheme == "https") && host != nullptr && *host != '\0';
  g_uri_unref(uri);
  return web;
}

fs::path defaultAssetRoot() {
  return platform::executableDirectory() / "assets";
}

std::string readAssetText(const fs::path& root, const std::string& relativePath) {
  std::ifstream in(root / relativePath, std::ios::binary);
  if (!in) throw std::runtime_error("Asset not found: " + relativePath);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Asset could not be read: " + relativePath);
  std::string content = text.str();
  // A comparison at position 0 is a starts-with test, so only a leading UTF-8 byte-order mark is
  // removed, never one further in.
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
  return content;
}

namespace {

using Version = std::array<int, 3>;

// Reads x.y.z only from the very start of the text, because the pattern is anchored. "1.4.2-beta"
// gives {1, 4, 2} with "1.4.2" in matched, while "v1.4.2" gives none. A part too large for int
// makes stoi throw out_of_range, which also gives none; matched is written only on success.
std::optional<Version> leadingVersion(const std::string& text, std::string* matched = nullptr) {
  static const std::regex pattern(R"(^(\d+)\.(\d+)\.(\d+))");
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return std::nullopt;
  try {
    Version v{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
    if (matched) *matched = m[0];
    return v;
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

std::optional<ReleaseNotes> notesFrom(const fs::path& root, const std::string& relativePath,
                                      const std::string& version) {
  try {
    std::string markdown = readAssetText(root, relativePath);
    // Notes that are empty or only white space count as none.
    if (util::trim(markdown).empty()) return std::nullopt;
    return ReleaseNotes{version, std::move(markdown)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<ReleaseNotes> loadBundledReleaseNotes(const fs::path& root,
                                                    std::string_view packageVersion) {
  std::string wanted;
  const std::optional<Version> current =
      leadingVersion(util::trim(std::string(packageVersion)), &wanted);
  if (!current) return std::nullopt;
  const std::string exact = "docs/releases/v" + wanted + ".md";
  // When the exact file exists its result is final: blank or unreadable exact notes give none
  // rather than falling back to older notes.
  if (fs::exists(root / exact)) return notesFrom(root, exact, wanted);

  // The newest bundled notes that are not newer than this build.
  static const std::regex name(R"(^v(\d+\.\d+\.\d+)\.md$)");
  std::optional<Version> best;
  std::string bestText;
  std::error_code error;
  // The error_code overload turns a missing or unreadable releases directory into an empty loop
  // instead of an exception.
  for (const auto& entry : fs::directory_iterator(root / "docs" / "releases", error)) {
    std::smatch m;
    const std::string file = entry.path().filename().string();
    if (!std::regex_match(file, m, name)) continue;
    const std::string text = m[1];
    const std::optional<Version> v = leadingVersion(text);
    // Arrays compare element by element, so 1.10.0 ranks above 1.9.3. For a build at 1.4.2 with
    // v1.3.0.md, v1.4.0.md and v1.5.0.md bundled, 1.5.0 is skipped as newer and 1.4.0 wins. Among
    // equal versions the first one seen is kept.
    if (!v || *v > *current || (best && *v <= *best)) continue;
    best = v;
    bestText = text;
  }
  if (!best) return std::nullopt;
  // The path is rebuilt from the matched text, so a file name with leading zeros is read under its
  // own spelling.
  return notesFrom(root, "docs/releases/v" + bestText + ".md", bestText);
}

}  // namespace peltrix::about
