/*
 * Decides whether an invoice or its group may change and why sent documents stay. The lock check
 * replays the settlements, loads the partner merges, builds the lock map from both and looks up
 * one id; the conflict check asks the vault instead. The kept reason works on the given receipts
 * alone and reads no database.
 */
#include "receipts/invoice_guards.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "master_data/tables.hpp"
#include "receipts/credit_notes.hpp"
#include "receipts/delivery.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "settlements/supersession.hpp"
#include "tax/receipt_class.hpp"
#include "vault/conflicts.hpp"

namespace moraven::receipts {

LockMap invoice_locks(std::span<const Receipt> receipts, const settlements::SettlementState& state,
                      const MergeMap& merged) {
  LockMap locks;
  const auto cancelled = settlements::cancelled_receipt_ids(receipts);
  for (const auto& group : credit_notes_by_invoice(receipts, cancelled, merged))
    locks[group.invoiceId] = "core-receipts.lockedByCreditNote";
  // Runs second on purpose: the assignment overwrites, so an invoice that is both credited and
  // deducted reports the final invoice.
  for (const auto& [id, settlement] : state.settlements)
    for (const auto& advance : settlement.advances) locks[advance] = "core-receipts.lockedByFinalInvoice";
  return locks;
}

// Each entry is a single hop. If A went into B and B into C, the map holds A to B and B to C, not
// A to C.
Result<MergeMap> partner_merge_map(database::Connection& connection) {
  MergeMap merged;
  for (const auto& partner : TRY(master_data::load_partners(connection)))
    if (partner.mergedInto) merged[partner.id] = *partner.mergedInto;
  return merged;
}

Status ensure_invoice_unlocked(database::Connection& connection, std::span<const Receipt> live,
                               const std::string& id) {
  const auto state = TRY(settlements::build_settlement_state(connection, live, settlement_reads()));
  const LockMap locks = invoice_locks(live, state, TRY(partner_merge_map(connection)));
  if (auto found = locks.find(id); found != locks.end()) return fail(i18n::translate(found->second));
  return {};
}

Status ensure_no_group_conflict(database::Connection& connection, std::span<const std::string> ids) {
  const auto conflicted = TRY(vault::conflicted_receipt_ids(connection));
  // An empty id list passes, since any_of finds nothing in it.
  if (std::ranges::any_of(ids, [&](const std::string& id) { return conflicted.contains(id); }))
    return fail(i18n::translate("core-receipts.invoiceGroupConflict"));
  return {};
}

std::optional<std::string> kept_sent_reason(std::span<const Receipt> group) {
  const bool sent = std::ranges::any_of(group, [](const Receipt& r) {
    return has_recorded_dispatch(r, {"invoice", "reminder"});
  });
  if (!sent) return std::nullopt;
  // The order sets the priority: a group with both a cancellation and a credit note reports the
  // cancellation. A cancelling receipt counts here only if it also passes the issued-with-document
  // test.
  if (std::ranges::any_of(group, [](const Receipt& r) {
        return r.cancelsReceiptId && tax::is_issued_invoice_with_document(r);
      }))
    return i18n::translate("core-receipts.keptSentCancelled");
  if (std::ranges::any_of(group, [](const Receipt& r) { return tax::document_type_of(r) == "credit-note"; }))
    return i18n::translate("core-receipts.keptSentCreditNote");
  return i18n::translate("core-receipts.keptSentInvoice");
}

}  // namespace moraven::receipts
