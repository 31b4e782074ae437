// The workspace snapshot, through the commands that answer it and built directly.
#include "accounting/workspace_snapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "database/settings.hpp"
#include "records/json.hpp"
#include "settlements/event_log.hpp"
#include "storage/files.hpp"
#include "trash/test_support.hpp"
#include "workspace/settings.hpp"

namespace moraven::workspace {
// The fixture calls this on a fresh Application. Namespace and signature have to match the
// definition, or the test program does not link.
void register_commands(app::CommandRegistry& registry);
}

namespace moraven::accounting {
namespace {

using records::Value;
using trash::test::at;
using trash::test::StoredReceipt;

// Joins the trash tests' workspace with an Application of its own, so that a test can take the
// snapshot in two ways: bootstrap() sends the command and returns its JSON text, while build()
// calls the loader directly at a chosen time.
class WorkspaceSnapshotTest : public ::testing::Test, public trash::test::TrashWorkspace {
 protected:
  // The application is handed the fixture's own workspace, so the command reads the same rows and
  // files that a test inserts through the base class.
  WorkspaceSnapshotTest() {
    install_workspace_snapshot();
    workspace::register_commands(app->commands());
    app->states().put(workspace.shared());
  }
  // The destructor body runs before members and base classes are destroyed, so the application
  // shuts down while the workspace it shares still exists.
  ~WorkspaceSnapshotTest() override { app->shutdown(); }

  std::string bootstrap() {
    const app::Reply reply = app::invoke_command(*app, "bootstrap", "{}");
    EXPECT_TRUE(reply.ok()) << reply.text();
    return reply.text();
  }

  // `now` decides which trash has expired and which fiscal years are listed. Fixing it keeps the
  // expected sizes and keys independent of the day the tests run.
  WorkspaceSnapshot build(std::string_view now = "2025-03-15T12:00:00+00:00") {
    auto read = workspace.storage().read_workspace().value();
    auto snapshot = load_workspace_snapshot(workspace.storage(), read.root(), Clock::fixed(at(now)));
    // A failed load is reported here but does not stop the test: the caller gets an empty
    // snapshot. Tests therefore assert a size before they take an element.
    EXPECT_TRUE(snapshot) << snapshot.error();
    return snapshot.value_or(WorkspaceSnapshot{});
  }

  // Loads the stored settings, changes only the profile and stores the whole again, so the other
  // settings keep their values. ASSERT_TRUE returns from the function it stands in, which must
  // therefore return void.
  void change_profile(const std::function<void(records::AccountingProfile&)>& change) {
    auto guard = connection();
    auto settings = workspace::load_workspace_state(guard.connection(), workspace.root()).value();
    change(settings.accountingProfile);
    ASSERT_TRUE(workspace::store_workspace_settings(guard.connection(), settings));
  }

