// Two devices keep one workspace in step through Google Drive, a fake of our
// own on a loopback HTTPS port that speaks the endpoints the client uses; and
// the client's uploads, downloads, deletions and repeats against it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/google_drive.hpp"
#include "cloud/google_requests.hpp"
#include "cloud/index.hpp"
#include "cloud/naming.hpp"
#include "cloud/sign_in.hpp"
#include "cloud/test_support.hpp"
#include "i18n/translate.hpp"
#include "master_data/test_support.hpp"
#include "records/json.hpp"
#include "vault/test_support.hpp"

namespace moraven::cloud {
namespace {

namespace http = platform::http;

using test::count_of;
using test::Device;
using test::ok;
using vault::test::receipt_row;
using vault::test::receipt_value;
using vault::test::record_receipt_change;

// The same id is used on both devices, so their edits meet in one receipt.
constexpr const char* kReceipt = "3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f";

// The vault path of an original named by a number.
std::string original(std::size_t number) {
  // Zeros fill the number up to 64 digits, which gives each number its own path of equal length.
  const std::string digits = std::to_string(number);
  return "objects/" + std::string(64 - digits.size(), '0') + digits + ".pdf";
}

std::string sync_args(bool activate, bool existing) { return test::sync_args("googleDrive", activate, existing); }

class GoogleDriveSync : public ::testing::Test {
 protected:
  // Starts the fake server's services first, then creates the devices and the credential access
  // that use them. The client id and secret must equal those handed to the server below.
  void SetUp() override {
    ASSERT_TRUE(server.running());
    CloudServices services;
    services.google_drive_base = server.base() + "/drive/v3";
    services.google_upload_base = server.base() + "/upload/drive/v3";
    services.google_token_url = server.base() + "/token";
    services.google_revoke_url = server.base() + "/revoke";
    services.google_client_id = "client-1";
    services.google_client_secret = "secret-1";
    services.trust_anchor = server.ca();
    use_cloud_services(services);
    a = std::make_unique<Device>(server.ca(), false);
    b = std::make_unique<Device>(server.ca(), false);
    auth = new_cloud_auth().value();
    // Both devices signed in with one account (one credential store here); the token has run out.
    ASSERT_TRUE(store_cloud_credential(*auth, CloudProvider::googleDrive, {"old", "rt-g", "2020-01-01T00:00:00+00:00"}));
  }
  // Later tests in this process must not be left with addresses of a server that ends with this
  // fixture.
  void TearDown() override { use_cloud_services(CloudServices{}); }

  // The size also names the file, so two uploads of one size would be two files of the same name.
  // A failed upload is reported here and yields an empty object, so the test goes on.
  CloudObject upload(std::size_t size, char fill = 'x') {
    auto object = google_upload(*auth, original(size), std::string(size, fill));
    EXPECT_TRUE(object.has_value()) << object.error();
    return object.value_or(CloudObject{});
  }

  // Built before the devices and destroyed after them, because members are torn down in reverse
  // order.
  test::FakeProvider server{"fake_google_drive.py", {"client-1", "secret-1"}};
  std::unique_ptr<Device> a;
  std::unique_ptr<Device> b;
  std::shared_ptr<CloudAuth> auth;
};

// Three kinds of records travel from A to B through one vault, then both devices edit the receipt.
// The steps depend on each other, down to the final sign-out, which must come last because it
// takes away the shared credential.
TEST_F(GoogleDriveSync, a_receipt_a_partner_and_a_setting_arrive_on_the_other_device_and_a_different_edit_is_a_conflict) {
  const auto first = record_receipt_change(a->storage(), a->workspace().root(), kReceipt,
                                           receipt_value(kReceipt, "Papeterie Lang", 23.8, "quittung.pdf"), {},
                                           std::string("%PDF-1.7 quittung"));
  ok(a->call("save_customer", R"({"customer":)" + records::write_json(master_data::test::partner("Atelier Nord")) + "}"));
  ok(a->call("update_settings", R"({"settings":{"storageRoot":")" + a->workspace().root().string() +
                                    R"(","trashRetentionDays":9}})"));
  // A sets up the vault, while B below passes existing as true and joins it.
  const auto created = ok(a->call("sync_cloud_provider", sync_args(true, false)));
  EXPECT_GT(count_of(created, "uploadedEntries"), 3u);
  EXPECT_THAT(a->progress(), ::testing::Contains("\"upload\""));
  EXPECT_EQ(vault::test::setting(a->storage(), "sync_provider"), "googleDrive");
  // The renewed token was stored, its refresh token kept.
  const auto token = load_cloud_credential(*auth, CloudProvider::googleDrive).value().value();
  // The stored token had run out, so the pass could only work by renewing it.
  EXPECT_NE(token.accessToken, "old");
  EXPECT_EQ(token.refreshToken, "rt-g");

