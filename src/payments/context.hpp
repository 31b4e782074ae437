#pragma once
// Everything the payment dialog of one receipt shows and edits, read in one
// go: the receipt with its cancellations, credit notes, set-off partners
// and advances, their payment rows, settlements and versions, the competing
// versions of a diverged history, the reminder charges sent reminders claim,
// the advance amounts, and an IBAN to offer.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "payments/lookups.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"
#include "storage/storage.hpp"
#include "workspace/settings.hpp"

namespace moraven::payments {

using PaymentContext = records::PaymentContextOf<settlements::ReceiptSettlements>;

// Reads only. An id that names no live receipt is no failure: the reply then
// holds only what the state knows of the id.
[[nodiscard]] Result<PaymentContext> build_payment_context(database::Connection& connection, const LiveLookups& live,
                                                           std::string_view receipt_id,
                                                           const workspace::WorkspaceSettings& settings,
                                                           const settlements::ReceiptReads& reads);

// The context of a receipt from the readers' shared state and the
// workspace settings under `root`. It reads only the receipts tied to the
// receipt, where the shared state tells them, so that the first opening
// after a change makes no lookups over every receipt; opening it again
// before the books change reuses the lookups made for it.
[[nodiscard]] Result<PaymentContext> shared_payment_context(storage::Storage& storage,
                                                            database::Connection& connection,
                                                            std::string_view receipt_id,
                                                            const std::filesystem::path& root,
                                                            const settlements::ReceiptReads& reads);

}  // namespace moraven::payments