  // Initialised before the constructor body, which already registers commands and states on it.
  std::unique_ptr<app::Application> app = std::make_unique<app::Application>();
};

TEST_F(WorkspaceSnapshotTest, bootstrap_answers_the_whole_snapshot_of_a_new_workspace) {
  const std::string text = bootstrap();
  EXPECT_TRUE(text.starts_with(R"({"payments":{"receiptPayments":[],"settlements":{},"settlementVersions":{}},)"
                               R"("receipts":[],"receiptCount":0,"draftCount":0,"trash":[],"customers":[],)"
                               R"("services":[],"settings":{"theme":"system",)"))
      << text;
  // The new profile names no chart and no account length; no category is in use.
  EXPECT_TRUE(text.ends_with(R"(,"datevIncomplete":true})")) << text;
  // The three positions pin the order storage, sync, fiscal years. npos is the largest
  // std::size_t, so a missing `sync` would still satisfy `storage < sync`; that is why each one is
  // also compared with npos.
  const std::size_t storage = text.find(R"(,"storage":{"fileCount":0,)");
  const std::size_t sync = text.find(R"(,"sync":{"location":null,"provider":null,"vaultId":")");
  const std::size_t years = text.find(R"(,"fiscalYears":[{"key":")");
  EXPECT_TRUE(storage != std::string::npos && storage < sync && sync != std::string::npos && sync < years &&
              years != std::string::npos)
      << text;
  // The vault id is made on the first snapshot and kept.
  const Value snapshot = records::parse_json(text).value();
  const std::string vault_id = snapshot.find("sync")->find("vaultId")->as_string();
  EXPECT_FALSE(vault_id.empty());
  {
    // The id in the answer must be the one in the settings table, not a value made up for this one
    // reply. The guard ends with the block, before bootstrap() runs again.
    auto guard = connection();
    EXPECT_EQ(database::read_setting(guard.connection(), "vault_id").value(), vault_id);
  }
  // A vault id made anew on the second call would change the text, so equality shows that the
  // stored one is used.
  EXPECT_EQ(bootstrap(), text);
}

TEST_F(WorkspaceSnapshotTest, counts_live_receipts_and_invoice_drafts) {
  // `change` edits the receipt before it is inserted; the document type and the cancellation link
  // are written to the row by an UPDATE afterwards.
  struct Row {
    std::string name;
    std::function<void(StoredReceipt&)> change;
    std::optional<std::string> document_type;
    bool cancels_deleted = false;
  };
  const std::string invoice = R"({"profile":{}})";
  // Inserted first because a later row cancels it by its id. It is also one of the two receipts
  // expected in the trash.
  StoredReceipt deleted_original;
  deleted_original.deleted_at = "2025-03-01T00:00:00+00:00";
  insert(deleted_original);
  const std::vector<Row> rows = {
      {"expense", [](StoredReceipt&) {}, std::nullopt},
      {"issued without document: draft", [&](StoredReceipt& r) { r.invoice_json = invoice; }, std::nullopt},
      {"issued with its document", [&](StoredReceipt& r) { r.invoice_json = invoice; r.original_path = "/x.pdf"; },
       std::nullopt},
      {"issued and filed", [&](StoredReceipt& r) { r.invoice_json = invoice; r.status = "Abgelegt"; }, std::nullopt},
      {"quote without document", [&](StoredReceipt& r) { r.invoice_json = invoice; }, "quote"},
      {"delivery note without document", [&](StoredReceipt& r) { r.invoice_json = invoice; }, "delivery-note"},
      {"cancellation of a deleted receipt", [](StoredReceipt&) {}, std::nullopt, true},
      {"in the trash", [](StoredReceipt& r) { r.deleted_at = "2025-03-10T00:00:00+00:00"; }, std::nullopt},
  };
  for (const Row& row : rows) {
    StoredReceipt r;
    row.change(r);
    insert(r);
    if (row.document_type) run("UPDATE receipts SET document_type = ?1 WHERE id = ?2", {*row.document_type, r.id});
    if (row.cancels_deleted)
      run("UPDATE receipts SET cancels_receipt_id = ?1 WHERE id = ?2", {deleted_original.id, r.id});
  }
  const WorkspaceSnapshot snapshot = build();
  EXPECT_EQ(snapshot.receiptCount, 5u);  // expense, issued, filed, quote, delivery note
  // Nine receipts are inserted: five count as receipts, one as a draft and two lie in the trash.
  // The ninth, the cancellation of a deleted receipt, appears in none of the three numbers.
  EXPECT_EQ(snapshot.draftCount, 1u);
  EXPECT_EQ(snapshot.trash.size(), 2u);
}

TEST_F(WorkspaceSnapshotTest, carries_the_payment_row_settlement_and_versions_of_a_paid_receipt) {
  StoredReceipt paid;
  insert(paid);
  const records::Settlement settlement{.entries = {records::Entry{.id = "5b0e7c1e-2f9a-4c3d-8e1f-0a2b3c4d5e6f",
                                                                  .kind = records::EntryKind::payment,
                                                                  .date = "2025-05-20",
                                                                  .amountCents = 11900}}};
  {
    auto guard = connection();
    // The event has no parents, being the first for this receipt, so the receipt ends up with
    // exactly one version below.
    ASSERT_TRUE(settlements::append_payment_event(
        guard.connection(), records::SettlementSet{.receiptId = paid.id, .parents = {}, .settlement = settlement}));
  }
  const WorkspaceSnapshot snapshot = build();
  ASSERT_EQ(snapshot.payments.receiptPayments.size(), 1u);
  const settlements::ReceiptPaymentSummary& row = snapshot.payments.receiptPayments.front();
  EXPECT_EQ(row.receiptId, paid.id);
  EXPECT_EQ(row.paidAmountCents, 11900);
  // Nothing remains after 11900 cents, so this one payment covers the whole amount of the default
  // receipt.
  EXPECT_EQ(row.remainingAmountCents, 0);
  EXPECT_EQ(row.paymentDate, "2025-05-20");
  EXPECT_TRUE(row.simple);
  EXPECT_EQ(snapshot.payments.settlements.at(paid.id), settlement);
  ASSERT_EQ(snapshot.payments.settlementVersions.at(paid.id).size(), 1u);
  // The payment row and the map carry the versions separately; both must name the same ones.
  EXPECT_EQ(row.versions, snapshot.payments.settlementVersions.at(paid.id));
}

TEST_F(WorkspaceSnapshotTest, purges_the_expired_trash_before_listing_it) {
  StoredReceipt expired;
  // At the default time of 15 March this receipt has been deleted for 73 days and the other for 5,
  // so the retention period must end between the two.
  expired.deleted_at = "2025-01-01T00:00:00+00:00";
  expired.original_path = synced(std::string(64, 'a'));
  expired.content_hash = std::string(64, 'a');
  StoredReceipt recent;
  recent.deleted_at = "2025-03-10T00:00:00+00:00";
  insert(expired);
  insert(recent);
  const WorkspaceSnapshot snapshot = build();
  ASSERT_EQ(snapshot.trash.size(), 1u);
  EXPECT_EQ(snapshot.trash[0].receipt.id, recent.id);
  // Purging goes beyond leaving the receipt out of the list: the file is gone from the disk and
  // the stored path is cleared.
  EXPECT_FALSE(std::filesystem::exists(*expired.original_path));
  EXPECT_FALSE(paths_of(expired.id).original_path);
}

TEST_F(WorkspaceSnapshotTest, lists_the_fiscal_years_from_ten_years_back_to_the_next_one) {
  WorkspaceSnapshot snapshot = build("2025-03-15T12:00:00+00:00");
  // Ten years back from 2025 is 2015 and the next one is 2026, which makes twelve with both ends
  // counted.
  ASSERT_EQ(snapshot.fiscalYears.size(), 12u);
  EXPECT_EQ(snapshot.fiscalYears.front().key, "2015");
  EXPECT_EQ(snapshot.fiscalYears.back().key, "2026");

  // From 2020 the fiscal year begins in July: January to June 2020 is a short year of its own.
  change_profile([](records::AccountingProfile& profile) { profile.fiscalYearChanges = {{"2020", 7}}; });
  // March 2025 now lies in the fiscal year July 2024 to June 2025, still keyed 2025, so the list
  // again runs from 2015 to 2026. The short year takes the key 2020 and adds no entry.
  snapshot = build("2025-03-15T12:00:00+00:00");
  std::vector<std::string> spans;
  for (const auto& year : snapshot.fiscalYears) spans.push_back(year.key + " " + year.from + " " + year.to);
  ASSERT_EQ(spans.size(), 12u);
  EXPECT_EQ(spans[4], "2019 2019-01-01 2019-12-31");
  EXPECT_EQ(spans[5], "2020 2020-01-01 2020-06-30");
  EXPECT_EQ(spans[6], "2021 2020-07-01 2021-06-30");
  EXPECT_EQ(spans[11], "2026 2025-07-01 2026-06-30");
}

TEST_F(WorkspaceSnapshotTest, names_the_categories_in_use_whose_euer_line_is_left_open) {
  StoredReceipt software;
  insert(software);
  run("UPDATE receipts SET category = 'Software', kind = 'expense' WHERE id = ?1", {software.id});
  EXPECT_TRUE(build().openEuerLines.empty()) << "the standard line is known";
  // The first value leaves the line of the category open. The others fill in the DATEV details, so
  // that datevIncomplete turns false, unlike in a new workspace.
  change_profile([](records::AccountingProfile& profile) {
    profile.euerFields["Software"] = "frei";
    profile.chartOfAccounts = "SKR03";
    profile.accountLength = 4;
    profile.bankAccount = "1200";
    profile.advisorNumber = "1234567";
    profile.clientNumber = "12345";
  });
  const WorkspaceSnapshot snapshot = build();
  EXPECT_EQ(snapshot.openEuerLines, (std::vector<std::string>{"Software"}));
  EXPECT_FALSE(snapshot.datevIncomplete);
}

TEST_F(WorkspaceSnapshotTest, carries_the_profile_objects_and_the_trash_logos_inline) {
  // Only the eight signature bytes are real PNG; "pixels" is no image data, so the logo has to be
  // carried over without being decoded.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  const std::string name = storage::sha256_hex(png) + ".png";
  file("originals/sync/" + name, png);
  {
    auto guard = connection();
    auto settings = workspace::load_workspace_state(guard.connection(), workspace.root()).value();
    settings.invoiceProfile = records::parse_json(R"({"name":"Firma","logoFile":")" + name + R"("})").value();
    ASSERT_TRUE(workspace::store_workspace_settings(guard.connection(), settings));
  }
  StoredReceipt trashed;
  trashed.deleted_at = "2025-03-10T00:00:00+00:00";
  trashed.invoice_json = R"({"profile":{"logoFile":")" + name + R"("}})";
  insert(trashed);
  const WorkspaceSnapshot snapshot = build();
  ASSERT_TRUE(snapshot.settings.invoiceProfile);
  // The file name must give way to the data URL, not stand beside it.
  EXPECT_EQ(snapshot.settings.invoiceProfile->find("logoFile"), nullptr);
  EXPECT_TRUE(snapshot.settings.invoiceProfile->find("logoDataUrl")->as_string().starts_with("data:image/png;base64,"));
  ASSERT_EQ(snapshot.trash.size(), 1u);
  const Value* logo = snapshot.trash[0].receipt.invoiceData->find("profile")->find("logoDataUrl");
  ASSERT_NE(logo, nullptr);
  // Both profiles name the same file, so the logo nested in the trashed invoice must come out
  // identical to the one in the settings.
  EXPECT_EQ(*logo, *snapshot.settings.invoiceProfile->find("logoDataUrl"));
}

}  // namespace
}  // namespace moraven::accounting
