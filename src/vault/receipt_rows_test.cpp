// Re-applying receipts through the receipts module's steps, played here by
// stand-ins that record what the vault asks of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "records/json.hpp"
#include "storage/files.hpp"
#include "tax/receipt_class.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/apply.hpp"
#include "vault/test_support.hpp"

namespace moraven::vault {
namespace {

using records::Receipt;
using records::Value;

constexpr const char* kReceipt = "5e0d1c2b-3a4f-4e5d-8c6b-7a8f9e0d1c2b";
// Has the length of a SHA-256 in hex but is not computed from any file; these tests only compare
// it.
const std::string kHash(64, 'a');

// A complete receipt, as the receipts module writes them into events.
Value full_receipt(const std::string& vendor, double gross) {
  // Writes the receipt to JSON and parses it back, so the Value holds the fields and forms the
  // real writer produces. No filed path, original path or status is set.
  Receipt r;
  r.id = kReceipt;
  r.vendor = vendor;
  r.invoiceDate = "2026-03-04";
  r.grossAmount = gross;
  r.createdAt = "2026-03-04T10:00:00+00:00";
  Value value;
  std::string error;
  EXPECT_TRUE(records::parse_json_to(records::write_json(r), value, error)) << error;
  return value;
}

// Builds on full_receipt and sets the invoice fields on the parsed object. `invoice_data` must be
// valid JSON; a parse error fails the expectation but the receipt is still returned.
Value invoice(const std::string& vendor, const std::string& invoice_data, double gross = 10.0) {
  Value receipt = full_receipt(vendor, gross);
  receipt.as_object().set("kind", "income");
  receipt.as_object().set("status", "Abgelegt");
  Value data;
  std::string error;
  EXPECT_TRUE(records::parse_json_to(invoice_data, data, error)) << error;
  receipt.as_object().set("invoiceData", data);
  return receipt;
}

// Makes a graph node directly, without a database or an event file. The default hash gives
// versions the same original, so a test has to pass another hash, or nullopt for none, to make
// them differ.
GraphEvent version(std::string id, std::vector<std::string> parents, Value receipt,
                   std::optional<std::string> hash = kHash) {
  GraphEvent e;
  e.id = std::move(id);
  e.parents = std::move(parents);
  e.receipt = std::move(receipt);
  e.content_hash = std::move(hash);
  return e;
}

class ReceiptRows : public ::testing::Test {
 protected:
  // Installs the steps before each test. All but the first capture `this`, so they may not outlive
  // the fixture object; TearDown removes them.
  void SetUp() override {
    ReceiptRowSteps steps;
    // The one step that uses the real rule, because the tests on final documents depend on its
    // verdict.
    steps.is_final_issued_document = [](const Receipt& r) { return tax::is_issued_invoice_with_document(r); };
    // Answers from the `rows` map and not from the table, so changes made by plain SQL do not show
    // up here. An unknown id is an empty optional, not an error.
    steps.load_row = [this](database::Connection&, std::string_view id) -> Result<std::optional<Receipt>> {
      auto it = rows.find(std::string(id));
      if (it == rows.end()) return std::optional<Receipt>();
      return std::optional<Receipt>(it->second);
    };
    steps.write_row = [this](database::Connection& connection, const Receipt& r,
                             const std::optional<std::string>& hash) -> Status {
      // Refuses before anything is counted or stored, so a failed write leaves the counter, the
      // map and the table as they were.
      if (fail_writes) return fail(std::string("write refused"));
      ++writes;
      rows[r.id] = r;
      // An upsert, so a repeated id updates its row. COALESCE keeps the stored content hash when
      // the new version brings none, and clearing deleted_at brings a trashed receipt back.
      return connection.run(
          "INSERT INTO receipts(id, vendor, invoice_date, created_at, original_path, filed_path, content_hash) "
          "VALUES(?1, ?2, '', '', ?3, ?4, ?5) ON CONFLICT(id) DO UPDATE SET vendor = excluded.vendor, "
          "original_path = excluded.original_path, filed_path = excluded.filed_path, "
          "content_hash = COALESCE(excluded.content_hash, receipts.content_hash), deleted_at = NULL",
          {r.id, r.vendor, r.originalPath ? database::SqlValue(*r.originalPath) : database::SqlValue(),
           r.filedPath ? database::SqlValue(*r.filedPath) : database::SqlValue(),
           hash ? database::SqlValue(*hash) : database::SqlValue()});
    };
    steps.refile = [this](database::Connection&, const std::filesystem::path&,
                          Receipt& r) -> Result<std::optional<database::FileMove>> {
      // Without a target nothing moves and the empty result says so. With one, the receipt must
      // already have a filed path, since it is dereferenced below.
      if (!refile_to) return std::optional<database::FileMove>();
      ++refiles;
      std::filesystem::path from = *r.filedPath;
      TRY(database::apply_file_move({from, *refile_to}));
      r.filedPath = refile_to->string();
      // Returns the move in reverse, from the new place to the old one, so that the caller can
      // undo it by applying it as it stands.
      return std::optional<database::FileMove>(database::FileMove{*refile_to, from});
    };
    steps.trash = [this](database::Connection& connection, const std::string& id,
                         const std::optional<std::string>&) -> Status {
      // Notes the id for the test and only marks the row as deleted; `rows` keeps its copy and the
      // hash argument is ignored.
      trashed.push_back(id);
      return connection.run("UPDATE receipts SET deleted_at = 'now' WHERE id = ?1", {id});
    };
    set_receipt_row_steps(std::move(steps));
  }
  // Installs an empty set, since the steps are shared beyond this object and the lambdas would
  // otherwise point at a destroyed fixture.
  void TearDown() override { set_receipt_row_steps({}); }

