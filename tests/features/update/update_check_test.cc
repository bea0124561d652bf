/*
 * Tests UpdateService::checkForUpdate against a feed that the fixture serves over TLS. Between
 * calls the tests change the fixture clock now_, the settings store settings_ and the fake
 * programs in fake_. A check fetches latest.json from the feed directory, parses it and compares
 * the feed version with the running one. It then picks the package for this system and records the
 * answer under update_* settings keys, and an unforced check reuses that record for six hours. The
 * tests also cover skipped versions, feed address overrides, malformed or oversized feeds, request
 * failures, overlapping checks and the automatic-check switch.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "update_test_fixture.h"

namespace peltrix::update {
namespace {

using nlohmann::json;

// The rpm entry comes first and has a root-relative url, and the deb entry has a relative url and
// a padded digest. This lets tests see which package is chosen, how each url is resolved and that
// the digest and notes are trimmed.
const char* const kFeed141 = R"({
  "version": "v1.4.1",
  "notes": "  ## 1.4.1\n- Faster import  ",
  "assets": [
    {"name": "peltrix-linux.rpm", "url": "/pkg/peltrix-linux.rpm", "sha256": "BB"},
    {"name": "peltrix-linux.deb", "url": "peltrix-linux.deb", "sha256": " AA "}
  ]
})";

class UpdateCheckTest : public UpdateServiceFixture {};

TEST_F(UpdateCheckTest, OffersANewerVersionWithThePackageOfThisSystemAndRemembersIt) {
  serveFeed(kFeed141);
  // The deb url resolves under /feed/, the notes and digest lose their padding, and the leading
  // "v" is dropped from the version.
  const UpdateCheckResult result = service("1.4.0").checkForUpdate(false);
  EXPECT_TRUE(result.updateAvailable);
  EXPECT_EQ(result.currentVersion, "1.4.0");
  EXPECT_EQ(result.latestVersion, "1.4.1");
  EXPECT_EQ(result.notesMarkdown, "## 1.4.1\n- Faster import");
  EXPECT_EQ(result.assetName, "peltrix-linux.deb");
  EXPECT_EQ(result.downloadUrl, server_.baseUrl() + "/feed/peltrix-linux.deb");
  EXPECT_EQ(result.sha256, "AA");

  // An unforced check that reached the feed still stores its answer, stamped with the fixture
  // clock. The notes are kept together with the version they belong to.
  const json s = stored();
  EXPECT_EQ(s["update_last_checked_at"], now_.toIso8601Utc());
  EXPECT_EQ(s["update_cached_latest_version"], "1.4.1");
  EXPECT_EQ(s["update_cached_asset_name"], "peltrix-linux.deb");
  EXPECT_EQ(s["update_cached_asset_url"], server_.baseUrl() + "/feed/peltrix-linux.deb");
  EXPECT_EQ(s["update_cached_sha256"], "AA");
  EXPECT_EQ(s["update_cached_notes_version"], "1.4.1");
  EXPECT_EQ(s["update_cached_notes_markdown"], "## 1.4.1\n- Faster import");
}

TEST_F(UpdateCheckTest, ComparesTestBuildsWithReleases) {
  struct Case {
    const char* current;
    const char* feed;
    bool offered;
  };
  // A test build sorts below the release with the same numbers, so 1.4.0-test.3 is offered 1.4.0,
  // but 1.4.0 is not offered 1.4.0-test.9. Two test builds of one release compare by their
  // trailing number, and an equal or older feed version is not offered.
  const Case cases[] = {
      {"1.4.0-test.3", "1.4.0", true},
      {"1.4.0", "1.4.0-test.9", false},
      {"1.4.0-test.3", "1.4.0-test.4", true},
      {"1.4.0", "1.4.0", false},
      {"1.5.0", "1.4.9", false},
  };
  for (const Case& c : cases) {
    serveFeed(json{{"version", c.feed}, {"assets", json::array()}}.dump());
    // The check is forced so that each case reaches the newly served feed instead of the cached
    // answer.
    const UpdateCheckResult result = service(c.current).checkForUpdate(true);
    EXPECT_EQ(result.updateAvailable, c.offered) << c.current << " -> " << c.feed;
    // latestVersion reports the feed version even when updateAvailable is false.
    EXPECT_EQ(result.latestVersion, c.feed);
    EXPECT_EQ(result.currentVersion, c.current);
  }
  // Answers that offer nothing are not remembered: the last offer stays.
  EXPECT_EQ(stored()["update_cached_latest_version"], "1.4.0-test.4");
}

TEST_F(UpdateCheckTest, AnswersFromTheCacheForSixHoursUnlessForced) {
  serveFeed(kFeed141);
  UpdateService& updates = service("1.4.0");
  ASSERT_TRUE(updates.checkForUpdate(false).updateAvailable);
  EXPECT_EQ(feedRequests(), 1u);

  // The feed changes, but the remembered answer stands for six hours.
  serveFeed(R"({"version": "1.9.0"})");
  // Exactly six hours after the answer is still inside the cache window, so no request is made.
  now_ = now_.addSeconds(6 * 3600);
  const UpdateCheckResult cached = updates.checkForUpdate(false);
  EXPECT_EQ(feedRequests(), 1u);
  EXPECT_TRUE(cached.updateAvailable);
  EXPECT_EQ(cached.latestVersion, "1.4.1");
  EXPECT_EQ(cached.assetName, "peltrix-linux.deb");
  EXPECT_EQ(cached.downloadUrl, server_.baseUrl() + "/feed/peltrix-linux.deb");
  EXPECT_EQ(cached.sha256, "AA");
  EXPECT_EQ(cached.notesMarkdown, "## 1.4.1\n- Faster import");

  // A forced check always asks.
  EXPECT_EQ(updates.checkForUpdate(true).latestVersion, "1.9.0");
  EXPECT_EQ(feedRequests(), 2u);

  // A second past six hours after the last answer, the feed is asked again.
  now_ = now_.addSeconds(6 * 3600 + 1);
  serveFeed(R"({"version": "2.0.0"})");
  EXPECT_EQ(updates.checkForUpdate(false).latestVersion, "2.0.0");
  EXPECT_EQ(feedRequests(), 3u);
}

TEST_F(UpdateCheckTest, CachedNotesOfAnotherVersionAreNotShown) {
  // Seeds a record made right now that names 1.5.0 with a JSON null asset and notes for 1.4.9. The
  // check should answer from this record alone.
  settings_.write(json{{"update_last_checked_at", now_.toIso8601Utc()},
                       {"update_cached_latest_version", "1.5.0"},
                       {"update_cached_asset_name", nullptr},
                       {"update_cached_notes_version", "1.4.9"},
                       {"update_cached_notes_markdown", "old notes"}});
  // The fresh record avoids any request. Its notes are withheld because they belong to 1.4.9
  // rather than 1.5.0, and the null asset name means no package.
  const UpdateCheckResult result = service("1.4.0").checkForUpdate(false);
  EXPECT_EQ(feedRequests(), 0u);
  EXPECT_TRUE(result.updateAvailable);
  EXPECT_EQ(result.latestVersion, "1.5.0");
  EXPECT_FALSE(result.notesMarkdown.has_value());
  EXPECT_FALSE(result.assetName.has_value());

  // A cache in the future or unparsable does not count.
  for (const json& when : {json("yesterday"), json(42)}) {
    json s = stored();
    s["update_last_checked_at"] = when;
    settings_.write(s);
    serveFeed(R"({"version": "1.4.0"})");
    // Requests are counted from the current total because each pass adds one.
    const size_t before = feedRequests();
    EXPECT_FALSE(service("1.4.0").checkForUpdate(false).updateAvailable);
    EXPECT_EQ(feedRequests(), before + 1) << when.dump();
  }
}

TEST_F(UpdateCheckTest, ASkippedVersionIsNotOfferedAgainUntilTheSkipIsCleared) {
  serveFeed(kFeed141);
  UpdateService& updates = service("1.4.0");
  // The skip is recorded before any check, so the very first answer already respects it.
  updates.skipVersion("1.4.1");

  // The feed is still asked and its version reported, but the skipped version is not offered.
  const UpdateCheckResult fromFeed = updates.checkForUpdate(true);
  EXPECT_FALSE(fromFeed.updateAvailable);
  EXPECT_EQ(fromFeed.latestVersion, "1.4.1");
  // Remembered without its package.
  json s = stored();
  // The package keys are written as null, while the notes keys are not written at all.
  EXPECT_EQ(s["update_cached_latest_version"], "1.4.1");
  EXPECT_TRUE(s["update_cached_asset_name"].is_null());
  EXPECT_TRUE(s["update_cached_asset_url"].is_null());
  EXPECT_TRUE(s["update_cached_sha256"].is_null());
  EXPECT_FALSE(s.contains("update_cached_notes_version"));

  // The cached answer honours the skip as well, without a second request.
  const UpdateCheckResult fromCache = updates.checkForUpdate(false);
  EXPECT_FALSE(fromCache.updateAvailable);
  EXPECT_EQ(fromCache.latestVersion, "1.4.1");
  EXPECT_EQ(feedRequests(), 1u);

  // Clearing deletes the update_skip_version key, and the next forced check offers 1.4.1 again.
  updates.clearSkippedVersion();
  EXPECT_FALSE(stored().contains("update_skip_version"));
  EXPECT_TRUE(updates.checkForUpdate(true).updateAvailable);
}

TEST_F(UpdateCheckTest, AFeedAddressWithoutATrailingSlashStillNamesADirectory) {
  serveFeed(kFeed141, "/mirror/stable/latest.json");
  UpdateService& updates = service("1.4.0");
  // The override is trimmed when it is set and is kept without a trailing slash. The request still
  // appends latest.json as though the address named a directory.
  updates.setFeedUrlOverride("  " + server_.baseUrl() + "/mirror/stable  ");
  EXPECT_EQ(updates.getFeedUrlOverride(), server_.baseUrl() + "/mirror/stable");
  EXPECT_EQ(updates.getEffectiveFeedUrl(), server_.baseUrl() + "/mirror/stable");
  const UpdateCheckResult result = updates.checkForUpdate(true);
  EXPECT_EQ(feedRequests("/mirror/stable/latest.json"), 1u);
  // Relative package addresses are resolved against the feed directory.
  EXPECT_EQ(result.downloadUrl, server_.baseUrl() + "/mirror/stable/peltrix-linux.deb");

  // A blank override deletes update_feed_url, and the effective address falls back to the built-in
  // feed ending in /feed/.
  updates.setFeedUrlOverride("   ");
  EXPECT_FALSE(stored().contains("update_feed_url"));
  EXPECT_EQ(updates.getEffectiveFeedUrl(), server_.baseUrl() + "/feed/");
}

TEST_F(UpdateCheckTest, PrefersTheRpmPackageOnRpmSystems) {
  serveFeed(kFeed141);
  // An rpm-family os-release makes the rpm entry the choice. Its root-relative url resolves
  // against the server root, not the feed directory.
  testing::writeTextFile(osRelease_, "NAME=\"Fedora Linux\"\nID=fedora\n");
  const UpdateCheckResult result = service("1.4.0").checkForUpdate(true);
  EXPECT_EQ(result.assetName, "peltrix-linux.rpm");
  EXPECT_EQ(result.downloadUrl, server_.baseUrl() + "/pkg/peltrix-linux.rpm");
  EXPECT_EQ(result.sha256, "BB");

  // Without an os-release file the package tools decide.
  std::filesystem::remove(osRelease_);
  // Between the two checks only the presence of a program named dnf or apt-get changes, and that
  // alone decides between rpm and deb.
  fake_.script("dnf", "exit 0");
  EXPECT_EQ(service("1.4.0").checkForUpdate(true).assetName, "peltrix-linux.rpm");
  fake_.remove("dnf");
  fake_.script("apt-get", "exit 0");
  EXPECT_EQ(service("1.4.0").checkForUpdate(true).assetName, "peltrix-linux.deb");
}

TEST_F(UpdateCheckTest, BadFeedsCountAsNoUpdate) {
  // Covers text that is not JSON, a JSON array, a bare string, an object with no version, a number
  // as the version, a blank version, and a wrongly typed version and asset list.
  const char* const feeds[] = {
      "not json {",
      "[1, 2, 3]",
      "\"1.9.0\"",
      "{}",
      R"({"version": 2})",
      R"({"version": "  "})",
      R"({"version": ["1.9.0"], "assets": 3})",
  };
  for (const char* feed : feeds) {
    serveFeed(feed);
    const UpdateCheckResult result = service("1.4.0").checkForUpdate(true);
    EXPECT_FALSE(result.updateAvailable) << feed;
    EXPECT_EQ(result.currentVersion, "1.4.0") << feed;
    // With a bad feed no latest version is reported, even though the current one is.
    EXPECT_FALSE(result.latestVersion.has_value()) << feed;
  }
  // No bad feed leaves a record, not even a last-check time.
  EXPECT_FALSE(stored().contains("update_last_checked_at"));
}

TEST_F(UpdateCheckTest, AFeedWithoutUsablePackagesStillOffersTheVersion) {
  // The AppImage is no package for this system and the deb has an empty url, so nothing can be
  // downloaded. The numeric notes are ignored, yet version 1.5.0 is still offered.
  serveFeed(R"({"version": "1.5.0", "notes": 12, "assets": [
    {"name": "peltrix-linux.AppImage", "url": "x.AppImage"},
    {"name": "peltrix-linux.deb", "url": ""}]})");
  const UpdateCheckResult result = service("1.4.0").checkForUpdate(true);
  EXPECT_TRUE(result.updateAvailable);
  EXPECT_FALSE(result.assetName.has_value());
  EXPECT_FALSE(result.downloadUrl.has_value());
  EXPECT_FALSE(result.notesMarkdown.has_value());
  EXPECT_FALSE(stored().contains("update_cached_notes_version"));
}

TEST_F(UpdateCheckTest, RefusesAFeedTooLargeToBeAReleaseDescription) {
  // Three MiB of notes make the feed body too large. The check throws UpdateHttpException with
  // kind tooLarge instead of returning, and nothing is cached.
  const std::string notes(3 * 1024 * 1024, 'x');
  serveFeed(json{{"version", "1.5.0"}, {"notes", notes}}.dump());
  try {
    service("1.4.0").checkForUpdate(true);
    FAIL() << "a 3 MiB feed was accepted";
  } catch (const UpdateHttpException& e) {
    EXPECT_EQ(e.kind(), UpdateHttpErrorKind::tooLarge);
  }
  EXPECT_FALSE(stored().contains("update_cached_latest_version"));
}

TEST_F(UpdateCheckTest, FeedRequestFailuresReachTheCaller) {
  // Missing feed.
  try {
    service("1.4.0").checkForUpdate(true);
    FAIL() << "a 404 was taken for an answer";
  } catch (const UpdateHttpException& e) {
    EXPECT_EQ(e.kind(), UpdateHttpErrorKind::badStatus);
    EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
  }
  // A server whose certificate is not trusted is not believed.
  serveFeed(kFeed141);
  UpdateServiceOptions untrusted = options("1.4.0");
  // An empty certificate authority file leaves nothing to verify the test server's certificate
  // against, so the check throws.
  untrusted.http.certificateAuthorities = dir_ / "no-authorities.pem";
  testing::writeTextFile(untrusted.http.certificateAuthorities, "");
  UpdateService strict(settings_, runner_, untrusted);
  EXPECT_THROW(strict.checkForUpdate(true), UpdateHttpException);
  // Plain http is never spoken.
  service("1.4.0").setFeedUrlOverride("http://127.0.0.1:9/feed/");
  EXPECT_THROW(service_->checkForUpdate(true), UpdateHttpException);
  EXPECT_FALSE(stored().contains("update_cached_latest_version"));
}

TEST_F(UpdateCheckTest, AnUnusableFeedAddressIsNoUpdate) {
  UpdateServiceOptions o = options("1.4.0");
  // With no built-in feed and no override, the check returns no update instead of throwing.
  o.builtInFeedUrl = "";
  UpdateService noFeed(settings_, runner_, o);
  EXPECT_FALSE(noFeed.checkForUpdate(true).updateAvailable);
  noFeed.setFeedUrlOverride("https://exa mple.org/[feed");
  const UpdateCheckResult result = noFeed.checkForUpdate(true);
  EXPECT_FALSE(result.updateAvailable);
  EXPECT_EQ(result.currentVersion, "1.4.0");
  EXPECT_TRUE(server_.requestedPaths().empty());
}

TEST_F(UpdateCheckTest, ASecondCheckWhileOneRunsAnswersAtOnce) {
  const std::string feed = kFeed141;
  // Sending the body 8 bytes at a time with a 40 ms pause keeps the first check reading while the
  // second one starts.
  testing::TlsFileServer::Pacing slow;
  slow.chunkBytes = 8;
  slow.pause = std::chrono::milliseconds(40);
  server_.serve("/feed/latest.json", feed, slow);
  UpdateService& updates = service("1.4.0");
  auto first = std::async(std::launch::async, [&] { return updates.checkForUpdate(true); });
  // Waits until the server has seen the first request, so the second call truly overlaps it.
  while (server_.requestedPaths().empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The overlapping call returns at once with an empty result that has not even the current
  // version, and it makes no request of its own.
  const UpdateCheckResult second = updates.checkForUpdate(true);
  EXPECT_FALSE(second.updateAvailable);
  EXPECT_FALSE(second.currentVersion.has_value());
  EXPECT_FALSE(second.latestVersion.has_value());
  EXPECT_TRUE(first.get().updateAvailable);
  EXPECT_EQ(feedRequests(), 1u);
  // Once it is over, checks run again.
  serveFeed(kFeed141);
  EXPECT_TRUE(updates.checkForUpdate(true).updateAvailable);
}

TEST_F(UpdateCheckTest, KeepsTheAutomaticCheckSwitchAndTheLastCheckTime) {
  UpdateService& updates = service();
  // The switch starts on, and no check time exists before the first check.
  EXPECT_TRUE(updates.isAutoCheckEnabled());
  EXPECT_FALSE(updates.getLastCheckedAt().has_value());
  updates.setAutoCheckEnabled(false);
  EXPECT_FALSE(updates.isAutoCheckEnabled());
  EXPECT_EQ(stored()["update_auto_check"], false);
  // Only the boolean false turns checks off.
  settings_.write(json{{"update_auto_check", "false"}});
  EXPECT_TRUE(updates.isAutoCheckEnabled());
  updates.setAutoCheckEnabled(true);
  EXPECT_TRUE(updates.isAutoCheckEnabled());

  serveFeed(kFeed141);
  // A forced check records the time too, and the reading is compared at whole-second precision.
  updates.checkForUpdate(true);
  ASSERT_TRUE(updates.getLastCheckedAt().has_value());
  EXPECT_EQ(updates.getLastCheckedAt()->epochSeconds(), now_.epochSeconds());
}

}  // namespace
}  // namespace peltrix::update
