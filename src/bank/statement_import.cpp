/*
 * Imports a parsed statement into one account and previews a statement without writing. Importing
 * checks the account, then walks the lines in file order and gives each an id made from its
 * content, which is what makes a second import of the same file add nothing. Lines and balances
 * that remain are appended in batches, and the result is counted from bank_lines afterwards, since
 * a new line may have been grouped with an existing one. The preview reads only the statement and
 * the accounts.
 */
#include "bank/statement_import.hpp"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <map>
#include <set>
#include <tuple>

#include "bank_statements/bank_events.hpp"
#include "bank_statements/bank_links.hpp"
#include "bank_statements/event_log.hpp"
#include "bank_statements/keys.hpp"
#include "i18n/translate.hpp"
#include "tax/dates.hpp"

namespace moraven::bank {

namespace {

using bank_statements::Balance;
using bank_statements::Line;
using LinesChange = records::LinesChange<Line, Balance, bank_statements::LineSource>;

constexpr std::size_t kLinesPerEvent = 500;
constexpr std::size_t kBalancesPerEvent = 1000;
// Checked before a line is added, so an event can exceed it by the last line. With 500 lines per
// event it takes effect only when the estimates average more than about 819 bytes.
constexpr std::size_t kTextBytesPerEvent = 409'600;

// Measures the two texts and adds a flat allowance: 30 bytes of counterparty and 70 of purpose
// count as 300.
std::size_t estimate(const Line& line) { return line.counterparty.size() + line.purpose.size() + 200; }

Result<bool> line_is_known(database::Connection& connection, const std::string& id) {
  auto statement = TRY(connection.prepare("SELECT 1 FROM bank_lines WHERE id = ?1"));
  TRY(statement.bind_all({id}));
  const bool known = TRY(statement.step());
  TRY(statement.reset());
  return known;
}

// Known means same date and same cents. A different amount for a stored date counts as new and is
// recorded.
Result<bool> balance_is_known(database::Connection& connection, const std::string& account_id,
                              const statement_files::StatedBalance& balance) {
  auto statement = TRY(connection.prepare("SELECT cents FROM bank_balances WHERE account_id = ?1 AND date = ?2"));
  TRY(statement.bind_all({account_id, balance.date}));
  bool known = false;
  if (TRY(statement.step())) known = TRY(statement.integer(0)) == balance.cents;
  TRY(statement.reset());
  return known;
}

// Lines grouped under another one have same_as set and are not counted. The ids travel as one JSON
// array, so a single bound parameter carries however many there are.
Result<std::uint64_t> count_listed_bank_lines(database::Connection& connection, const std::vector<std::string>& ids) {
  auto statement = TRY(connection.prepare(
      "SELECT COUNT(*) FROM bank_lines WHERE same_as IS NULL AND id IN (SELECT value FROM json_each(?1))"));
  TRY(statement.bind_all({bank_statements::line_ids_json(ids)}));
  std::uint64_t count = 0;
  if (TRY(statement.step())) count = TRY(statement.non_negative(0));
  TRY(statement.reset());
  return count;
}

}  // namespace

// Stored lines are recognised by this id alone, so changing the fields, their order or the text
// keys would make a repeated import add old lines again.
std::string statement_line_id(std::string_view account_id, std::string_view family, std::string_view date,
                              std::int64_t amount_cents, std::string_view counterparty, std::string_view purpose,
                              std::uint64_t occurrence) {
  std::string input;
  for (const std::string& field :
       {std::string(account_id), std::string(family), std::string(date), fmt::format("{}", amount_cents),
        bank_statements::bank_text_key(counterparty), bank_statements::bank_text_key(purpose),
        fmt::format("{}", occurrence)}) {
    input += field;
    // The terminator keeps field borders in the hash; without it "ab" and "c" would give the same
    // input as "a" and "bc".
    input.push_back('\0');
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  std::string id;
  // Half of the 32 digest bytes, two hex digits each, makes 32 characters.
  for (std::size_t i = 0; i < 16; ++i) id += fmt::format("{:02x}", digest[i]);
  return id;
}

Result<records::BankImportResult> import_statement(database::Connection& connection, const std::string& account_id,
                                                   const statement_files::ParsedStatement& statement,
                                                   bank_statements::LineSource source) {
  const auto account = TRY(bank_statements::load_active_bank_account(connection, account_id));
  if (!account) return fail(i18n::translate("core-receipts.bankAccountMissing"));
  if (account->closed) return fail(i18n::translate("core-receipts.bankAccountClosed"));
  // Compared only when both sides have an IBAN; a file that names none is accepted for the chosen
  // account.
  if (statement.account_iban && account->iban && *statement.account_iban != *account->iban)
    return fail(i18n::translate("core-receipts.bankFileOtherAccount", {{"name", account->name}}));

  records::BankImportResult result{.skippedPending = statement.skipped_pending,
                                   .skippedForeign = statement.skipped_foreign};
  const std::string family(bank_statements::statement_family(source));
  std::map<std::tuple<std::string, std::string, std::int64_t, std::string>, std::uint64_t> occurrences;
  std::vector<Line> fresh;
  std::set<std::string> fresh_ids;
  for (const statement_files::StatementLine& line : statement.lines) {
    // ISO dates sort as text. A line on the start date itself is imported.
    if (line.date < account->startDate) {
      ++result.beforeStart;
      continue;
    }
    // Counts equal lines by the same text keys the id uses, before asking whether the line is
    // known. Two equal payments of -350 on one day get occurrences 0 and 1, and get them again on
    // the next import; counting only new lines would shift the numbers.
    auto& seen = occurrences[{bank_statements::bank_text_key(line.counterparty), line.date, line.amountCents,
                              bank_statements::bank_text_key(line.purpose)}];
    const std::string id = statement_line_id(account_id, family, line.date, line.amountCents, line.counterparty,
                                             line.purpose, seen++);
    if (TRY(line_is_known(connection, id))) {
      ++result.known;
      continue;
    }
    fresh.push_back(Line{.id = id, .date = line.date, .amountCents = line.amountCents,
                         .counterparty = line.counterparty, .counterpartyIban = line.counterpartyIban,
                         .purpose = line.purpose, .reference = line.reference});
    fresh_ids.insert(id);
  }

  std::vector<Balance> balances;
  const auto start = tax::parse_iso_date(account->startDate);
  // The day before the start still counts, as its closing balance is the opening one: a start of
  // 2025-01-01 keeps balances from 2024-12-31 on. If the start date can't be parsed, no balance is
  // cut off.
  const std::string cut_off = start ? tax::format_iso_date(tax::add_days(*start, -1)) : std::string();
  std::set<std::string> taken_dates;
  for (const statement_files::StatedBalance& balance : statement.balances) {
    if (!cut_off.empty() && balance.date < cut_off) continue;
    if (TRY(balance_is_known(connection, account_id, balance))) continue;
    // The first balance not yet known wins for its date; further ones in the same statement are
    // dropped.
    if (!taken_dates.insert(balance.date).second) continue;
    balances.push_back(Balance{balance.date, balance.cents});
  }

  std::size_t next_line = 0;
  std::size_t next_balance = 0;
  // Each pass takes at least one line or balance, so the loop ends. 1200 short lines become events
  // of 500, 500 and 200; balances fill up from the first event on, and any left over may travel
  // without lines.
  while (next_line < fresh.size() || next_balance < balances.size()) {
    LinesChange change{.accountId = account_id, .source = source};
    std::size_t bytes = 0;
    while (next_line < fresh.size() &&
           (change.lines.empty() || (change.lines.size() < kLinesPerEvent && bytes < kTextBytesPerEvent))) {
      bytes += estimate(fresh[next_line]);
      change.lines.push_back(std::move(fresh[next_line++]));
    }
    while (next_balance < balances.size() && change.balances.size() < kBalancesPerEvent)
      change.balances.push_back(balances[next_balance++]);
    TRY(bank_statements::append_bank_change(connection, std::move(change)));
  }

  const std::vector<std::string> ids(fresh_ids.begin(), fresh_ids.end());
  // Must run after the events are appended, because it reads their projection. New lines that were
  // grouped under another line count as known: one new id with none listed gives 0 added and 1
  // more known.
  result.added = ids.empty() ? 0 : TRY(count_listed_bank_lines(connection, ids));
  result.known += ids.size() - result.added;
  return result;
}

Result<records::BankFilePreview> preview_statement(database::Connection& connection,
                                                   const statement_files::ParsedStatement& statement) {
  records::BankFilePreview preview{.accountIban = statement.account_iban,
                                   .lines = statement.lines.size(),
                                   .skippedPending = statement.skipped_pending,
                                   .skippedForeign = statement.skipped_foreign};
  if (!statement.lines.empty()) {
    // Takes the two ends of the list, so it relies on the parser delivering lines in date order.
    preview.firstDate = statement.lines.front().date;
    preview.lastDate = statement.lines.back().date;
  }
  // Without this check a statement lacking an IBAN would match accounts that have none, as two
  // empty optionals compare equal.
  if (statement.account_iban)
    for (const auto& [id, account] : TRY(bank_statements::load_bank_accounts(connection)))
      if (account.iban == statement.account_iban) preview.accountId = id;
  return preview;
}

}  // namespace moraven::bank
