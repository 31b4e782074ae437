#pragma once
// The delivery history of issued documents: the delivery log of a year and
// the facts other parts ask of one document's history.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "records/reports.hpp"

namespace moraven::receipts {

using records::Receipt;

// One delivery attempt; the record the reports declare.
using DeliveryLogRow = records::DeliveryLogEntry;

[[nodiscard]] Result<std::vector<DeliveryLogRow>> build_delivery_log(database::Connection& connection,
                                                                     std::string_view year);
std::optional<records::Value> last_invoice_delivery(const Receipt& receipt);
// Whether a document of these types went out (a failed attempt through a
// channel counts; one without a channel does not).
bool has_recorded_dispatch(const Receipt& receipt, std::initializer_list<std::string_view> types);
// The highest charges of the sent reminders among delivery-history entries,
// in cents, and no lower than `start_cents`.
std::int64_t max_sent_reminder_charges(std::span<const records::Value> entries, std::int64_t start_cents);
// The highest charges of a sent reminder, in cents.
std::optional<std::int64_t> sent_reminder_charges(const Receipt& receipt);

}  // namespace moraven::receipts
