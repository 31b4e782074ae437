/*
 * Decides whether a receipt may be changed or deleted while payments refer to it. For a save,
 * change_of first sorts the edit by what it touches, and the settlement state is built only if the
 * edit matters to payments; a deletion builds it whenever ids are given. Both then look the
 * receipts up among those receipts_with_payments reports. A refusal is a translated message, and
 * failed reads are passed on as they are.
 */
#include "settlements/guards.hpp"

#include <cmath>
#include <set>

#include "i18n/translate.hpp"
#include "settlements/amounts.hpp"
#include "settlements/replay.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::settlements {

namespace {

using records::Receipt;

bool has_invoice_data(const Receipt& receipt) { return receipt.invoiceData && !receipt.invoiceData->is_null(); }

// NaN on either side counts as a change.
bool same_amount(double a, double b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

// With `binding` a bound receipt is refused in any case; `binding_unless_repaid` lets the edit
// through when the same save brings a payment that can take the place of a simple one.
enum class Change { none, binding, binding_unless_repaid };

Change change_of(const std::optional<Receipt>& stored, const Receipt& receipt) {
  // A receipt not stored yet has nothing to differ from. A non-invoice document is still treated
  // as binding, so that payments already recorded under its id are looked for.
  if (!stored) return tax::is_non_invoice_document(receipt) ? Change::binding : Change::none;
  // The strict cases are tested first: an edit that changes both the document type and the amount
  // is binding even when a payment comes along.
  if (has_invoice_data(*stored) != has_invoice_data(receipt)) return Change::binding;
  if (tax::document_type_of(*stored) != tax::document_type_of(receipt)) return Change::binding;
  if (stored->kind != receipt.kind || stored->currency != receipt.currency ||
      !same_amount(stored->grossAmount, receipt.grossAmount))
    return Change::binding_unless_repaid;
  return Change::none;
}

bool is_advance_of_another(const SettlementState& state, const std::string& receipt_id) {
  for (const auto& [owner, settlement] : state.settlements)
    for (const std::string& advance : settlement.advances)
      if (advance == receipt_id) return true;
  return false;
}

}  // namespace

Status ensure_payments_allow_change(database::Connection& connection, const ReceiptReads& reads,
                                    const Receipt& receipt, bool payment_comes_along) {
  const auto stored = TRY(reads.stored_receipt(connection, receipt.id));
  const Change change = change_of(stored, receipt);
  if (change == Change::none) return {};
  const auto receipts = TRY(reads.live_receipts(connection));
  const auto state = TRY(build_settlement_state(connection, receipts, reads));
  const bool may_replace = change == Change::binding_unless_repaid && payment_comes_along;
  const ReceiptPaymentSummary* row = payment_summary_for(state, receipt.id);
  // A simple payment can be replaced by the new one, but a deduction in another receipt's
  // settlement would stay, so an advance falls through to the general check.
  if (may_replace && row != nullptr && row->simple && !is_advance_of_another(state, receipt.id)) return {};
  if (!receipts_with_payments(state).contains(receipt.id)) return {};
  return fail(i18n::translate("core-receipts.paymentsBeforeChange"));
}

Status ensure_no_payments_before_deletion(database::Connection& connection, const ReceiptReads& reads,
                                          std::span<const std::string> receipt_ids) {
  if (receipt_ids.empty()) return {};
  const auto receipts = TRY(reads.live_receipts(connection));
  auto state = TRY(build_settlement_state(connection, receipts, reads));
  const std::set<std::string_view> deleted(receipt_ids.begin(), receipt_ids.end());
  // A final invoice deleted together with its advance invoices still binds them.
  for (const Receipt& receipt : receipts) {
    // Only receipts that are being deleted and have a settlement in the state are extended, so an
    // advance stated by an invoice outside the list is not added here.
    auto settled = state.settlements.find(receipt.id);
    if (!deleted.contains(receipt.id) || settled == state.settlements.end()) continue;
    for (const records::Value& ref : invoice_advance_refs(receipt))
      if (auto advance = tax::json_text_field(&ref, "receiptId")) settled->second.advances.emplace_back(*advance);
  }
  const std::set<std::string> bound = receipts_with_payments(state);
  // One bound receipt refuses the whole list.
  for (const std::string& receipt_id : receipt_ids)
    if (bound.contains(receipt_id)) return fail(i18n::translate("core-receipts.paymentsBeforeDeletion"));
  return {};
}

}  // namespace moraven::settlements
