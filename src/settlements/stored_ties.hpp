#pragma once
// The ties between receipts that a writer of payments follows, as the
// workspace database keeps them in settlement_ties: each stored receipt,
// payment event and partner merge adds the ties it makes, and the receipts
// tied to a change are the closure over the shared ties. A tie a receipt or
// an event no longer makes may stay: the closure is then wider, never
// narrower, than the receipts the change can affect.

#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "records/variants.hpp"
#include "settlements/event_log.hpp"
#include "settlements/receipt_reads.hpp"

namespace moraven::settlements {

// A change of one receipt's payments; `next` is the settlement it stores,
// when that can tie more than the stored ones.
struct SettlementChange {
  std::string_view receiptId;
  const records::Settlement* next = nullptr;
};

// The ties a receipt makes by what it is, besides its own: the credit-note
// keys (`links`), the part an expense plays among its partner's (`partner`
// are its partner's keys), the receipts it cancels or corrects, the
// advances it states, its series.
void add_receipt_ties(const records::Receipt& receipt, std::span<const std::string> links,
                      std::span<const std::string> partner, std::vector<std::string>& ties);
// The ties a settlement makes: the advances it deducts, its entries and the
// receipts they are set off against.
void add_settlement_ties(const records::Settlement& settlement, std::vector<std::string>& ties);
// The keys of the receipt's partner, sorted, each once.
[[nodiscard]] std::vector<std::string> partner_keys_of(const LinkKeys& partner_keys, const records::Receipt& receipt);

// Stores the ties of every receipt and payment event written since the last
// call; runs in the caller's transaction.
[[nodiscard]] Status refresh_settlement_ties(database::Connection& connection, const ReceiptReads& reads);

// Receipts tied to each other and the stored payment events whose ties
// they own, sorted ids each.
struct TiedReceipts {
  std::vector<std::string> receiptIds;
  std::vector<std::string> eventIds;
};

// The receipts tied to any of the changed ones, those included, receipts
// named by a tie that are not stored among them. Stale ties are stored
// first.
[[nodiscard]] Result<TiedReceipts> stored_receipts_tied_to(database::Connection& connection,
                                                           const ReceiptReads& reads,
                                                           std::span<const SettlementChange> changes);

// The stored events of the tied receipts as `load_payment_log` reads all of
// them.
[[nodiscard]] Result<PaymentLog> load_payment_log_of(database::Connection& connection, const TiedReceipts& tied);

}  // namespace moraven::settlements
