#pragma once
// The margin scheme for second-hand goods as the books keep it: the
// purchases still open for resale, which the interface offers when a
// margin-scheme invoice line is written, and the records of a period's
// margin-scheme sales with the purchases not yet wholly sold, a spreadsheet
// file for the tax advisor.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "receipts/margin_scheme.hpp"
#include "records/payment_views.hpp"
#include "storage/storage.hpp"

namespace moraven::accounting {

// The body of `margin_purchases`: the margin-scheme purchases of the live
// receipts whose price is not yet covered by sales, the invoice lines of
// the receipt `excluding` (the invoice being edited) not counted as sales.
[[nodiscard]] Result<std::vector<records::MarginPurchase>> margin_purchases(
    storage::Storage& storage, const std::optional<std::string>& excluding);

// The bytes of the margin records of the period [first_day, last_day]: its
// sale rows in their order, then the open purchases when there are any.
std::string write_margin_records(std::span<const receipts::MarginSaleRow> sales,
                                 std::span<const records::MarginPurchase> open_purchases,
                                 std::string_view first_day, std::string_view last_day);

}  // namespace moraven::accounting
