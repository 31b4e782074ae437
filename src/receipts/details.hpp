#pragma once
// The checks of one detail of a receipt: service period, tax payment, fixed
// asset, private share, gifts, business meals, travel, hotel breakfast, the
// recurring flag and the purpose. Each reads the whole receipt and answers
// nothing or one translated message.

#include <cstddef>
#include <string_view>

#include "core/result.hpp"
#include "records/receipt.hpp"

namespace moraven::receipts {

using records::Receipt;

// Not empty, without white space at either end, at most `max` characters.
bool is_trimmed_text_within(std::string_view text, std::size_t max);

[[nodiscard]] Status validate_service_dates(const Receipt& receipt);
[[nodiscard]] Status validate_tax_payment(const Receipt& receipt);
[[nodiscard]] Status validate_asset(const Receipt& receipt);
[[nodiscard]] Status validate_private_share(const Receipt& receipt);
[[nodiscard]] Status validate_gift_recipients(const Receipt& receipt);
[[nodiscard]] Status validate_entertainment(const Receipt& receipt);
[[nodiscard]] Status validate_travel(const Receipt& receipt);
[[nodiscard]] Status validate_breakfast(const Receipt& receipt);
[[nodiscard]] Status validate_recurring(const Receipt& receipt);
[[nodiscard]] Status validate_purpose(const Receipt& receipt);

}  // namespace moraven::receipts