  std::map<std::string, Receipt> rows;
  int writes = 0;
  int refiles = 0;
  std::vector<std::string> trashed;
  bool fail_writes = false;
  std::optional<std::filesystem::path> refile_to;
};

TEST_F(ReceiptRows, edits_of_a_final_issued_document_are_refused_and_take_their_descendants_along) {
  const Value issued = invoice("Kunde", R"({"number":"R-1"})");
  struct Case {
    std::string name;
    GraphEvent edit;
    bool accepted;
  };
  // Everything is compared with version a, whose amount is 10.0 and whose hash is kHash. A new
  // amount or original is refused, while delivery history and recurrence may change on an issued
  // invoice.
  std::vector<Case> cases{
      {"a changed amount", version("b", {"a"}, invoice("Kunde", R"({"number":"R-1"})", 99.0)), false},
      {"another original", version("b", {"a"}, issued, std::string(64, 'b')), false},
      {"only the delivery history", version("b", {"a"}, invoice("Kunde", R"({"number":"R-1","deliveryHistory":[1]})")),
       true},
      {"only the recurrence", version("b", {"a"}, invoice("Kunde", R"({"number":"R-1","recurrence":{"n":2}})")), true},
      {"the same document again", version("b", {"a"}, issued), true},
  };
  for (const auto& c : cases) {
    // A chain a, b, c. In the first case c repeats b's 99.0, so it is no change against its parent
    // and falls only because b does.
    std::vector<GraphEvent> events{version("a", {}, issued), c.edit,
                                   version("c", {"b"}, invoice("Kunde", R"({"number":"R-1"})", 99.0))};
    auto accepted = accepted_receipt_versions(events);
    EXPECT_EQ(accepted.contains("b"), c.accepted) << c.name;
    EXPECT_TRUE(accepted.contains("a")) << c.name;
    std::vector<std::string> heads;
    for (const auto* head : receipt_event_heads(events)) heads.push_back(head->id);
    // With b refused, c must not surface as a head either; a is the only one left. The heads of
    // accepted edits are not checked.
    if (!c.accepted) EXPECT_THAT(heads, ::testing::ElementsAre("a")) << c.name;
  }
}

TEST_F(ReceiptRows, a_draft_may_still_change_once_the_steps_are_installed) {
  // The status is what keeps version a from being final. Version b then drops the number and
  // halves the amount to 5.0, which would be refused on an issued document.
  Value draft = invoice("Kunde", R"({"number":"R-1"})");
  draft.as_object().set("status", "Zu prüfen");
  auto accepted = accepted_receipt_versions(
      {version("a", {}, draft, std::nullopt), version("b", {"a"}, invoice("Kunde", "{}", 5.0), std::nullopt)});
  EXPECT_TRUE(accepted.contains("b"));
}

TEST_F(ReceiptRows, applied_versions_go_through_the_receipt_writer_once) {
  testing::TempWorkspace workspace;
  auto first = test::record_receipt_change(workspace.storage(), workspace.root(), kReceipt,
                                           full_receipt("Bäckerei", 4.5), {});
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(test::receipt_row(workspace.storage(), kReceipt).current_event_id, first.event_id);
  {
    auto guard = workspace.storage().lock_connection_for_swap();
    // Applies the same receipt again with no new event. The row already names the head as its
    // current event, so the writer must not be called.
    ASSERT_TRUE(apply_receipt_events(guard.connection(), workspace.root(), {kReceipt}).has_value());
  }
  EXPECT_EQ(writes, 1) << "a row already at its version is left alone";
  // No receipt value means a delete, and naming the first event as parent makes it follow that
  // version instead of competing with it.
  auto second = test::record_receipt_change(workspace.storage(), workspace.root(), kReceipt, std::nullopt,
                                            {first.event_id});
  auto row = test::receipt_row(workspace.storage(), kReceipt);
  EXPECT_TRUE(row.deleted_at.has_value());
  EXPECT_EQ(row.current_event_id, second.event_id);
  // The row survives as a marked one with its last contents, so a deleted receipt can still be
  // shown.
  EXPECT_EQ(row.vendor, "Bäckerei");
}

TEST_F(ReceiptRows, a_failed_reapply_moves_the_refiled_copy_back) {
  testing::TempWorkspace workspace;
  auto original = std::string("%PDF-1.4 Beleg");
  auto first = test::record_receipt_change(workspace.storage(), workspace.root(), kReceipt,
                                           full_receipt("Alt", 4.5), {}, original);
  auto filed = workspace.root() / "Belege" / "alt.pdf";
  std::filesystem::create_directories(filed.parent_path());
  ASSERT_TRUE(storage::write_file_atomically(filed, original).has_value());
  {
    // The receipt was recorded without a filed path, so the row is given one by hand; refiling
    // needs it to know what to move.
    auto guard = workspace.storage().lock_connection_for_swap();
    ASSERT_TRUE(guard.connection()
                    .run("UPDATE receipts SET filed_path = ?1 WHERE id = ?2", {filed.string(), std::string(kReceipt)})
                    .has_value());
  }
  refile_to = workspace.root() / "Belege" / "neu.pdf";
  // Set only now, because the first version above had to be written successfully.
  fail_writes = true;
  {
    auto guard = workspace.storage().lock_connection_for_swap();
    // Another vendor but the same original, so the new version asks for a refile without bringing
    // new bytes.
    records::Object payload{{"receipt", full_receipt("Neu", 4.5)},
                            {"contentHash", storage::sha256_hex(original)}};
    records::Array parents{Value(first.event_id)};
    std::string id = database::new_uuid_v4();
    // The event is put together and appended here, apart from applying it, so that the failure of
    // the second step can be examined on its own.
    records::Object event{{"formatVersion", std::uint64_t{39}}, {"eventId", id},
                          {"receiptId", kReceipt},             {"revision", std::uint64_t{2}},
                          {"parentEventIds", Value(parents)},  {"occurredAt", utc_now_text()},
                          {"deviceId", database::local_device_id(guard.connection()).value()},
                          {"kind", "upsert"},                  {"payload", Value(std::move(payload))}};
    ASSERT_TRUE(append_local_event(guard.connection(), Event{EventKind::receipt, id, Value(std::move(event))})
                    .has_value());
    auto applied = apply_receipt_events(guard.connection(), workspace.root(), {kReceipt});
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error(), "write refused");
  }
  // Refiling ran once and the write failed after it. The file is back under its old name, which
  // shows that the returned reverse move was carried out.
  EXPECT_EQ(refiles, 1);
  EXPECT_TRUE(std::filesystem::exists(filed));
  EXPECT_FALSE(std::filesystem::exists(*refile_to));
  EXPECT_EQ(test::receipt_row(workspace.storage(), kReceipt).vendor, "Alt");
}

TEST_F(ReceiptRows, only_the_device_that_recorded_the_later_copy_of_an_imported_document_trashes_it) {
  // Both copies get the same dates and times below, so the ids and the order of insertion are all
  // that ranks them.
  const std::string earlier = "10000000-0000-4000-8000-000000000001";
  const std::string later = "20000000-0000-4000-8000-000000000002";
  struct Case {
    std::string name;
    std::string change;  // applied to the later copy
    bool by_other_device = false;
    bool paid = false;
    bool trashed;
  };
  // The first case meets every condition; each of the others breaks exactly one and must leave
  // both copies alone.
  for (const Case& c : std::vector<Case>{
           {"the same import", "", false, false, true},
           {"recorded by the other device", "", true, false, false},
           {"already paid", "", false, true, false},
           {"another vendor", "vendor = 'Andere'", false, false, false},
           {"already checked", "status = 'Geprüft'", false, false, false},
           {"with invoice data", "invoice_json = '{}'", false, false, false},
           {"without a content hash", "content_hash = NULL", false, false, false},
       }) {
    // Each case gets a fresh database, but the fixture lives through the whole loop, so the list
    // of trashed ids is cleared by hand.
    testing::TempWorkspace workspace;
    trashed.clear();
    auto guard = workspace.storage().lock_connection_for_swap();
    auto& connection = guard.connection();
    std::string device = database::local_device_id(connection).value();
    for (const auto& id : {earlier, later}) {
      ASSERT_TRUE(connection
                      .run("INSERT INTO receipts(id, vendor, invoice_date, created_at, content_hash, current_event_id) "
                           "VALUES(?1, 'Laden', '2026-01-02', 't', ?2, ?3)",
                           {id, kHash, "e-" + id})
                      .has_value());
      // The recording device is stored with the event, and the row reaches it through
      // current_event_id, here "e-" plus the receipt id.
      ASSERT_TRUE(connection
                      .run("INSERT INTO sync_events(event_id, receipt_id, revision, occurred_at, device_id, kind, "
                           "format_version, parent_event_ids_json) VALUES(?1, ?2, 1, 't', ?3, 'upsert', 39, '[]')",
                           {"e-" + id, id,
                            id == later && c.by_other_device ? std::string("other-device") : device})
                      .has_value());
    }
    // An empty change has to be skipped, since UPDATE with nothing after SET is not valid SQL.
    if (!c.change.empty())
      ASSERT_TRUE(connection.run("UPDATE receipts SET " + c.change + " WHERE id = ?1", {later}).has_value());
    // The payment is tied to the later copy only by the receiptId inside its JSON.
    if (c.paid)
      ASSERT_TRUE(connection
                      .run("INSERT INTO payment_events(event_id, payload_json) VALUES('p', ?1)",
                           {fmt::format(R"({{"receiptId":"{}"}})", later)})
                      .has_value());
    auto done = trash_duplicate_imports(connection);
    ASSERT_TRUE(done.has_value()) << done.error();
    // The earlier copy must not appear in any case.
    EXPECT_EQ(trashed, c.trashed ? std::vector<std::string>{later} : std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
}  // namespace moraven::vault
