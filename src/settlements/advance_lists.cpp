/*
 * Builds the lists of advances shown for a final invoice. One function turns the deductible
 * advances into references ready to be stated; the other lists the advances of an invoice,
 * including those that cannot be deducted yet, with their payment and order. The second works in
 * two passes: the first collects what is deductible by id, the second walks the receipts again and
 * adds the remaining advances that fit.
 */
#include "settlements/advance_lists.hpp"

#include <algorithm>
#include <map>

#include "settlements/advance_checks.hpp"
#include "settlements/amounts.hpp"
#include "settlements/supersession.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::settlements {

namespace {

using records::Receipt;

bool compatible_orders(const std::optional<std::string>& final_order, const Receipt& other) {
  // Only two different orders exclude each other. A final invoice without an order takes any
  // advance, and an advance without one fits any final invoice.
  if (!final_order) return true;
  const auto order = tax::receipt_reference_document_id(other);
  return !order || order == final_order;
}

// Whether a settlement of a receipt other than `owner` lists the advance.
bool deducted_elsewhere(const SettlementState& state, std::string_view owner, const std::string& advance_id) {
  return std::ranges::any_of(state.settlements, [&](const auto& settled) {
    // The owner's own settlement is passed over, so an advance already bound to this final invoice
    // stays in its list.
    return settled.first != owner &&
           std::ranges::find(settled.second.advances, advance_id) != settled.second.advances.end();
  });
}

}  // namespace

std::vector<records::AdvanceInvoiceRef> list_advance_candidates(std::span<const Receipt> receipts,
                                                                const SettlementState& state,
                                                                std::string_view final_invoice_id,
                                                                const records::Settlement& draft,
                                                                const SamePartner& same_partner) {
  std::vector<records::AdvanceInvoiceRef> references;
  // The draft's advances and the open amount limit this list; advances_of_invoice applies neither
  // limit.
  for (const DeductibleAdvance& candidate : deductible_advances(receipts, state, final_invoice_id, draft, same_partner))
    references.push_back(payment_summary_of(*candidate.advance, candidate.paidCents));
  return references;
}

std::vector<records::AdvanceDeduction> advances_of_invoice(std::span<const Receipt> receipts,
                                                           const SettlementState& state, const Receipt& final_invoice,
                                                           const SamePartner& same_partner) {
  const auto final_order = tax::receipt_reference_document_id(final_invoice);
  const SupersessionContext context = supersession_context(receipts, state, final_invoice, same_partner);
  std::map<std::string, records::AdvanceInvoiceRef, std::less<>> deductible;
  for (const Receipt& candidate : receipts) {
    // Receipts without invoice data are let through too, since nothing in them tells whether they
    // are advances; the supersession rules then decide.
    if (!(tax::is_advance_invoice(candidate) || !candidate.invoiceData) ||
        !compatible_orders(final_order, candidate))
      continue;
    if (auto paid = superseded_paid_cents(context, candidate))
      deductible.emplace(candidate.id, payment_summary_of(candidate, *paid));
  }

  std::vector<records::AdvanceDeduction> listed;
  // Walking the receipts instead of the map keeps the result in the order of the receipts and not
  // in that of the ids.
  for (const Receipt& advance : receipts) {
    auto deduction = deductible.find(advance.id);
    // A deductible receipt is listed without further tests. Any other must be an issued advance of
    // the same partner, neither cancelled nor a cancellation, with a fitting order and not bound
    // to another invoice; an unpaid advance gets in this way.
    const bool listed_advance =
        deduction != deductible.end() ||
        (tax::is_issued_invoice_with_document(advance) && tax::is_advance_invoice(advance) &&
         !advance.cancelsReceiptId && advance.id != final_invoice.id && !context.cancelled.contains(advance.id) &&
         same_partner(advance, final_invoice) && compatible_orders(final_order, advance) &&
         !deducted_elsewhere(state, final_invoice.id, advance.id));
    if (!listed_advance) continue;
    // A receipt without a payment summary gives null and counts as unpaid.
    const ReceiptPaymentSummary* row = payment_summary_for(state, advance.id);
    const auto order = tax::receipt_reference_document_id(advance);
    // The invoice reference is computed as if the gross were paid, the deduction from what was
    // paid: for 1190.00 with 1000.00 received, from 119000 and 100000 cents. sameOrder is also
    // true when neither document has an order, and false when only one has.
    listed.push_back({.invoice = payment_summary_of(advance, gross_cents(advance)),
                      .deduction = deduction == deductible.end() ? std::nullopt
                                                                 : std::optional(deduction->second),
                      .paid = row != nullptr && row->paidAmountCents > 0,
                      .gross = advance.grossAmount,
                      .sameOrder = order == final_order});
  }
  return listed;
}

}  // namespace moraven::settlements
