// What the About tab and the help pages need without a window: the product's
// addresses, the feedback e-mail address built for the running version, which
// document links may leave the program, and reading the bundled documents.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace peltrix::about {

inline constexpr const char* kProductName = "Peltrix";
inline constexpr const char* kTagline =
    "A powerful, cross-platform mind map editor with AI assistance";
inline constexpr const char* kWebsiteUrl = "https://peltrix.app";
inline constexpr const char* kLicenseUrl = "https://peltrix.app/license";
inline constexpr const char* kDonateUrl = "https://peltrix.app/support";
inline constexpr const char* kFeedbackAddress = "feedback@peltrix.app";

// "Peltrix feedback (v" + version + ")", or "Peltrix feedback" without one.
std::string feedbackSubject(std::string_view displayVersion);
// The "mailto" address for feedback about this version: the subject travels
// percent-encoded in the query.
std::string feedbackMailto(std::string_view displayVersion);

// True only for an absolute http or https address with a host: the only
// links a document may open in the browser.
bool isWebLink(std::string_view url);

// Where the bundled assets live: "assets" beside the executable.
std::filesystem::path defaultAssetRoot();

// The asset `relativePath` under `root` as text, without a leading byte-order
// mark. Throws std::runtime_error when it cannot be read.
std::string readAssetText(const std::filesystem::path& root, const std::string& relativePath);

// The release notes of the running build.
struct ReleaseNotes {
  std::string version;
  std::string markdown;
};

// The bundled notes for `packageVersion`: "docs/releases/v<x.y.z>.md" for its
// leading x.y.z, or else the newest bundled notes not newer than it. None
// when the version has no x.y.z, when nothing fits, or when the notes are
// blank or unreadable.
std::optional<ReleaseNotes> loadBundledReleaseNotes(const std::filesystem::path& root,
                                                    std::string_view packageVersion);

}  // namespace peltrix::about
