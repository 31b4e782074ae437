/*
 * Decides which paid advances a final invoice may deduct and binds those its document states. The
 * open amount and the supersession rules yield the candidates; each stated reference must then
 * equal the reference computed from a candidate's current payment. Accepted advances are collected
 * in a copy of the invoice's settlement, which is appended as one event after the last reference
 * has passed. The state is rebuilt from the log afterwards to find conflicts, so the caller's
 * transaction has to be rolled back when an error comes back.
 */
#include "settlements/advance_checks.hpp"

#include <algorithm>
#include <limits>

#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "records/money.hpp"
#include "settlements/amounts.hpp"
#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "settlements/supersession.hpp"
#include "settlements/validation.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::settlements {

namespace {

using records::Receipt;

std::optional<std::string> text_member(const records::Value& value, std::string_view key) {
  if (auto text = tax::json_text_field(&value, key)) return std::string(*text);
  return std::nullopt;
}

// What is left open of the final invoice after the draft's entries and the
// advances it lists already.
std::int64_t open_after_draft(std::span<const Receipt> receipts, const Receipt& final_invoice,
                              const records::Settlement& draft) {
  // The sum runs in 128 bits so that many 64-bit amounts cannot overflow it. A gross of 5950.00
  // with a payment of 4760.00 gives 595000 - 476000 = 119000 cents open.
  __int128 open = gross_cents(final_invoice);
  // Repayments are left out, so they neither use up nor restore what is open.
  for (const records::Entry& entry : draft.entries)
    if (entry.kind != records::EntryKind::repayment) open -= entry.amountCents;
  // A listed id that is not among the receipts takes nothing off the open amount.
  for (const std::string& id : draft.advances)
    if (auto advance = std::ranges::find(receipts, id, &Receipt::id); advance != receipts.end())
      open -= advance_amount_on_invoice(final_invoice, *advance);
  // Clamping comes before the cast, which would otherwise wrap a value outside 64 bits.
  return static_cast<std::int64_t>(
      std::clamp<__int128>(open, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
}

// Both sides pass through the same reader, so they are compared in cents and not as floating-point
// numbers. Members the reader does not pick up cannot cause a mismatch.
bool matches(const records::Value& stated, const Receipt& advance, std::int64_t paid_cents) {
  return read_prior_invoice_refs(records::to_value(payment_summary_of(advance, paid_cents))) ==
         read_prior_invoice_refs(stated);
}

}  // namespace

PriorInvoiceRefRead read_prior_invoice_refs(const records::Value& value) {
  PriorInvoiceRefRead read;
  // Anything but an object reads as a reference with every member empty.
  if (!value.is_object()) return read;
  read.receiptId = text_member(value, "receiptId");
  read.invoiceNumber = text_member(value, "invoiceNumber");
  read.issueDate = text_member(value, "issueDate");
  // A group that is no object still adds an entry, so the number and order of the groups take part
  // in the comparison.
  if (const records::Value* groups = value.find("taxGroups"); groups != nullptr && groups->is_array())
    for (const records::Value& group : groups->as_array()) read.taxGroups.push_back(tax::tax_group_amounts(group));
  // 1000 becomes 100000 cents; a text leaves the member empty, which is not equal to a received
  // amount of 0.
  if (const records::Value* received = value.find("received"); received != nullptr && received->is_number())
    read.received = records::round_to_cents(received->as_double() * 100.0);
  return read;
}

std::vector<DeductibleAdvance> deductible_advances(std::span<const Receipt> receipts, const SettlementState& state,
                                                   std::string_view final_invoice_id,
                                                   const records::Settlement& draft, const SamePartner& same_partner) {
  std::vector<DeductibleAdvance> found;
  const auto final_invoice = std::ranges::find(receipts, final_invoice_id, &Receipt::id);
  if (final_invoice == receipts.end()) return found;
  const std::int64_t open = open_after_draft(receipts, *final_invoice, draft);
  const SupersessionContext context = supersession_context(receipts, state, *final_invoice, same_partner);
  for (const Receipt& candidate : receipts) {
    const auto paid = superseded_paid_cents(context, candidate);
    // An advance paid exactly as much as is open still fits: 119000 paid passes at 119000 open and
    // drops out at 60000.
    if (!paid || std::ranges::find(draft.advances, candidate.id) != draft.advances.end() || *paid > open) continue;
    // The result points into the receipts passed in, so it must not outlive them or be used after
    // they are moved.
    found.push_back({&candidate, *paid});
  }
  return found;
}

Status check_advance_deductions(database::Connection& connection, const ReceiptReads& reads,
                                const Receipt& final_invoice) {
  const auto stated = invoice_advance_refs(final_invoice);
  // An invoice that states no advances leaves the payment log untouched.
  if (stated.empty()) return {};
  const auto receipts = TRY(reads.live_receipts(connection));
  const SettlementState state = TRY(build_settlement_state(connection, receipts, reads));
  const SamePartner same_partner = TRY(reads.same_partner(connection));
  // Starts from the current settlement, so entries and advances it already holds stay in the new
  // event; without one it starts empty.
  records::Settlement settlement;
  if (auto current = state.settlements.find(final_invoice.id); current != state.settlements.end())
    settlement = current->second;

  for (const records::Value& reference : stated) {
    const std::string id = text_member(reference, "receiptId").value_or("");
    // The candidates are computed anew for each reference because the settlement grows: an advance
    // bound in an earlier round is no candidate any more, and its amount has reduced what is open
    // for the next.
    const auto candidates = deductible_advances(receipts, state, final_invoice.id, settlement, same_partner);
    const bool accepted = std::ranges::any_of(candidates, [&](const DeductibleAdvance& candidate) {
      return candidate.advance->id == id && matches(reference, *candidate.advance, candidate.paidCents);
    });
    if (!accepted) return fail(i18n::translate("core-receipts.deductedAdvanceMismatch"));
    settlement.advances.push_back(id);
  }
  TRY(validate_settlement(settlement));
  // The new event names the invoice's current versions as its parents, which places it after them
  // in the log.
  std::vector<std::string> parents;
  if (auto heads = state.versions.find(final_invoice.id); heads != state.versions.end()) parents = heads->second;
  TRY(append_payment_event(connection, records::SettlementSet{.receiptId = final_invoice.id,
                                                              .parents = std::move(parents),
                                                              .settlement = std::move(settlement)}));
  // The same receipts are replayed with the appended event, since a conflict shows only once the
  // event is part of the state.
  const SettlementState after = TRY(build_settlement_state(connection, receipts, reads));
  if (auto conflict = conflict_message_for(after, {final_invoice.id})) return fail(*conflict);
  return {};
}

}  // namespace moraven::settlements
