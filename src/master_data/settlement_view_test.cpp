/*
 * Checks that a settlement marked as conflicted is left out of the view, so that its receipt
 * appears as an unpaid row while the sound one beside it keeps its payment date.
 */
#include "master_data/settlement_view.hpp"

#include <gtest/gtest.h>

namespace moraven::master_data {
namespace {

records::Receipt receipt(std::string id, double gross) {
  records::Receipt r;
  r.id = std::move(id);
  r.kind = "expense";
  r.invoiceDate = "2026-02-10";
  r.netAmount = gross;
  r.grossAmount = gross;
  r.currency = "EUR";
  return r;
}

// Sets no kind, so the dated row expected below depends on the default kind of an entry counting
// as a payment.
records::Settlement paid(std::int64_t cents) {
  return {.entries = {records::Entry{.id = "e-" + std::to_string(cents), .date = "2026-03-01", .amountCents = cents}}};
}

TEST(SettlementView, a_contradictory_settlement_is_cut_as_unpaid) {
  const std::vector<records::Receipt> receipts{receipt("sound", 100), receipt("contradictory", 100)};
  settlements::SettlementState state;
  state.settlements = {{"sound", paid(10000)}, {"contradictory", paid(20000)}};
  // Only the conflicted flag decides; the function under test does not read the amounts, which
  // show 20000 paid on a receipt of 10000.
  state.paymentSummaries = {{.receiptId = "sound", .paidAmountCents = 10000},
                            {.receiptId = "contradictory", .paidAmountCents = 20000, .remainingAmountCents = -10000,
                             .conflicted = true}};
  const SettlementState view = settlement_state_of(receipts, state);
  ASSERT_EQ(view.entries.size(), 2u);
  EXPECT_EQ(view.entries[0].paymentDate, "2026-03-01");
  EXPECT_EQ(view.entries[1].receipt.id, "contradictory");
  EXPECT_FALSE(view.entries[1].paymentDate.has_value());
  EXPECT_FALSE(view.settlements.contains("contradictory"));
}

}  // namespace
}  // namespace moraven::master_data
