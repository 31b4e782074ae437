/*
 * Turns JSON numbers into integer millionths by working on their written digits, not by
 * multiplying a double. `millionths_of` writes the value as text and `from_decimal_text` moves the
 * decimal point six places. Sums then stay in integers, and doubles come back only for output.
 */
#include "sales_documents/quantities.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "i18n/format.hpp"
#include "i18n/translate.hpp"

namespace moraven::sales_documents {

namespace {

constexpr int kDecimals = 6;

Millionths clamp(Millionths value) { return std::clamp(value, -kMaxMillionths, kMaxMillionths); }

// The number text as the JSON writer gives it: an optional minus, digits
// with an optional point, an optional exponent.
Millionths from_decimal_text(std::string_view text) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  std::string digits;
  // Counts the digits before the decimal point: 1.99995 gives the digits 199995 and a point of 1.
  std::optional<std::size_t> point;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits.push_back(text[i]);
    } else if (text[i] == '.' && !point) {
      point = digits.size();
    } else {
      break;
    }
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    // `from_chars` accepts a minus but no leading plus, so the plus is stepped over here.
    if (i < text.size() && text[i] == '+') ++i;
    std::from_chars(text.data() + i, text.data() + text.size(), exponent);
  }
  // The digits that make whole millionths; the next one decides the rounding.
  const long whole_digits =
      static_cast<long>(point.value_or(digits.size())) + std::clamp(exponent, -100L, 100L) + kDecimals;
  // For 1.99995 there are 1 + 0 + 6 = 7 whole digits: the loop takes the six written ones and one
  // padding zero, which makes 1'999'950.
  Millionths whole = 0;
  for (long k = 0; k < whole_digits; ++k) {
    const int digit = k < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(k)] - '0' : 0;
    // Tested before the multiplication, so that `whole * 10 + digit` cannot pass the limit.
    if (whole > (kMaxMillionths - digit) / 10) return negative ? -kMaxMillionths : kMaxMillionths;
    whole = whole * 10 + digit;
  }
  // 0.0000005 has seven whole digits, all 0, and the 5 after them rounds it up to 1. A negative
  // count means that even the first digit lies too far down to matter.
  if (whole_digits >= 0 && whole_digits < static_cast<long>(digits.size()) &&
      digits[static_cast<std::size_t>(whole_digits)] >= '5')
    whole = std::min(whole + 1, kMaxMillionths);
  return negative ? -whole : whole;
}

}  // namespace

Millionths millionths_of(const records::Value& number) {
  if (!number.is_number()) return 0;
  std::string text;
  records::append_value(text, number);
  return from_decimal_text(text);
}

Millionths line_quantity(const records::Value& line) {
  const records::Value* quantity = line.find("quantity");
  return quantity == nullptr ? 0 : millionths_of(*quantity);
}

// Two values at the limit add up to 2'000'000'000'000'000'000, which still fits into 64 bits, so
// clamping after the sum is enough.
Millionths add_quantities(Millionths a, Millionths b) { return clamp(a + b); }

std::int64_t ten_thousandths(Millionths quantity) {
  // Integer division truncates toward zero, so the rest keeps the sign: 1'999'950 gives 19'999
  // rest 50 and becomes 20'000, and -50 gives 0 rest -50 and becomes -1.
  const std::int64_t whole = quantity / 100;
  const std::int64_t rest = quantity % 100;
  if (rest >= 50) return whole + 1;
  if (rest <= -50) return whole - 1;
  return whole;
}

double quantity_number(Millionths quantity) {
  return static_cast<double>(quantity) / static_cast<double>(1'000'000);
}

std::string format_quantity(Millionths quantity) {
  // The rounding is done on the integer first: 1'234'550 becomes 12'346, and the formatter gets
  // 1.2346.
  return i18n::format_decimal(i18n::interface_language(),
                              static_cast<double>(ten_thousandths(quantity)) / 10'000, 0);
}

}  // namespace moraven::sales_documents
