#pragma once
// The settlement of each live receipt as the partner views read it: the
// current settlement from the payment event log, one settled row per
// recorded payment (the receipt's share of that payment with its date), one
// unpaid row for a receipt without payments, and what is still open.
//
// This is the small reading the partner history and revenue need.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "settlements/state.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::master_data {

struct SettlementState {
  // Receipt id -> its current settlement; receipts without one are absent.
  std::map<std::string, records::Settlement> settlements;
  // In the order of the receipts given, payments of one receipt in the
  // order of its settlement's entries.
  std::vector<tax::SettledReceipt> entries;
  // Receipt id -> cents of the receipt's currency still open, for every
  // receipt that has a settlement.
  std::map<std::string, std::int64_t> openCents;
};

// Entries that pay the receipt: a payment, or a financing that paid it.
[[nodiscard]] bool records_payment(const records::Entry& entry);

// Pure part: the state of the receipts from their settlements.
[[nodiscard]] SettlementState settlement_state_of(std::span<const records::Receipt> receipts,
                                                  std::map<std::string, records::Settlement> settlements);

// The same from the settlement state: its current settlements without those
// that contradict their receipts.
[[nodiscard]] SettlementState settlement_state_of(std::span<const records::Receipt> receipts,
                                                  const settlements::SettlementState& state);

// The state from the current settlements of the settlement state, which
// leaves out conflicted histories and settlements that contradict their
// receipts.
[[nodiscard]] Result<SettlementState> settlement_state(database::Connection& connection,
                                                       std::span<const records::Receipt> receipts);

}  // namespace moraven::master_data
