/*
 * Turns MT940 text into booking lines, dated balances and a count of bookings in other currencies.
 * parse_mt940 first makes the line breaks uniform, then cuts the text into tagged fields and walks
 * them in order. The order matters: an opening balance sets the currency for the bookings after
 * it, and a :86: counts only directly behind its :61:. A :61: that cannot be read fails the whole
 * text, while an unreadable balance is just left out. Amounts are whole cents, negative for money
 * paid.
 */
#include "statement_files/mt940.hpp"

#include <array>
#include <chrono>
#include <vector>

#include "i18n/translate.hpp"
#include "tax/bank_values.hpp"
#include "tax/dates.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::statement_files {

namespace {

// The tag is kept without its colons. The value holds the rest of the line and its continuation
// lines, joined by '\n'.
struct Field {
  std::string tag;
  std::string value;
};

std::string invalid() { return i18n::translate("core-receipts.fintsAnswerInvalid"); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text, so callers check the length themselves.
bool all_digits(std::string_view text) {
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

// Counts matches that do not overlap. The part must not be empty, or the search would not move
// forward.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// Banks that send "@@" for their line breaks end statements with "@@-".
std::string with_line_breaks(std::string_view text) {
  std::string out(text);
  // Only a clear majority of "@@-" counts as proof; on a tie, zero to zero included, the text
  // stays as it is. This keeps an "@@" inside a purpose when the text has real line breaks.
  if (occurrences(text, "@@-") <= occurrences(text, "\n-")) return out;
  std::string replaced;
  replaced.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '@' && i + 1 < out.size() && out[i + 1] == '@') {
      replaced.push_back('\n');
      ++i;
    } else {
      replaced.push_back(out[i]);
    }
  }
  return replaced;
}

// The tag of a line that starts a field: ":" then 2 or 3 characters then ":".
std::optional<std::size_t> tag_length(std::string_view line) {
  if (!line.starts_with(':')) return std::nullopt;
  for (std::size_t length : {std::size_t{2}, std::size_t{3}}) {
    // The size test keeps line[length + 1] in range. A colon within the tag rules the length out,
    // so ":20:" gives 2, ":60F:" gives 3 and "::A:" gives none.
    if (line.size() > length + 1 && line[length + 1] == ':' &&
        line.substr(1, length).find(':') == std::string_view::npos)
      return length;
  }
  return std::nullopt;
}

// A line without a tag continues the field before it; lines ahead of the first tag are dropped. If
// the text ends in '\n', the last round sees an empty line and adds a '\n' to the last value, so
// readers of values have to bear white space at the end.
std::vector<Field> fields_of(std::string_view text) {
  std::vector<Field> fields;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
    if (auto length = tag_length(line)) {
      fields.push_back({std::string(line.substr(1, *length)), std::string(line.substr(*length + 2))});
    } else if (tax::trim_white_space(line) != "-" && !fields.empty()) {
      fields.back().value += '\n';
      fields.back().value += line;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return fields;
}

// A :61: may go on in a second line with further details. The reference runs to the end of what
// read_booking is given, so that line must be cut off first.
std::string_view first_line(std::string_view value) {
  const std::size_t end = value.find('\n');
  return end == std::string_view::npos ? value : value.substr(0, end);
}

// A balance of :60F: or :62F:, replacing one of the same date.
void read_balance(std::string_view value, ParsedStatement& statement) {
  // In "C241230EUR1000,00" the mark is at 0, the date at 1 to 6, the currency at 7 to 9 and the
  // amount from 10 on.
  if (value.size() < 10 || (value[0] != 'C' && value[0] != 'D') || value.substr(7, 3) != "EUR") return;
  const auto date = parse_mt940_date(value.substr(1, 6));
  const auto cents = parse_mt940_amount(tax::trim_white_space(value.substr(10)));
  if (!date || !cents) return;
  const std::int64_t signed_cents = value[0] == 'C' ? *cents : -*cents;
  // Each date has one balance and the later field wins, so a closing balance replaces an opening
  // one of the same day.
  for (auto& balance : statement.balances) {
    if (balance.date == *date) {
      balance.cents = signed_cents;
      return;
    }
  }
  statement.balances.push_back({*date, signed_cents});
}

// The booking date MMDD in the year that lies nearest the value date.
std::optional<std::string> booking_date(std::string_view value_date, std::string_view month_day) {
  // Digits are read by position without a check: value_date must be an ISO date and month_day four
  // digits, as read_booking ensures.
  const int year = (value_date[0] - '0') * 1000 + (value_date[1] - '0') * 100 + (value_date[2] - '0') * 10 +
                   (value_date[3] - '0');
  const int value_month = (value_date[5] - '0') * 10 + (value_date[6] - '0');
  const int month = (month_day[0] - '0') * 10 + (month_day[1] - '0');
  const int day = (month_day[2] - '0') * 10 + (month_day[3] - '0');
  int booking_year = year;
  // Value date 2024-12-31 with "0102" gives 1 - 12 = -11, so the booking falls in 2025. Value date
  // 2025-01-02 with "1231" gives 11, so it falls in 2024. A distance of exactly six months keeps
  // the year.
  if (month - value_month < -6) ++booking_year;
  if (month - value_month > 6) --booking_year;
  const std::chrono::year_month_day date{std::chrono::year(booking_year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  return tax::format_iso_date(date);
}

struct Purpose {
  std::string counterparty;
  std::string purpose;
  std::optional<std::string> iban;
};

// Takes the two characters after a '?'. A leading '+' is dropped, so "+7" gives 7; "2a" gives
// nothing and its piece is ignored.
std::optional<int> sub_field_number(std::string_view two) {
  if (two.starts_with('+')) two.remove_prefix(1);
  if (two.empty() || !all_digits(two)) return std::nullopt;
  int number = 0;
  for (char c : two) number = number * 10 + (c - '0');
  return number;
}

Purpose read_purpose(std::string_view value) {
  std::string joined;
  joined.reserve(value.size());
  // Line breaks go first because they may fall inside a word or between sub-fields.
  for (char c : value)
    if (c != '\r' && c != '\n') joined.push_back(c);
  Purpose out;
  // Structured text starts like "166?00": three digits, '?', two digits. Anything else is taken as
  // plain text.
  const bool structured = joined.size() > 6 && all_digits(std::string_view(joined).substr(0, 3)) &&
                          joined[3] == '?' && is_digit(joined[4]) && is_digit(joined[5]);
  if (!structured) {
    out.purpose = split_sepa_purpose(joined);
    return out;
  }
  std::string purpose;
  std::string name;
  const std::string_view rest = std::string_view(joined).substr(3);
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('?', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view piece = rest.substr(start, end - start);
    if (piece.size() >= 2) {
      if (auto number = sub_field_number(piece.substr(0, 2))) {
        const std::string_view content = piece.substr(2);
        // Pieces are joined without a space, since words and keys may be split between them:
        // "EREF" and "+X" must become "EREF+X" for split_sepa_purpose to find the key.
        if ((*number >= 20 && *number <= 29) || (*number >= 60 && *number <= 63))
          purpose += content;
        else if (*number == 32 || *number == 33)
          name += content;
        else if (*number == 31)
          out.iban = tax::normalize_iban(content);
      }
    }
    if (end == rest.size()) break;
    start = end + 1;
  }
  // Trimmed only after joining, as the space at the end of one name part may separate it from the
  // next.
  out.counterparty = std::string(tax::trim_white_space(name));
  out.purpose = split_sepa_purpose(purpose);
  return out;
}

struct Booking {
  std::string date;
  std::int64_t cents = 0;
  std::optional<std::string> reference;
};

// Reads from left to right. "2412301230CR119,00NMSCNONREF//BANKREF1" gives the value date
// 2024-12-30, the booking day 1230, the mark C, a dropped letter R, 11900 cents and the reference
// BANKREF1.
Result<Booking> read_booking(std::string_view line) {
  if (line.size() < 6) return fail(invalid());
  const auto value_date = parse_mt940_date(line.substr(0, 6));
  if (!value_date) return fail(invalid());
  Booking booking;
  booking.date = *value_date;
  std::string_view rest = line.substr(6);
  if (line.size() >= 10 && all_digits(line.substr(6, 4))) {
    // Four digits that form no real day, such as "0230", are still consumed, and the value date
    // stays.
    if (auto date = booking_date(*value_date, line.substr(6, 4))) booking.date = *date;
    rest = line.substr(10);
  }
  int sign = 0;
  // RC and RD reverse a credit and a debit, so their signs are the opposite of C and D.
  for (auto [mark, value] :
       std::array{std::pair{"RC", -1}, std::pair{"RD", 1}, std::pair{"C", 1}, std::pair{"D", -1}}) {
    if (rest.starts_with(mark)) {
      sign = value;
      rest.remove_prefix(std::string_view(mark).size());
      break;
    }
  }
  if (sign == 0) return fail(invalid());
  // One letter may stand between mark and amount; left in place, it would make the amount empty
  // and the booking unreadable.
  if (!rest.empty() && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
    rest.remove_prefix(1);
  std::size_t length = 0;
  while (length < rest.size() && (is_digit(rest[length]) || rest[length] == ',')) ++length;
  const auto cents = parse_mt940_amount(rest.substr(0, length));
  if (!cents) return fail(invalid());
  booking.cents = sign * *cents;
  rest.remove_prefix(length);
  if (const std::size_t at = rest.find("//"); at != std::string_view::npos) {
    const std::string_view reference = tax::trim_white_space(rest.substr(at + 2));
    if (!reference.empty()) booking.reference = std::string(reference);
  }
  return booking;
}

}  // namespace

// Two-digit years all fall in 2000 to 2099, so "991231" is 2099-12-31. The digit check must
// precede the arithmetic on the characters.
std::optional<std::string> parse_mt940_date(std::string_view text) {
  if (text.size() != 6 || !all_digits(text)) return std::nullopt;
  const auto two = [&](std::size_t at) {
    return static_cast<unsigned>((text[at] - '0') * 10 + (text[at + 1] - '0'));
  };
  const std::chrono::year_month_day date{std::chrono::year(2000 + static_cast<int>(two(0))),
                                         std::chrono::month(two(2)), std::chrono::day(two(4))};
  if (!date.ok()) return std::nullopt;
  return tax::format_iso_date(date);
}

// "12,5" is split into "12" and "5" and means 1250 cents; "1," is allowed, ",50" and "1,234" are
// not.
std::optional<std::int64_t> parse_mt940_amount(std::string_view text) {
  const std::size_t comma = text.find(',');
  const std::string_view integer = comma == std::string_view::npos ? text : text.substr(0, comma);
  const std::string_view decimals =
      comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  if (integer.empty() || decimals.size() > 2) return std::nullopt;
  return tax::parse_decimal_digits(integer, decimals);
}

std::string split_sepa_purpose(std::string_view text) {
  static constexpr std::array<std::string_view, 11> kEnds = {
      "EREF+", "KREF+", "MREF+", "CRED+", "DEBT+", "COAM+", "OAMT+", "ABWA+", "ABWE+", "IBAN+", "BIC+"};
  const std::size_t start = text.find("SVWZ+");
  if (start == std::string_view::npos) return std::string(tax::trim_white_space(text));
  std::string_view rest = text.substr(start + 5);
  std::size_t end = rest.size();
  // The nearest key ends the text, whatever its place in the list. A key not found gives npos, the
  // largest value, and leaves the end unchanged.
  for (std::string_view key : kEnds) end = std::min(end, rest.find(key));
  return std::string(tax::trim_white_space(rest.substr(0, end)));
}

Result<ParsedStatement> parse_mt940(std::string_view input) {
  const std::string text = with_line_breaks(input);
  const std::vector<Field> fields = fields_of(text);
  ParsedStatement statement;
  if (fields.empty()) {
    if (tax::trim_white_space(text).empty()) return statement;
    return fail(invalid());
  }
  bool foreign = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    if (field.tag == "20") {
      // Without this reset, a statement in another currency would pass its mark on to the next
      // one.
      foreign = false;
    } else if (field.tag == "60F" || field.tag == "60M") {
      foreign = field.value.size() >= 10 && std::string_view(field.value).substr(7, 3) != "EUR";
    }
    if (field.tag == "60F" || field.tag == "62F") read_balance(field.value, statement);
    if (field.tag != "61") continue;
    // Read before the currency is looked at, so a broken booking also fails a statement that is
    // not in euro.
    const Booking booking = TRY(read_booking(first_line(field.value)));
    Purpose purpose;
    // Stepping i consumes the purpose; a :86: elsewhere is ignored.
    if (i + 1 < fields.size() && fields[i + 1].tag == "86") purpose = read_purpose(fields[++i].value);
    if (foreign) {
      ++statement.skipped_foreign;
      continue;
    }
    // Comes after the currency test, so a zero booking in another currency is still counted, while
    // one in euro leaves no trace.
    if (booking.cents == 0) continue;
    push_statement_line(statement, booking.date, booking.cents, purpose.counterparty, purpose.purpose,
                        std::move(purpose.iban), booking.reference);
  }
  return statement;
}

}  // namespace moraven::statement_files
