/*
 * Turns raw text from bank statements into bounded, valid UTF-8 lines and collects them in a
 * ParsedStatement. Readers hand in one transaction at a time; its texts pass through
 * clean_line_text, which walks the bytes with the two length helpers and tax::white_space_length,
 * and the line is then appended. The ParsedStatement is the shared state: it holds the lines and
 * the one account they may belong to. Sorting is a separate step for when the lines are in.
 */
#include "statement_files/statement.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::statement_files {

namespace {

// The length of the well-formed UTF-8 character at the start of `text`, 0
// when its bytes are no character.
std::size_t character_length(std::string_view text) {
  // Reads byte 0 without a check, so `text` must not be empty; the loop in clean_line_text
  // guarantees that.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Only the second byte has a range that depends on the lead. After E0 it starts at A0 and after
  // F0 at 90, which shuts out overlong forms; after ED it ends at 9F, which shuts out surrogates;
  // after F4 it ends at 8F, which keeps the value within U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test must come first, since it keeps byte(1) and the loop below inside the text.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// A control character (U+0000 to U+001F, U+007F to U+009F) at the start of `text`.
std::size_t control_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x20 || lead == 0x7F) return 1;
  if (lead == 0xC2 && text.size() > 1) {
    const auto next = static_cast<unsigned char>(text[1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

}  // namespace

std::string clean_line_text(std::string_view text, std::size_t limit) {
  std::string joined;
  // A character takes at most four bytes. This is only a first guess: a stray byte grows to the
  // three of U+FFFD, so the result can outgrow the input.
  joined.reserve(std::min(text.size(), limit * 4));
  bool gap = false;
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < text.size() && characters < limit) {
    const std::string_view rest = text.substr(i);
    // White space is tested before control characters because tab, line feed and U+0085 are both;
    // they must leave a blank, not vanish.
    if (const std::size_t space = tax::white_space_length(rest)) {
      gap = true;
      i += space;
      continue;
    }
    if (const std::size_t control = control_length(rest)) {
      i += control;
      continue;
    }
    // The blank is written only once a further character follows, so trailing white space adds
    // nothing. It counts towards the limit like any other character.
    if (gap && !joined.empty()) {
      joined.push_back(' ');
      gap = false;
      if (++characters == limit) break;
    }
    gap = false;
    // Bytes that are no UTF-8 character become U+FFFD, one each.
    const std::size_t length = character_length(rest);
    joined.append(length ? rest.substr(0, length) : kReplacement);
    ++characters;
    // Stepping a single byte past a bad one keeps what follows: in C3 28 the C3 is replaced and
    // the "(" survives.
    i += length ? length : 1;
  }
  return joined;
}

void push_statement_line(ParsedStatement& statement, std::string date, std::int64_t amount_cents,
                         std::string_view counterparty, std::string_view purpose,
                         std::optional<std::string> counterparty_iban,
                         std::optional<std::string_view> reference) {
  StatementLine line;
  line.date = std::move(date);
  line.counterparty = clean_line_text(counterparty, kCounterpartyLimit);
  line.purpose = clean_line_text(purpose, kPurposeLimit);
  line.amountCents = amount_cents;
  line.counterpartyIban = std::move(counterparty_iban);
  if (reference) {
    std::string cleaned = clean_line_text(*reference, kReferenceLimit);
    if (!cleaned.empty()) line.reference = std::move(cleaned);
  }
  statement.lines.push_back(std::move(line));
}

Status add_statement_line(ParsedStatement& statement, std::string date, std::int64_t amount_cents,
                          std::string_view counterparty, std::string_view purpose,
                          std::optional<std::string> counterparty_iban,
                          std::optional<std::string_view> reference) {
  // Checked before anything is appended, so a refused line leaves the statement unchanged.
  if (statement.lines.size() >= kMaxStatementLines)
    return fail(i18n::translate("core-receipts.statementTooManyLines"));
  push_statement_line(statement, std::move(date), amount_cents, counterparty, purpose,
                      std::move(counterparty_iban), reference);
  return {};
}

Status set_statement_account(ParsedStatement& statement, std::string_view iban) {
  if (!statement.account_iban) {
    statement.account_iban = std::string(iban);
    return {};
  }
  // A plain byte comparison, so the same account in another spelling would count as a second one.
  if (*statement.account_iban == iban) return {};
  return fail(i18n::translate("core-receipts.statementSeveralAccounts"));
}

void sort_statement(ParsedStatement& statement) {
  // Comparing the strings gives calendar order because YYYY-MM-DD has a fixed width with the
  // largest unit first.
  std::stable_sort(statement.lines.begin(), statement.lines.end(),
                   [](const StatementLine& a, const StatementLine& b) { return a.date < b.date; });
}

}  // namespace moraven::statement_files