  const auto joined = ok(b->call("sync_cloud_provider", sync_args(true, true)));
  // More than two, because the receipt, the customer and the setting each have to arrive.
  EXPECT_GT(count_of(joined, "importedEvents"), 2u);
  const auto on_b = receipt_row(b->storage(), kReceipt);
  ASSERT_TRUE(on_b.exists);
  EXPECT_EQ(on_b.vendor, "Papeterie Lang");
  ASSERT_TRUE(on_b.original_path);
  EXPECT_TRUE(std::filesystem::is_regular_file(*on_b.original_path));
  // The customer and the setting are looked up in the snapshot that B's pass returned, so they
  // must be visible right after joining.
  const std::string snapshot = records::write_value(*joined.find("snapshot"));
  EXPECT_NE(snapshot.find("Atelier Nord"), std::string::npos);
  EXPECT_NE(snapshot.find("\"trashRetentionDays\":9"), std::string::npos);

  record_receipt_change(a->storage(), a->workspace().root(), kReceipt, receipt_value(kReceipt, "Lang A", 23.8),
                        {first.event_id});
  record_receipt_change(b->storage(), b->workspace().root(), kReceipt, receipt_value(kReceipt, "Lang B", 23.8),
                        {first.event_id});
  // A syncs, then B, then A again: after its first pass A cannot know B's edit, which goes up only
  // in the middle pass.
  for (Device* device : {a.get(), b.get(), a.get()}) ok(device->call("sync_cloud_provider", sync_args(false, false)));
  for (Device* device : {a.get(), b.get()}) test::expect_one_receipt_conflict(*device);
  // With nothing left to exchange, a pass must also stay silent: no event, no upload and no
  // further progress message.
  const auto before = a->progress().size();
  const auto quiet = ok(a->call("sync_cloud_provider", sync_args(false, false)));
  EXPECT_EQ(count_of(quiet, "importedEvents"), 0u);
  EXPECT_EQ(count_of(quiet, "uploadedEntries"), 0u);
  EXPECT_EQ(a->progress().size(), before);

  // Disconnecting forgets the sign-in, the index and the sync setting, and revokes the token at Google.
  ok(a->call("disconnect_cloud_provider", R"({"provider":"googleDrive"})"));
  EXPECT_EQ(vault::test::setting(a->storage(), "sync_provider"), "");
  EXPECT_TRUE(load_provider_index(a->storage(), "googleDrive").value().objects.empty());
  // A's sign-out is the single revocation. B is refused afterwards without having signed out,
  // since both read one credential store.
  EXPECT_EQ(server.count("revoke"), 1u);
  EXPECT_EQ(b->call("sync_cloud_provider", sync_args(false, false)).text(),
            i18n::translate("core-storage.cloudNotConnected", {{"provider", "Google Drive"}}));
}

