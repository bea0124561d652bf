// What the update service's tests share: a real settings file under an active
// master key, a loopback HTTPS feed whose certificate only these tests trust,
// a PATH of fake programs, and the real process runner.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/crypto/master_key.h"
#include "core/platform/process_runner.h"
#include "core/storage/app_settings.h"
#include "features/update/update_service.h"
#include "support/fake_path.h"
#include "support/temp_dir.h"
#include "support/tls_file_server.h"

namespace peltrix::update {

class UpdateServiceFixture : public ::testing::Test {
 protected:
  // Saves the inherited PATH, then installs a master key whose byte i is 0x40 + i (byte 0 is 0x40,
  // byte 5 is 0x45), links the real which and sh into the fake PATH and writes an os-release
  // naming debian. Only after all that is the fake PATH activated.
  UpdateServiceFixture() {
    if (const char* path = std::getenv("PATH")) realPath_ = path;
    util::SecureBytes bytes(crypto::MasterKey::kSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x40 + i);
    crypto::ActiveMasterKey::set(std::make_shared<crypto::MasterKey>(std::move(bytes)));
    fake_.linkReal("which");
    fake_.linkReal("sh");
    testing::writeTextFile(osRelease_, "ID=debian\n");
    // Which package tools exist is up to each test.
    fake_.activate();
  }
  // The key was installed through a static call rather than held by the fixture, so it is cleared
  // here and a later test does not inherit it.
  ~UpdateServiceFixture() override { crypto::ActiveMasterKey::clear(); }

  UpdateServiceOptions options(const std::string& currentVersion) {
    UpdateServiceOptions o;
    o.currentVersion = currentVersion;
    o.builtInFeedUrl = server_.baseUrl() + "/feed/";
    o.http.certificateAuthorities = server_.certificateFile();
    o.osReleaseFile = osRelease_;
    // This file under the temporary directory is never created.
    o.installedExecutable = dir_ / "no-such-installed-program";
    o.temporaryDirectory = downloads_;
    // The lambda captures this, so a test that moves now_ after building the service changes the
    // time the service reads.
    o.now = [this] { return now_; };
    return o;
  }

  // Each call builds a fresh service from current options and destroys the previous one. A
  // returned reference stays valid only until the next call or the end of the fixture.
  UpdateService& service(const std::string& currentVersion = "1.4.0") {
    service_ = std::make_unique<UpdateService>(settings_, runner_, options(currentVersion));
    return *service_;
  }

  void serveFeed(const std::string& json, const std::string& path = "/feed/latest.json") {
    server_.serve(path, json);
  }

  size_t feedRequests(const std::string& path = "/feed/latest.json") const {
    size_t n = 0;
    // Only requests for exactly this path are counted.
    for (const auto& p : server_.requestedPaths()) n += p == path;
    return n;
  }

  storage::SettingsMap stored() const { return settings_.read(); }

  // Used only when the environment has no PATH.
  std::string realPath_ = "/usr/bin:/bin";
  // Declared before every member that derives a path from it, since members are initialised in
  // declaration order.
  testing::TempDir dir_;
  std::filesystem::path osRelease_ = dir_ / "os-release";
  // Creates the downloads folder during construction and yields its path.
  std::filesystem::path downloads_ = [this] {
    std::filesystem::create_directories(dir_ / "downloads");
    return dir_ / "downloads";
  }();
  storage::AppSettingsFile settings_ = storage::AppSettingsFile::inDirectory(dir_.path());
  testing::TlsFileServer server_;
  testing::FakePath fake_;
  std::shared_ptr<platform::SpawnProcessRunner> runner_ =
      std::make_shared<platform::SpawnProcessRunner>();
  // A fixed clock value, so expiry and interval checks do not depend on the real time.
  util::DateTime now_ = util::DateTime::fromEpochSeconds(1'800'000'000);
  std::unique_ptr<UpdateService> service_;
};

}  // namespace peltrix::update
