/*
 * Runs the row functions against a database and checks what a round trip keeps, which rows count
 * as live, what the lean list leaves out and how a damaged row is reported. The tests start from
 * sample_expense, write through the fixture and read back through the loaders; where no loader
 * shows a column, or a state has to be forced, they use SQL directly.
 */
#include "receipts/rows.hpp"

#include <gtest/gtest.h>

#include "receipts/test_support.hpp"
#include "receipts/validation.hpp"

namespace moraven::receipts {
namespace {

using testing_support::sample_expense;

class RowsTest : public testing_support::RowsFixture {
 protected:
  // Reads one column raw, past receipt_from_row, for what a Receipt doesn't carry or for the
  // stored text as such. An empty optional means NULL; a missing row fails the EXPECT.
  std::optional<std::string> column(const std::string& sql, const std::string& id) {
    auto s = db.prepare(sql).value();
    EXPECT_TRUE(s.bind_all({id}));
    EXPECT_TRUE(s.step().value_or(false));
    return s.optional_text(0).value();
  }
};

TEST_F(RowsTest, every_field_comes_back_as_it_was_written) {
  Receipt r = sample_expense();
  r.partnerId = database::new_uuid_v4();
  r.purpose = "Lizenz";
  r.dueDate = "2026-09-01";
  r.serviceDate = "2026-08-01";
  r.serviceEndDate = "2026-08-31";
  r.vatAmountEur = 3.5;
  r.vatSplits =
      std::vector<records::VatSplit>{{19, 50, 9.5, std::nullopt}, {7, 50, 3.5, records::MarginPart::rest}};
  r.taxPayment = records::TaxPayment{"vat", "2026-Q3", true, false};
  r.asset = records::Asset{3, records::AssetDisposal{"2027-01-01", std::nullopt}, true};
  r.privatePercent = 20;
  r.giftRecipients = std::vector<std::string>{"A"};
  r.entertainment = records::Entertainment{"Projekt", {"B", "C"}};
  r.travel = records::Travel{"Messe", "Köln"};
  r.breakfast = records::Breakfast{5.6, 7};
  // False and not true, because a false stored as NULL would come back as absent and fail the
  // comparison.
  r.recurring = false;
  r.originalFileName = "a.pdf";
  r.originalPath = "/w/originals/a.pdf";
  r.mimeType = "application/pdf";
  r.filedPath = "/w/Belege/a.pdf";
  // Keys out of order and 1.0 as a number: the stored text checked below must have its keys sorted
  // at both levels and must not shorten 1.0 to 1.
  r.invoiceData = records::parse_json(R"({"z":1,"a":{"y":1.0,"b":[true,null]}})").value();
  r.extractedText = "Text";
  r.extractionStatus = "done";
  r.extractionSource = "ocr";
  r.extractionConfidence = 0.5;
  write(r, "hash");
  EXPECT_EQ(load_receipt_by_id(db, r.id).value(), r);
  EXPECT_EQ(column("SELECT document_type FROM receipts WHERE id = ?1", r.id), "invoice");
  EXPECT_EQ(column("SELECT invoice_json FROM receipts WHERE id = ?1", r.id),
            R"({"a":{"b":[true,null],"y":1.0},"z":1})");
}

TEST_F(RowsTest, a_second_write_keeps_creation_time_and_hash_and_revives_a_deleted_row) {
  Receipt r = sample_expense();
  write(r, "first");
  ASSERT_TRUE(db.run("UPDATE receipts SET deleted_at = '2026-09-01T00:00:00+00:00' WHERE id = ?1", {r.id}));
  EXPECT_EQ(fetch_live_receipt(db, r.id).value(), std::nullopt);
  // The update part of the upsert leaves created_at out, so this new time must not show up below.
  r.createdAt = "2030-01-01T00:00:00+00:00";
  write(r);
  auto loaded = fetch_live_receipt(db, r.id).value();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->createdAt, "2026-08-15T10:00:00+00:00");
  EXPECT_EQ(receipt_content_hash(db, r.id).value(), "first");
  write(r, "second");
  EXPECT_EQ(receipt_content_hash(db, r.id).value(), "second");
  EXPECT_EQ(column("SELECT document_type FROM receipts WHERE id = ?1", r.id), std::nullopt);
}

TEST_F(RowsTest, a_cancellation_lives_only_while_its_invoice_does) {
  Receipt invoice = sample_expense();
  invoice.kind = "income";
  // Older than the sample's date, so that newest first puts the cancellation ahead of it in the
  // expected list.
  invoice.invoiceDate = "2026-01-01";
  write(invoice);
  Receipt cancellation = sample_expense();
  cancellation.id = cancellation_receipt_id(invoice.id);
  cancellation.kind = "income";
  cancellation.cancelsReceiptId = invoice.id;
  write(cancellation);
  Receipt orphan = sample_expense();
  // No row has this id, so the EXISTS in kLive finds nothing and the orphan stays out of the list.
  orphan.cancelsReceiptId = database::new_uuid_v4();
  write(orphan);
  auto ids = [&] {
    std::vector<std::string> out;
    // Held in a variable so that the receipts live through the loop; value() on a temporary result
    // gives a reference into that temporary.
    const auto listed = list_live_receipts(db).value();
    for (const auto& r : listed) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{cancellation.id, invoice.id}));
  ASSERT_TRUE(db.run("UPDATE receipts SET deleted_at = 'x' WHERE id = ?1", {invoice.id}));
  // Deleting the invoice hides both, though the cancellation's own deleted_at is still NULL.
  EXPECT_TRUE(ids().empty());
  EXPECT_TRUE(load_receipt_by_id(db, cancellation.id).value());
  EXPECT_FALSE(fetch_live_receipt(db, cancellation.id).value());
}

TEST_F(RowsTest, the_lean_listing_leaves_out_logos_and_most_extracted_texts) {
  Receipt invoice = sample_expense();
  invoice.kind = "income";
  invoice.deductibleVatAmount = 0;
  invoice.extractedText = "long";
  invoice.invoiceData = records::parse_json(R"({"profile":{"logoDataUrl":"data:x","name":"N"}})").value();
  write(invoice);
  Receipt credit = sample_expense();
  credit.grossAmount = -50;
  credit.extractedText = "kept";
  credit.extractionSource = "zugferd";
  write(credit);
  const auto listed = list_live_receipts_lean(db).value();
  for (const auto& r : listed) {
    if (r.id == invoice.id) {
      EXPECT_EQ(records::write_value(*r.invoiceData), R"({"profile":{"name":"N"}})");
      EXPECT_FALSE(r.extractedText);
    } else {
      EXPECT_EQ(r.extractedText, "kept");
    }
  }
  // The invoice has data but no file and so is a draft; the credit alone is counted.
  EXPECT_EQ(count_booked_receipts(db).value(), 1);
}

TEST_F(RowsTest, a_damaged_row_names_its_column) {
  Receipt r = sample_expense();
  write(r);
  ASSERT_TRUE(db.run("UPDATE receipts SET private_percent = 300 WHERE id = ?1", {r.id}));
  auto loaded = load_receipt_by_id(db, r.id);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("private_percent"), std::string::npos) << loaded.error();
  // Clears the percentage too, which would otherwise stop the load again before recurring is read.
  ASSERT_TRUE(db.run("UPDATE receipts SET private_percent = NULL, recurring = 2 WHERE id = ?1", {r.id}));
  EXPECT_EQ(load_receipt_by_id(db, r.id).value()->recurring, true);
}

}  // namespace
}  // namespace moraven::receipts
