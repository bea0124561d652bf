/*
 * Tests the platform's OllamaInstaller with real which, sh and curl (or wget) against a local
 * HTTPS file server. pkexec, sudo, systemctl and ollama are shell scripts on a fake PATH that
 * append their arguments to calls.log. install() is expected to report its stages, to download
 * only over HTTPS, and to check the script's SHA-256 against the configured digest before running
 * it. It runs the script through pkexec or as the user and leaves no download behind in TMPDIR.
 * startService() is checked for the order in which it tries the system service, the user service
 * and a hand-started server with a private log, and the config loader and default log path for
 * their fallbacks.
 */
#include "features/ai_chat/ollama_installer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto/primitives.h"
#include "core/util/secure_bytes.h"
#include "core/util/text.h"
#include "support/ai_test_server.h"
#include "support/fake_path.h"
#include "support/temp_dir.h"
#include "support/tls_file_server.h"

namespace peltrix::ai {
namespace {

using testing::FakePath;
using testing::ScopedEnv;

// Hex SHA-256 of a text, used to set the digest that a served script must match.
std::string sha256Hex(const std::string& text) {
  const util::SecureBytes digest = crypto::sha256(crypto::asBytes(text));
  return util::toHex(digest.data(), digest.size());
}

// A missing file gives an empty list, so "no calls at all" compares as empty. The empty piece
// after a final newline is dropped.
std::vector<std::string> lines(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) return {};
  std::vector<std::string> result = util::split(testing::readTextFile(file), '\n');
  if (!result.empty() && result.back().empty()) result.pop_back();
  return result;
}

// The real download tools against an HTTPS server of our own, with fake
// pkexec, sudo and systemctl, and an install script that "installs" a fake
// ollama into the test's PATH.
class OllamaInstallerTest : public ::testing::Test {
 protected:
  // Only the linked real tools and the scripted fakes are on the fake PATH, so pkexec, sudo and
  // ollama are absent unless a test adds them. The digest is taken from the served script, so the
  // default setup passes the integrity check.
  void SetUp() override {
    fake_.linkReal("which");
    fake_.linkReal("sh");
    fake_.linkReal("curl");
    fake_.activate();
    tls_.serve("/install.sh", installScript());
    config_.scriptUrl = tls_.baseUrl() + "/install.sh";
    config_.scriptSha256 = sha256Hex(installScript());
    // The log is placed under the fake work folder so that the hand-started server's output and
    // permissions can be inspected.
    config_.serviceLogFile = fake_.work() / "logs" / "ollama-serve.log";
  }

  // What the script does when run: leaves a marker saying who ran it and how,
  // then puts an "ollama" on PATH.
  std::string installScript(const std::string& then = {}) const {
    // The marker line always comes first, so the marker file proves the script ran even when
    // "then" replaces the default step that installs a fake ollama.
    return ": > '" + marker().string() + "'\n" +
           (then.empty()
                ? "printf '#!/bin/sh\\nexit 0\\n' > '" + (fake_.dir() / "ollama").string() +
                      "'\n/bin/chmod 755 '" + (fake_.dir() / "ollama").string() + "'\n"
                : then);
  }
  std::filesystem::path marker() const { return fake_.work() / "script-ran"; }
  std::filesystem::path calls() const { return fake_.work() / "calls.log"; }

  // A pkexec that records its arguments and runs them (approval given), or
  // answers with `code` (approval refused).
  void fakePkexec(int code = -1) {
    const std::string record = "echo \"pkexec $*\" >> '" + calls().string() + "'\n";
    // With code -1 the fake execs its arguments, so the script really runs. Any other code is
    // returned without running anything, which stands for a refused approval.
    fake_.script("pkexec", record + (code < 0 ? "exec \"$@\"" : "exit " + std::to_string(code)));
  }
  void fakeSudo() {
    // sudo records its call and always fails with 99, so any use of it would show in calls.log.
    fake_.script("sudo", "echo \"sudo $*\" >> '" + calls().string() + "'\nexit 99");
  }

  std::unique_ptr<OllamaInstaller> installer() {
    // A fresh installer is built on every call, so it picks up config_ as the test last changed
    // it.
    return OllamaInstaller::forPlatform(std::make_shared<platform::SpawnProcessRunner>(), config_);
  }

