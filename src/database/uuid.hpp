#pragma once
// Random identifiers (version 4) in their 36-character lower-case form.

#include <string>
#include <string_view>

namespace moraven::database {

std::string new_uuid_v4();
// Whether a text is a UUID in its hyphenated 8-4-4-4-12 form (any case).
bool is_uuid_text(std::string_view text);
// Whether a text reads as a UUID in any of its usual forms: hyphenated, 32
// hex digits without hyphens, in braces, or after "urn:uuid:"; the digits in
// either case.
bool parses_as_uuid(std::string_view text);

}  // namespace moraven::database
