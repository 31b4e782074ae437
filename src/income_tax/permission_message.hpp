#pragma once
// Whether a refusal of the tax administration speaks of a missing right to
// take part in a data retrieval.

#include <string_view>

namespace moraven::income_tax {

// True when the text in lower case contains "berechtigung", "berechtigt" or "teilnahme".
bool is_permission_message(std::string_view text);

}  // namespace moraven::income_tax
