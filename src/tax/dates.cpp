/*
 * Converts between ISO date texts and calendar days and moves dates by days or months. Texts enter
 * through parse_iso_date, which german_date also uses, so both refuse the same inputs. Day steps
 * count on the running day line of sys_days, while month steps change year and month and then fit
 * the day.
 */
#include "tax/dates.hpp"

#include <fmt/format.h>

namespace moraven::tax {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digits_value(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::optional<Date> parse_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Must run before digits_value, which does not check its characters. Positions 4 and 7 are the
  // hyphens tested above.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!is_digit(text[i])) return std::nullopt;
  }
  Date date{std::chrono::year{digits_value(text.substr(0, 4))},
            std::chrono::month{static_cast<unsigned>(digits_value(text.substr(5, 2)))},
            std::chrono::day{static_cast<unsigned>(digits_value(text.substr(8, 2)))}};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string format_iso_date(Date date) {
  int year = year_of(date);
  // The sign is written apart because a width of 4 would count it: year -5 gives "-0005", not
  // "-005".
  if (year < 0) return fmt::format("-{:04}-{:02}-{:02}", -year, month_of(date), day_of(date));
  return fmt::format("{:04}-{:02}-{:02}", year, month_of(date), day_of(date));
}

std::optional<std::string> german_date(std::string_view iso_text) {
  const std::optional<Date> date = parse_iso_date(iso_text);
  if (!date) return std::nullopt;
  return fmt::format("{:02}.{:02}.{:04}", day_of(*date), month_of(*date), year_of(*date));
}

TextRange to_text_range(const DateSpan& span) {
  return {format_iso_date(span.first), format_iso_date(span.last)};
}

std::optional<Date> first_of_month(int year, unsigned month) {
  // std::chrono::year holds no defined value outside this range, so ok() below could not be relied
  // on.
  if (year < -32767 || year > 32767) return std::nullopt;
  Date date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{1}};
  if (!date.ok()) return std::nullopt;
  return date;
}

Date add_days(Date date, int days) { return Date{std::chrono::sys_days{date} + std::chrono::days{days}}; }

Date add_months_clamped(Date date, int months) {
  std::chrono::year_month moved =
      std::chrono::year_month{date.year(), date.month()} + std::chrono::months{months};
  std::chrono::day last =
      std::chrono::year_month_day_last{moved.year(), std::chrono::month_day_last{moved.month()}}.day();
  // January 31 plus one month gives February 29 in 2024. One more month from there gives March 29,
  // so two single steps differ from one step of two.
  return Date{moved.year(), moved.month(), date.day() > last ? last : date.day()};
}

}  // namespace moraven::tax
