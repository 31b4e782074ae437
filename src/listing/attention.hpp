#pragma once
// The issued invoices that need the user's attention next to the receipt
// list: drafts, invoices of active recurring series with the cancellations
// around them, and invoice numbers used more than once.

#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/listing.hpp"
#include "records/receipt.hpp"

namespace moraven::listing {

// (series id, next date) when the invoice's recurrence carries both as texts.
std::optional<std::pair<std::string, std::string>> recurrence_next_date(const records::Receipt& receipt);

// Newest first. Of the issued invoices of one series only those with the
// latest next date keep their logo.
[[nodiscard]] Result<records::InvoiceAttention> invoice_attention_items(database::Connection& connection);

}  // namespace moraven::listing