  // Runs install() and returns the stages it reported, or the failure's text
  // as the last entry, prefixed "failed: ".
  std::vector<std::string> install() {
    std::vector<std::string> stages;
    try {
      installer()->install([&stages](const InstallProgress& progress) {
        stages.push_back(progress.stage + (progress.done ? " (done)" : ""));
        return true;
      });
    } catch (const OllamaInstallException& error) {
      stages.push_back(std::string("failed: ") + error.what());
    }
    return stages;
  }

  testing::TlsFileServer tls_;
  // This must come after tls_, whose certificate file it reads, so that curl trusts the test
  // server.
  ScopedEnv caBundle_{"CURL_CA_BUNDLE", tls_.certificateFile().string()};
  FakePath fake_;
  // Downloads land here, so what is left behind can be checked.
  testing::TempDir tmp_;
  // Downloads go to TMPDIR, so this must follow tmp_, and every test can require the folder to be
  // empty afterwards.
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
  OllamaInstallerConfig config_;
};

// The same text is expected both for a download that fails its digest and for a digest that cannot
// be used at all.
const std::string kFailedIntegrity =
    std::string("failed: ") + "Installer integrity check failed — refusing to run it.";

TEST_F(OllamaInstallerTest, AnInstalledOllamaIsLeftAlone) {
  fake_.script("ollama", "exit 0");
  fakePkexec();
  // With ollama already on PATH the installer stops after checking: it makes no download request
  // and never calls pkexec.
  EXPECT_EQ(install(), (std::vector<std::string>{"checking", "done (done)"}));
  EXPECT_TRUE(tls_.requestedPaths().empty());
  EXPECT_FALSE(std::filesystem::exists(calls()));
}

TEST_F(OllamaInstallerTest, RunsTheVerifiedScriptThroughPkexecAndDeletesIt) {
  fakePkexec();
  fakeSudo();
  auto subject = installer();
  // isInstalled turns true only once the script has put the fake ollama on PATH.
  EXPECT_FALSE(subject->isInstalled());

  EXPECT_EQ(install(), (std::vector<std::string>{"checking", "running installer", "done (done)"}));

  EXPECT_TRUE(subject->isInstalled());
  EXPECT_TRUE(std::filesystem::exists(marker()));
  EXPECT_EQ(tls_.requestedPaths(), std::vector<std::string>{"/install.sh"});
  // pkexec was handed the shell and the downloaded file: no command text.
  const std::vector<std::string> recorded = lines(calls());
  ASSERT_EQ(recorded.size(), 1u);
  // The download is a TMPDIR file with a "peltrix-ollama-" prefix. The file pkexec received is
  // gone afterwards, and TMPDIR is empty.
  const std::string prefix = "pkexec sh " + tmp_.path().string() + "/peltrix-ollama-";
  EXPECT_TRUE(util::startsWith(recorded[0], prefix)) << recorded[0];
  const std::string file = recorded[0].substr(std::string("pkexec sh ").size());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
}

TEST_F(OllamaInstallerTest, WithoutPkexecTheScriptRunsAsTheUser) {
  fakeSudo();
  // Without pkexec the script runs through sh directly as the user, yet the stages are the same.
  EXPECT_EQ(install(), (std::vector<std::string>{"checking", "running installer", "done (done)"}));
  EXPECT_TRUE(std::filesystem::exists(marker()));
  // sudo only has to exist; the script itself asks for it where it needs it.
  EXPECT_FALSE(std::filesystem::exists(calls()));
}

TEST_F(OllamaInstallerTest, AScriptThatDoesNotMatchTheDigestIsDeletedAndNeverRun) {
  fakePkexec();
  // The added line changes the digest, so the download fails the check. It is requested once,
  // never run, and removed.
  tls_.serve("/install.sh", installScript() + "# one changed byte\n");

  EXPECT_EQ(install().back(), kFailedIntegrity);

  EXPECT_EQ(tls_.requestedPaths(), std::vector<std::string>{"/install.sh"});
  EXPECT_FALSE(std::filesystem::exists(marker()));
  EXPECT_FALSE(std::filesystem::exists(calls()));
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
}

TEST_F(OllamaInstallerTest, WithoutAConfiguredDigestNothingIsFetched) {
  fakePkexec();
  // Empty, non-hex, 63-character and non-hex 64-character digests all fail after the "running
  // installer" stage but before any request, so a digest needs 64 hex characters.
  const std::vector<std::string> digests = {"", "not-a-digest", std::string(63, 'a'),
                                            std::string(64, 'g')};
  for (const std::string& digest : digests) {
    SCOPED_TRACE(digest);
    config_.scriptSha256 = digest;
    EXPECT_EQ(install(),
              (std::vector<std::string>{"checking", "running installer", kFailedIntegrity}));
  }
  EXPECT_TRUE(tls_.requestedPaths().empty());
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(OllamaInstallerTest, TheDigestIsComparedIgnoringCase) {
  fakePkexec();
  std::string upper = config_.scriptSha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Surrounding spaces are trimmed and case is ignored when the configured digest is compared with
  // the download's.
  config_.scriptSha256 = "  " + upper + " ";
  EXPECT_EQ(install().back(), "done (done)");
}

TEST_F(OllamaInstallerTest, OnlyHttpsDownloadsAreMade) {
  fakePkexec();
  testing::AiTestServer plain;
  plain.on("GET", "/install.sh", testing::ScriptedReply::text(installScript(), "text/plain"));

  // A plain http address is refused before any tool runs.
  config_.scriptUrl = plain.baseUrl() + "/install.sh";
  const std::vector<std::string> refused = install();
  EXPECT_EQ(refused.back(),
            "failed: The Ollama installer is only downloaded over HTTPS, not from " +
                config_.scriptUrl + ".");

  // An https address that redirects to http is not followed.
  tls_.redirect("/moved.sh", plain.baseUrl() + "/install.sh");
  config_.scriptUrl = tls_.baseUrl() + "/moved.sh";
  const std::vector<std::string> redirected = install();
  // The download tool refuses to follow the redirect to http and exits with 1, and that exit and
  // its error text become the failure. The plain server sees no request.
  EXPECT_TRUE(util::startsWith(redirected.back(), "failed: Ollama installer failed (exit 1): "))
      << redirected.back();

  EXPECT_EQ(plain.requestCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(OllamaInstallerTest, AFailedDownloadReportsTheToolsExitCodeAndErrors) {
  fakePkexec();
  config_.scriptUrl = tls_.baseUrl() + "/missing.sh";
  // A 404 makes curl exit 22 in fail mode, and its stderr, including the status, becomes part of
  // the failure text. pkexec is never asked, and nothing is left in TMPDIR.
  const std::string last = install().back();
  EXPECT_TRUE(util::startsWith(last, "failed: Ollama installer failed (exit 22): curl: (22)"))
      << last;
  EXPECT_NE(last.find("404"), std::string::npos) << last;
  EXPECT_FALSE(std::filesystem::exists(calls()));
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
}

TEST_F(OllamaInstallerTest, DownloadsWithWgetWhenThereIsNoCurl) {
  fake_.remove("curl");
  fake_.linkReal("wget");
  fakePkexec();
  // wget is pointed at the test certificate through a WGETRC file, because CURL_CA_BUNDLE only
  // affects curl.
  testing::writeTextFile(fake_.work() / "wgetrc",
                         "ca_certificate = " + tls_.certificateFile().string() + "\n");
  ScopedEnv wgetrc("WGETRC", (fake_.work() / "wgetrc").string());
  EXPECT_EQ(install(), (std::vector<std::string>{"checking", "running installer", "done (done)"}));
  EXPECT_TRUE(std::filesystem::exists(marker()));
}

TEST_F(OllamaInstallerTest, MapsTheInstallersExitToItsFailure) {
  // The manual-install hint with the configured URL, which is appended to failures that a retry
  // would not fix.
  const std::string manual = " Install Ollama manually: curl -fsSL " + config_.scriptUrl + " | sh";
  const struct {
    const char* name;
    int pkexecCode;  // -1: pkexec approves and runs the script
    bool withPkexec;
    std::string scriptTail;
    std::string failure;
  } cases[] = {
      {"dismissed", 126, true, "", "pkexec dismissed by user."},
      {"not authorized", 127, true, "", "pkexec dismissed by user."},
      {"script fails", -1, true, "echo 'disk full' >&2\nexit 3\n",
       "Ollama installer failed (exit 3): disk full\n"},
      // Without pkexec in the way, 127 is the script's own failure.
      {"script exits 127 as the user", -1, false, "echo 'gone' >&2\nexit 127\n",
       "Ollama installer failed (exit 127): gone\n"},
      {"installs nothing", -1, true, "exit 0\n",
       "The installer reported success but the `ollama` command is still not available. The "
       "download may have been blocked or produced nothing." +
           manual},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no pkexec, and sudo is always present. The digest is recomputed for
    // each case's script, so the integrity check passes and the exit code alone decides the
    // failure.
    fake_.remove("pkexec");
    fakeSudo();
    if (c.withPkexec) fakePkexec(c.pkexecCode);
    const std::string script = installScript(c.scriptTail.empty() ? "exit 0\n" : c.scriptTail);
    tls_.serve("/install.sh", script);
    config_.scriptSha256 = sha256Hex(script);
    EXPECT_EQ(install().back(), "failed: " + c.failure);
    EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
  }
}

TEST_F(OllamaInstallerTest, NeedsAWayToBecomeAdministratorAndADownloadTool) {
  // Without pkexec or sudo the installer fails right after checking. With sudo alone but neither
  // curl nor wget, it fails for want of a download tool. Neither case sends a request.
  const std::string url = config_.scriptUrl;
  // No pkexec, no sudo.
  EXPECT_EQ(install(), (std::vector<std::string>{
                           "checking",
                           "failed: Neither pkexec nor sudo is available. Install Ollama "
                           "manually: curl -fsSL " +
                               url + " | sh"}));
  // sudo alone is enough; then neither curl nor wget.
  fakeSudo();
  fake_.remove("curl");
  EXPECT_EQ(install(),
            (std::vector<std::string>{
                "checking",
                "failed: Cannot download the Ollama installer: neither curl nor wget is "
                "installed. Install one (e.g. `sudo apt install curl`) and try again, or install "
                "Ollama manually: curl -fsSL " +
                    url + " | sh"}));
  EXPECT_TRUE(tls_.requestedPaths().empty());
}

TEST_F(OllamaInstallerTest, StoppingAtAStepEndsTheInstallationThere) {
  fakePkexec();
  std::vector<std::string> stages;
  installer()->install([&stages](const InstallProgress& progress) {
    stages.push_back(progress.stage);
    // When the sink refuses the "running installer" stage, install() ends quietly there, before
    // the script is requested.
    return progress.stage != "running installer";
  });
  EXPECT_EQ(stages, (std::vector<std::string>{"checking", "running installer"}));
  EXPECT_TRUE(tls_.requestedPaths().empty());
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

// --- Starting the service ------------------------------------------------------

class OllamaServiceStartTest : public OllamaInstallerTest {
 protected:
  // Records every call, then exits with userCode when the first argument is --user and with
  // systemCode otherwise.
  void fakeSystemctl(int systemCode, int userCode) {
    fake_.script("systemctl", "echo \"systemctl $*\" >> '" + calls().string() + "'\n" +
                                  "if [ \"$1\" = --user ]; then exit " + std::to_string(userCode) +
                                  "; fi\nexit " + std::to_string(systemCode));
  }
  void fakeOllamaServe() {
    // A fake ollama that records its arguments and prints "serving", which the hand-started server
    // writes into the log.
    fake_.script("ollama", "echo \"ollama $*\" >> '" + calls().string() + "'\necho serving");
  }
  // Polls for up to 20 seconds for a non-empty log, since startService returns before the started
  // server has written anything.
  std::string waitForServeLog() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(config_.serviceLogFile)) {
        const std::string content = testing::readTextFile(config_.serviceLogFile);
        if (!content.empty()) return content;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }
};

TEST_F(OllamaServiceStartTest, TheFirstWayThatWorksWins) {
  const struct {
    const char* name;
    bool pkexec;
    int systemCode;
    int userCode;
    std::vector<std::string> calls;
  } cases[] = {
      {"system service through pkexec",
       true,
       0,
       0,
       {"pkexec systemctl start ollama", "systemctl start ollama"}},
      {"user service without pkexec", false, 0, 0, {"systemctl --user start ollama"}},
      {"user service after pkexec failed",
       true,
       5,
       0,
       {"pkexec systemctl start ollama", "systemctl start ollama",
        "systemctl --user start ollama"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // calls.log and pkexec are reset for each case, so each recorded list belongs to that case
    // alone.
    std::filesystem::remove(calls());
    fake_.remove("pkexec");
    if (c.pkexec) fakePkexec();
    fakeSystemctl(c.systemCode, c.userCode);
    fakeOllamaServe();
    installer()->startService();
    // The system service is tried through pkexec first, and when it starts nothing else runs.
    // Without pkexec the system service is skipped and --user is tried. A failed system start
    // falls through to --user. No case reaches a hand-started server, so no log appears.
    EXPECT_EQ(lines(calls()), c.calls);
    EXPECT_FALSE(std::filesystem::exists(config_.serviceLogFile));
  }
}

TEST_F(OllamaServiceStartTest, LastServesByHandWithAPrivateLog) {
  fakePkexec(126);
  fakeSystemctl(1, 1);
  fakeOllamaServe();
  // pkexec refuses and both systemctl forms fail, so "ollama serve" runs directly with its output
  // in the configured log. The refused pkexec never ran systemctl, so only the --user call is
  // recorded.
  installer()->startService();
  EXPECT_EQ(waitForServeLog(), "serving\n");
  EXPECT_EQ(lines(calls()),
            (std::vector<std::string>{"pkexec systemctl start ollama",
                                      "systemctl --user start ollama", "ollama serve"}));
  const auto folder = std::filesystem::status(config_.serviceLogFile.parent_path()).permissions();
  // The log's folder must be accessible to its owner only, and the log itself readable and
  // writable by its owner only.
  EXPECT_EQ(folder & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  const auto log = std::filesystem::status(config_.serviceLogFile).permissions();
  EXPECT_EQ(log & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(OllamaServiceStartTest, NothingToStartWithIsNotAnError) {
  // No pkexec, no systemctl, no ollama: the caller finds out by polling.
  EXPECT_NO_THROW(installer()->startService());
  EXPECT_FALSE(std::filesystem::exists(calls()));
}

// --- Configuration ---------------------------------------------------------------

TEST(OllamaInstallerConfigTest, ReadsTheShippedFileAndFallsBackSafely) {
  testing::TempDir dir;
  const std::string digest(64, 'a');
  // The URL is trimmed of spaces. A URL that is not a string, content that is not JSON, or a
  // missing file all fall back to kDefaultOllamaInstallScriptUrl, and the digest then falls back
  // to empty, which install() refuses to use.
  const struct {
    const char* name;
    std::optional<std::string> content;
    std::string url;
    std::string sha;
  } cases[] = {
      {"complete",
       R"({"install_script_url": " https://mirror.example/install.sh ", "install_script_sha256": ")" +
           digest + "\"}",
       "https://mirror.example/install.sh", digest},
      {"no digest", R"({"install_script_url": "https://mirror.example/install.sh"})",
       "https://mirror.example/install.sh", ""},
      {"wrong types", R"({"install_script_url": 5, "install_script_sha256": ["x"]})",
       kDefaultOllamaInstallScriptUrl, ""},
      {"not JSON", "install_script_sha256 = aaaa", kDefaultOllamaInstallScriptUrl, ""},
      {"missing file", std::nullopt, kDefaultOllamaInstallScriptUrl, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / (std::string(c.name) + ".json");
    if (c.content) testing::writeTextFile(file, *c.content);
    const OllamaInstallerConfig config = loadOllamaInstallerConfig(file);
    EXPECT_EQ(config.scriptUrl, c.url);
    EXPECT_EQ(config.scriptSha256, c.sha);
  }
}

TEST(OllamaInstallerConfigTest, TheShippedConfigurationNamesAnHttpsScript) {
  // Reads the configuration that ships in the source tree, so the shipped script address is held
  // to HTTPS.
  const OllamaInstallerConfig config = loadOllamaInstallerConfig(
      std::filesystem::path(PELTRIX_SOURCE_DIR) / "assets" / "config" / "ollama_installer.json");
  EXPECT_TRUE(util::startsWith(config.scriptUrl, "https://")) << config.scriptUrl;
}

TEST(OllamaInstallerConfigTest, TheServerLogLivesInTheUsersCacheFolder) {
  testing::TempDir dir;
  {
    // With XDG_CACHE_HOME set, the log sits in an app-named folder directly under it. With the
    // variable unset, the path falls back to .cache under HOME.
    ScopedEnv cache("XDG_CACHE_HOME", dir.path().string());
    EXPECT_EQ(defaultOllamaServiceLog(), dir / "app.peltrix.Peltrix" / "ollama-serve.log");
  }
  ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  ScopedEnv home("HOME", dir.path().string());
  const std::filesystem::path log = defaultOllamaServiceLog();
  EXPECT_EQ(log.filename(), "ollama-serve.log");
  EXPECT_NE(log.string().find("/.cache/app.peltrix.Peltrix/"), std::string::npos);
}

}  // namespace
}  // namespace peltrix::ai
