/*
 * Checks the duplicate search against rows written to a test database. One test varies a stored
 * receipt field by field, one follows a single row as it gains an original and is then deleted,
 * and the last asks SQLite for its query plan, so that a change to the query or the index that
 * loses the fast lookup is noticed.
 */
#include "receipts/duplicates.hpp"

#include <gtest/gtest.h>

#include "receipts/test_support.hpp"

namespace moraven::receipts {
namespace {

using testing_support::sample_expense;

class DuplicatesTest : public testing_support::RowsFixture {
 protected:
  // A failed lookup is reported as a test failure and then counts as false, so the calling test
  // can go on.
  bool duplicate(const Receipt& r, bool only_with_content = false) {
    auto found = find_duplicate_receipts(db, r, only_with_content);
    EXPECT_TRUE(found) << found.error();
    return found.value_or(false);
  }
};

TEST_F(DuplicatesTest, a_receipt_matches_only_a_live_row_of_its_kind_date_currency_cents_vendor_and_number) {
  Receipt stored = sample_expense();
  stored.vendor = "ACME GmbH & Co.";
  stored.invoiceNumber = "RE 17/2";
  // Rounds to 11900 cents, as 119.0 does, while 119.01 gives 11901 and must not match.
  stored.grossAmount = 119.004;
  write(stored);
  struct Case {
    std::string name;
    std::function<void(Receipt&)> change;
    bool duplicate;
  };
  const std::vector<Case> cases = {
      {"same in other spelling",
       [](Receipt& r) {
         r.vendor = "acme-gmbh-co";
         r.invoiceNumber = "re-17-2";
       },
       true},
      {"same cents", [](Receipt& r) { r.grossAmount = 119.0; }, true},
      {"one cent more", [](Receipt& r) { r.grossAmount = 119.01; }, false},
      {"another day", [](Receipt& r) { r.invoiceDate = "2026-08-15"; }, false},
      {"another kind", [](Receipt& r) { r.kind = "income"; }, false},
      {"another currency", [](Receipt& r) { r.currency = "CHF"; }, false},
      {"another number", [](Receipt& r) { r.invoiceNumber = "RE 17/3"; }, false},
      {"another vendor", [](Receipt& r) { r.vendor = "ACME AG"; }, false},
      {"no number", [](Receipt& r) { r.invoiceNumber = "  "; }, false},
      {"a cancellation", [](Receipt& r) { r.cancelsReceiptId = database::new_uuid_v4(); }, false},
  };
  for (const auto& c : cases) {
    Receipt r = stored;
    // The query leaves out the receipt's own id, so without a new one no case could find the
    // stored row.
    r.id = database::new_uuid_v4();
    c.change(r);
    EXPECT_EQ(duplicate(r), c.duplicate) << c.name;
  }
  EXPECT_FALSE(duplicate(stored)) << "a receipt is no duplicate of itself";
}

TEST_F(DuplicatesTest, deleted_rows_never_count_and_rows_without_an_original_count_only_when_asked) {
  Receipt without_original = sample_expense();
  write(without_original);
  Receipt twin = without_original;
  twin.id = database::new_uuid_v4();
  EXPECT_TRUE(duplicate(twin));
  EXPECT_FALSE(duplicate(twin, true));

  // Now the stored row has a content hash, which the search with only_with_content demands.
  write(without_original, std::string("hash"));
  EXPECT_TRUE(duplicate(twin, true));
  // Sets only deleted_at; the row itself stays in the table and must be ignored from here on.
  ASSERT_TRUE(db.run("UPDATE receipts SET deleted_at = '2026-08-20T10:00:00+00:00' WHERE id = ?1",
                     {without_original.id}));
  EXPECT_FALSE(duplicate(twin));
  EXPECT_TRUE(check_possible_duplicate(db, twin));
}

TEST_F(DuplicatesTest, the_check_reads_only_the_rows_of_its_date_and_amount) {
  auto plan = db.prepare("EXPLAIN QUERY PLAN " + std::string(kDuplicateCandidatesQuery));
  ASSERT_TRUE(plan) << plan.error();
  // Column 3 of EXPLAIN QUERY PLAN holds the readable description of each step.
  std::string detail;
  while (plan->step().value_or(false)) detail += plan->text(3).value_or("") + "\n";
  // SQLite prints an indexed expression as "<expr>", here the rounded amount. Both terms must
  // appear, since a search by date alone would read every receipt of that day.
  EXPECT_NE(detail.find("receipts_duplicate_idx (invoice_date=? AND <expr>=?)"), std::string::npos) << detail;
}

}  // namespace
}  // namespace moraven::receipts
