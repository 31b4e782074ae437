/*
 * Turns the first word of a date field into an ISO date. A word that already starts with a
 * canonical date is cut to it; otherwise it is split at "." and "/", its pieces are read as day,
 * month and year, and the calendar decides whether such a day exists.
 */
#include "statement_files/statement_date.hpp"

#include <chrono>
#include <vector>

#include "tax/dates.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::statement_files {

namespace {

std::string_view first_word(std::string_view text) {
  text = tax::trim_white_space(text);
  std::size_t end = 0;
  while (end < text.size() && tax::white_space_length(text.substr(end)) == 0) ++end;
  return text.substr(0, end);
}

// An unsigned decimal number; leading zeros and one leading "+" are allowed.
std::optional<unsigned> number_of(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before the multiplication, so the value never exceeds 1,000,009 and cannot overflow
    // however many digits follow.
    if (value > 100000) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::string> parse_statement_date(std::string_view text) {
  const std::string_view word = first_word(text);
  if (word.empty()) return std::nullopt;
  if (word.size() >= 10 && tax::is_canonical_date(word.substr(0, 10))) return std::string(word.substr(0, 10));
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs one step past the last character so that the final piece is closed too: "1.2.2025" gives
  // "1", "2" and "2025".
  for (std::size_t i = 0; i <= word.size(); ++i) {
    if (i == word.size() || word[i] == '.' || word[i] == '/') {
      pieces.push_back(word.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.size() != 3) return std::nullopt;
  const auto day = number_of(pieces[0]);
  const auto month = number_of(pieces[1]);
  const auto year = pieces[2].size() == 4 || pieces[2].size() == 2 ? number_of(pieces[2]) : std::nullopt;
  if (!day || !month || !year) return std::nullopt;
  const unsigned full_year = pieces[2].size() == 2 ? 2000 + *year : *year;
  // Needed before the conversion below, as chrono's day and month reliably hold only values up to
  // 255. Zero and days such as 30 February are left to ok().
  if (*day > 31 || *month > 12) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(full_year)),
                                         std::chrono::month(*month), std::chrono::day(*day)};
  if (!date.ok()) return std::nullopt;
  return tax::format_iso_date(date);
}

}  // namespace moraven::statement_files
