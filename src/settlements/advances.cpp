/*
 * Frees the advances a receipt deducts: the payment log is replayed into a settlement state, the
 * receipt's current settlement is copied, and the copy is appended with an empty advance list. A
 * receipt without a settlement, or whose settlement lists no advances, returns success before
 * anything is written.
 */
#include "settlements/advances.hpp"

#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"

namespace moraven::settlements {

Status release_receipt_advances(database::Connection& connection, const ReceiptReads& reads,
                                std::string_view receipt_id) {
  const auto receipts = TRY(reads.live_receipts(connection));
  const auto state = TRY(build_settlement_state(connection, receipts, reads));
  const std::string id(receipt_id);
  auto settled = state.settlements.find(id);
  if (settled == state.settlements.end() || settled->second.advances.empty()) return {};
  records::Settlement released = settled->second;
  released.advances.clear();
  // The current heads become the parents, so the new event replaces them instead of standing
  // beside them. at() throws for an id without versions, so this relies on the state holding heads
  // for a receipt that has a settlement.
  return append_payment_event(connection, records::SettlementSet{.receiptId = id,
                                                                 .parents = state.versions.at(id),
                                                                 .settlement = std::move(released)});
}

}  // namespace moraven::settlements
