#pragma once
// Line quantities as whole millionths read from the number's decimal text,
// so that billed sums and open quantities are exact: 1 and 1.99995 add up to
// 2.99995, never to a binary neighbour of 3.

#include <cstdint>
#include <string>

#include "records/json_value.hpp"

namespace moraven::sales_documents {

using Millionths = std::int64_t;

// Magnitudes beyond a million million units stop there.
inline constexpr Millionths kMaxMillionths = 1'000'000'000'000'000'000;

// A JSON number in millionths: digits past the sixth decimal round half away
// from zero; anything that is not a number reads as 0.
Millionths millionths_of(const records::Value& number);
// The line's `quantity`; 0 when it is missing or no number.
Millionths line_quantity(const records::Value& line);
// The sum, held within the limits.
Millionths add_quantities(Millionths a, Millionths b);
// Rounded to four decimals, halves away from zero, in ten-thousandths.
std::int64_t ten_thousandths(Millionths quantity);
// The nearest double, for the answers the interface reads.
double quantity_number(Millionths quantity);
// Rounded to four decimals and written in the interface language.
std::string format_quantity(Millionths quantity);

}  // namespace moraven::sales_documents
