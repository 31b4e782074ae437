/*
 * Formats dates, numbers, money and percentages by building a plain text with "." as the decimal
 * point and then fitting it to the language. The separator, the minus sign and the surrounding
 * patterns come from the catalog through pattern(). Numbers are formatted by magnitude and the
 * sign is added last, because a language may have a minus sign of its own. A date that cannot be
 * read is returned as it came, not reported as an error.
 */
#include "i18n/format.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "i18n/translate.hpp"

namespace moraven::i18n {

namespace {

std::string_view pattern(Language language, std::string_view name) {
  std::string key = fmt::format("core-format.{}", name);
  return translate(language, key);
}

// Replaces "." by the language's decimal separator.
std::string localize_point(Language language, std::string text) {
  std::string_view separator = pattern(language, "decimal");
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    // A separator is a text, not a single char, as it may take several bytes in UTF-8.
    if (c == '.') out.append(separator);
    else out += c;
  }
  return out;
}

// Without `decimals` it writes the shortest digits that read back to the same value, never with an
// exponent. to_chars() ignores the locale, so the point is the "." that localize_point() looks
// for.
std::string fixed_text(double value, std::optional<int> decimals) {
  char buffer[512];
  auto result = decimals ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, *decimals)
                         : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // to_chars() reports an error when the text does not fit the buffer.
  if (result.ec != std::errc()) return fmt::format("{}", value);
  return std::string(buffer, result.ptr);
}

// Reads one unsigned number of at most `max_digits` digits (0: any count),
// skipping white space before it.
std::optional<long long> read_number(std::string_view text, std::size_t& pos, std::size_t max_digits) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
    ++pos;
  std::size_t start = pos;
  long long value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // One digit too many refuses the whole number instead of leaving the rest unread: "003" fails
    // with a limit of 2.
    if (max_digits != 0 && pos - start >= max_digits) return std::nullopt;
    // Tested before the multiplication, so the value never exceeds 10,000,009 even when the number
    // of digits is unlimited.
    if (value > 1'000'000) return std::nullopt;
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

}  // namespace

std::string format_date(Language language, std::string_view iso_date) {
  std::size_t pos = 0;
  while (pos < iso_date.size() && (iso_date[pos] == ' ' || iso_date[pos] == '\t' || iso_date[pos] == '\n' ||
                                   iso_date[pos] == '\r'))
    ++pos;
  int sign = 1;
  bool explicit_sign = false;
  if (pos < iso_date.size() && (iso_date[pos] == '+' || iso_date[pos] == '-')) {
    sign = iso_date[pos] == '-' ? -1 : 1;
    explicit_sign = true;
    ++pos;
  }
  // A year of more than four digits needs a sign: "+12345-01-02" is read, "12025-01-01" is not.
  auto year = read_number(iso_date, pos, explicit_sign ? 0 : 4);
  if (!year || pos >= iso_date.size() || iso_date[pos] != '-') return std::string(iso_date);
  ++pos;
  auto month = read_number(iso_date, pos, 2);
  if (!month || pos >= iso_date.size() || iso_date[pos] != '-') return std::string(iso_date);
  ++pos;
  auto day = read_number(iso_date, pos, 2);
  // Nothing may follow the day, so a time or even a trailing space makes the text come back
  // unchanged.
  if (!day || pos != iso_date.size()) return std::string(iso_date);
  long long signed_year = sign * *year;
  // std::chrono::year holds only this range, so the check must come before the conversion.
  if (signed_year < -32767 || signed_year > 32767) return std::string(iso_date);
  std::chrono::year_month_day date{std::chrono::year(static_cast<int>(signed_year)),
                                   std::chrono::month(static_cast<unsigned>(*month)),
                                   std::chrono::day(static_cast<unsigned>(*day))};
  // Rejects what the digit limits let through, such as month 13 or 30 February.
  if (!date.ok()) return std::string(iso_date);
  // Day and month are padded to two digits, the year is passed as a number: "0099-01-02" becomes
  // "02.01.99" in German.
  return fill_placeholders(pattern(language, "date"), {{"day", fmt::format("{:02}", *day)},
                                                       {"month", fmt::format("{:02}", *month)},
                                                       {"year", signed_year}});
}

std::string format_decimal(Language language, double value, int min_decimals) {
  // A negative minimum would turn into a huge number in the size_t cast below.
  if (min_decimals < 0) min_decimals = 0;
  double magnitude = std::fabs(value);
  std::string text = fixed_text(magnitude, std::nullopt);
  std::size_t point = text.find('.');
  std::size_t decimals = point == std::string::npos ? 0 : text.size() - point - 1;
  // Only a text with too few decimals is written again: 2.0 with a minimum of 2 goes from "2" to
  // "2.00", while 1.125 keeps its three decimals.
  if (point == std::string::npos || decimals < static_cast<std::size_t>(min_decimals))
    text = fixed_text(magnitude, min_decimals);
  text = localize_point(language, std::move(text));
  // Negative zero is not below zero, so it gets no minus sign.
  if (value < 0) return std::string(pattern(language, "minus")) + text;
  return text;
}

std::string format_money(Language language, std::int64_t cents) {
  // Whole euros and cents are split in integers, so every amount is exact.
  std::uint64_t magnitude =
      cents < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  // The negation above is done on unsigned values because the lowest int64 has no positive
  // counterpart. For -5 the magnitude is 5 and the text "0.05", in German "0,05".
  std::string amount =
      localize_point(language, fmt::format("{}.{:02}", magnitude / 100, static_cast<unsigned>(magnitude % 100)));
  std::string filled = fill_placeholders(pattern(language, "money"), {{"amount", amount}});
  // The sign goes before the filled pattern, not before the amount: English gives "-€12.34".
  if (cents < 0) return std::string(pattern(language, "minus")) + filled;
  return filled;
}

// Here the minus sign is part of the value put into the pattern, unlike in format_money().
std::string format_percent(Language language, double percent) {
  return fill_placeholders(pattern(language, "percent"), {{"value", format_decimal(language, percent, 0)}});
}

}  // namespace moraven::i18n
