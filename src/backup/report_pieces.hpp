#pragma once
// Data pieces that report, closing and income-tax bodies of other modules
// take from the workspace: year texts, open bank lines, whether a period had
// activity, and the identification-number problems of the income-tax view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/income_tax.hpp"
#include "records/json.hpp"
#include "storage/storage.hpp"
#include "workspace/settings.hpp"

namespace moraven::backup {

// A year of four characters: four digits, or "+" or "-" and three digits. A
// longer text is read from its first four characters when the fifth byte
// begins a character.
std::optional<std::int32_t> read_year_text(std::string_view text);
// The first and the last year of a span of two ISO dates; 0 for a date that
// does not begin with a year.
std::pair<std::int32_t, std::int32_t> span_years(std::string_view first_date, std::string_view last_date);
// The year a closing is for; "core-storage.reportYearInvalid" when it is
// missing or does not read.
[[nodiscard]] Result<std::int32_t> closing_year(const std::optional<std::string>& text);

// Bank lines still open in a period (first and last day as ISO dates), the
// duplicates of other lines not counted.
[[nodiscard]] Result<std::int64_t> count_open_bank_lines(database::Connection& connection,
                                                         std::string_view first_day,
                                                         std::string_view last_day);

// Whether a period (first and last day as ISO dates) had activity: a payment
// dated in it, or a filed invoice or receipt dated in it.
[[nodiscard]] Result<bool> period_had_activity(storage::Storage& storage, database::Connection& connection,
                                               std::string_view first_day, std::string_view last_day);

// The "/taxNumber" text of the invoice profile as stored; empty without one.
std::string invoice_tax_number(const std::optional<records::Value>& invoice_profile);
// The same, trimmed.
std::string tax_number_of_inputs(const workspace::WorkspaceState& state);
// Eleven digits whose last is the check digit (ISO 7064 MOD 11,10) of the first ten.
bool tax_id_check_digit_valid(std::string_view text);
// "taxNumber", "length", "checkDigit", or none for a number without a problem.
std::optional<std::string_view> check_tax_id_number(std::string_view id_number, std::string_view tax_number);

struct IdNumberProblem {
  std::string person;  // "a", "b" or "child-" and the child's position from 0
  std::string problem;
  friend bool operator==(const IdNumberProblem&, const IdNumberProblem&) = default;
};
std::vector<IdNumberProblem> id_number_problems(const std::optional<records::IncomeTaxInputs>& inputs,
                                                std::string_view tax_number);

}  // namespace moraven::backup

namespace moraven::records {
template <>
inline constexpr auto json_form<backup::IdNumberProblem> =
    record("IdNumberProblem", Strict, always("person", &backup::IdNumberProblem::person),
           always("problem", &backup::IdNumberProblem::problem));
}  // namespace moraven::records
