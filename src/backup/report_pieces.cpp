/*
 * Answers small questions that reports, closings and the income-tax view ask of stored data. Year
 * texts and identification numbers are judged from the text alone, while open bank lines and
 * activity are read through the caller's connection. Periods are compared as ISO date text with
 * both ends included, which is correct because such dates sort like the days they name. The
 * identification-number check names one problem for each number, and id_number_problems gathers
 * these person by person.
 */
#include "backup/report_pieces.hpp"

#include <algorithm>
#include <vector>

#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::backup {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "2181 0 50812345" becomes "2181050812345"; separators and letters are dropped without an error.
std::string ascii_digits(std::string_view text) {
  std::string digits;
  std::ranges::copy_if(text, std::back_inserter(digits), is_digit);
  return digits;
}

// ISO 7064 MOD 11,10 over the first ten digits.
char check_digit(std::string_view digits) {
  // For 8609574271 the product runs 5, 2, 4, 6, 2, 7, 2, 8, 10, 2, and 11 - 2 gives the check
  // digit 9. The text needs at least ten digits to give a meaningful answer.
  int product = 10;
  for (char c : digits.substr(0, 10)) {
    int sum = (c - '0' + product) % 10;
    // A sum of 0 counts as 10, which keeps the product between 1 and 10; a product of 0 would
    // cancel the effect of the digits before it.
    if (sum == 0) sum = 10;
    product = (sum * 2) % 11;
  }
  // The result lies between 1 and 10, and 10 is written as 0 to stay a single digit.
  const int check = 11 - product;
  return static_cast<char>('0' + (check == 10 ? 0 : check));
}

}  // namespace

std::optional<std::int32_t> read_year_text(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting after four bytes would
  // split that character.
  if (text.size() > 4 && (static_cast<unsigned char>(text[4]) & 0xC0) == 0x80) return std::nullopt;
  text = text.substr(0, 4);
  // The sign takes one of the four places: "-012" reads as -12.
  const bool signed_year = text[0] == '+' || text[0] == '-';
  const std::string_view digits = signed_year ? text.substr(1) : text;
  if (!std::ranges::all_of(digits, is_digit)) return std::nullopt;
  std::int32_t year = 0;
  for (char c : digits) year = year * 10 + (c - '0');
  return text[0] == '-' ? -year : year;
}

std::pair<std::int32_t, std::int32_t> span_years(std::string_view first_date, std::string_view last_date) {
  return {read_year_text(first_date).value_or(0), read_year_text(last_date).value_or(0)};
}

Result<std::int32_t> closing_year(const std::optional<std::string>& text) {
  const auto year = text ? read_year_text(*text) : std::nullopt;
  if (!year) return fail(i18n::translate("core-storage.reportYearInvalid"));
  return *year;
}

Result<std::int64_t> count_open_bank_lines(database::Connection& connection, std::string_view first_day,
                                           std::string_view last_day) {
  auto statement = TRY(connection.prepare(
      "SELECT COUNT(*) FROM bank_lines WHERE same_as IS NULL AND state = ?1 AND date BETWEEN ?2 AND ?3"));
  // Both days are included by BETWEEN.
  TRY(statement.bind_all({std::string("open"), std::string(first_day), std::string(last_day)}));
  (void)TRY(statement.step());
  // COUNT answers exactly one row even for an empty table, so only an error of the step matters.
  return statement.integer(0);
}

Result<bool> period_had_activity(storage::Storage& storage, database::Connection& connection,
                                 std::string_view first_day, std::string_view last_day) {
  const auto within = [&](std::string_view date) { return first_day <= date && date <= last_day; };
  const auto settled =
      TRY(settlements::cached_live_settlements(storage, connection, receipts::settlement_reads()));
  // A payment counts by its own date, whatever the date of its receipt; a summary without a date
  // is passed over.
  for (const auto& summary : settled->state.paymentSummaries) {
    if (summary.paymentDate && within(*summary.paymentDate)) return true;
  }
  // Only filed documents count here. Quotes and other non-invoices as well as drafts leave a
  // period without activity.
  return std::ranges::any_of(settled->receipts, [&](const records::Receipt& receipt) {
    return receipt.status == "Abgelegt" && !tax::is_non_invoice_document(receipt) &&
           !tax::is_invoice_draft(receipt) && within(receipt.invoiceDate);
  });
}

// A tax number stored as a JSON number and not as text gives an empty text, just as a missing one
// does.
std::string invoice_tax_number(const std::optional<records::Value>& invoice_profile) {
  const records::Value* number = invoice_profile ? invoice_profile->find("taxNumber") : nullptr;
  return number != nullptr && number->is_string() ? number->as_string() : std::string();
}

std::string tax_number_of_inputs(const workspace::WorkspaceState& state) {
  return master_data::trim_text(invoice_tax_number(state.invoiceProfile));
}

bool tax_id_check_digit_valid(std::string_view text) {
  // The length is tested first, which keeps index 10 and the ten digits of the check in range.
  return text.size() == 11 && std::ranges::all_of(text, is_digit) && text[10] == check_digit(text);
}

// The order of the tests decides the answer: a tax number entered in the wrong field is named as
// such before its length or check digit can be faulted. A blank number is no problem.
std::optional<std::string_view> check_tax_id_number(std::string_view id_number, std::string_view tax_number) {
  const std::string trimmed = master_data::trim_text(id_number);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.find('/') != std::string::npos) return "taxNumber";
  const std::string digits = ascii_digits(id_number);
  if (digits.size() == 13 && digits[4] == '0') return "taxNumber";
  const std::string tax_digits = ascii_digits(tax_number);
  // Only digits are compared, so "21815081234" matches the tax number "218/150/81234". An empty
  // tax number matches nothing.
  if (!tax_digits.empty() && digits == tax_digits) return "taxNumber";
  // This looks at the trimmed text and not at the collected digits: "860 957 427 19" holds eleven
  // digits but fails for its inner spaces.
  if (trimmed.size() != 11 || !std::ranges::all_of(trimmed, is_digit)) return "length";
  if (trimmed[10] != check_digit(trimmed)) return "checkDigit";
  return std::nullopt;
}

std::vector<IdNumberProblem> id_number_problems(const std::optional<records::IncomeTaxInputs>& inputs,
                                                std::string_view tax_number) {
  std::vector<IdNumberProblem> problems;
  if (!inputs) return problems;
  // Adds at most one entry for each person, and none for a number in order.
  const auto check = [&](std::string person, std::string_view id_number) {
    if (const auto problem = check_tax_id_number(id_number, tax_number))
      problems.push_back({std::move(person), std::string(*problem)});
  };
  check("a", inputs->personA.idNumber);
  if (inputs->personB) check("b", inputs->personB->idNumber);
  for (std::size_t i = 0; i < inputs->children.size(); ++i)
    check("child-" + std::to_string(i), inputs->children[i].idNumber);
  return problems;
}

}  // namespace moraven::backup
