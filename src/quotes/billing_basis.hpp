#pragma once
// What the invoices of an accepted quote are made from, and how much of it is billed.

#include <string>

#include "core/result.hpp"
#include "records/payment_views.hpp"
#include "storage/storage.hpp"

namespace moraven::quotes {

// The body of `quote_billing_basis`; it writes nothing.
[[nodiscard]] Result<records::QuoteBillingBasis> quote_billing_basis(storage::Storage& storage,
                                                                     const std::string& quote_id);

}  // namespace moraven::quotes
