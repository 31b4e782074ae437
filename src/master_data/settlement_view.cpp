/*
 * Turns receipts and their settlements into one row per payment, an unpaid row where there is no
 * payment, and the amount still open. The connection overload builds the settlement state, the
 * next one drops conflicted settlements, and the map overload does the arithmetic without touching
 * the database. A receipt whose settlement was dropped is cut as unpaid and gets no open amount in
 * the result.
 */
#include "master_data/settlement_view.hpp"

#include <algorithm>

#include "records/money.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::master_data {

namespace {

// Prefers the euro amount recorded with the entry. Otherwise the amount is divided by the rate and
// rounded to whole cents, so 10000 cents at 1.25 units per euro give 80.00. Without either, or
// with a rate of zero or below, there is no value.
std::optional<double> paid_euros(const records::Entry& entry) {
  if (entry.eurAmountCents) return static_cast<double>(*entry.eurAmountCents) / 100.0;
  if (entry.exchangeRate && entry.exchangeRate->foreignUnitsPerEur > 0)
    return static_cast<double>(records::round_to_cents(static_cast<double>(entry.amountCents) /
                                                       entry.exchangeRate->foreignUnitsPerEur)) /
           100.0;
  return std::nullopt;
}

}  // namespace

bool records_payment(const records::Entry& entry) {
  switch (entry.kind) {
    case records::EntryKind::payment:
    case records::EntryKind::financing:
      return true;
    case records::EntryKind::repayment:
    case records::EntryKind::discount:
      return false;
  }
  return false;
}

SettlementState settlement_state_of(std::span<const records::Receipt> receipts,
                                    std::map<std::string, records::Settlement> settlements) {
  SettlementState state;
  for (const records::Receipt& receipt : receipts) {
    auto found = settlements.find(receipt.id);
    const std::int64_t whole = tax::euro_cents(receipt.grossAmount);
    if (found == settlements.end()) {
      state.entries.push_back(tax::SettledReceipt{.receipt = receipt, .rowKey = receipt.id});
      continue;
    }
    std::int64_t paid = 0;
    std::int64_t settled = 0;
    bool any_payment = false;
    for (const records::Entry& entry : found->second.entries) {
      // A discount raises the settled sum but yields no row, so this stands before the payment
      // check. For a receipt of 100.00, a payment of 6000 and a discount of 500 leave one row of
      // 60.00 and 3500 open.
      if (entry.kind != records::EntryKind::repayment)
        settled = records::add_cents(settled, entry.amountCents).value_or(settled);
      if (!records_payment(entry)) continue;
      const std::int64_t to = records::add_cents(paid, entry.amountCents).value_or(paid);
      // The row covers the slice between the two running sums, so `paid` may move on only after
      // the share and its gross are computed.
      records::Receipt part = tax::prorate_receipt_for_payment(receipt, paid, to);
      part.grossAmount = static_cast<double>(to - paid) / 100.0;
      paid = to;
      any_payment = true;
      state.entries.push_back(tax::SettledReceipt{.receipt = std::move(part),
                                                  .paidAmountEur = paid_euros(entry),
                                                  .paymentDate = entry.date,
                                                  .financingRepayment = false,
                                                  .rowKey = receipt.id + "/" + entry.id});
    }
    if (!any_payment) state.entries.push_back(tax::SettledReceipt{.receipt = receipt, .rowKey = receipt.id});
    std::int64_t open = records::sub_cents(whole, settled).value_or(0);
    // Overpaying a receipt with a non-negative gross leaves 0 open, while a negative one keeps its
    // sign: -5000 with -2000 settled stays at -3000.
    if (whole >= 0) open = std::max<std::int64_t>(open, 0);
    state.openCents[receipt.id] = open;
  }
  // Moved only after the loop, whose lookups read this map.
  state.settlements = std::move(settlements);
  return state;
}

SettlementState settlement_state_of(std::span<const records::Receipt> receipts,
                                    const settlements::SettlementState& state) {
  // A settlement that contradicts its receipt is cut as unpaid until the
  // user settles it in the payment dialog.
  std::map<std::string, records::Settlement> sound = state.settlements;
  for (const settlements::ReceiptPaymentSummary& row : state.paymentSummaries)
    if (row.conflicted) sound.erase(row.receiptId);
  return settlement_state_of(receipts, std::move(sound));
}

Result<SettlementState> settlement_state(database::Connection& connection,
                                         std::span<const records::Receipt> receipts) {
  const auto state = TRY(settlements::build_settlement_state(connection, receipts, receipts::settlement_reads()));
  return settlement_state_of(receipts, state);
}

}  // namespace moraven::master_data
