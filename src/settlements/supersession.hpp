#pragma once
// Which paid receipts a later receipt of the same partner replaces: the
// advance invoices a final invoice may deduct, and the figures of such an
// advance as the final invoice states them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::settlements {

// The receipt's VAT parts scaled to `amount_cents`; they add up to it
// exactly, and are the receipt's own parts when it is its gross amount.
[[nodiscard]] std::vector<tax::VatSplitCents> split_payment_over_vat_splits(const records::Receipt& receipt,
                                                                            std::int64_t amount_cents);

// The reference to the receipt for an amount: `received` only when the
// amount is not its gross amount.
[[nodiscard]] records::AdvanceInvoiceRef payment_summary_of(const records::Receipt& receipt,
                                                            std::int64_t amount_cents);

// Net plus VAT of the receipt's margin-scheme parts.
[[nodiscard]] std::int64_t margin_split_gross_cents(const records::Receipt& receipt);

// Whether the payment row shows the receipt paid in full, a part payment
// counting when `partial` is set; the row's paid cents go along.
struct SettledInFull {
  bool full = false;
  std::int64_t paidCents = 0;
};
[[nodiscard]] SettledInFull settled_in_full(const records::Receipt& receipt, const ReceiptPaymentSummary& row,
                                            bool partial);

// Whether `later` replaces `earlier`: same partner, kind, currency and tax
// case, not dated after it, and VAT parts that fit into its own.
[[nodiscard]] bool is_superseded_by(const records::Receipt& earlier, const records::Receipt& later,
                                    const std::set<std::string>& excluded, const SamePartner& same_partner);
// The same by what both receipts are, whatever their partners.
[[nodiscard]] bool may_be_superseded_by(const records::Receipt& earlier, const records::Receipt& later);

// Ids that an issued cancellation with its stored document names.
[[nodiscard]] std::set<std::string> cancelled_receipt_ids(std::span<const records::Receipt> receipts);

// Lookups over a settlement state; they point into the state, which must
// outlive them unchanged.
struct StateLookups {
  // Receipt id -> its first payment row that is not conflicted.
  std::unordered_map<std::string_view, const ReceiptPaymentSummary*> unconflictedRows;
  // Advance id -> the receipts whose settlements list it.
  std::unordered_map<std::string_view, std::vector<std::string_view>> advanceListers;
};
[[nodiscard]] StateLookups state_lookups(const SettlementState& state);

// The lookup that finds the paid receipts a receipt replaces. Without
// `lookups` they are made from the state on first use, so that a receipt no
// other one can replace costs no pass over the whole state.
struct SupersessionContext {
  const records::Receipt& later;
  const SettlementState& state;
  const SamePartner& samePartner;
  std::set<std::string> cancelled;
  bool partial = false;  // part payments count: the later receipt has invoice data
  mutable std::shared_ptr<const StateLookups> lookups;
};
[[nodiscard]] SupersessionContext supersession_context(std::span<const records::Receipt> receipts,
                                                       const SettlementState& state, const records::Receipt& later,
                                                       const SamePartner& same_partner);
// The same with the cancelled ids at hand, and the lookups of an earlier
// context over the same state, if any.
[[nodiscard]] SupersessionContext supersession_context(const std::set<std::string>& cancelled,
                                                       const SettlementState& state, const records::Receipt& later,
                                                       const SamePartner& same_partner,
                                                       std::shared_ptr<const StateLookups> lookups = nullptr);

// The paid cents of `candidate` when the context's receipt replaces it and no
// other settlement deducts it; none otherwise.
[[nodiscard]] std::optional<std::int64_t> superseded_paid_cents(const SupersessionContext& context,
                                                                const records::Receipt& candidate);

}  // namespace moraven::settlements
