#pragma once
// Identifiers in their 36-character lower-case form: random ones (version 4)
// and the name-based id of an invoice's cancellation (version 5).

#include <array>
#include <string>
#include <string_view>

namespace moraven::database {

std::string new_uuid_v4();
// The name-based id (version 5, SHA-1) of a name under a namespace id.
std::string name_based_uuid(const std::array<unsigned char, 16>& name_space, std::string_view name);
// The id of the cancellation document of an invoice: a name-based UUID
// (version 5) of the invoice id, the same on every device.
std::string cancellation_receipt_id(std::string_view invoice_id);
// Whether a text is a UUID in its hyphenated 8-4-4-4-12 form (any case).
bool is_uuid_text(std::string_view text);
// Whether a text reads as a UUID in any of its usual forms: hyphenated, 32
// hex digits without hyphens, in braces, or after "urn:uuid:"; the digits in
// either case.
bool parses_as_uuid(std::string_view text);

}  // namespace moraven::database
