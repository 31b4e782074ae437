#pragma once
// The data of the income-tax declaration of a year: every value as an
// element path of the forms (main form ESt 1 A and its annexes) and a text,
// the inputs that are missing or unusable, and the reasons why the
// declaration cannot be sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "country/de/income_tax_estimate.hpp"
#include "elster/field_tree.hpp"
#include "records/income_tax.hpp"
#include "records/json_form.hpp"

namespace moraven::income_tax_return {

enum class IncomeTaxStop : std::uint8_t { year, out_of_scope, profit_open, incomplete, children, documents };

struct IncomeTaxDeclaration {
  std::string idNumber;
  std::vector<elster::FieldElement> entries;
  std::vector<IncomeTaxStop> stops;
  std::vector<std::string> missing;  // byte order, each once
  std::optional<std::string> spouseIdNumber;
  std::int32_t year = 0;
};

// The business figures are person A's and person B's, in that order; the
// home-office days are those already claimed in the business accounts.
[[nodiscard]] IncomeTaxDeclaration build_income_tax_record(
    std::int32_t year, const records::IncomeTaxInputs& inputs,
    const std::optional<country::de::BusinessFigures>& business_a,
    const std::optional<country::de::BusinessFigures>& business_b, std::int64_t business_home_office_days);

// Thirteen digits with "0" as the fifth.
[[nodiscard]] bool is_elster_tax_number(std::string_view text);

void add_stop(std::vector<IncomeTaxStop>& stops, IncomeTaxStop stop);

constexpr auto enum_codes(records::FormOf<IncomeTaxStop>) {
  return records::codes("year", "out-of-scope", "profit-open", "incomplete", "children", "documents");
}

}  // namespace moraven::income_tax_return
