/*
 * Checks the expiry rule on its own and then the holds and the list against receipts stored in a
 * workspace. The workspace tests insert rows directly, with the status, dates and paths that
 * matter to the case, and read them back at a fixed time. Expected instants are written out in
 * UTC, so a change to the rule or to its edges shows as a different text.
 */
#include "trash/listing.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "trash/test_support.hpp"

namespace moraven::trash {
namespace {

using test::at;
using test::StoredReceipt;

TEST(TrashExpiry, is_the_deletion_plus_the_retention_or_a_later_hold) {
  // With 30 days of retention the first hold lies years after the deletion and the second only a
  // day after it, so one must win and the other must lose.
  const RetentionHolds holds = {{"held", at("2034-01-01T00:00:00+00:00")}, {"short", at("2025-03-02T00:00:00+00:00")}};
  struct Case {
    const char* id;
    const char* deleted_at;
    const char* expiry;
  };
  // 1 March plus 30 days is 31 March at the same time of day. Fractions of a second survive, and
  // 12:00 at +02:00 comes out as 10:00 UTC.
  for (const auto& c : std::initializer_list<Case>{
           {"plain", "2025-03-01T10:00:00+00:00", "2025-03-31T10:00:00+00:00"},
           {"plain", "2025-03-01T10:00:00.250+00:00", "2025-03-31T10:00:00.250+00:00"},
           {"plain", "2025-03-01T12:00:00+02:00", "2025-03-31T10:00:00+00:00"},
           {"held", "2026-02-01T08:00:00+00:00", "2034-01-01T00:00:00+00:00"},
           {"short", "2025-03-01T10:00:00+00:00", "2025-03-31T10:00:00+00:00"},
       }) {
    auto expiry = trash_expiry(c.id, c.deleted_at, 30, holds);
    ASSERT_TRUE(expiry) << c.deleted_at;
    EXPECT_EQ(master_data::rfc3339_text(*expiry), c.expiry) << c.id << " " << c.deleted_at;
  }
  // Nothing at all, a word, a date without a time, and a day the calendar does not have.
  for (const char* unreadable : {"", "gestern", "2025-03-01", "2025-02-30T10:00:00+00:00"}) {
    auto expiry = trash_expiry("plain", unreadable, 30, holds);
    ASSERT_FALSE(expiry) << unreadable;
    EXPECT_EQ(expiry.error(), i18n::translate("core-receipts.trashTimeInvalid"));
  }
}

class TrashListing : public ::testing::Test, public test::TrashWorkspace {
 protected:
  // Computes the holds afresh and lists at the given time. A failure of the holds comes back like
  // a failure of the list, so a test that expects an error must compare its text.
  Result<std::vector<records::TrashEntry>> listed(const std::string& now, std::uint16_t retention = 30) {
    auto guard = connection();
    auto holds = list_retention_holds(guard.connection());
    if (!holds) return fail(holds.error());
    return list_trash(guard.connection(), retention, *holds, Clock::fixed(at(now)));
  }
  Result<RetentionHolds> holds() {
    auto guard = connection();
    return list_retention_holds(guard.connection());
  }
};

// Looks one millisecond before the expiry and then exactly at it, which pins the comparison to
// "expired when equal".
TEST_F(TrashListing, an_entry_is_listed_until_its_expiry_and_not_at_that_instant) {
  StoredReceipt r;
  r.deleted_at = "2025-03-01T10:00:00+00:00";
  insert(r);
  auto before = listed("2025-03-31T09:59:59.999+00:00");
  ASSERT_TRUE(before) << before.error();
  ASSERT_EQ(before->size(), 1u);
  EXPECT_EQ((*before)[0].deletedAt, "2025-03-01T10:00:00+00:00");
  EXPECT_EQ((*before)[0].expiresAt, "2025-03-31T10:00:00+00:00");
  EXPECT_FALSE((*before)[0].retained);
  auto at_expiry = listed("2025-03-31T10:00:00+00:00");
  ASSERT_TRUE(at_expiry);
  EXPECT_TRUE(at_expiry->empty());
}

// The hold ends on 1 January 2034, nine years on from an invoice date in 2025.
TEST_F(TrashListing, a_filed_receipt_is_kept_until_its_years_run_out_unless_a_live_copy_carries_it) {
  StoredReceipt filed;
  filed.status = "Abgelegt";
  filed.deleted_at = "2026-02-01T08:00:00+00:00";
  insert(filed);
  auto kept = listed("2026-06-01T00:00:00+00:00");
  ASSERT_TRUE(kept) << kept.error();
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_TRUE((*kept)[0].retained);
  EXPECT_EQ((*kept)[0].expiresAt, "2034-01-01T00:00:00+00:00");
  // A retention that ends later than the hold wins.
  auto longer = listed("2026-06-01T00:00:00+00:00", 3650);
  ASSERT_TRUE(longer);
  // 3650 days from 1 February 2026 fall two days short of ten years, because the leap days of 2028
  // and 2032 lie between. The entry would still be marked as retained.
  EXPECT_EQ((*longer)[0].expiresAt, "2036-01-30T08:00:00+00:00");

  // Without a deletion time the copy is live, and its hash and stored file give it the document
  // that the duplicate search asks for. The filed receipt stays in the trash but loses its hold.
  StoredReceipt copy;
  copy.vendor = "Muster-GmbH";
  copy.content_hash = std::string(64, 'c');
  copy.original_path = file("originals/copy.pdf", "copy");
  insert(copy);
  auto holds_now = holds();
  ASSERT_TRUE(holds_now);
  EXPECT_TRUE(holds_now->empty());
}

// The issued receipt is filed, but any invoice data rules it out, even an empty object. The paid
// one is not filed and qualifies through its payment alone; the plain one has neither. Only the
// paid one is held, until 2024 plus 9.
TEST_F(TrashListing, holds_are_for_receipts_without_invoice_data_that_are_filed_or_paid) {
  StoredReceipt issued;
  issued.status = "Abgelegt";
  issued.invoice_json = "{}";
  issued.deleted_at = "2026-02-01T08:00:00+00:00";
  StoredReceipt paid;
  paid.invoice_number = "RE-2";
  paid.deleted_at = "2026-02-01T08:00:00+00:00";
  paid.invoice_date = "2024-12-31";
  StoredReceipt plain;
  plain.invoice_number = "RE-3";
  plain.deleted_at = "2026-02-01T08:00:00+00:00";
  for (const auto& r : {issued, paid, plain}) insert(r);
  // The receipt is named only inside the payload, at change.receiptId, which is where the query
  // for the holds looks.
  run("INSERT INTO payment_events(event_id, payload_json) VALUES('p1', ?1)",
      {R"({"change":{"receiptId":")" + paid.id + R"("}})"});
  auto found = holds();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (RetentionHolds{{paid.id, at("2033-01-01T00:00:00+00:00")}}));
}

TEST_F(TrashListing, a_held_receipt_without_a_year_fails_the_holds) {
  StoredReceipt filed;
  filed.status = "Abgelegt";
  // Shorter than the four characters a year needs, so it is refused before any number is read.
  filed.invoice_date = "x5";
  filed.deleted_at = "2026-02-01T08:00:00+00:00";
  insert(filed);
  auto found = holds();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), i18n::translate("core-receipts.receiptDateInvalid"));
}

