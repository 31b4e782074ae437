/*
 * Answers the questions that the allowance lines and the year hints ask of a single payment row,
 * without keeping any state.
 */
#include "accounting/allowance_lines_rows.hpp"

#include <algorithm>

#include "tax/tax_dates.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::accounting {

bool is_car_cost_category(std::string_view category) {
  return std::ranges::find(car_cost_categories, category) != car_cost_categories.end();
}

std::optional<std::string> payment_id_of(const tax::SettledReceipt& row) {
  std::string_view key = row.rowKey;
  const std::string& receipt_id = row.receipt.id;
  // The length is checked first, so the slash can be read at its place. For receipt r1, the key
  // r1/loan-1 gives loan-1, while r1/ and r10/p1 give none.
  if (key.size() <= receipt_id.size() + 1 || !key.starts_with(receipt_id) || key[receipt_id.size()] != '/')
    return std::nullopt;
  return std::string(key.substr(receipt_id.size() + 1));
}

std::optional<std::int64_t> own_expense_cost(const tax::SettledReceipt& row) {
  if (is_derived_row(row) || row.receipt.kind != "expense") return std::nullopt;
  return tax::business_share_eur_cents(row);
}

bool euer_date_within(const tax::SettledReceipt& row, const tax::FiscalYearSettings& settings,
                      const tax::TextRange& year) {
  std::optional<std::string> date = tax::euer_date(row, settings);
  return date && year.contains(*date);
}

}  // namespace moraven::accounting
