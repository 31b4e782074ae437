/*
 * Makes cell text harmless to spreadsheet programs by adding apostrophes, and writes cent amounts
 * with integer arithmetic alone, so no rounding occurs.
 */
#include "csv_transfer/cells.hpp"

#include <unicode/uchar.h>

#include "database/sqlite.hpp"

namespace moraven::csv_transfer {

namespace {

bool is_formula_start(char c) { return c == '=' || c == '+' || c == '-' || c == '@'; }

// Covers the control characters 00 to 1F and 7F to 9F besides Unicode white space.
bool is_skipped(char32_t code) {
  return code <= 0x1F || (code >= 0x7F && code <= 0x9F) || u_isUWhiteSpace(static_cast<UChar32>(code));
}

// Whether the text from `start` on, past white space and control characters,
// begins like a formula.
bool formula_follows(std::string_view text, std::size_t start) {
  std::size_t i = start;
  while (i < text.size()) {
    char32_t code = 0;
    std::size_t length = 1;
    // Undecodable bytes end the skipping; they are no formula start, so nothing is guarded for
    // them.
    if (!database::decode_utf8(text, i, code, length) || !is_skipped(code)) break;
    i += length;
  }
  return i < text.size() && is_formula_start(text[i]);
}

}  // namespace

std::string escape_csv_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  const bool guard_start =
      !text.empty() && (text.front() == '\t' || text.front() == '\r' || formula_follows(text, 0));
  if (guard_start) out += '\'';
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looking at single bytes is enough, since UTF-8 never uses ASCII values inside a longer
    // character. "=a;-1" becomes "'=a;'-1".
    const char c = text[i];
    out += c;
    if ((c == '\t' || c == ',' || c == ';') && formula_follows(text, i + 1)) out += '\'';
  }
  return out;
}

std::string format_cents_comma(std::int64_t cents) {
  // Negated in unsigned arithmetic, so that the most negative amount does not overflow.
  const std::uint64_t magnitude =
      cents < 0 ? 0u - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  const std::uint64_t rest = magnitude % 100;
  // The sign is written separately because the euro part may be 0: -5 gives magnitude 5, then "-",
  // "0", "," and "05".
  std::string out = cents < 0 ? "-" : "";
  out += std::to_string(magnitude / 100);
  out += ',';
  out += static_cast<char>('0' + rest / 10);
  out += static_cast<char>('0' + rest % 10);
  return out;
}

}  // namespace moraven::csv_transfer
