#pragma once
// The quick payment of a receipt: marked as paid (or refunded) on one date,
// moved to another date, or removed again. It only ever replaces a settlement
// that is itself one plain payment.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/settlement.hpp"
#include "settlements/receipt_reads.hpp"

namespace moraven::settlements {

// Checks the request against the stored receipt and its payment history and
// appends one payment event with the new settlement; writes nothing when the
// settlement stays as it is. Runs in the caller's transaction, which must be
// rolled back on failure. `expected_cents` is the amount the current payment
// must have (the gross amount before an edit of the receipt); without it the
// receipt's current total.
[[nodiscard]] Status apply_settlement_change(database::Connection& connection, const ReceiptReads& reads,
                                             std::string_view receipt_id,
                                             const records::FullPaymentRequest& request,
                                             std::optional<std::int64_t> expected_cents);

// The quick payment action: the receipt as the caller saw it (its
// `versionEventId`, a receipt in the trash counting as there), then the
// change in a transaction of its own.
[[nodiscard]] Status store_full_payment(database::Connection& connection, const ReceiptReads& reads,
                                        std::string_view receipt_id, const std::optional<std::string>& receipt_version,
                                        const records::FullPaymentRequest& request);

}  // namespace moraven::settlements
