/*
 * Drives receipt saving and deletion through the workspace's command calls and then looks at what
 * is left behind: rows, journal and payment events, filed copies and partners. The save tests
 * start from a sample expense, change a few fields, send it as command arguments and compare the
 * reply text with a translated message or the saved receipt with the database. A saved receipt
 * carries a version that the next save or delete must present, so later steps build on the
 * returned receipt and not on the one first sent. Two groups call the text cutter and the reading
 * check directly, without a workspace.
 */
#include "receipts/saving.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "master_data/tables.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "receipts/test_support.hpp"
#include "storage/files.hpp"
#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "settlements/validation.hpp"
#include "vault/events.hpp"

namespace moraven::receipts {
namespace {

namespace fs = std::filesystem;
using testing_support::ReceiptWorkspace;
using testing_support::sample_expense;
using testing_support::write_bytes;

// Its SHA-256 names the synced original and its bytes are compared with the filed copy, so both
// expectations follow when this content changes.
constexpr std::string_view kPdf = "%PDF-1.7\nminimal\n%%EOF\n";

// GoogleTest builds a new fixture object for each test. The helpers take a connection guard of
// their own and release it on return, so they can be called between two commands, which need the
// connection themselves.
class SavingTest : public ::testing::Test, public ReceiptWorkspace {
 protected:
  // The folder is made canonical before the name is added, so the path handed to the command has
  // no symbolic links left in its folder part.
  fs::path picked_pdf(const std::string& name = "Scan.PDF", std::string_view bytes = kPdf) {
    const fs::path file = fs::canonical(picked) / name;
    write_bytes(file, bytes);
    return file;
  }
  // A failed count comes back as -1, which can't equal an expected number of events and so fails
  // the test instead of passing as zero.
  std::int64_t pending() {
    auto guard = connection_guard();
    return vault::count_pending_events(guard.connection()).value_or(-1);
  }
  // An id without a row gives an empty optional, which is how the tests below show that a refused
  // receipt was not stored.
  std::optional<Receipt> stored(const std::string& id) {
    auto guard = connection_guard();
    return load_receipt_by_id(guard.connection(), id).value();
  }
};

TEST_F(SavingTest, a_new_receipt_with_its_original_is_stored_filed_and_leaves_one_pending_event) {
  Receipt receipt = sample_expense();
  receipt.originalPath = picked_pdf().string();
  receipt.originalFileName = "Scan.PDF";
  receipt.mimeType = "application/pdf";
  // The local variable hides the helper of the same name already within its own initialiser, so
  // the helper has to be reached through this.
  Receipt saved = this->saved(call("save_receipt", save_args(receipt, true)));

  EXPECT_EQ(saved.status, "Abgelegt");
  ASSERT_TRUE(saved.versionEventId);
  ASSERT_TRUE(saved.originalPath && saved.filedPath);
  const std::string hash = storage::sha256_hex(kPdf);
  // The original is named by its content and not by the picked name: Scan.PDF turns into the hash
  // with a lower-case .pdf.
  EXPECT_EQ(fs::path(*saved.originalPath), workspace.root() / "originals" / "sync" / (hash + ".pdf"));
  // Year and month folders come from the receipt date, and the gross amount of 119.00 appears in
  // the name as 119-00-EUR.
  EXPECT_EQ(fs::path(*saved.filedPath), workspace.root() / "Belege" / "Ausgaben" / "2026" / "08" /
                                            "Software" / "2026-08-14_Muster-GmbH_RE-17-2_119-00-EUR.pdf");
  EXPECT_EQ(storage::read_regular_file(*saved.filedPath, 1000, "").value(), kPdf);
  EXPECT_EQ(pending(), 1);
  // Whole records are compared, so a field that the save returns but does not store, or stores
  // differently, shows up here.
  EXPECT_EQ(stored(saved.id), saved);
  auto guard = connection_guard();
  EXPECT_EQ(receipt_content_hash(guard.connection(), saved.id).value(), hash);
}

TEST_F(SavingTest, an_original_outside_the_granted_folders_is_refused_before_anything_is_written) {
  Receipt receipt = sample_expense();
  const fs::path elsewhere = workspace.home() / "Elsewhere" / "x.pdf";
  // The file really exists, so the refusal can only come from its place outside the granted
  // folders and not from a missing file.
  write_bytes(elsewhere, kPdf);
  receipt.originalPath = elsewhere.string();
  auto reply = call("save_receipt", save_args(receipt, true));
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(reply.text(), i18n::translate("core-storage.notGranted"));
  EXPECT_FALSE(stored(receipt.id));
  EXPECT_EQ(pending(), 0);
}

TEST_F(SavingTest, each_save_presents_the_version_it_loaded) {
  Receipt receipt = sample_expense();
  // A version on a receipt that was never stored matches nothing, so even a first save is refused
  // when it brings one.
  receipt.versionEventId = database::new_uuid_v4();
  EXPECT_EQ(call("save_receipt", save_args(receipt, false)).text(),
            i18n::translate("core-receipts.changedMeanwhile"));

  receipt.versionEventId.reset();
  Receipt first = saved(call("save_receipt", save_args(receipt, false)));
  // The same id goes out again without a version. That was right for the first save, but a stored
  // version exists now and has to be named.
  EXPECT_EQ(call("save_receipt", save_args(receipt, false)).text(),
            i18n::translate("core-receipts.changedMeanwhile"));
  first.notes = "second";
  Receipt second = saved(call("save_receipt", save_args(first, false)));
  EXPECT_NE(second.versionEventId, first.versionEventId);
  // Two saves went through and two were refused; the refused ones leave no event.
  EXPECT_EQ(pending(), 2);
}

TEST_F(SavingTest, a_failed_transaction_takes_back_the_filed_copy) {
  Receipt first = sample_expense();
  ASSERT_TRUE(call("save_receipt", save_args(first, false)).ok());
  // The same receipt once more, with an original: filing happens, then the
  // duplicate check inside the transaction refuses it.
  Receipt twin = sample_expense();
  twin.originalPath = picked_pdf("twin.pdf").string();
  twin.originalFileName = "twin.pdf";
  twin.mimeType = "application/pdf";
  auto reply = call("save_receipt", save_args(twin, true));
  EXPECT_EQ(reply.text(), i18n::translate("core-receipts.possibleDuplicate",
                                          {{"number", twin.invoiceNumber}, {"vendor", twin.vendor}}));
  EXPECT_FALSE(stored(twin.id));
  // Both copies have to go: the filed one under Belege and the one among the synced originals. The
  // one pending event left belongs to the first save.
  EXPECT_FALSE(fs::exists(workspace.root() / "Belege" / "Ausgaben" / "2026" / "08" / "Software" /
                          "2026-08-14_Muster-GmbH_RE-17-2_119-00-EUR.pdf"));
  EXPECT_FALSE(fs::exists(workspace.root() / "originals" / "sync" / (storage::sha256_hex(kPdf) + ".pdf")));
  EXPECT_EQ(pending(), 1);
}

TEST_F(SavingTest, refusals_come_in_the_order_of_the_steps_and_write_nothing) {
  struct Case {
    std::string name;
    std::function<void(Receipt&)> change;
    bool archive;
    std::string extra;
    std::string key;
  };
  // The position and size lie well inside the page, so the page number 31 is the only thing to
  // refuse.
  const std::string bad_reading = R"("reading":{"vendor":{"page":31,"x":0,"y":0,"width":0.1,"height":0.1}})";
  // Each case names the message it expects, in the order of the steps. The date 2026-8-20 fails
  // for its one-digit month, and the filed draft is an income receipt with invoice data that is to
  // be archived.
  const std::vector<Case> cases = {
      {"reading", [](Receipt&) {}, false, bad_reading, "core-receipts.partnerDataInvalid"},
      {"payment date", [](Receipt&) {}, false,
       R"("payment":{"payment":{"date":"2026-8-20","full":true},"expectedVersions":[]})",
       "core-receipts.paymentDateInvalid"},
      {"cancellation", [](Receipt& r) { r.cancelsReceiptId = database::new_uuid_v4(); }, true, "",
       "core-receipts.issueCancellationThroughCancel"},
      {"draft filed",
       [](Receipt& r) {
         r.kind = "income";
         r.deductibleVatAmount = 0;
         r.invoiceData = records::Value(records::Object{});
       },
       true, "", "core-receipts.issueWithPdfOnly"},
      {"validation", [](Receipt& r) { r.currency = "eur"; }, false, "", "core-receipts.currencyInvalid"},
      {"split without amount",
       [](Receipt& r) {
         r.vatRate.reset();
         r.netAmount = 100.004;
         r.vatAmount = 19.004;
         r.deductibleVatAmount = 0;
         r.grossAmount = 119.004;
         // The splits add up exactly to the totals: 100 + 0.004 = 100.004 net and 19 + 0.004 =
         // 19.004 VAT. So the sums give no reason to refuse; the second split does, as both its
         // amounts round to zero cents.
         r.vatSplits =
             std::vector<records::VatSplit>{{19, 100, 19, std::nullopt}, {7, 0.004, 0.004, std::nullopt}};
       },
       false, "", "core-receipts.vatSplitWithoutAmount"},
  };
  for (const auto& c : cases) {
    Receipt receipt = sample_expense();
    c.change(receipt);
    auto reply = call("save_receipt", save_args(receipt, c.archive, c.extra));
    // The case name is printed on failure, since all cases share these lines.
    EXPECT_EQ(reply.text(), i18n::translate(c.key)) << c.name;
    EXPECT_FALSE(stored(receipt.id)) << c.name;
  }
  EXPECT_EQ(pending(), 0);
}

TEST_F(SavingTest, a_partner_given_with_an_expense_links_a_supplier) {
  Receipt receipt = sample_expense();
  // No role is set here. The supplier role expected below follows from the receipt being an
  // expense; the invoice draft further down leads to a customer instead.
  records::Customer partner;
  partner.name = "Muster GmbH";
  partner.createdAt = "2026-08-15T10:00:00+00:00";
  Receipt saved = this->saved(
      call("save_receipt", save_args(receipt, false, "\"partner\":" + records::write_json(partner))));
  ASSERT_TRUE(saved.partnerId);
  auto guard = connection_guard();
  auto partners = master_data::load_partners(guard.connection()).value();
  ASSERT_EQ(partners.size(), 1u);
  EXPECT_EQ(partners[0].id, *saved.partnerId);
  EXPECT_EQ(partners[0].role, records::PartnerRole::supplier);
}

TEST_F(SavingTest, a_reading_given_with_a_partner_is_kept_on_that_partner) {
  Receipt receipt = sample_expense();
  records::Customer partner;
  partner.name = "Muster GmbH";
  partner.createdAt = "2026-08-15T10:00:00+00:00";
  const std::string reading = R"("reading":{"vendor":{"page":1,"x":0.1,"y":0.1,"width":0.2,"height":0.05}})";
  Receipt saved = this->saved(
      call("save_receipt",
           save_args(receipt, false, "\"partner\":" + records::write_json(partner) + "," + reading)));
  ASSERT_TRUE(saved.partnerId);
  auto guard = connection_guard();
  auto partners = master_data::load_partners(guard.connection()).value();
  ASSERT_EQ(partners.size(), 1u);
  ASSERT_TRUE(partners[0].reading);
  ASSERT_TRUE(partners[0].reading->vendor);
  EXPECT_EQ(partners[0].reading->vendor->page, 1);
}

TEST_F(SavingTest, an_invoice_draft_captures_its_recipient_and_drops_the_catalog_marks) {
  Receipt receipt = sample_expense();
  receipt.kind = "income";
  receipt.deductibleVatAmount = 0;
  receipt.category = "Dienstleistung";
  // No partner is sent with this save, so the one found afterwards can only come from the
  // recipient inside the invoice data.
  receipt.invoiceData =
      records::parse_json(
          R"({"recipient":{"name":"Kunde AG"},"lines":[{"description":"Wartung","addToCatalog":true}]})")
          .value();
  Receipt saved = this->saved(call("save_receipt", save_args(receipt, false)));
  ASSERT_TRUE(saved.invoiceData);
  const auto* lines = saved.invoiceData->find("lines");
  ASSERT_TRUE(lines && lines->is_array() && !lines->as_array().empty());
  // A null pointer from find means the key is gone altogether, not merely set to false.
  EXPECT_EQ(lines->as_array()[0].find("addToCatalog"), nullptr);
  auto guard = connection_guard();
  auto partners = master_data::load_partners(guard.connection()).value();
  ASSERT_EQ(partners.size(), 1u);
  EXPECT_EQ(partners[0].name, "Kunde AG");
  EXPECT_EQ(partners[0].role, records::PartnerRole::customer);
}

// The limit counts escaped bytes. A line feed takes two, so 131,073 of them need 262,146 and one
// is dropped to reach 262,144. An umlaut stays at its two UTF-8 bytes: with a limit of 3 the
// second would end at 4, so it is left out whole and not split.
TEST(ExtractedText, is_cut_by_its_escaped_length_on_a_character_boundary) {
  EXPECT_EQ(cut_extracted_text(std::string(262'144, 'a')).size(), 262'144u);
  EXPECT_EQ(cut_extracted_text(std::string(262'145, 'a')).size(), 262'144u);
  EXPECT_EQ(cut_extracted_text(std::string(131'073, '\n')).size(), 131'072u);
  EXPECT_EQ(cut_extracted_text("\xC3\xA4\xC3\xA4", 3), "\xC3\xA4");
}

// The values are label, page, x, y, width and height. The right edge has a small tolerance: 0.5 +
// 0.5000005 passes, 0.5 + 0.50001 does not. The position itself has none, so an x of 1.0000001 is
// refused although it overshoots by less. A template without spots is valid.
TEST(Reading, spots_are_checked_on_page_position_and_label) {
  auto reading_with = [](records::ReadingSpot spot) {
    records::ReadingTemplate reading;
    reading.vendor = spot;
    return reading;
  };
  EXPECT_TRUE(is_valid_reading({}));
  EXPECT_TRUE(is_valid_reading(reading_with({"", 1, 0.5, 0, 0.5000005, 1})));
  EXPECT_FALSE(is_valid_reading(reading_with({"", 0, 0, 0, 0.1, 0.1})));
  EXPECT_FALSE(is_valid_reading(reading_with({"", 31, 0, 0, 0.1, 0.1})));
  EXPECT_FALSE(is_valid_reading(reading_with({"", 1, 1.0000001, 0, 0, 0})));
  EXPECT_FALSE(is_valid_reading(reading_with({"", 1, 0.5, 0, 0.50001, 0})));
  EXPECT_FALSE(is_valid_reading(reading_with({std::string(101, 'x'), 1, 0, 0, 0, 0})));
}

class PaymentSaveTest : public SavingTest {
 protected:
  // Builds the extra argument for a full payment. The expected versions are the payment heads the
  // caller last saw, an empty list for a receipt without payments; the save compares them with the
  // stored ones.
  static std::string payment(std::string_view date, const std::vector<std::string>& expected) {
    return "\"payment\":{\"payment\":{\"date\":\"" + std::string(date) +
           "\",\"full\":true},\"expectedVersions\":" + records::write_json(expected) + "}";
  }
  // Rebuilds the settlement state from the live receipts on each call, so a result held in a
  // variable does not follow later saves.
  settlements::SettlementState state() {
    auto guard = connection_guard();
    const auto live = list_live_receipts(guard.connection()).value();
    return settlements::build_settlement_state(guard.connection(), live, settlement_reads()).value();
  }
  std::size_t payment_events() {
    auto guard = connection_guard();
    return settlements::load_payment_events(guard.connection()).value().size();
  }
};

TEST_F(PaymentSaveTest, a_new_receipt_saved_with_a_full_payment_is_paid_by_one_payment_event) {
  Receipt saved = this->saved(call("save_receipt", save_args(sample_expense(), false, payment("2026-08-20", {}))));
  EXPECT_EQ(payment_events(), 1u);
  EXPECT_EQ(pending(), 2);  // the journal event and the payment event
  const auto paid = state();
  const auto* row = settlements::payment_summary_for(paid, saved.id);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->paidAmountCents, 11'900);
  EXPECT_EQ(row->remainingAmountCents, 0);
  EXPECT_EQ(row->paymentDate, "2026-08-20");
}

TEST_F(PaymentSaveTest, an_edit_with_a_refused_payment_writes_neither_the_row_nor_its_events) {
  Receipt saved = this->saved(call("save_receipt", save_args(sample_expense(), false, payment("2026-08-20", {}))));
  // Taken before the two events are added, because both must name this same head as their parent.
  const std::vector<std::string> head = state().versions.at(saved.id);
  Receipt edited = saved;
  edited.notes = "edited";
  // The first save already left a payment event, so an empty list of expected versions is out of
  // date.
  EXPECT_EQ(call("save_receipt", save_args(edited, false, payment("2026-08-21", {}))).text(),
            i18n::translate("core-receipts.paymentsChanged"));

  // Two devices changed the payment independently.
  {
    // The inner block ends the guard before the next command, which takes the connection itself.
    auto guard = connection_guard();
    for (const char* date : {"2026-08-22", "2026-08-23"}) {
      Receipt copy = saved;
      records::PaymentEvent event{.eventId = database::new_uuid_v4(),
                                  .deviceId = "0b6f3f0a-1d5e-4c1f-9a61-3a3d2b1c0d01",
                                  .occurredAt = "2026-08-24T10:00:00+00:00",
                                  .change = records::SettlementSet{.receiptId = saved.id, .parents = head}};
      std::get<records::SettlementSet>(event.change).settlement.entries.push_back(
          settlements::new_settlement_entry(records::EntryKind::payment, date, 11'900));
      ASSERT_TRUE(settlements::store_payment_event(guard.connection(), event, std::nullopt));
    }
  }
  // This time both current heads are presented, so the version comparison passes and the
  // divergence itself is what refuses the payment.
  EXPECT_EQ(call("save_receipt", save_args(edited, false, payment("2026-08-21", state().versions.at(saved.id)))).text(),
            i18n::translate("core-receipts.paymentHistoryDiverged"));
  // Equality with the first save proves that the edited note was rolled back together with the
  // payment.
  EXPECT_EQ(stored(saved.id), saved);
  EXPECT_EQ(payment_events(), 3u);
  EXPECT_EQ(pending(), 4);  // those of the first save and the two stored events
}

TEST_F(PaymentSaveTest, a_changed_amount_takes_its_payment_along) {
  Receipt saved = this->saved(call("save_receipt", save_args(sample_expense(), false, payment("2026-08-20", {}))));
  saved.netAmount = 200;
  saved.vatAmount = 38;
  saved.deductibleVatAmount = 38;
  saved.grossAmount = 238;
  // Net 200 plus VAT 38 makes 238, while the recorded payment still covers 119. Without a new
  // payment the change is refused; nothing is stored, so the same receipt and version can be sent
  // again below.
  EXPECT_EQ(call("save_receipt", save_args(saved, false)).text(),
            i18n::translate("core-receipts.paymentsBeforeChange"));
  this->saved(call("save_receipt", save_args(saved, false, payment("2026-08-20", state().versions.at(saved.id)))));
  const auto paid = state();
  ASSERT_NE(settlements::payment_summary_for(paid, saved.id), nullptr);
  // The new payment replaces the old one: 23,800 cents, not 11,900 + 23,800 = 35,700.
  EXPECT_EQ(settlements::payment_summary_for(paid, saved.id)->paidAmountCents, 23'800);
}

}  // namespace
}  // namespace moraven::receipts

namespace moraven::receipts {
namespace {

using testing_support::ReceiptWorkspace;
using testing_support::sample_expense;

// Needs only the workspace helpers, as its receipt has no original file.
class DeleteTest : public ::testing::Test, public ReceiptWorkspace {};

TEST_F(DeleteTest, a_deleted_receipt_leaves_the_books_with_its_delete_event) {
  Receipt saved = this->saved(call("save_receipt", save_args(sample_expense(), false)));
  // The JSON is left open after the last key, so each call below adds its own version and the
  // closing brace.
  const std::string args = "{\"id\":\"" + saved.id + "\",\"expectedEventId\":";
  EXPECT_EQ(call("delete_receipt", args + "null}").text(), i18n::translate("core-receipts.changedMeanwhile"));
  EXPECT_TRUE(call("delete_receipt", args + "\"" + *saved.versionEventId + "\"}").ok());
  // The row stays in the table and is only marked as deleted. The delete event next to it is still
  // waiting for export.
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts WHERE deleted_at IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_events WHERE kind = 'delete' AND exported_at IS NULL"), 1);
  // Unknown ids without a version change nothing and answer null.
  EXPECT_EQ(call("delete_receipt", "{\"id\":\"" + database::new_uuid_v4() + "\"}"), app::Reply::null());
}

}  // namespace
}  // namespace moraven::receipts

namespace moraven::receipts {
namespace {

using testing_support::ReceiptWorkspace;
using testing_support::sample_expense;

// Covers receipts that already have a filed copy, where a save may have to move a file as well as
// change the row.
class RefilingSaveTest : public ::testing::Test, public ReceiptWorkspace {
 protected:
  Receipt filed_receipt() {
    const fs::path file = fs::canonical(picked) / "scan.pdf";
    testing_support::write_bytes(file, "%PDF-1.4 scan");
    Receipt receipt = sample_expense();
    receipt.originalPath = file.string();
    receipt.originalFileName = "scan.pdf";
    receipt.mimeType = "application/pdf";
    // Archiving is switched on here, so the returned receipt has a filed path along with the
    // version needed for the next save.
    return saved(call("save_receipt", save_args(receipt, true)));
  }
};

TEST_F(RefilingSaveTest, a_changed_vendor_moves_the_filed_copy_and_a_failed_save_moves_it_back) {
  Receipt filed = filed_receipt();
  const fs::path first_place = *filed.filedPath;
  filed.vendor = "Beispiel AG";
  // Archiving is off in this call, yet the filed copy still moves, because its name contains the
  // vendor.
  Receipt moved = saved(call("save_receipt", save_args(filed, false)));
  const fs::path second_place = *moved.filedPath;
  EXPECT_EQ(second_place.filename(), "2026-08-14_Beispiel-AG_RE-17-2_119-00-EUR.pdf");
  EXPECT_TRUE(fs::exists(second_place));
  EXPECT_FALSE(fs::exists(first_place));

  // Another receipt that the next change would duplicate.
  Receipt other = sample_expense();
  other.vendor = "Dritte GmbH";
  ASSERT_TRUE(call("save_receipt", save_args(other, false)).ok());
  moved.vendor = "Dritte GmbH";
  EXPECT_FALSE(call("save_receipt", save_args(moved, false)).ok());
  EXPECT_TRUE(fs::exists(second_place));
  EXPECT_FALSE(fs::exists(second_place.parent_path() / "2026-08-14_Dritte-GmbH_RE-17-2_119-00-EUR.pdf"));
  // The stored path is checked as well as the file, since the row and the disk must still agree
  // after the failed save.
  EXPECT_EQ(stored_filed_path(moved.id), second_place.string());
}

TEST_F(RefilingSaveTest, the_reading_of_a_save_is_remembered_on_its_partner) {
  Receipt receipt = sample_expense();
  records::Customer partner;
  partner.name = "Muster GmbH";
  partner.createdAt = "2026-08-15T10:00:00+00:00";
  const std::string reading = R"("reading":{"vendor":{"page":1,"x":0.1,"y":0.1,"width":0.2,"height":0.05}})";
  Receipt saved = this->saved(
      call("save_receipt",
           save_args(receipt, false, "\"partner\":" + records::write_json(partner) + "," + reading)));
  ASSERT_TRUE(saved.partnerId);
  auto guard = connection_guard();
  auto partners = master_data::load_partners(guard.connection()).value();
  ASSERT_EQ(partners.size(), 1u);
  ASSERT_TRUE(partners[0].reading && partners[0].reading->vendor);
  EXPECT_EQ(partners[0].reading->vendor->page, 1);
}

}  // namespace
}  // namespace moraven::receipts
