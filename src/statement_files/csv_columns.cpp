/*
 * Finds out which column of a CSV header plays which role. statement_columns compares header names
 * with fixed lists and returns column indexes, or nothing when the row can't be a header, so a
 * caller may try it on row after row. Roles that need one column go through first_of, where the
 * order of the list decides; roles that may combine several go through all_of, where the order of
 * the columns decides.
 */
#include "statement_files/csv_columns.hpp"

#include <initializer_list>
#include <string_view>

#include "tax/unicode_text.hpp"

namespace moraven::statement_files {

namespace {

using Names = std::initializer_list<std::string_view>;

constexpr std::size_t kMaxColumnsPerRole = 4;

// The order is the priority. "brutto" stands last, so a file is treated as gross, with a fee
// column, only when no other amount name is present.
const Names kAmount = {"betrag",        "betrag (€)",   "betrag (eur)",
                       "umsatz in eur", "amount (eur)", "total amount (incl. vat)",
                       "amount",        "brutto"};
const Names kFee = {"entgelt", "gebühr"};
// Booking dates stand before value dates: a header with "wertstellung" and "buchungstag" uses
// "buchungstag", wherever the two columns are.
const Names kDate = {
    "buchungstag",          "buchungsdatum", "buchung", "booking date", "settlement date (utc)",
    "date completed (utc)", "datum",         "date",    "valutadatum",  "wertstellung",
    "wertstellungsdatum",   "value date"};
const Names kCounterparty = {"beguenstigter/zahlungspflichtiger",
                             "begünstigter/zahlungspflichtiger",
                             "name zahlungsbeteiligter",
                             "auftraggeber/empfänger",
                             "begünstigter / auftraggeber",
                             "partner name",
                             "counterparty name",
                             "name"};
const Names kPurpose = {
    "buchungstext", "verwendungszweck", "payment reference",           "reference",     "description",
    "betreff",      "rechnungsnummer",  "kundenreferenz (end-to-end)", "kundenreferenz"};
const Names kStatus = {"info", "status", "state"};
const Names kCurrency = {"währung", "waehrung", "currency", "payment currency"};
const Names kOwnAccount = {"auftragskonto", "iban auftragskonto", "iban auftraggeberkonto"};
const Names kCounterpartyIban = {
    "kontonummer/iban", "iban zahlungsbeteiligter", "iban des zahlungsbeteiligten",
    "partner iban",     "counterparty iban",        "account iban"};
const Names kTransactionId = {"transaktionscode", "transaktions-id", "transaction id", "transaction_id"};

// Compares exactly, so the names must already be in the lower-case form of the lists.
std::optional<std::size_t> leftmost(const std::vector<std::string>& names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

// The first name of the list that any cell carries, at its leftmost cell.
std::optional<std::size_t> first_of(const std::vector<std::string>& names, Names list,
                                    std::string_view* matched = nullptr) {
  // The list is the outer loop, so priority beats position: with "date" in column 0 and
  // "buchungstag" in column 3 the result is 3.
  for (std::string_view name : list) {
    if (auto at = leftmost(names, name)) {
      if (matched) *matched = name;
      return at;
    }
  }
  return std::nullopt;
}

// Every cell carrying one of the names, left to right, at most four.
std::vector<std::size_t> all_of(const std::vector<std::string>& names, Names list) {
  std::vector<std::size_t> out;
  // Here the cells are the outer loop, so the result follows the file's column order and a name's
  // place in the list has no effect.
  for (std::size_t i = 0; i < names.size() && out.size() < kMaxColumnsPerRole; ++i) {
    for (std::string_view name : list) {
      if (names[i] == name) {
        out.push_back(i);
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::optional<StatementColumns> statement_columns(const std::vector<std::string>& names,
                                                  const std::vector<std::string>& cells) {
  if (names.size() > kMaxHeaderCells) return std::nullopt;
  StatementColumns columns;
  std::string_view amount_name;
  columns.amount = first_of(names, kAmount, &amount_name);
  // A pair counts only when both halves are there, and both are set together. row_amount in the
  // CSV reader tests `debit` alone before it uses `credit`.
  for (auto [debit, credit] : {std::pair{"soll", "haben"}, std::pair{"debit", "credit"}}) {
    auto d = leftmost(names, debit);
    auto c = leftmost(names, credit);
    if (d && c) {
      columns.debit = d;
      columns.credit = c;
      break;
    }
  }
  const auto date = first_of(names, kDate);
  // The date is required in any case, while the amount may come from one column or from the pair.
  if ((!columns.amount && !columns.debit) || !date) return std::nullopt;
  columns.date = *date;
  columns.amountIsGross = columns.amount && amount_name == "brutto";
  if (columns.amountIsGross) {
    columns.fee = first_of(names, kFee);
    // Uses an index found in `names`, so `cells` must have the same length and order.
    if (columns.fee) columns.feeLabel = std::string(tax::trim_white_space(cells[*columns.fee]));
  }
  columns.counterparty = all_of(names, kCounterparty);
  columns.payer = leftmost(names, "zahlungspflichtige*r");
  columns.payee = leftmost(names, "zahlungsempfänger*in");
  columns.purpose = all_of(names, kPurpose);
  columns.status = all_of(names, kStatus);
  columns.currency = all_of(names, kCurrency);
  columns.ownAccount = all_of(names, kOwnAccount);
  columns.counterpartyIban = first_of(names, kCounterpartyIban);
  columns.transactionId = first_of(names, kTransactionId);
  return columns;
}

}  // namespace moraven::statement_files
