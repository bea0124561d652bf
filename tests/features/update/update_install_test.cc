/*
 * Tests UpdateService::downloadAndInstall from an offered update to a started installer. Fake
 * programs on a controlled PATH stand in for pkexec, the package managers and the desktop openers,
 * while dpkg-deb and tar link to the real tools so that real .deb files can be built and
 * inspected. offer serves the bytes over TLS and builds the UpdateCheckResult, and install makes a
 * fresh service whose installed executable is a script that marks a file when it is started. The
 * tests check the downloaded copy and its directory, the exact installer arguments, the digest,
 * format and runtime-library checks, the desktop fallback, cancelling and download errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "update_test_fixture.h"

namespace peltrix::update {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// Splits on newlines, so a trailing newline adds no empty last entry.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Polls up to 250 times at 20 ms, about five seconds, for a file that a program started in the
// background writes. Returns false if it never appears.
bool waitForFile(const fs::path& file) {
  for (int i = 0; i < 250; ++i) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class UpdateInstallTest : public UpdateServiceFixture {
 protected:
  UpdateInstallTest() {
    // The package check runs the real dpkg-deb, which lists through tar.
    fake_.linkReal("dpkg-deb");
    fake_.linkReal("tar");
    // pkexec only records its arguments. apt-get has to exist so that it can be found, and its
    // path is what pkexec receives.
    recorder("pkexec", 0);
    fake_.script("apt-get", "exit 99");
    testing::writeTextFile(installed_, "#!/bin/sh\n: > '" + (dir_ / "restarted").string() + "'\n");
    fs::permissions(installed_, fs::perms::owner_all);
  }

  // A fake program that writes its arguments, one a line, to work/<name>.args.
  void recorder(const std::string& name, int exitCode, const std::string& errors = {}) {
    // The script appends one argument per line, so calls pile up in the log until a test deletes
    // it. errors, when given, goes to stderr with no newline added.
    const std::string log = (fake_.work() / (name + ".args")).string();
    std::string body = "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\n";
    if (!errors.empty()) body += "printf '%s' '" + errors + "' >&2\n";
    fake_.script(name, body + "exit " + std::to_string(exitCode));
  }
  std::vector<std::string> argsOf(const std::string& name) const {
    // A program that never ran has no log, which reads as no arguments.
    const fs::path log = fake_.work() / (name + ".args");
    return fs::exists(log) ? lines(testing::readTextFile(log)) : std::vector<std::string>{};
  }

  // A real Debian package holding the given files (paths inside the package).
  std::string deb(const std::vector<std::string>& files) {
    // The counter gives each package its own root and output file, so packages built in one test
    // do not mix.
    const fs::path root = dir_ / ("deb-root-" + std::to_string(++debs_));
    testing::writeTextFile(root / "DEBIAN/control",
                           "Package: peltrix\nVersion: 1.4.1\nArchitecture: amd64\n"
                           "Maintainer: Peltrix <dev@peltrix.app>\nDescription: test package\n");
    for (const std::string& f : files) testing::writeTextFile(root / f, "x");
    const fs::path out = dir_ / ("package-" + std::to_string(debs_) + ".deb");
    // PATH is switched to realPath_ while this call runs, so the package is built by the real
    // dpkg-deb.
    ScopedEnv path("PATH", realPath_);
    const platform::ProcessResult built = runner_->run(
        {"dpkg-deb", "--root-owner-group", "-Zgzip", "-b", root.string(), out.string()});
    EXPECT_EQ(built.exitCode, 0) << built.standardError;
    return testing::readTextFile(out);
  }
  // Holds the executable together with both the versioned libonnxruntime file and its .so.1 name,
  // which passes every check.
  std::string goodDeb() {
    return deb({"usr/lib/peltrix/peltrix", "usr/lib/peltrix/lib/libonnxruntime.so.1.29.0",
                "usr/lib/peltrix/lib/libonnxruntime.so.1"});
  }

  // Goes through a file because sha256OfFile hashes files. Every call reuses the same path.
  std::string sha256Of(const std::string& bytes) {
    const fs::path file = dir_ / "hash-input";
    testing::writeTextFile(file, bytes);
    return sha256OfFile(file);
  }

  // Builds the 1.4.0 to 1.4.1 offer that a check would return and serves the bytes under /pkg/.
  // The digest defaults to the true one, so passing another value tests the mismatch path.
  UpdateCheckResult offer(const std::string& name, const std::string& bytes,
                          std::optional<std::string> sha256 = std::nullopt) {
    server_.serve("/pkg/" + name, bytes);
    UpdateCheckResult result;
    result.updateAvailable = true;
    result.currentVersion = "1.4.0";
    result.latestVersion = "1.4.1";
    result.assetName = name;
    result.downloadUrl = server_.baseUrl() + "/pkg/" + name;
    result.sha256 = sha256 ? *sha256 : sha256Of(bytes);
    return result;
  }

  // Each call makes a new service, so changes to installed_ or receiveTimeout_ made earlier in a
  // test take effect.
  UpdateInstallResult install(const UpdateCheckResult& result, const UpdateCancelToken* cancel = {},
                              const DownloadProgress& progress = {}) {
    UpdateServiceOptions o = options("1.4.0");
    o.installedExecutable = installed_;
    o.http.downloadReceiveTimeout = receiveTimeout_;
    service_ = std::make_unique<UpdateService>(settings_, runner_, o);
    return service_->downloadAndInstall(result, cancel, progress);
  }

  // A successful install leaves one directory here, and a failed or cancelled one should leave
  // none.
  std::vector<fs::path> downloadDirectories() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(downloads_)) out.push_back(entry.path());
    return out;
  }

  fs::path installed_ = dir_ / "installed-peltrix";
  // Thirty seconds by default. The stalled-download case lowers this so that the timeout fires
  // quickly.
  std::chrono::milliseconds receiveTimeout_{std::chrono::seconds(30)};
  int debs_ = 0;
};

TEST_F(UpdateInstallTest, InstallsAVerifiedDebThroughPkexecAndRestarts) {
  std::vector<std::pair<int64_t, int64_t>> progress;
  const std::string bytes = goodDeb();
  const UpdateInstallResult result =
      install(offer("peltrix-linux.deb", bytes), nullptr,
              [&](int64_t received, int64_t total) { progress.emplace_back(received, total); });
  EXPECT_TRUE(result.success) << result.message;
  EXPECT_TRUE(result.restartStarted);

  const auto directories = downloadDirectories();
  ASSERT_EQ(directories.size(), 1u);
  // The download goes into a directory whose name starts with "peltrix-update-", and the file
  // there keeps the asset name and the exact bytes.
  EXPECT_EQ(directories[0].filename().string().rfind("peltrix-update-", 0), 0u);
  const fs::path file = directories[0] / "peltrix-linux.deb";
  EXPECT_EQ(testing::readTextFile(file), bytes);
  // The argument vector, with the paths "which" found.
  EXPECT_EQ(argsOf("pkexec"), (std::vector<std::string>{(fake_.dir() / "apt-get").string(),
                                                        "install", "-y", file.string()}));
  // The restart runs in the background, so the test waits for its marker file.
  EXPECT_TRUE(waitForFile(dir_ / "restarted")) << "the installed program was not started";

  ASSERT_FALSE(progress.empty());
  // The last report gives the full size as both received and total. Pairs sort by received first,
  // so received never went down.
  EXPECT_EQ(progress.back(),
            std::make_pair(static_cast<int64_t>(bytes.size()), static_cast<int64_t>(bytes.size())));
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(UpdateInstallTest, RefusesDownloadsThatFailTheirChecks) {
  const std::string good = goodDeb();
  // This package has the bare .so.1 name, a .bak copy and another library's versioned file, and
  // none of these counts as the runtime library.
  const std::string noRuntime =
      deb({"usr/lib/peltrix/peltrix", "usr/lib/peltrix/lib/libfoo.so.1.2.3",
           "usr/lib/peltrix/lib/libonnxruntime.so.1",
           "usr/lib/peltrix/lib/libonnxruntime.so.1.29.0.bak"});
  // An HTML page served in place of a package must fail the format check, not reach the installer.
  const std::string notADeb = "<!doctype html><p>Mirror maintenance</p>";
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> sha256;
    std::string message;
  };
  const Case cases[] = {
      {"wrong digest", good, std::string(64, 'a'),
       "Downloaded installer failed integrity verification (SHA-256 mismatch)."},
      {"a page, not a package", notADeb, std::nullopt,
       "The downloaded update is not a valid .deb archive."},
      {"no ONNX Runtime", noRuntime, std::nullopt,
       "The downloaded update is missing required runtime libraries (libonnxruntime) and was not "
       "installed to avoid breaking the app. Please install the latest release manually from the "
       "Releases page."},
  };
  for (const Case& c : cases) {
    const UpdateInstallResult result = install(offer("peltrix-linux.deb", c.bytes, c.sha256));
    EXPECT_FALSE(result.success) << c.what;
    EXPECT_EQ(result.message, c.message) << c.what;
  }
  // Across all three refusals, the privilege prompt was never started.
  EXPECT_TRUE(argsOf("pkexec").empty()) << "a package that failed its checks was installed";
}

TEST_F(UpdateInstallTest, AcceptsTheDigestInAnyCase) {
  const std::string bytes = goodDeb();
  std::string upper = sha256Of(bytes);
  // The upper-cased digest, padded with spaces, still matches, and the four recorded pkexec
  // arguments show that the install went ahead.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const UpdateInstallResult result = install(offer("peltrix-linux.deb", bytes, " " + upper + " "));
  EXPECT_TRUE(result.success) << result.message;
  EXPECT_EQ(argsOf("pkexec").size(), 4u);
}

TEST_F(UpdateInstallTest, NeedsAPackageAndItsDigestBeforeDownloading) {
  UpdateCheckResult noAsset = offer("peltrix-linux.deb", "x");
  noAsset.assetName.reset();
  UpdateCheckResult noUrl = offer("peltrix-linux.deb", "x");
  noUrl.downloadUrl = "  ";
  UpdateCheckResult escaping = offer("peltrix-linux.deb", "x");
  escaping.assetName = "../peltrix-linux.deb";
  UpdateCheckResult noDigest = offer("peltrix-linux.deb", "x");
  noDigest.sha256 = " ";

  // A missing asset name, a blank url and a name with a path part all get the same no-installer
  // message.
  for (const auto& offered : {noAsset, noUrl, escaping}) {
    const UpdateInstallResult result = install(offered);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "No installer is available for this platform in the latest release.");
  }
  // A blank digest is refused with a message naming SHA-256. Nothing was requested or downloaded,
  // so every refusal here happens before the download.
  const UpdateInstallResult result = install(noDigest);
  EXPECT_FALSE(result.success);
  EXPECT_NE(result.message.find("SHA-256"), std::string::npos) << result.message;
  EXPECT_TRUE(server_.requestedPaths().empty());
  EXPECT_TRUE(downloadDirectories().empty());
}

TEST_F(UpdateInstallTest, ReportsWhatTheInstallerSaysWhenItFails) {
  const std::string bytes = goodDeb();
  // pkexec fails with padded stderr, and the message carries that text trimmed.
  recorder("pkexec", 100, "  E: Unable to locate package\n");
  UpdateInstallResult result = install(offer("peltrix-linux.deb", bytes));
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "Installation failed: E: Unable to locate package");

  // Without stderr the exit code is reported instead, and a failed install never starts the
  // restart.
  recorder("pkexec", 126);
  result = install(offer("peltrix-linux.deb", bytes));
  EXPECT_EQ(result.message, "Installation failed (exit code 126).");
  EXPECT_FALSE(fs::exists(dir_ / "restarted"));
}

TEST_F(UpdateInstallTest, InstallsRpmPackagesWithTheFirstPackageManagerFound) {
  // rpm lists the package's files for the check.
  const std::string listing = "/usr/lib/peltrix/lib/libonnxruntime.so.1.29.0";
  struct Case {
    std::vector<std::string> managers;
    std::vector<std::string> expected;  // after pkexec, before the file
  };
  // dnf is preferred over yum, and yum over rpm, which with neither present runs as rpm -Uvh
  // --replacepkgs.
  const Case cases[] = {
      {{"dnf", "yum"}, {"dnf", "install", "-y"}},
      {{"yum"}, {"yum", "install", "-y"}},
      {{}, {"rpm", "-Uvh", "--replacepkgs"}},
  };
  const std::string bytes = "an rpm package";
  for (const Case& c : cases) {
    // The managers and the previous pkexec log are removed for each case, because the recorder
    // appends.
    fake_.remove("dnf");
    fake_.remove("yum");
    fs::remove(fake_.work() / "pkexec.args");
    for (const auto& m : c.managers) fake_.script(m, "exit 98");
    // The fake rpm prints the listing only when asked with -qpl.
    fake_.script("rpm", "[ \"$1\" = -qpl ] && printf '%s\\n' '" + listing + "'");
    const UpdateInstallResult result = install(offer("peltrix-linux.rpm", bytes));
    EXPECT_TRUE(result.success) << result.message;
    std::vector<std::string> expected;
    for (const auto& a : c.expected) {
      // The manager is passed by its full path under fake_.dir(), and its options are passed as
      // they are.
      expected.push_back(a == c.expected[0] ? (fake_.dir() / a).string() : a);
    }
    std::vector<std::string> args = argsOf("pkexec");
    ASSERT_FALSE(args.empty());
    // The downloaded package is always the last argument.
    EXPECT_EQ(fs::path(args.back()).filename(), "peltrix-linux.rpm");
    args.pop_back();
    EXPECT_EQ(args, expected);
  }
  // A listing without the runtime library stops it.
  fake_.script("rpm", "printf '/usr/lib/peltrix/peltrix\\n'");
  EXPECT_EQ(install(offer("peltrix-linux.rpm", bytes)).message.substr(0, 47),
            "The downloaded update is missing required runti");
  // When rpm cannot list the package, it counts as not a valid .rpm archive.
  fake_.script("rpm", "exit 1");
  EXPECT_EQ(install(offer("peltrix-linux.rpm", bytes)).message,
            "The downloaded update is not a valid .rpm archive.");
}

TEST_F(UpdateInstallTest, OpensThePackageWithTheDesktopWithoutAPrivilegePrompt) {
  // Without pkexec the package goes to xdg-open. This counts as success, but no restart is started
  // because the user finishes the install.
  fake_.remove("pkexec");
  recorder("xdg-open", 0);
  const std::string bytes = goodDeb();
  UpdateInstallResult result = install(offer("peltrix-linux.deb", bytes));
  EXPECT_TRUE(result.success);
  EXPECT_FALSE(result.restartStarted);
  EXPECT_EQ(result.message, "Opened the installer. Complete installation, then reopen the app.");
  // The opener is started in the background, so the test waits for its log before reading it.
  ASSERT_TRUE(waitForFile(fake_.work() / "xdg-open.args"));
  std::vector<std::string> args = argsOf("xdg-open");
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(fs::path(args[0]).filename(), "peltrix-linux.deb");
  // The opener receives the downloaded file, which is still in place with the same bytes.
  EXPECT_EQ(testing::readTextFile(args[0]), bytes);

  // Without xdg-open, gio opens it.
  fake_.remove("xdg-open");
  recorder("gio", 0);
  result = install(offer("peltrix-linux.deb", bytes));
  EXPECT_TRUE(result.success);
  ASSERT_TRUE(waitForFile(fake_.work() / "gio.args"));
  args = argsOf("gio");
  // gio receives two arguments, "open" and then the file.
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "open");

  // Without apt-get the privilege prompt is not used for a .deb either.
  recorder("pkexec", 0);
  fake_.remove("apt-get");
  EXPECT_EQ(install(offer("peltrix-linux.deb", bytes)).message,
            "Opened the installer. Complete installation, then reopen the app.");
  // Even with pkexec back, a missing apt-get sends the .deb to the desktop opener and leaves the
  // prompt unused.
  EXPECT_TRUE(argsOf("pkexec").empty());
}

TEST_F(UpdateInstallTest, CancellingStopsTheDownloadAndRemovesIt) {
  // 256 KiB in 4 KiB chunks 50 ms apart is 64 chunks, more than three seconds, so cancelling lands
  // mid-download.
  const std::string bytes(256 * 1024, 'p');
  testing::TlsFileServer::Pacing slow;
  slow.chunkBytes = 4096;
  slow.pause = std::chrono::milliseconds(50);
  UpdateCheckResult offered = offer("peltrix-linux.deb", bytes);
  server_.serve("/pkg/peltrix-linux.deb", bytes, slow);
  UpdateCancelToken cancel{false};
  int64_t lastTotal = -1;
  const UpdateInstallResult result =
      install(offered, &cancel, [&](int64_t received, int64_t total) {
        lastTotal = total;
        // Cancels as soon as any bytes have arrived.
        if (received > 0) cancel.store(true);
      });
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "Update download cancelled.");
  // The total was known from the server before cancelling, and the partial download's directory is
  // removed.
  EXPECT_EQ(lastTotal, static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(downloadDirectories().empty());
  EXPECT_TRUE(argsOf("pkexec").empty());
}

TEST_F(UpdateInstallTest, ReportsBrokenAndStalledDownloads) {
  const std::string bytes = goodDeb();
  UpdateCheckResult offered = offer("peltrix-linux.deb", bytes);

  testing::TlsFileServer::Pacing broken;
  // The server stops after half the bytes. The message starts with the download-failed prefix,
  // ends with a period and says nothing of a timeout.
  broken.stopAfter = bytes.size() / 2;
  server_.serve("/pkg/peltrix-linux.deb", bytes, broken);
  UpdateInstallResult result = install(offered);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message.rfind("Update download failed: ", 0), 0u) << result.message;
  EXPECT_EQ(result.message.back(), '.');
  EXPECT_EQ(result.message.find("timed out"), std::string::npos) << result.message;
  EXPECT_TRUE(downloadDirectories().empty());

  testing::TlsFileServer::Pacing stalled;
  // After 100 bytes the server pauses for 4 s, well past the 600 ms receive timeout, which
  // produces the timeout message.
  stalled.stopAfter = 100;
  stalled.pause = std::chrono::seconds(4);
  server_.serve("/pkg/peltrix-linux.deb", bytes, stalled);
  receiveTimeout_ = std::chrono::milliseconds(600);
  result = install(offered);
  EXPECT_EQ(result.message,
            "Update download failed: the download timed out (the update server may be "
            "unreachable).");
  EXPECT_TRUE(downloadDirectories().empty());

  server_.serve("/pkg/peltrix-linux.deb", bytes);
  // A missing path yields the status 404 message.
  offered.downloadUrl = server_.baseUrl() + "/pkg/missing.deb";
  result = install(offered);
  EXPECT_EQ(result.message, "Update download failed: the server answered with status 404.");

  // A plain http address is refused with its own message, and no failed download reached pkexec.
  offered.downloadUrl = "http://127.0.0.1:9/pkg/peltrix-linux.deb";
  result = install(offered);
  EXPECT_EQ(result.message.rfind("Update download failed: the address is not an https", 0), 0u)
      << result.message;
  EXPECT_TRUE(argsOf("pkexec").empty());
}

}  // namespace
}  // namespace peltrix::update
