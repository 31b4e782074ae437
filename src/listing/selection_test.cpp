// The inbox task "unsent" and the snapshot the selection is checked against.
#include "listing/selection.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "listing/test_support.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::listing {
namespace {

using records::ReceiptPageRequest;
using records::TaskKind;
using Ids = std::set<std::string>;

// Passed in as the current day, which fixes the boundary of the "unsent" task in the test below.
constexpr tax::Date kToday{std::chrono::year{2026}, std::chrono::month{1}, std::chrono::day{5}};

std::string id(int n) { return fmt::format("b0000000-0000-4000-8000-{:012}", n); }

// With a single task kind requested, a row stays in the inbox exactly when it has the unsent task.
ReceiptPageRequest unsent_inbox() {
  ReceiptPageRequest request;
  request.inbox = true;
  request.taskKinds = std::vector<TaskKind>{TaskKind::unsent};
  return request;
}

class Unsent : public ::testing::Test {
 protected:
  // One guard spans both building the snapshot and selecting, so both work on the same connection
  // without giving up the lock between them.
  Result<Ids> select(const ReceiptPageRequest& request) {
    auto guard = ws.storage().lock_workspace_connection().value();
    auto snapshot = cached_receipt_snapshot(ws.storage().read_cache(), guard.connection());
    if (!snapshot) return fail(snapshot.error());
    return select_receipts_by_filter(guard.connection(), request, **snapshot, kToday);
  }
  // Takes the workspace lock itself. A test that already holds a guard calls `test::store` on its
  // connection instead.
  void store(const records::Receipt& receipt) {
    auto guard = ws.storage().lock_workspace_connection().value();
    test::store(guard.connection(), receipt);
  }

  testing::TempWorkspace ws;
};

TEST_F(Unsent, the_inbox_lists_issued_invoices_whose_last_invoice_delivery_was_not_sent) {
  const auto with_history = [](const char* history) {
    return std::string(R"({"documentType":"invoice","deliveryHistory":)") + history + "}";
  };
  // An invoice without any recorded delivery counts as unsent.
  store(test::issued(id(1), "Never sent", "2026-01-02"));
  store(test::issued(id(2), "Sent", "2026-01-02", with_history(R"([{"type":"invoice","status":"sent"}])")));
  // The last delivery of the invoice decides: it was sent once, but the later attempt failed, so
  // it is listed again.
  store(test::issued(
      id(3), "Failed last", "2026-01-02",
      with_history(R"([{"type":"invoice","status":"sent"},{"type":"invoice","status":"failed"}])")));
  // A failed reminder does not count as a delivery of the invoice, which stays sent.
  store(test::issued(
      id(4), "Reminder failed", "2026-01-02",
      with_history(R"([{"type":"invoice","status":"sent"},{"type":"reminder","status":"failed"}])")));
  // Seven days after the fixed day is still within reach (2026-01-05 to 2026-01-12); the next
  // invoice, eight days ahead, is not.
  store(test::issued(id(5), "Within a week", "2026-01-12"));
  store(test::issued(id(6), "Later", "2026-01-13"));
  store(test::issued(id(7), "Cancelled", "2026-01-02"));
  auto cancellation = test::issued(id(8), "Cancelled", "2026-01-03", R"({"documentType":"cancellation"})");
  // Neither document was sent, so the cancelled invoice and its cancellation both drop out: there
  // is nothing left to deliver.
  cancellation.cancelsReceiptId = id(7);
  cancellation.grossAmount = -119;
  store(cancellation);
  auto draft = test::issued(id(9), "Draft", "2026-01-02");
  draft.status = "Bereit";
  store(draft);
  store(test::issued(id(10), "Quote", "2026-01-02", R"({"documentType":"quote","deliveryHistory":[]})"));
  store(test::bill(id(11), "Bill", "2026-01-02"));

  auto selected = select(unsent_inbox());
  ASSERT_TRUE(selected) << selected.error();
  EXPECT_EQ(*selected, (Ids{id(1), id(3), id(5)}));

  auto searched = unsent_inbox();
  // Receipt 4 has the word in its vendor name too, but its invoice was sent, so the search and the
  // task filter together leave receipt 3.
  searched.search = "failed";
  EXPECT_EQ(select(searched).value_or(Ids{}), (Ids{id(3)}));

  // Computing the tasks without the inbox keeps every row.
  auto with_tasks = unsent_inbox();
  with_tasks.inbox = false;
  with_tasks.withTasks = true;
  // Comparing with an empty request shows that `taskKinds` removes no rows here, even from
  // receipts that are left without a task.
  EXPECT_EQ(select(with_tasks).value_or(Ids{}), select(ReceiptPageRequest{}).value_or(Ids{}));
  EXPECT_EQ(select(with_tasks).value_or(Ids{}).size(), 9u);
}

TEST_F(Unsent, the_snapshot_is_shared_until_the_database_changes_and_a_stale_one_is_refused) {
  store(test::issued(id(1), "Never sent", "2026-01-02"));
  auto guard = ws.storage().lock_workspace_connection().value();
  auto first = cached_receipt_snapshot(ws.storage().read_cache(), guard.connection()).value();
  auto again = cached_receipt_snapshot(ws.storage().read_cache(), guard.connection()).value();
  // The same pointer, not just equal content, proves that the second call was served from the
  // cache.
  EXPECT_EQ(first.get(), again.get());

  test::store(guard.connection(), test::issued(id(2), "Newer", "2026-01-02"));
  // Passes the old snapshot on purpose. It does not know receipt 2, which the SQL filter finds,
  // and the selection fails instead of silently leaving the receipt out.
  auto stale = select_receipts_by_filter(guard.connection(), unsent_inbox(), *first, kToday);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), i18n::translate("core-receipts.listOutdated"));

  // The write made the cached snapshot invalid, so this call builds a new one that covers both
  // receipts.
  auto fresh = cached_receipt_snapshot(ws.storage().read_cache(), guard.connection()).value();
  EXPECT_NE(fresh.get(), first.get());
  EXPECT_EQ(select_receipts_by_filter(guard.connection(), unsent_inbox(), *fresh, kToday).value_or(Ids{}),
            (Ids{id(1), id(2)}));
}

}  // namespace
}  // namespace moraven::listing
