// The update commands through the dispatcher, against a local update server.

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <memory>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "i18n/translate.hpp"
#include "platform/folders/secret_store.hpp"
#include "storage/credential_store.hpp"
#include "testing/temp_workspace.hpp"
#include "updates/check.hpp"
#include "updates/update_fixture.hpp"

namespace moraven::updates {
namespace {

using test::Signer;

// Stands in for the real updater and only records what it is given. Its other steps simply
// succeed, so install_fails is the single switch for a failure on the updater's side.
struct FakeUpdater final : Updater {
  bool install_fails = false;
  int installs = 0, restarts = 0;
  std::string installed;
  bool set_endpoint(const Address&) override { return true; }
  Status build(std::string_view, std::chrono::seconds) override { return {}; }
  asio::awaitable<Result<bool>> prepare() override { co_return true; }
  Status install(std::string_view bytes) override {
    // Counted and copied before the failure is decided, so a refused attempt shows as well; a
    // count of 0 therefore proves that install was not reached.
    ++installs;
    installed = bytes;
    if (install_fails) return fail("no");
    return {};
  }
  void restart() override { ++restarts; }
};

// Joins a local server, a signing key and the application: publish() puts a feed and its archive
// on the server, call() runs a command by name, and the outcome is read from published and
// updater. Both have initializers, so they exist before the constructor body puts them into the
// states.
class UpdateServer : public test::ServerFixture {
 protected:
  UpdateServer() {
    app->states().put(published);
    app->states().put<Updater>(updater);
  }

  // Publishes a feed for `version` whose installer carries `bundled` and is signed as published.
  void publish(std::string_view version, std::string_view bundled = "", bool sign_feed = true) {
    std::string archive = test::tar({{"moraven/VERSION", std::string(bundled.empty() ? version : bundled)}});
    installer = archive;
    server.serve("/files/moraven.tar", archive);
    // The package signature is made over an archive carrying `version`, whatever the served one
    // carries. With `bundled` empty both have the same content and the signature holds;
    // publish("2.3.0", "2.3.1") serves a 2.3.1 archive under a signature for 2.3.0.
    std::string feed = fmt::format(
        R"({{"version":"{}","notes":null,"platforms":{{"linux-x86_64":{{"url":"{}/files/moraven.tar","signature":"{}"}}}}}})",
        version, server.base(), signer.sign(test::tar({{"moraven/VERSION", std::string(version)}})));
    server.serve("/updates/linux/latest.json", feed);
    // The stranger's signature is well formed but made with another key, so only the key can cause
    // the refusal.
    server.serve("/updates/linux/latest.json.sig", sign_feed ? signer.sign(feed) : stranger.sign(feed));
  }

