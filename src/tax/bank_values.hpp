#pragma once
// IBANs and amounts as banks, documents and users write them, turned into the
// program's one form: the IBAN compared and stored everywhere, and signed
// cents. Shared by the partner data and the bank statements.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moraven::tax {

// Upper-case letters and digits with a valid check (mod 97), 15 to 34
// characters; white space anywhere is dropped, any other mark refuses.
[[nodiscard]] std::optional<std::string> normalize_iban(std::string_view text);

// German or English decimal marks, groups of three, "EUR" or "€" and a sign
// in front or behind; at most 100,000,000,000.00.
[[nodiscard]] std::optional<std::int64_t> parse_amount_cents(std::string_view text);

// Integer digits and fraction digits (either may be empty, not both) as cents.
[[nodiscard]] std::optional<std::int64_t> parse_decimal_digits(std::string_view integer,
                                                               std::string_view fraction);

}  // namespace moraven::tax