// All three were deleted less than 30 days before the listing, so none is missing because of its
// expiry. The purged one has the newest deletion and would come first if it were listed.
TEST_F(TrashListing, purged_documents_are_not_listed_and_only_mail_keeps_its_text) {
  StoredReceipt purged;
  purged.content_hash = std::string(64, 'a');
  purged.deleted_at = "2026-05-03T10:00:00+00:00";
  StoredReceipt mail;
  mail.mime_type = "message/rfc822";
  mail.extracted_text = "Guten Tag";
  mail.deleted_at = "2026-05-02T10:00:00+00:00";
  StoredReceipt scan;
  scan.mime_type = "application/pdf";
  scan.extracted_text = "Rechnung";
  scan.deleted_at = "2026-05-01T10:00:00+00:00";
  for (const auto& r : {purged, mail, scan}) insert(r);
  auto entries = listed("2026-05-10T00:00:00+00:00");
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].receipt.id, mail.id);
  EXPECT_EQ((*entries)[0].receipt.extractedText, "Guten Tag");
  EXPECT_EQ((*entries)[1].receipt.id, scan.id);
  // The text is emptied and not removed: the field still holds a value.
  EXPECT_EQ((*entries)[1].receipt.extractedText, "");
}

// The readable receipt must not come back as a partial list, which would hide that another one was
// left out.
TEST_F(TrashListing, one_unreadable_deletion_time_fails_the_whole_listing) {
  StoredReceipt good;
  good.deleted_at = "2026-05-01T10:00:00+00:00";
  StoredReceipt bad;
  bad.deleted_at = "vorhin";
  for (const auto& r : {good, bad}) insert(r);
  auto entries = listed("2026-05-10T00:00:00+00:00");
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error(), i18n::translate("core-receipts.trashTimeInvalid"));
}

}  // namespace
}  // namespace moraven::trash
