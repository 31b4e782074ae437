#pragma once
// Order confirmations of accepted quotes: issuing a new one against the
// stored quote, and cancelling one with a reason while no invoice bills it.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"

namespace moraven::quotes {

using records::Receipt;

// The chain rules a new confirmation of the quote passes before it is issued.
[[nodiscard]] Status issue_order_confirmation(database::Connection& connection, const Receipt& confirmation,
                                              const std::string& quote_id,
                                              const std::optional<std::string>& expected_quote_event_id);

// Marks a valid confirmation that no invoice bills as cancelled on the day,
// with the trimmed reason (1 to 2,000 characters).
[[nodiscard]] Result<Receipt> cancel_confirmation(database::Connection& connection, const std::string& id,
                                                  const std::optional<std::string>& expected_event_id,
                                                  const std::string& reason, const std::string& cancelled_at);

// The body of `create_order_confirmation`: the issued confirmation with its logo inlined.
[[nodiscard]] Result<Receipt> create_order_confirmation(storage::Storage& storage, const std::string& quote_id,
                                                        const std::optional<std::string>& expected_quote_event_id,
                                                        Receipt confirmation, std::string_view pdf);
// The body of `cancel_order_confirmation`.
[[nodiscard]] Result<Receipt> cancel_order_confirmation(storage::Storage& storage, const std::string& id,
                                                        const std::optional<std::string>& expected_event_id,
                                                        const std::string& reason,
                                                        const std::string& cancelled_at);

}  // namespace moraven::quotes