  Signer stranger;
  std::shared_ptr<PublishedUpdate> published = std::make_shared<PublishedUpdate>();
  std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
  std::string installer;
};

TEST_F(UpdateServer, a_checked_release_is_downloaded_verified_and_handed_to_the_updater) {
  ASSERT_TRUE(server.running() && signer.ok());
  EXPECT_EQ(call("install_app_update", R"({"expectedVersion":"2.1.0"})").text(),
            i18n::translate("core-storage.checkUpdatesFirst"));
  publish("2.1.0");
  auto found = call("check_app_update");
  ASSERT_TRUE(found.ok()) << found.text();
  EXPECT_EQ(found.text(), R"({"version":"2.1.0","notes":null})");
  EXPECT_TRUE(published->found());

  // Asking for another version than the one found is refused but does not drop the release: the
  // next call installs 2.1.0 without a new check.
  auto changed = call("install_app_update", R"({"expectedVersion":"2.0.9"})");
  EXPECT_EQ(changed.text(), i18n::translate("core-storage.updateChanged"));
  auto installed = call("install_app_update", R"({"expectedVersion":"2.1.0"})");
  ASSERT_TRUE(installed.ok()) << installed.text();
  EXPECT_EQ(updater->installed, installer);
  EXPECT_EQ(updater->restarts, 1);
  // A successful installation empties the pending release.
  EXPECT_EQ(call("install_app_update", R"({"expectedVersion":"2.1.0"})").text(),
            i18n::translate("core-storage.checkUpdatesFirst"));
}

TEST_F(UpdateServer, a_wrongly_signed_feed_an_older_feed_and_a_tampered_installer_are_refused) {
  ASSERT_TRUE(server.running() && signer.ok());
  publish("2.2.0", "", /*sign_feed=*/false);
  EXPECT_EQ(call("check_app_update").text(), i18n::translate("core-storage.feedUnsigned"));

  publish("2.2.0");
  ASSERT_TRUE(call("check_app_update").ok());
  // The floor now stands at 2.2.0 for this address: an older signed feed is refused.
  publish("2.1.0");
  EXPECT_EQ(call("check_app_update").text(),
            i18n::translate("core-storage.feedBelowFloor", {{"version", "2.1.0"}, {"floor", "2.2.0"}}));
  // A failed check leaves nothing to install.
  EXPECT_EQ(call("install_app_update", R"({"expectedVersion":"2.2.0"})").text(),
            i18n::translate("core-storage.checkUpdatesFirst"));

  // 2.3.0 lies above the floor of 2.2.0, so the check passes and the difference shows only after
  // the download. The signature is tested before the bundled version, hence a signature mismatch
  // and not a version mismatch.
  publish("2.3.0", "2.3.1");  // the archive carries another version than the one signed and announced
  ASSERT_TRUE(call("check_app_update").ok());
  EXPECT_EQ(call("install_app_update", R"({"expectedVersion":"2.3.0"})").text(),
            i18n::translate("core-storage.archiveSignatureMismatch"));
  EXPECT_EQ(updater->installs, 0);
}

TEST_F(UpdateServer, server_failures_are_named_and_a_failed_installation_keeps_the_release) {
  ASSERT_TRUE(server.running() && signer.ok());
  publish("2.1.0");
  // Overwrites the valid signature that publish() has just served. The answer is refused for its
  // size before its content is judged, and the expected text nests three messages: check failed,
  // server error, answer too large.
  server.serve("/updates/linux/latest.json.sig", std::string(4097, 'A'));
  EXPECT_EQ(call("check_app_update").text(),
            i18n::translate(
                "core-storage.updateCheckFailed",
                {{"error", i18n::translate("core-storage.updateServerError",
                                           {{"error", i18n::translate("core-storage.answerTooLarge")}})}}));
  publish("2.1.0");
  ASSERT_TRUE(call("check_app_update").ok());
  std::filesystem::remove(server.content() / "files/moraven.tar");
  EXPECT_EQ(
      call("install_app_update", R"({"expectedVersion":"2.1.0"})").text(),
      i18n::translate("core-storage.updateNotDownloaded",
                      {{"error", i18n::translate("core-storage.updateServerStatus", {{"status", 404}})}}));
  // Puts the archive back without a new check: the release found earlier survives the failed
  // download, and its signature still fits because the archive has the same content.
  publish("2.1.0");
  updater->install_fails = true;
  EXPECT_EQ(call("install_app_update", R"({"expectedVersion":"2.1.0"})").text(),
            i18n::translate("core-storage.updateNotInstalled"));
  updater->install_fails = false;
  EXPECT_TRUE(call("install_app_update", R"({"expectedVersion":"2.1.0"})").ok());
}

TEST_F(UpdateServer, the_status_reports_the_build_and_checks_at_most_every_four_hours) {
  ASSERT_TRUE(server.running() && signer.ok());
  auto now = std::chrono::steady_clock::now();
  // The lambda shares this time point, so assigning to *clock moves time without waiting. The
  // object built on it must be put into the states again, or the command would keep using the
  // fixture's own.
  auto clock = std::make_shared<std::chrono::steady_clock::time_point>(now);
  published = std::make_shared<PublishedUpdate>([clock] { return *clock; });
  app->states().put(published);
  EXPECT_EQ(call("update_status").text(),
            R"({"version":"2.0.0","channel":"website","configured":true,"required":null})");
  EXPECT_EQ(server.hits("/updates/linux/latest.json"), 0);

  // A true answer also claims the check, so the same question at the same moment gets false. The
  // next check is due at exactly 14400 seconds, which is four hours, and not at 14399.
  EXPECT_TRUE(published->guard_update_check_due());
  EXPECT_FALSE(published->guard_update_check_due());
  *clock = now + std::chrono::seconds(14399);
  EXPECT_FALSE(published->guard_update_check_due());
  *clock = now + std::chrono::seconds(14400);
  EXPECT_TRUE(published->guard_update_check_due());
  *clock = now;  // a moment before the last check is not taken as a due check
  EXPECT_FALSE(published->guard_update_check_due());
  // A check made by the interface postpones the status command's own checks as well.
  *clock = now + std::chrono::hours(10);
  // The guard last agreed at four hours, so at 13 hours a check would be due; counted from this
  // mark at ten hours, only three have passed.
  published->mark_update_checked(true);
  *clock = now + std::chrono::hours(13);
  EXPECT_FALSE(published->guard_update_check_due());
  EXPECT_EQ(vault_update_state(nullptr, published.get()), std::nullopt);
}

TEST_F(UpdateServer, a_vault_that_needs_a_newer_program_makes_the_status_check_once_in_four_hours) {
  ASSERT_TRUE(server.running() && signer.ok());
  testing::TempWorkspace workspace;
  auto now = std::chrono::steady_clock::now();
  auto clock = std::make_shared<std::chrono::steady_clock::time_point>(now);
  published = std::make_shared<PublishedUpdate>([clock] { return *clock; });
  app->states().put(published);
  app->states().put(workspace.shared());
  auto status = [&] { return call("update_status").text(); };
  EXPECT_EQ(status().find(R"("vaultUpdate")"), std::string::npos);
  // From here the status command has a reason to check by itself: it fetches the feed, finds 2.1.0
  // and answers "required".
  workspace.storage().vault_needs_update = true;
  publish("2.1.0");
  EXPECT_NE(status().find(R"("vaultUpdate":"required")"), std::string::npos);
  EXPECT_EQ(server.hits("/updates/linux/latest.json"), 1);
  publish("2.0.0");  // below the floor the first check raised: a failing check finds nothing
  EXPECT_NE(status().find(R"("vaultUpdate":"required")"), std::string::npos);
  EXPECT_EQ(server.hits("/updates/linux/latest.json"), 1);
  *clock = now + kCheckInterval;
  // Four hours on, the check runs again and meets 2.0.0 below the floor of 2.1.0. With no release
  // left to offer, the answer turns from "required" to "pending".
  EXPECT_NE(status().find(R"("vaultUpdate":"pending")"), std::string::npos);
  EXPECT_EQ(server.hits("/updates/linux/latest.json"), 2);
  // A check by the interface postpones the status command's next own check.
  *clock = now + 2 * kCheckInterval;
  publish("2.1.0");
  ASSERT_TRUE(call("check_app_update").ok());
  EXPECT_EQ(server.hits("/updates/linux/latest.json"), 3);
  *clock = now + 2 * kCheckInterval + std::chrono::hours(1);
  (void)status();
  // The status command's last own check was at one interval, so another would be due by now. The
  // count stays at 3 because the interface's check was only an hour ago.
  EXPECT_EQ(server.hits("/updates/linux/latest.json"), 3);
}

TEST(UpdateStore, a_website_build_has_no_store_and_a_store_page_on_another_host_is_refused) {
  UpdateSettings settings = build_update_settings();
  EXPECT_EQ(store_page_address(settings).error(), i18n::translate("core-storage.noStoreUpdates"));
  settings.channel = records::UpdateChannel::playStore;
  // The address itself is plain https; its host differs from play_store_host, and that alone makes
  // the page invalid and the channel count as not configured.
  settings.play_store_page = "https://elsewhere.example.test/store/apps/details?id=de.moraven.organizer";
  settings.play_store_host = "store.example.test";
  EXPECT_EQ(store_page_address(settings).error(), i18n::translate("core-storage.storeAddressInvalid"));
  EXPECT_FALSE(update_configured(settings));
}

TEST(UpdateStore, the_lookup_answer_offers_the_first_matching_newer_entry_or_nothing) {
  auto parsed = [](std::string_view body) { return parse_store_lookup(body, "mac-software", "2.0.0"); };
  // The 9.0.0 entry belongs to another bundle and is passed over. Of the two matching entries the
  // first wins, so 2.1.0 is offered although 3.0.0 follows.
  auto offer = parsed(R"({"results":[{"bundleId":"other","kind":"mac-software","version":"9.0.0"},
      {"bundleId":"de.moraven.organizer","kind":"mac-software","version":"2.1.0","releaseNotes":"n"},
      {"bundleId":"de.moraven.organizer","kind":"mac-software","version":"3.0.0"}]})");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "2.1.0");
  EXPECT_EQ(offer->notes, "n");
  // A version equal to the running 2.0.0 is not newer. Text that is not JSON and `results` that is
  // no array also give no offer.
  EXPECT_FALSE(
      parsed(R"({"results":[{"bundleId":"de.moraven.organizer","kind":"mac-software","version":"2.0.0"}]})"));
  EXPECT_FALSE(parsed("not json"));
  EXPECT_FALSE(parsed(R"({"results":{}})"));
}

}  // namespace
}  // namespace moraven::updates
