#pragma once
// The customer's decision on an issued quote, "accepted" or "rejected",
// recorded in the quote's own invoice data until a follow-up document makes
// it binding.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"

namespace moraven::quotes {

using records::Receipt;

// Records the decision with its day on the quote, as a new version of it.
[[nodiscard]] Result<Receipt> decide_quote(database::Connection& connection, const std::string& quote_id,
                                           const std::optional<std::string>& expected_event_id,
                                           const std::string& decision, const std::string& decided_at);

// The body of `record_quote_decision`: the stored quote with its logo inlined.
[[nodiscard]] Result<Receipt> record_quote_decision(storage::Storage& storage, const std::string& quote_id,
                                                    const std::optional<std::string>& expected_event_id,
                                                    const std::string& decision, const std::string& decided_at);

}  // namespace moraven::quotes
