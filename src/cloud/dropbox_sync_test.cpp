// Two devices keep one workspace in step through Dropbox, a fake of our own
// on a loopback HTTPS port that speaks the endpoints the client uses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/dropbox.hpp"
#include "cloud/index.hpp"
#include "cloud/sign_in.hpp"
#include "cloud/test_support.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "vault/test_support.hpp"

namespace moraven::cloud {
namespace {

using test::count_of;
using test::Device;
using test::ok;
using vault::test::receipt_row;
using vault::test::receipt_value;
using vault::test::record_receipt_change;

// Both devices change the receipt under this one id, which is what lets two edits collide.
constexpr const char* kReceipt = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

std::string sync_args(bool activate, bool existing) { return test::sync_args("dropbox", activate, existing); }

class DropboxSync : public ::testing::Test {
 protected:
  // Each Dropbox address is rooted in the fake server, and its certificate authority is the trust
  // anchor, so no request of these tests is meant for the real service.
  void SetUp() override {
    ASSERT_TRUE(server.running());
    CloudServices services;
    services.dropbox_api_base = server.base() + "/2";
    services.dropbox_content_base = server.base() + "/2";
    services.dropbox_authorize_url = server.base() + "/oauth2/authorize";
    services.dropbox_token_url = server.base() + "/oauth2/token";
    services.dropbox_revoke_url = server.base() + "/2/auth/token/revoke";
    services.dropbox_app_key = "app-key-1";
    services.trust_anchor = server.ca();
    // Instead of starting a browser, the address is kept for opened_state and success is reported.
    // The lambda holds this, so the installed services must not outlive the fixture.
    services.open_browser = [this](const std::string& url) {
      opened = url;
      return true;
    };
    use_cloud_services(services);
    a = std::make_unique<Device>(server.ca(), false);
    b = std::make_unique<Device>(server.ca(), false);
  }
  // Puts default services back, because the installed ones point at a server and a fixture object
  // that are about to be destroyed.
  void TearDown() override { use_cloud_services(CloudServices{}); }

  // The state the authorization page was opened with.
  std::string opened_state() const {
    // "state=" has six characters, so the value starts at + 6. The cut takes up to 48 characters
    // without looking for "&", so it relies on the state being that long or standing last. An
    // address without a state gives an empty string.
    const auto at = opened.find("state=");
    return at == std::string::npos ? std::string() : opened.substr(at + 6, 48);
  }

