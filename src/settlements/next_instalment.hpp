#pragma once
// The next instalment of a financed purchase still to pay, as the receipt
// list and its tasks show it.

#include <optional>
#include <string_view>

#include "records/payment_views.hpp"
#include "settlements/state.hpp"

namespace moraven::settlements {

// None without a schedule or once every instalment is paid; else the first
// unpaid one with the lender, the plan's length and how many unpaid ones fell
// due before `today` (YYYY-MM-DD).
[[nodiscard]] std::optional<records::NextInstalment> next_open_instalment(const ReceiptPaymentSummary& summary,
                                                                          std::string_view today);

}  // namespace moraven::settlements
