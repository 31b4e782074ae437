#pragma once
// The guards every change of an invoice group passes: open sync conflicts,
// credit notes and final invoices that lock an invoice, and the reason why a
// sent document stays in the books.

#include <map>
#include <optional>
#include <span>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "receipts/credit_notes.hpp"
#include "records/receipt.hpp"
#include "settlements/state.hpp"

namespace moraven::receipts {

using records::Receipt;

// Receipt id to the message key of why it may not change.
using LockMap = std::map<std::string, std::string>;

// Invoices bound by an issued credit note, and advance invoices that a final
// invoice deducts (the latter entry wins). `merged` maps merged partners to
// the partner they went into.
LockMap invoice_locks(std::span<const Receipt> receipts, const settlements::SettlementState& state,
                      const MergeMap& merged);

// The partner merge map of the stored partners.
[[nodiscard]] Result<MergeMap> partner_merge_map(database::Connection& connection);

// Refuses, in the interface language, an invoice that the lock map names.
[[nodiscard]] Status ensure_invoice_unlocked(database::Connection& connection, std::span<const Receipt> live,
                                             const std::string& id);

// Refuses with "core-receipts.invoiceGroupConflict" while a sync conflict
// concerns one of the ids.
[[nodiscard]] Status ensure_no_group_conflict(database::Connection& connection,
                                              std::span<const std::string> ids);

// Why the sent documents of one invoice group are kept, translated; none
// when nothing of the group went out.
std::optional<std::string> kept_sent_reason(std::span<const Receipt> group);

}  // namespace moraven::receipts
