#pragma once
// Calendar dates of the tax rules: ISO texts (YYYY-MM-DD) at the edges,
// std::chrono calendar values inside.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace moraven::tax {

using Date = std::chrono::year_month_day;

// A first and a last day, both included.
struct DateSpan {
  Date first;
  Date last;
  friend bool operator==(const DateSpan&, const DateSpan&) = default;
};

// The same as texts; the empty range (two empty texts) selects nothing.
struct TextRange {
  std::string from;
  std::string to;
  friend bool operator==(const TextRange&, const TextRange&) = default;
  // from <= date <= to, compared as texts.
  bool contains(std::string_view date) const { return from <= date && date <= to; }
};

// Reads exactly YYYY-MM-DD (four-digit year, two-digit month and day) naming
// a real calendar day.
std::optional<Date> parse_iso_date(std::string_view text);

// A date text that prints back unchanged: exactly YYYY-MM-DD of a real day
// ("2024-02-29" is one, "2023-02-29" and "2025-2-05" are not).
inline bool is_canonical_date(std::string_view text) { return parse_iso_date(text).has_value(); }

// YYYY-MM-DD with the year written with at least four digits.
std::string format_iso_date(Date date);

// DD.MM.YYYY, the form of German tax forms, of a YYYY-MM-DD text; none for
// any text that parse_iso_date refuses.
std::optional<std::string> german_date(std::string_view iso_text);

TextRange to_text_range(const DateSpan& span);

// The first of a month; none when the values give no calendar day.
std::optional<Date> first_of_month(int year, unsigned month);

Date add_days(Date date, int days);

// Calendar months later (or earlier), the day clamped to the month's length.
Date add_months_clamped(Date date, int months);

inline int year_of(Date date) { return static_cast<int>(date.year()); }
inline unsigned month_of(Date date) { return static_cast<unsigned>(date.month()); }
inline unsigned day_of(Date date) { return static_cast<unsigned>(date.day()); }

// The earlier and the later of two texts, compared byte by byte.
inline const std::string& earlier_text(const std::string& a, const std::string& b) { return b < a ? b : a; }
inline const std::string& later_text(const std::string& a, const std::string& b) { return b > a ? b : a; }

}  // namespace moraven::tax
