/*
 * Scales a receipt's VAT parts to a payment and finds the paid receipts that a later receipt
 * replaces. superseded_paid_cents compares the two receipts first, then looks up the candidate's
 * payment row, and last asks whether advances stand in the way. The lookups are built once from
 * the settlement state and shared through the context, so the state must stay unchanged while a
 * context is in use.
 */
#include "settlements/supersession.hpp"

#include <algorithm>

#include "records/money.hpp"
#include "settlements/amounts.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::settlements {

namespace {

using records::Receipt;

}  // namespace

// The amount is shared out by the gross weight of each part, then each share is divided at that
// part's own ratio of VAT to gross. With a single part of 10000 net and 1900 VAT, a payment of
// 5950 gives VAT 5950 * 1900 / 11900 = 950 and net 5000.
std::vector<tax::VatSplitCents> split_payment_over_vat_splits(const Receipt& receipt, std::int64_t amount_cents) {
  std::vector<tax::VatSplitCents> splits = tax::vat_split_cents(receipt);
  // The full amount takes the parts as they are, without any division or rounding.
  if (amount_cents == gross_cents(receipt)) return splits;
  std::vector<std::int64_t> weights;
  for (const auto& split : splits) weights.push_back(split.netCents + split.vatCents);
  const std::vector<std::int64_t> shares = records::allocate_cents_proportionally(amount_cents, weights);
  for (std::size_t i = 0; i < splits.size(); ++i) {
    const std::int64_t share = shares[i];
    // A part of weight 0 has no ratio to divide by, so its VAT is 0 and its share, if any, becomes
    // net.
    const std::int64_t vat =
        weights[i] == 0 ? 0
                        : records::round_to_cents(static_cast<double>(share) * static_cast<double>(splits[i].vatCents) /
                                                  static_cast<double>(weights[i]));
    splits[i].vatCents = vat;
    // Net is the remainder, not rounded by itself, so net and VAT add up to the share whichever
    // way the VAT was rounded.
    splits[i].netCents = share - vat;
  }
  return splits;
}

records::AdvanceInvoiceRef payment_summary_of(const Receipt& receipt, std::int64_t amount_cents) {
  records::AdvanceInvoiceRef ref{.receiptId = receipt.id,
                                 .invoiceNumber = receipt.invoiceNumber,
                                 .issueDate = receipt.invoiceDate};
  for (const auto& split : split_payment_over_vat_splits(receipt, amount_cents))
    ref.taxGroups.push_back({.rate = split.rate,
                             .net = static_cast<double>(split.netCents) / 100.0,
                             .tax = static_cast<double>(split.vatCents) / 100.0,
                             .margin = split.margin});
  // An absent `received` stands for the full gross amount, so a reader must not take it for
  // nothing paid.
  if (amount_cents != gross_cents(receipt)) ref.received = static_cast<double>(amount_cents) / 100.0;
  return ref;
}

std::int64_t margin_split_gross_cents(const Receipt& receipt) {
  std::int64_t sum = 0;
  for (const auto& split : tax::vat_split_cents(receipt))
    if (split.margin) sum += split.netCents + split.vatCents;
  return sum;
}

// Without a payment date, even a row with paid equal to gross does not count as full; just the
// open-rest case can still pass.
SettledInFull settled_in_full(const Receipt& receipt, const ReceiptPaymentSummary& row, bool partial) {
  const std::int64_t gross = gross_cents(receipt);
  const std::int64_t paid = row.paidAmountCents;
  const bool partial_ok = partial && paid > 0 && paid < gross;
  // Paid and remaining must make up the gross, so nothing else has reduced the debt. For a gross
  // of 10000, paid 4000 with 6000 remaining counts; paid 4000 with 5000 remaining does not.
  const bool rest_open = gross == paid + row.remainingAmountCents && partial_ok;
  return {row.paymentDate ? (gross == paid || rest_open) : rest_open, paid};
}

namespace {

// The plain comparisons of what both receipts are, before their partners.
bool plainly_may_be_superseded_by(const Receipt& earlier, const Receipt& later) {
  if (earlier.id == later.id) return false;
  if (earlier.kind != later.kind || earlier.currency != later.currency) return false;
  // Receipts of the same date pass; the earlier one just may not be dated after the later one.
  if (earlier.taxCase != later.taxCase || earlier.invoiceDate > later.invoiceDate) return false;
  if (gross_cents(earlier) <= 0 || gross_cents(later) <= 0) return false;
  if (tax::is_invoice_draft(earlier) || tax::is_non_invoice_document(earlier)) return false;
  return tax::euro_cents(earlier.deductibleVatAmount) <= tax::euro_cents(later.deductibleVatAmount);
}

bool amounts_fit_into(const Receipt& earlier, const Receipt& later) {
  const auto later_splits = tax::vat_split_cents(later);
  for (const auto& split : tax::vat_split_cents(earlier)) {
    // Margin parts are left out here and compared as one sum below, whatever their rates.
    if (split.margin) continue;
    const bool fits = std::ranges::any_of(later_splits, [&](const tax::VatSplitCents& other) {
      // Net and VAT must both fit into the same later part. Net 5000 and VAT 950 fit into 10000
      // and 1900 of that rate, but not into two parts that would cover them only together.
      return !other.margin && other.rate == split.rate && other.netCents >= split.netCents &&
             other.vatCents >= split.vatCents;
    });
    if (!fits) return false;
  }
  if (margin_split_gross_cents(earlier) > margin_split_gross_cents(later)) return false;
  return !tax::same_source_lines(earlier, later);
}

}  // namespace