// Drive can hold several files of one name. Equal copies are reduced to one, while differing ones
// stop the pass, because nobody can tell which to keep.
TEST_F(GoogleDriveSync, an_identical_second_copy_is_deleted_and_a_deleted_file_leaves_the_index) {
  ok(a->call("sync_cloud_provider", sync_args(true, false)));
  const auto index = load_provider_index(a->storage(), "googleDrive").value();
  // The index holds Drive's flat names, so each is turned back into a vault path before it is
  // compared.
  const auto identity = std::ranges::find_if(index.objects, [](const CloudObject& object) {
    return vault_path_of_object(CloudProvider::googleDrive, object.object_key) == "vault.json";
  });
  ASSERT_NE(identity, index.objects.end());
  const std::string bytes = google_download(*auth, *identity, 65536).value();
  // Another device wrote the same file again: Drive keeps both.
  ASSERT_TRUE(google_upload(*auth, "vault.json", bytes).has_value());
  // Deletions are counted from here, so the check below proves that this pass removed exactly one
  // copy.
  const auto deletions = server.count("delete");
  ok(a->call("sync_cloud_provider", sync_args(false, false)));
  EXPECT_EQ(server.count("delete"), deletions + 1);
  const auto after = load_provider_index(a->storage(), "googleDrive").value();
  // The index is as long as before: the extra copy left no entry, and the remaining one kept its
  // own.
  EXPECT_EQ(after.objects.size(), index.objects.size());
  // A different second copy stops the pass and loses nothing.
  ASSERT_TRUE(google_upload(*auth, "vault.json", bytes + " ").has_value());
  // One added blank makes the copies differ. The message names the file as Drive shows it, not by
  // its vault path.
  EXPECT_EQ(a->call("sync_cloud_provider", sync_args(false, false)).text(),
            i18n::translate("core-storage.conflictingCopies",
                            {{"provider", "Google Drive"},
                             {"key", provider_object_name(CloudProvider::googleDrive, "vault.json").value()}}));
}

TEST_F(GoogleDriveSync, uploads_below_five_mebibytes_go_in_one_request_and_larger_ones_in_chunks) {
  const auto multipart = server.count("multipart");
  // One byte below the limit, the largest file that still goes in one request.
  const auto small = upload(5'242'879);
  EXPECT_EQ(small.size, 5'242'879u);
  EXPECT_EQ(server.count("multipart"), multipart + 1);
  // An MD5 checksum in hexadecimal has 32 characters.
  EXPECT_EQ(small.checksum->size(), 32u);
  // Exactly the limit: a session is opened, but a single chunk holds the whole file.
  upload(5'242'880);
  EXPECT_EQ(server.count("resumable"), 1u);
  EXPECT_EQ(server.count("chunk"), 1u);
  const auto large = upload(20'000'000);
  EXPECT_EQ(large.size, 20'000'000u);
  // Three chunks of at most 8,388,608 bytes carry the 20,000,000, on top of the one before.
  EXPECT_EQ(server.count("chunk"), 4u);
  // A chunk confirmed in part: the next one starts at the first byte not confirmed.
  server.control(R"({"confirm":1000000})");
  // The first chunk covers bytes 0 to 8,388,607, but only 1,000,000 are confirmed. The second
  // starts at 1,000,000 and reaches the end, so two chunks bring the count from four to six.
  EXPECT_EQ(upload(9'000'000).size, 9'000'000u);
  EXPECT_EQ(server.count("chunk"), 6u);
  // Nothing confirmed: no progress.
  server.control(R"({"confirm":0})");
  // If a confirmation of nothing were accepted, the client would send the same chunk forever.
  EXPECT_EQ(google_upload(*auth, original(1), std::string(9'000'000, 'y')).error(),
            i18n::translate("core-storage.googleUploadProgressInvalid"));
  // A session address at another host gets no byte.
  server.control(R"({"foreignSession":true})");
  // The session is opened and then refused, so the count must stay where it is.
  const auto chunks = server.count("chunk");
  EXPECT_EQ(google_upload(*auth, original(1), std::string(6'000'000, 'z')).error(),
            i18n::translate("core-storage.googleUploadSessionInvalid"));
  EXPECT_EQ(server.count("chunk"), chunks);
  // A one-request upload answered 503 is not sent again.
  server.control(R"({"unavailable":1})");
  // The count rises by one although the request failed: a repeat could have left a second file,
  // and the caller gets the 503 instead.
  const auto before = server.count("multipart");
  EXPECT_THAT(google_upload(*auth, original(2), "{}").error(), ::testing::HasSubstr("503"));
  EXPECT_EQ(server.count("multipart"), before + 1);
}

