#pragma once
// The EÜR preparation of the accounting package: the Anlage EÜR of the
// reviewed fiscal year for manual transfer into ELSTER.

#include <cstdint>
#include <string>

#include "accounting/period_review_record.hpp"
#include "records/json_value.hpp"

namespace moraven::accounting {

// Cents as a JSON number of euros (11900 gives 119.0).
records::Value euro_value(std::int64_t cents);

// The pretty-printed preparation of a year or short-year review.
std::string euer_preparation(const PeriodReview& review);

}  // namespace moraven::accounting
