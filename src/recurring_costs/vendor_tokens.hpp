#pragma once
// How the recurring-cost detection compares vendors: the significant words
// of a vendor text, their 64-bit signature, and the vendor key of a contract.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moraven::recurring_costs {

// The vendor's words without legal forms, countries and filler, lower-cased;
// only what stands before a bullet, a bar, a middle dot, " - " or ", " and
// outside brackets counts.
[[nodiscard]] std::vector<std::string> vendor_tokens(std::string_view vendor);

// One bit per token.
[[nodiscard]] std::uint64_t token_signature(const std::vector<std::string>& tokens);

// The letters and digits of the text, lower-cased.
[[nodiscard]] std::string compact_vendor_key(std::string_view vendor);

}  // namespace moraven::recurring_costs
