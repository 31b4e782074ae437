// The issued invoices that need attention: drafts, active recurring series
// with their cancellations, numbers used twice, and the logos of a series.
#include "listing/attention.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "listing/test_support.hpp"

namespace moraven::listing {
namespace {

using Ids = std::vector<std::string>;

// Zero-padded to twelve digits, so that sorting the ids as text gives the order of n; the expected
// lists rely on this.
std::string id(int n) { return fmt::format("e0000000-0000-4000-8000-{:012}", n); }

// n serves as the id and as the day in January 2025, so it has to stay between 1 and 31.
records::Receipt numbered(int n, std::string number,
                          std::string_view data = R"({"documentType":"invoice"})") {
  auto r = test::issued(id(n), "Kunde", fmt::format("2025-01-{:02}", n), data);
  r.invoiceNumber = std::move(number);
  return r;
}

// Doubled braces are literal braces to fmt. Both logo fields are filled, so a test can see whether
// the trimming removed them.
std::string in_series(std::string_view series, bool active, std::string_view next) {
  return fmt::format(
      R"({{"documentType":"invoice","recurrence":{{"seriesId":"{}","active":{},"nextDate":"{}"}},)"
      R"("profile":{{"logoFile":"l.png","logoDataUrl":"data:image/png;base64,AA=="}}}})",
      series, active ? "true" : "false", next);
}

class InvoiceAttentionTest : public ::testing::Test, public test::ListingWorkspace {
 protected:
  // A function that returns a value cannot use ASSERT, so a failure is recorded and an empty
  // result handed back for the test to go on with.
  records::InvoiceAttention attention() {
    auto items = invoice_attention_items(guard().connection());
    EXPECT_TRUE(items) << items.error();
    return items.value_or(records::InvoiceAttention{});
  }
  // Sorted, so that the tests compare which receipts are listed and not the order of the query.
  Ids listed() {
    Ids ids;
    for (const auto& r : attention().receipts) ids.push_back(r.id);
    std::ranges::sort(ids);
    return ids;
  }
};

TEST_F(InvoiceAttentionTest, lists_drafts_recurring_series_around_them_and_numbers_used_twice) {
  store(numbered(1, "RE-1"));
  store(numbered(2, "RE-1"));
  store(numbered(3, "RE-3"));  // an ordinary issued invoice
  auto draft = numbered(4, "");
  draft.status = "Zu prüfen";
  store(draft);
  store(numbered(5, "RE-5", in_series("S", true, "2025-02-01")));
  store(numbered(6, "RE-6", in_series("S", false, "2025-01-01")));  // an earlier member of the active series
  store(numbered(7, "RE-7", in_series("T", false, "2025-01-01")));  // a series that ended
  // Listed because it cancels receipt 5, whose series is active.
  auto cancellation = numbered(8, "ST-8", R"({"documentType":"cancellation"})");
  cancellation.cancelsReceiptId = id(5);
  cancellation.grossAmount = -119;
  store(cancellation);
  // A quote is no issued invoice, yet its active recurrence alone is enough to list it, even
  // without a series id.
  store(numbered(9, "AN-9", R"({"documentType":"quote","recurrence":{"active":true}})"));
  // Carries the number of receipts 1 and 2 but is deleted below by direct SQL, so it must show up
  // neither in the list nor in the conflict.
  auto trashed = numbered(10, "RE-1");
  store(trashed);
  ASSERT_TRUE(guard().connection().run(
      "UPDATE receipts SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = ?1", {id(10)}));

  // Missing on purpose: 3 has no reason to be listed, 7 belongs to a series without an active
  // member, and 10 is deleted.
  EXPECT_EQ(listed(), (Ids{id(1), id(2), id(4), id(5), id(6), id(8), id(9)}));
  const auto conflicts = attention().numberConflicts;
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].number, "RE-1");
  EXPECT_EQ(conflicts[0].receiptIds, (Ids{id(1), id(2)}));
}

TEST_F(InvoiceAttentionTest, only_the_invoices_with_the_latest_next_date_of_a_series_keep_their_logo) {
  store(numbered(1, "RE-1", in_series("S", true, "2025-02-01")));
  store(numbered(2, "RE-2", in_series("S", true, "2025-03-01")));
  // Shares the series and is active, so it is listed, but it has no next date to compare.
  auto without_next = numbered(3, "RE-3",
                               R"({"documentType":"invoice","recurrence":{"seriesId":"S","active":true},)"
                               R"("profile":{"logoFile":"l.png"}})");
  store(without_next);
  // The map holds pointers into the receipts of items, so items has to stay alive while the
  // profiles are read.
  std::map<std::string, const records::Value*> profiles;
  const auto items = attention();
  for (const auto& r : items.receipts) profiles[r.id] = r.invoiceData->find("profile");
  ASSERT_EQ(profiles.size(), 3u);
  // 2025-02-01 is earlier than the 2025-03-01 of receipt 2, so both logo fields are gone and
  // nothing else was in the profile.
  EXPECT_EQ(records::write_json(*profiles[id(1)]), "{}");
  EXPECT_NE(profiles[id(2)]->find("logoFile"), nullptr);
  EXPECT_NE(profiles[id(2)]->find("logoDataUrl"), nullptr);
  EXPECT_NE(profiles[id(3)]->find("logoFile"), nullptr);  // no next date: not part of the trimming
}

}  // namespace
}  // namespace moraven::listing
