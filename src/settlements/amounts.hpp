#pragma once
// Small rules over settlements and receipts that the settlement state, the
// guards and the payment writers share.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "settlements/state.hpp"

namespace moraven::settlements {

// A receipt's gross amount in cents.
[[nodiscard]] std::int64_t gross_cents(const records::Receipt& receipt);

// One plain payment: one payment entry without exchange rate, reminder
// charges or set-off, no advances, no financing.
[[nodiscard]] bool is_simple_settlement(const records::Settlement& settlement);

// The receipt's current heads when the caller saw the same set, else
// "core-receipts.paymentsChanged".
[[nodiscard]] Result<std::vector<std::string>> check_expected_versions(const SettlementState& state,
                                                                       std::string_view receipt_id,
                                                                       std::span<const std::string> expected);

// The elements of the `advances` array of the receipt's invoice data.
[[nodiscard]] std::span<const records::Value> invoice_advance_refs(const records::Receipt& receipt);

// The cents final invoice `final_invoice` deducts for the advance: what its
// invoice data records as received for it, else the advance's gross amount.
[[nodiscard]] std::int64_t advance_amount_on_invoice(const records::Receipt& final_invoice,
                                                     const records::Receipt& advance);

// A field-by-field copy.
[[nodiscard]] records::Receipt clone_receipt(const records::Receipt& receipt);

}  // namespace moraven::settlements