TEST_F(GoogleDriveSync, downloads_and_deletions_check_the_file_id_and_a_file_already_gone_counts_as_deleted) {
  const auto object = upload(1000);
  // The first download meets a 429 and is repeated.
  EXPECT_EQ(google_download(*auth, object, 1000).value(), std::string(1000, 'x'));
  // The object is one byte larger than the cap, while the call above with a cap of exactly 1000
  // succeeds.
  EXPECT_EQ(google_download(*auth, object, 999).error(),
            i18n::translate("core-storage.providerObjectTooLarge", {{"provider", "Google Drive"}}));
  ASSERT_TRUE(google_delete(*auth, object));
  // The second deletion meets a file that no longer exists and still succeeds.
  EXPECT_TRUE(google_delete(*auth, object));
  EXPECT_THAT(google_download(*auth, object, 1000).error(), ::testing::HasSubstr("404"));
  // Taken before the bad ids, so the total below shows that none of them reached the server.
  const auto downloads = server.count("download");
  for (const char* id : {"a/b", "  ", ""}) {
    CloudObject foreign = object;
    foreign.remote_id = id;
    EXPECT_EQ(google_download(*auth, foreign, 10).error(), i18n::translate("core-storage.googleFileIdInvalid"));
    EXPECT_EQ(google_delete(*auth, foreign).error(), i18n::translate("core-storage.googleFileIdInvalid"));
  }
  // Other characters are escaped and stay inside the file's own address.
  CloudObject odd = object;
  // Unescaped, "?" would begin a query and "#" a fragment, and the request would address the file
  // "x".
  odd.remote_id = "x?alt=json#";
  EXPECT_THAT(google_download(*auth, odd, 10).error(), ::testing::HasSubstr("404"));
  EXPECT_EQ(server.count("download"), downloads + 1);
  // Both belong to the object deleted twice above; the refused ids added none.
  EXPECT_EQ(server.count("delete"), 2u);
}

// Calls send_google_request directly, since the waits between attempts can only be observed by
// passing in a function of one's own.
TEST_F(GoogleDriveSync, a_rate_limited_403_is_repeated_after_one_two_four_and_eight_seconds_and_another_fails_at_once) {
  const std::string token = cloud_access_token(*auth, CloudProvider::googleDrive).value();
  auto request = http::RepeatableRequest::get(server.base() + "/drive/v3/changes/startPageToken?spaces=appDataFolder");
  request.header("Authorization", "Bearer " + token);
  std::vector<std::int64_t> waits;
  // Notes each wait instead of sleeping, so the test does not take the seconds it checks.
  const http::RetryWait record = [&](std::chrono::seconds wait) { waits.push_back(wait.count()); };

  // Three refusals cost waits of 1, 2 and 4 seconds, and the fourth attempt is answered with 200.
  server.control(R"({"forbidden":["rateLimitExceeded","userRateLimitExceeded","rateLimitExceeded"]})");
  auto answer = send_google_request(*auth, request, "Kontext", false, record);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_THAT(waits, ::testing::ElementsAre(1, 2, 4));

  waits.clear();
  // Five refusals use up the first attempt and all four repeats, so the last 403 reaches the
  // caller.
  server.control(R"({"forbidden":["rateLimitExceeded","rateLimitExceeded","rateLimitExceeded","rateLimitExceeded",)"
                 R"("rateLimitExceeded"]})");
  // Only the first 20 characters are compared, because the detail in the real message is not known
  // here.
  EXPECT_THAT(send_google_request(*auth, request, "Kontext", false, record).error(),
              ::testing::StartsWith(i18n::translate("core-storage.providerError",
                                                    {{"provider", "Google Drive"}, {"status", std::int64_t{403}},
                                                     {"detail", ""}})
                                        .substr(0, 20)));
  EXPECT_THAT(waits, ::testing::ElementsAre(1, 2, 4, 8));

  waits.clear();
  server.control(R"({"forbidden":["storageQuotaExceeded"]})");
  // A full account also answers 403, but waiting would not help, so it fails at the first attempt
  // with no wait recorded.
  EXPECT_EQ(send_google_request(*auth, request, "Kontext", true, record).error(),
            i18n::translate("core-storage.providerStorageFull", {{"provider", "Google Drive"}}));
  EXPECT_TRUE(waits.empty());
}

}  // namespace
}  // namespace moraven::cloud
