#pragma once
// The turnover received from each customer, in total and in a chosen year;
// it counts what the small-business limits count.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/receipt.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::tax {

struct PartnerRevenue {
  std::int64_t yearCents = 0;
  std::int64_t totalCents = 0;
  friend bool operator==(const PartnerRevenue&, const PartnerRevenue&) = default;
};

// Finds the partner behind a receipt (following merges), as master data resolves it.
using PartnerResolver = std::function<std::optional<std::string>(const records::Receipt&)>;

std::map<std::string, PartnerRevenue> revenue_by_partner(std::span<const SettledReceipt> receipts,
                                                         const PartnerResolver& recipient_partner,
                                                         std::string_view year);

}  // namespace moraven::tax
