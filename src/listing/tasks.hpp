#pragma once
// The tasks a receipt asks of the user in the inbox: what they are made
// from and in which order they come.

#include <vector>

#include "listing/payment_state.hpp"
#include "records/listing.hpp"
#include "tax/dates.hpp"

namespace moraven::listing {

// The reference amount of a row: its gross amount in cents.
std::int64_t reference_cents(const ListingSummary& summary);
// What is still open: the payment row's remaining amount, else the reference amount.
std::int64_t open_cents(const ListingRow& row);
// A row has tax dates when a payment part gave it a VAT reporting class.
bool has_tax_dates(const ListingRow& row);

// The tasks of a row as of `today`, in the order they are made.
std::vector<records::ReceiptTask> listing_tasks(const ListingRow& row, tax::Date today);

// Lower comes first in a row's tasks and in the inbox.
int task_priority(const records::ReceiptTask& task);

}  // namespace moraven::listing
