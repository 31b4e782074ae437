#pragma once
// Comparison keys of partners and services, the identifiers master data
// makes (random and name-based), and the time stamps it writes.

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "records/master_data.hpp"

namespace moraven::master_data {

using records::Customer;
using records::PartnerRole;
using records::Service;

// Trimmed, fully lower-cased, only letters, digits and "|" kept.
[[nodiscard]] std::string normalize_key(std::string_view text);
// name|email|postalCode, normalised.
[[nodiscard]] std::string partner_key(const Customer& partner);
// description|unit|unitPrice (4 decimals)|vatRate (2 decimals), normalised.
[[nodiscard]] std::string service_key(const Service& service);
// Lower-case letters and digits only.
[[nodiscard]] std::string compact_name_key(std::string_view text);

// Trims Unicode white space at both ends.
[[nodiscard]] std::string trim_text(std::string_view text);
// Characters counted as Unicode scalar values.
[[nodiscard]] std::size_t character_count(std::string_view text);

// Any textual form of a UUID (plain 32 digits, hyphenated, braces, urn:uuid:).
[[nodiscard]] bool parses_as_uuid(std::string_view text);
[[nodiscard]] bool is_canonical_uuid(std::string_view text);

// The name-based (version 5) id of a captured record; `kind` is "customer" or "service".
[[nodiscard]] std::string master_uuid(std::string_view kind, std::string_view key);
[[nodiscard]] std::string derived_partner_id(const Customer& partner);

// RFC 3339 in UTC with "+00:00" and the fewest of 0, 3, 6 or 9 fraction digits.
[[nodiscard]] std::string rfc3339_text(SystemTime at);
// The clock every master-data writer asks; tests may fix it.
[[nodiscard]] const Clock& master_clock();
void set_master_clock(Clock clock);
[[nodiscard]] std::string now_text();
// Whether a text is an RFC 3339 date and time with an offset.
[[nodiscard]] bool is_rfc3339_date_time(std::string_view text);

}  // namespace moraven::master_data
