/*
 * Turns IBANs and amounts in free notation into one form, or gives nothing when the text does not
 * fit. Both text parsers first drop white space and raise ASCII letters to upper case.
 * parse_amount_cents then strips currency and sign, decides which mark is the decimal one, checks
 * the groups and leaves the arithmetic and the limit to parse_decimal_digits.
 */
#include "tax/bank_values.hpp"

#include <algorithm>
#include <vector>

#include "tax/unicode_text.hpp"

namespace moraven::tax {

namespace {

constexpr std::int64_t kLargestAmountCents = 10'000'000'000'000;
// Fifteen digits times 100 stay far below the 64-bit limit, so the sum cannot overflow before it
// is compared with the largest amount. Leading zeros count as digits too.
constexpr std::size_t kMostIntegerDigits = 15;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

// The text without any Unicode White_Space, ASCII letters in upper case.
std::string without_white_space_upper(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    if (const std::size_t space = white_space_length(text); space > 0) {
      text.remove_prefix(space);
      continue;
    }
    const char c = text.front();
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    text.remove_prefix(1);
  }
  return out;
}

// The piece must not be empty: it would be found at the same place forever.
void erase_all(std::string& text, std::string_view piece) {
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
    text.erase(at, piece.size());
}

}  // namespace

std::optional<std::string> normalize_iban(std::string_view text) {
  const std::string iban = without_white_space_upper(text);
  if (iban.size() < 15 || iban.size() > 34 || !is_letter(iban[0]) || !is_letter(iban[1]) ||
      !is_digit(iban[2]) || !is_digit(iban[3]))
    return std::nullopt;
  if (!std::all_of(iban.begin(), iban.end(), [](char c) { return is_digit(c) || is_letter(c); }))
    return std::nullopt;
  // The first four characters move to the end and letters count as two digits, A as 10 to Z as 35,
  // so DE89 is read as 131489. Taking the remainder at each step keeps the number small.
  unsigned remainder = 0;
  for (char c : iban.substr(4) + iban.substr(0, 4))
    remainder = is_digit(c) ? (remainder * 10 + static_cast<unsigned>(c - '0')) % 97
                            : (remainder * 100 + static_cast<unsigned>(c - 'A' + 10)) % 97;
  if (remainder != 1) return std::nullopt;
  return iban;
}

std::optional<std::int64_t> parse_decimal_digits(std::string_view integer, std::string_view fraction) {
  if ((integer.empty() && fraction.empty()) || !all_digits(integer) || !all_digits(fraction) ||
      integer.size() > kMostIntegerDigits)
    return std::nullopt;
  // Digits beyond the second are accepted only as zeros, so nothing is rounded: 5000 is 50 cents,
  // 5001 is refused.
  if (fraction.size() > 2 &&
      !std::all_of(fraction.begin() + 2, fraction.end(), [](char c) { return c == '0'; }))
    return std::nullopt;
  std::int64_t cents = 0;
  for (char c : integer) cents = cents * 10 + (c - '0');
  cents *= 100;
  if (!fraction.empty()) cents += (fraction[0] - '0') * 10;
  if (fraction.size() > 1) cents += fraction[1] - '0';
  if (cents > kLargestAmountCents) return std::nullopt;
  return cents;
}

std::optional<std::int64_t> parse_amount_cents(std::string_view input) {
  std::string text = without_white_space_upper(input);
  erase_all(text, "\xE2\x82\xAC");  // the euro sign
  // Currency goes before the sign, so "EUR -12,34" and "12,34- EUR" both work.
  if (text.ends_with("EUR")) text.resize(text.size() - 3);
  if (text.size() >= 3 && text.starts_with("EUR")) text.erase(0, 3);
  bool negative = false;
  if (text.starts_with("-")) {
    negative = true;
    text.erase(0, 1);
  } else if (text.ends_with("-")) {
    negative = true;
    text.pop_back();
  } else {
    while (text.starts_with("+")) text.erase(0, 1);
  }
  std::string integer = text;
  std::string fraction;
  // The last mark is decimal only with one or two characters after it: "12,5" is 1250 cents, but
  // "12,345" is a group and gives 1234500.
  const std::size_t mark = text.find_last_of(".,");
  if (mark != std::string::npos && text.size() - mark - 1 >= 1 && text.size() - mark - 1 <= 2) {
    integer = text.substr(0, mark);
    fraction = text.substr(mark + 1);
  }
  // Every piece after the first parts a group of exactly three.
  std::string digits;
  std::size_t piece_start = 0;
  bool first_piece = true;
  // The loop runs one step past the end to close the last piece. In "1.23,45" the piece 23 has two
  // digits, so the amount is refused.
  for (std::size_t at = 0; at <= integer.size(); ++at) {
    if (at < integer.size() && integer[at] != '.' && integer[at] != ',') continue;
    if (!first_piece && at - piece_start != 3) return std::nullopt;
    digits += integer.substr(piece_start, at - piece_start);
    first_piece = false;
    piece_start = at + 1;
  }
  const std::optional<std::int64_t> cents = parse_decimal_digits(digits, fraction);
  if (!cents) return std::nullopt;
  return negative ? -*cents : *cents;
}

}  // namespace moraven::tax