  // Declared first, so it is built before the devices and destroyed after them.
  test::FakeProvider server{"fake_dropbox.py", {"app-key-1"}};
  std::string opened;
  std::unique_ptr<Device> a;
  std::unique_ptr<Device> b;
};

// The order of the callbacks matters: three refused ones must leave the pending sign-in usable,
// the fourth completes it, and the fifth shows that completing it used it up.
TEST_F(DropboxSync, the_sign_in_returns_through_the_callback_once_and_only_to_its_own_address) {
  EXPECT_EQ(a->call("begin_dropbox_authorization", "{}").text(), "null");
  EXPECT_NE(opened.find("code_challenge_method=S256"), std::string::npos) << opened;
  EXPECT_NE(opened.find("token_access_type=offline"), std::string::npos) << opened;
  const std::string state = opened_state();
  // The address is pasted into the JSON unescaped, so it must hold no quote or backslash.
  auto callback = [&](const std::string& url) {
    return a->call("complete_cloud_callback", R"({"callbackUrl":")" + url + R"("})");
  };
  EXPECT_EQ(callback("no url").text(), i18n::translate("core-storage.oauthCallbackInvalid"));
  EXPECT_EQ(callback("moraven://oauth/other?code=the-code&state=" + state).text(),
            i18n::translate("core-storage.oauthCallbackForeign"));
  EXPECT_EQ(callback("moraven://oauth/callback?code=the-code&state=wrong").text(),
            i18n::translate("core-mail.signInStateInvalid", {{"provider", "Dropbox"}}));
  EXPECT_EQ(callback("moraven://oauth/callback?code=the-code&state=" + state).text(),
            R"({"provider":"dropbox","connected":true})");
  // The address that just succeeded is refused the second time, so a replayed callback cannot sign
  // in again.
  EXPECT_EQ(callback("moraven://oauth/callback?code=the-code&state=" + state).text(),
            i18n::translate("core-storage.cloudSignInExpired"));
}

// One story told in order: A creates the vault, B joins it, both edit the same receipt, A loses
// its cursor, A disconnects. Each step builds on what the one before left on the server and in the
// two databases.
TEST_F(DropboxSync, two_devices_keep_in_step_and_a_different_edit_is_a_conflict) {
  ASSERT_EQ(a->call("begin_dropbox_authorization", "{}").text(), "null");
  ASSERT_TRUE(a->call("complete_cloud_callback",
                      R"({"callbackUrl":"moraven://oauth/callback?code=the-code&state=)" + opened_state() + R"("})")
                  .ok());
  // The event id is kept because both later edits refer to it; that makes them rivals rather than
  // successors of each other.
  const auto first = record_receipt_change(a->storage(), a->workspace().root(), kReceipt,
                                           receipt_value(kReceipt, "Druckerei Weber", 59.5, "beleg.pdf"), {},
                                           std::string("%PDF-1.7 beleg"));
  // Dropbox is too busy for one entry of the batch: it goes up alone.
  server.control(R"({"busy":1})");
  const auto created = ok(a->call("sync_cloud_provider", sync_args(true, false)));
  EXPECT_GT(count_of(created, "uploadedEntries"), 3u);
  // Events and originals went up in sessions committed in one batch; only the
  // root files and the busy entry one at a time.
  EXPECT_EQ(server.count("finish"), 1u);
  // The busy entry counts twice, once as a session and once as a single upload, hence the + 1.
  // With six entries, two of them root files, there would be four sessions and three uploads:
  // seven requests for six entries.
  EXPECT_EQ(server.count("session") + server.count("upload"), count_of(created, "uploadedEntries") + 1);
  // Room for the busy entry and at most three root files; more would mean that entries had slipped
  // out of the batch.
  EXPECT_LE(server.count("upload"), 4u);
  EXPECT_EQ(vault::test::setting(a->storage(), "sync_provider"), "dropbox");

  // The second device signed in with the same account (one credential store here).
  const auto joined = ok(b->call("sync_cloud_provider", sync_args(true, true)));
  EXPECT_GT(count_of(joined, "importedEvents"), 0u);
  const auto on_b = receipt_row(b->storage(), kReceipt);
  ASSERT_TRUE(on_b.exists);
  EXPECT_EQ(on_b.vendor, "Druckerei Weber");
  ASSERT_TRUE(on_b.original_path);

  record_receipt_change(a->storage(), a->workspace().root(), kReceipt, receipt_value(kReceipt, "Weber A", 59.5),
                        {first.event_id});
  record_receipt_change(b->storage(), b->workspace().root(), kReceipt, receipt_value(kReceipt, "Weber B", 59.5),
                        {first.event_id});
  // A goes twice: its first pass uploads its edit, B's pass fetches that and uploads its own, and
  // only A's second pass can see B's edit.
  for (Device* device : {a.get(), b.get(), a.get()}) ok(device->call("sync_cloud_provider", sync_args(false, false)));
  for (Device* device : {a.get(), b.get()}) test::expect_one_receipt_conflict(*device);

  // A cursor Dropbox no longer knows: the index goes, the vault is listed afresh.
  ASSERT_TRUE(save_provider_cursor(a->storage(), "dropbox", "webdav-snapshot"));
  // The fresh listing must recognize everything already stored: nothing is uploaded again, and the
  // made-up cursor is replaced by a real one.
  const auto relisted = ok(a->call("sync_cloud_provider", sync_args(false, false)));
  EXPECT_EQ(count_of(relisted, "uploadedEntries"), 0u);
  EXPECT_NE(load_provider_index(a->storage(), "dropbox").value().cursor, "webdav-snapshot");

  // Disconnecting forgets the sign-in, the index and the sync setting, and revokes the token.
  ok(a->call("disconnect_cloud_provider", R"({"provider":"dropbox"})"));
  EXPECT_EQ(vault::test::setting(a->storage(), "sync_provider"), "");
  EXPECT_TRUE(load_provider_index(a->storage(), "dropbox").value().objects.empty());
  // Only A disconnected, yet B is refused too, because the sign-in they share is gone.
  EXPECT_EQ(b->call("sync_cloud_provider", sync_args(false, false)).text(),
            i18n::translate("core-storage.cloudNotConnected", {{"provider", "Dropbox"}}));
}

TEST_F(DropboxSync, a_batch_commits_its_sessions_in_order_and_an_answer_short_of_an_entry_fails) {
  auto auth = new_cloud_auth().value();
  ASSERT_TRUE(store_cloud_credential(*auth, CloudProvider::dropbox, {"old", "rt-1", "2020-01-01T00:00:00+00:00"}));
  // Pads the number with zeros to 64 digits, so original(2) is "objects/", 63 zeros and "2.pdf".
  const auto original = [](int number) {
    const std::string digits = std::to_string(number);
    return "objects/" + std::string(64 - digits.size(), '0') + digits + ".pdf";
  };
  std::vector<DropboxSession> sessions;
  // Entry i holds i bytes, so the sizes 0, 1 and 2 tell the answers apart and an empty file is
  // covered as well.
  for (int i = 0; i < 3; ++i) sessions.push_back(dropbox_upload_session(*auth, original(i), std::string(i, 'b')).value());
  EXPECT_EQ(sessions[0].size, 0u);
  EXPECT_EQ(sessions[2].path, "/Moraven-Vault/" + original(2));
  const auto committed = dropbox_finish_batch(*auth, sessions).value();
  ASSERT_EQ(committed.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // An entry may be empty inside a successful batch, so this must stop the test before the entry
    // is dereferenced.
    ASSERT_TRUE(committed[i]);
    EXPECT_EQ(committed[i]->object_key, sessions[i].path);
    EXPECT_EQ(committed[i]->size, static_cast<std::uint64_t>(i));
  }
  // The same name again is a conflict: to be tried alone, not a failure.
  const auto again = dropbox_upload_session(*auth, original(1), "b").value();
  // Even the same single byte under the same name comes back as an empty entry. The batch as a
  // whole still succeeds.
  EXPECT_EQ(dropbox_finish_batch(*auth, {again}).value(), (std::vector<std::optional<CloudObject>>{std::nullopt}));
  server.control(R"({"shortBatch":true})");
  const auto fourth = dropbox_upload_session(*auth, original(4), "d").value();
  // Answers are matched to sessions by position, so a list of the wrong length has to fail as a
  // whole.
  EXPECT_EQ(dropbox_finish_batch(*auth, {fourth}).error(),
            i18n::translate("core-storage.providerAnswerInvalid", {{"provider", "Dropbox"}, {"error", "entries"}}));
}

// Checks the parser alone, without a server. It has three outcomes: an object, an empty value for
// an entry to be tried alone, and an error that ends the pass.
TEST(DropboxBatchEntries, conflicts_and_busy_entries_are_tried_again_and_other_failures_stop) {
  const auto entry = [](const char* json) { return records::parse_json(json).value(); };
  const auto object = parse_dropbox_batch_entry(entry(
      R"({".tag":"success","path_display":"/Moraven-Vault/vault.json","path_lower":"/moraven-vault/vault.json","size":5})"));
  ASSERT_TRUE(object.value());
  // The remote id comes from path_lower, not from the spelling in path_display.
  EXPECT_EQ(object.value()->remote_id, "/moraven-vault/vault.json");
  // The write limit is reported either directly under the failure or nested in its path, and both
  // forms must count as busy.
  for (const char* again : {R"({".tag":"failure","failure":{".tag":"path","path":{".tag":"conflict","conflict":{".tag":"file"}}}})",
                            R"({".tag":"failure","failure":{".tag":"too_many_write_operations"}})",
                            R"({".tag":"failure","failure":{".tag":"path","path":{".tag":"too_many_write_operations"}}})"})
    EXPECT_EQ(parse_dropbox_batch_entry(entry(again)).value(), std::nullopt) << again;
  // Trying again would not make room, so a full account is an error and not an empty value.
  EXPECT_EQ(parse_dropbox_batch_entry(
                entry(R"({".tag":"failure","failure":{".tag":"path","path":{".tag":"insufficient_space"}}})"))
                .error(),
            i18n::translate("core-storage.providerStorageFull", {{"provider", "Dropbox"}}));
  // A success outside the vault folder is still refused. The entry also lacks path_lower and size,
  // but the path is what gets reported.
  EXPECT_EQ(parse_dropbox_batch_entry(entry(R"({".tag":"success","path_display":"/elsewhere/a"})")).error(),
            i18n::translate("core-storage.dropboxFileOutside"));
}

// Three stored credentials, all expired in 2020, differ only in the refresh token: a good one, a
// refused one and none. Each leads to its own result.
TEST_F(DropboxSync, an_expired_token_is_renewed_with_its_refresh_token_which_is_kept) {
  auto auth = new_cloud_auth().value();
  ASSERT_TRUE(store_cloud_credential(*auth, CloudProvider::dropbox, {"old", "rt-1", "2020-01-01T00:00:00+00:00"}));
  const auto token = cloud_access_token(*auth, CloudProvider::dropbox);
  ASSERT_TRUE(token.has_value()) << token.error();
  EXPECT_NE(*token, "old");
  const auto stored = load_cloud_credential(*auth, CloudProvider::dropbox).value().value();
  // The renewed token must be written back, or the next call would find the expired one again.
  EXPECT_EQ(stored.accessToken, *token);
  EXPECT_EQ(stored.refreshToken, "rt-1");
  ASSERT_TRUE(store_cloud_credential(*auth, CloudProvider::dropbox, {"old", "revoked", "2020-01-01T00:00:00+00:00"}));
  EXPECT_EQ(cloud_access_token(*auth, CloudProvider::dropbox).error(),
            i18n::translate("core-mail.signInRevoked", {{"provider", "Dropbox"}}));
  // With no refresh token there is nothing to renew with, so the message says expired rather than
  // revoked.
  ASSERT_TRUE(store_cloud_credential(*auth, CloudProvider::dropbox, {"old", std::nullopt, "2020-01-01T00:00:00+00:00"}));
  EXPECT_EQ(cloud_access_token(*auth, CloudProvider::dropbox).error(),
            i18n::translate("core-mail.signInExpired", {{"provider", "Dropbox"}}));
}

}  // namespace
}  // namespace moraven::cloud