bool may_be_superseded_by(const Receipt& earlier, const Receipt& later) {
  return plainly_may_be_superseded_by(earlier, later) && amounts_fit_into(earlier, later);
}

bool is_superseded_by(const Receipt& earlier, const Receipt& later, const std::set<std::string>& excluded,
                      const SamePartner& same_partner) {
  // The plain comparisons first: comparing partners folds their names.
  if (excluded.contains(earlier.id) || !plainly_may_be_superseded_by(earlier, later)) return false;
  return same_partner(earlier, later) && amounts_fit_into(earlier, later);
}

std::set<std::string> cancelled_receipt_ids(std::span<const Receipt> receipts) {
  std::set<std::string> ids;
  for (const Receipt& receipt : receipts)
    if (receipt.cancelsReceiptId && tax::is_issued_invoice_with_document(receipt))
      ids.insert(*receipt.cancelsReceiptId);
  return ids;
}

SupersessionContext supersession_context(std::span<const Receipt> receipts, const SettlementState& state,
                                         const Receipt& later, const SamePartner& same_partner) {
  // The temporary id set is copied into the context.
  return supersession_context(cancelled_receipt_ids(receipts), state, later, same_partner);
}

SupersessionContext supersession_context(const std::set<std::string>& cancelled, const SettlementState& state,
                                         const Receipt& later, const SamePartner& same_partner,
                                         std::shared_ptr<const StateLookups> lookups) {
  // `later`, `state` and `same_partner` are kept as references, so the caller must keep them alive
  // as long as the context.
  return SupersessionContext{.later = later,
                             .state = state,
                             .samePartner = same_partner,
                             .cancelled = cancelled,
                             .partial = later.invoiceData.has_value(),
                             .lookups = std::move(lookups)};
}

StateLookups state_lookups(const SettlementState& state) {
  StateLookups lookups;
  lookups.unconflictedRows.reserve(state.paymentSummaries.size());
  // emplace leaves an existing key alone, so the first unconflicted row of a receipt wins over
  // later ones.
  for (const ReceiptPaymentSummary& row : state.paymentSummaries)
    if (!row.conflicted) lookups.unconflictedRows.emplace(row.receiptId, &row);
  for (const auto& [receipt_id, settlement] : state.settlements)
    for (const std::string& advance : settlement.advances) lookups.advanceListers[advance].push_back(receipt_id);
  return lookups;
}

namespace {

const StateLookups& lookups_of(const SupersessionContext& context) {
  // Fills a mutable member through a const context, so two threads must not share a context whose
  // lookups are not built yet.
  if (!context.lookups) context.lookups = std::make_shared<const StateLookups>(state_lookups(context.state));
  return *context.lookups;
}

const ReceiptPaymentSummary* unconflicted_row(const SupersessionContext& context, const std::string& id) {
  const auto& rows = lookups_of(context).unconflictedRows;
  const auto found = rows.find(id);
  return found == rows.end() ? nullptr : found->second;
}

bool listed_as_advance_elsewhere(const SupersessionContext& context, const std::string& id) {
  const auto& listers = lookups_of(context).advanceListers;
  const auto found = listers.find(id);
  // A listing by the later receipt itself does not count, so advances it already deducts are still
  // found when its settlement is looked at again.
  return found != listers.end() &&
         std::ranges::any_of(found->second, [&](std::string_view lister) { return lister != context.later.id; });
}

}  // namespace

std::optional<std::int64_t> superseded_paid_cents(const SupersessionContext& context, const Receipt& candidate) {
  if (!is_superseded_by(candidate, context.later, context.cancelled, context.samePartner)) return std::nullopt;
  const ReceiptPaymentSummary* row = unconflicted_row(context, candidate.id);
  // A receipt whose rows are all conflicted ends here just like one without a row.
  if (row == nullptr) return std::nullopt;
  const SettledInFull settled = settled_in_full(candidate, *row, context.partial);
  if (!settled.full) return std::nullopt;
  // A candidate that deducts advances of its own is refused, whatever its payment row shows.
  if (auto own = context.state.settlements.find(candidate.id);
      own != context.state.settlements.end() && !own->second.advances.empty())
    return std::nullopt;
  if (listed_as_advance_elsewhere(context, candidate.id)) return std::nullopt;
  return settled.paidCents;
}

}  // namespace moraven::settlements
