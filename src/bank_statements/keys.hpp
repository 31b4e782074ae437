#pragma once
// The comparison key of counterparty and purpose texts, and the statement
// family a delivery of lines belongs to.

#include <string>
#include <string_view>

#include "bank_statements/bank_records.hpp"

namespace moraven::bank_statements {

// The letters and digits of the text (Unicode Alphabetic or Numeric), each
// in its lower-case mapping; everything else dropped.
std::string bank_text_key(std::string_view text);

// "camt", "csv", "mt940", "qonto" or "paypal".
std::string_view statement_family(LineSource source);

}  // namespace moraven::bank_statements
