#pragma once
// The state a bank line shows for the decision recorded on it.

#include <optional>
#include <string_view>

#include "records/variants.hpp"

namespace moraven::bank_statements {

// "open" (no decision, or open), "ignored", "awaiting", "assigned" (at least
// one payment or transfer part) or "private" (only private parts, or none).
std::string_view bank_line_state_name(const std::optional<records::Decision>& decision);

}  // namespace moraven::bank_statements
