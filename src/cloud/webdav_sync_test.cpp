// Two devices keep one workspace in step through real WebDAV servers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/test_support.hpp"
#include "i18n/translate.hpp"
#include "master_data/test_support.hpp"
#include "records/json.hpp"
#include "vault/test_support.hpp"

namespace moraven::cloud {
namespace {

using test::ApacheWebdav;
using test::count_of;
using test::Device;
using test::ok;
using vault::test::receipt_row;
using vault::test::receipt_value;
using vault::test::record_receipt_change;

// Both devices edit this one id; different ids would give two receipts instead of a conflict.
constexpr const char* kReceipt = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";

// The scenarios use three combinations: activate and verify for the first sync of a new vault,
// activate and existing to join one, and all three false for a later pass.
std::string sync_args(bool activate, bool verify, bool existing) {
  return std::string(R"({"provider":"webdav","activate":)") + (activate ? "true" : "false") +
         R"(,"verify":)" + (verify ? "true" : "false") + R"(,"relist":false,"existing":)" +
         (existing ? "true" : "false") + R"(,"onProgress":null})";
}

template <class Server>
class WebdavSync : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a server that did not start
  // shows up as this one message.
  void SetUp() override { ASSERT_TRUE(server.running()) << "the WebDAV server did not start"; }

  // The server must stay declared before the devices: they are built from its ca(), and members
  // are destroyed in reverse order, so it also outlives them.
  Server server;
  Device a{server.ca()};
  Device b{server.ca()};
};

using ApacheSync = WebdavSync<ApacheWebdav>;
using RcloneSync = WebdavSync<test::RcloneWebdav>;

// A receipt, a partner and a setting arrive on the other device; a different
// edit of one receipt on both becomes a conflict, nothing is lost.
void keep_two_devices_in_step(const test::LocalWebdav& server, Device& a, Device& b) {
  // The result is kept for its event_id, which both conflicting edits further down refer to.
  const auto first = record_receipt_change(a.storage(), a.workspace().root(), kReceipt,
                                           receipt_value(kReceipt, "Bürobedarf Schmidt", 11.9, "rechnung.pdf"), {},
                                           std::string("%PDF-1.7 original"));
  EXPECT_EQ(ok(a.call("connect_webdav", R"({"configuration":)" + server.configuration("Tresor") + R"(,"create":true})"))
                .find("connected")
                ->as_bool(),
            true);
  const auto created = ok(a.call("sync_cloud_provider", sync_args(true, true, false)));
  EXPECT_GT(count_of(created, "uploadedEntries"), 3u);
  EXPECT_THAT(a.progress(), ::testing::Contains("\"upload\""));
  EXPECT_EQ(vault::test::pending(a.storage()), 0);
  EXPECT_EQ(vault::test::setting(a.storage(), "sync_provider"), "webdav");

  // A partner and a setting on A; the next sync takes them up.
  ok(a.call("save_customer", R"({"customer":)" + records::write_json(master_data::test::partner("Muster Design GmbH")) +
                                 "}"));
  ok(a.call("update_settings", R"({"settings":{"storageRoot":")" + a.workspace().root().string() +
                                   R"(","trashRetentionDays":7}})"));
  EXPECT_GT(count_of(ok(a.call("sync_cloud_provider", sync_args(false, false, false))), "uploadedEntries"), 0u);

  // B joins the vault A made and finds all three.
  ok(b.call("connect_webdav", R"({"configuration":)" + server.configuration("Tresor") + R"(,"create":false})"));
  const auto joined = ok(b.call("sync_cloud_provider", sync_args(true, false, true)));
  // At least three events must arrive, since the receipt, the partner and the setting were
  // recorded separately.
  EXPECT_GT(count_of(joined, "importedEvents"), 2u);
  EXPECT_EQ(joined.find("vaultProblem")->is_null(), true);
  const auto on_b = receipt_row(b.storage(), kReceipt);
  ASSERT_TRUE(on_b.exists);
  EXPECT_EQ(on_b.vendor, "Bürobedarf Schmidt");
  ASSERT_TRUE(on_b.original_path);
  // The row alone is not enough: the attached document must have reached B's disk as well.
  EXPECT_TRUE(std::filesystem::is_regular_file(*on_b.original_path));
  const std::string snapshot = records::write_value(*joined.find("snapshot"));
  EXPECT_NE(snapshot.find("Muster Design GmbH"), std::string::npos);
  EXPECT_NE(snapshot.find("\"trashRetentionDays\":7"), std::string::npos);
  // Equal ids show that B took over A's vault instead of starting one of its own.
  EXPECT_EQ(vault::test::setting(a.storage(), "vault_id"), vault::test::setting(b.storage(), "vault_id"));

  // Both change the receipt differently: a conflict on both, nothing lost.
  record_receipt_change(a.storage(), a.workspace().root(), kReceipt, receipt_value(kReceipt, "Schmidt A", 11.9),
                        {first.event_id});
  // Both edits name the same first event, and B has not synced since A's edit, so neither edit
  // builds on the other. Naming A's new event here would make B's edit a plain successor, without
  // a conflict.
  record_receipt_change(b.storage(), b.workspace().root(), kReceipt, receipt_value(kReceipt, "Schmidt B", 11.9),
                        {first.event_id});
  // The order matters: A uploads its edit, B fetches it and uploads its own, and A needs the
  // second turn to learn of B's. After two passes only B would know both.
  for (Device* device : {&a, &b, &a}) ok(device->call("sync_cloud_provider", sync_args(false, false, false)));
  for (Device* device : {&a, &b}) test::expect_one_receipt_conflict(*device);
  // A pass with nothing new moves nothing and sends no progress.
  const auto before = a.progress().size();
  const auto quiet = ok(a.call("sync_cloud_provider", sync_args(false, false, false)));
  EXPECT_EQ(count_of(quiet, "importedEvents"), 0u);
  EXPECT_EQ(count_of(quiet, "uploadedEntries"), 0u);
  EXPECT_EQ(a.progress().size(), before);
}

