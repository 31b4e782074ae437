#pragma once
// The checks of a receipt list request that read but ask for values the
// listing cannot answer; the first refusal in field order is reported.

#include "core/result.hpp"
#include "records/listing.hpp"

namespace moraven::receipts {

inline constexpr std::uint64_t kMaxReceiptPageSize = 1000;

[[nodiscard]] Status check_receipt_page_request(const records::ReceiptPageRequest& request);
// The same without the page size, for selections that read no page.
[[nodiscard]] Status check_receipt_filter_values(const records::ReceiptPageRequest& request);

}  // namespace moraven::receipts
