/*
 * Condenses receipts and their settlement state into a snapshot, then derives one receipt's
 * payment status from it. The facts about the receipt are computed separately from the snapshot,
 * so the status step needs no receipt, only its id, these facts and the current day. Its checks
 * run in a fixed order, and the first that applies wins: cancelled, settled, not an invoice, then
 * partly paid, overdue or open.
 */
#include "receipts/payment_snapshot.hpp"

#include "receipts/credit_notes.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "settlements/supersession.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::receipts {

using records::PaymentStatus;

Result<PaymentSnapshot> build_payment_snapshot(database::Connection& connection) {
  const auto live = TRY(list_live_receipts_lean(connection));
  const auto state = TRY(settlements::build_settlement_state(connection, live, settlement_reads()));
  return payment_snapshot_of(live, state, TRY(partner_merge_map(connection)));
}

PaymentSnapshot payment_snapshot_of(std::span<const Receipt> live, const settlements::SettlementState& state,
                                    const MergeMap& merged) {
  PaymentSnapshot snapshot;
  snapshot.cancelledIds = settlements::cancelled_receipt_ids(live);
  for (const auto& row : state.paymentSummaries) snapshot.paymentSummaries.emplace(row.receiptId, row);
  // An issued cancellation that settles nothing either way counts as cancelled itself.
  for (const auto& r : live) {
    if (!r.cancelsReceiptId || !tax::is_issued_invoice_with_document(r)) continue;
    const auto row = snapshot.paymentSummaries.find(r.id);
    if (row != snapshot.paymentSummaries.end() && row->second.paidAmountCents == 0 &&
        row->second.remainingAmountCents == 0)
      snapshot.cancelledIds.insert(r.id);
  }
  snapshot.locks = invoice_locks(live, state, merged);
  return snapshot;
}

std::optional<std::string> effective_due_date(const Receipt& receipt) {
  // An empty text counts as no date, so clearing the field in the invoice data brings the
  // receipt's own due date back.
  const auto due = tax::json_text_field(receipt.invoiceData ? &*receipt.invoiceData : nullptr, "dueDate");
  if (due && !due->empty()) return std::string(*due);
  return receipt.dueDate;
}

ReceiptPaymentFacts payment_facts_of(const Receipt& receipt) {
  return {effective_due_date(receipt),
          tax::is_positive_booked_receipt(receipt),
          tax::is_final_outgoing_invoice(receipt),
          tax::is_invoice_draft(receipt),
          !receipt.invoiceData.has_value(),
          tax::is_non_invoice_document(receipt)};
}

PaymentView payment_status_of(const PaymentSnapshot& snapshot, const std::string& receipt_id,
                              const ReceiptPaymentFacts& facts, std::string_view today) {
  PaymentView view;
  const auto found = snapshot.paymentSummaries.find(receipt_id);
  // The view points into the snapshot's map, so the snapshot must outlive it.
  view.row = found == snapshot.paymentSummaries.end() ? nullptr : &found->second;
  if (snapshot.cancelledIds.contains(receipt_id)) {
    view.paymentStatus = PaymentStatus::cancelled;
    return view;
  }
  // A conflicted row never counts as paid, even with nothing remaining.
  if (view.row && view.row->remainingAmountCents == 0 && !view.row->conflicted) {
    view.paymentStatus = facts.nonInvoiceDocument ? PaymentStatus::none : PaymentStatus::paid;
    return view;
  }
  if (facts.nonInvoiceDocument) return view;
  // Dates are compared as text, which is right for YYYY-MM-DD: "2026-08-31" sorts before
  // "2026-09-01", and a receipt due today is not overdue.
  view.overdue = facts.positiveBooked && !facts.invoiceDraft && facts.dueDate && *facts.dueDate < today;
  const bool conflicted = view.row && view.row->conflicted;
  // Partly paid hides the overdue status but not the overdue flag, so such an invoice can still be
  // reminded.
  if (view.row && view.row->paidAmountCents != 0 && !conflicted)
    view.paymentStatus = PaymentStatus::partlyPaid;
  else
    view.paymentStatus = view.overdue ? PaymentStatus::overdue : PaymentStatus::open;
  view.remindable = view.overdue && facts.finalOutgoingInvoice && !conflicted;
  return view;
}

}  // namespace moraven::receipts