TEST_F(ApacheSync, a_receipt_a_partner_and_a_setting_arrive_on_the_other_device_and_a_different_edit_is_a_conflict) {
  keep_two_devices_in_step(server, a, b);
}

// Runs the same steps against a second server implementation, so that a habit of one server is not
// mistaken for the protocol.
TEST_F(RcloneSync, a_receipt_a_partner_and_a_setting_arrive_on_the_other_device_and_a_different_edit_is_a_conflict) {
  keep_two_devices_in_step(server, a, b);
}

// The steps build on each other through the folder "Leer": it is missing at first, the one
// successful connect creates it, and the later calls find it there but empty.
TEST_F(ApacheSync, connecting_checks_the_folder_before_anything_is_kept) {
  const std::string missing = R"({"configuration":)" + server.configuration("Leer") + R"(,"create":false})";
  EXPECT_EQ(a.call("connect_webdav", missing).text(), i18n::translate("core-storage.webdavStatus",
                                                                      {{"status", 404},
                                                                       {"hint", i18n::translate("core-storage.webdavHintAddress")}}));
  ok(a.call("connect_webdav", R"({"configuration":)" + server.configuration("Leer") + R"(,"create":true})"));
  EXPECT_EQ(a.call("connect_webdav", R"({"configuration":)" + server.configuration("Leer") + R"(,"create":true})")
                .text(),
            i18n::translate("core-storage.webdavFolderExists"));
  // The same arguments that gave 404 above now get past the address check and fail because the
  // folder holds no vault.
  EXPECT_EQ(a.call("connect_webdav", missing).text(), i18n::translate("core-storage.webdavNoVault"));
  // The probe leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(server.data() / "Leer"));
  std::string wrong = server.configuration("Leer");
  // Swaps the password inside the finished JSON text, so the configuration must contain it
  // literally; otherwise find returns npos and replace throws.
  wrong.replace(wrong.find(ApacheWebdav::kPassword), std::string(ApacheWebdav::kPassword).size(), "falsch");
  EXPECT_EQ(a.call("connect_webdav", R"({"configuration":)" + wrong + R"(,"create":false})").text(),
            i18n::translate("core-storage.webdavStatus",
                            {{"status", 401}, {"hint", i18n::translate("core-storage.webdavHintLogin")}}));
  // An empty folder holds no vault to join: nothing is created there.
  const auto join = ok(a.call("sync_cloud_provider", sync_args(true, false, true)));
  EXPECT_EQ(join.find("vaultProblem")->as_string(), "missing");
  EXPECT_TRUE(std::filesystem::is_empty(server.data() / "Leer"));
  // Although activate was true, the provider stays unset because the join found nothing.
  EXPECT_EQ(vault::test::setting(a.storage(), "sync_provider"), "");
}

}  // namespace
}  // namespace moraven::cloud
