#pragma once
// The estimate of a year's income tax for the owner of the business, alone
// or jointly assessed with a spouse: the lines from the business profit down
// to the balance still to pay or to be refunded, and the notes with the
// allowances of the year. Church tax is not computed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "country/de/allowance_rates.hpp"
#include "records/income_tax.hpp"
#include "records/json_form.hpp"

namespace moraven::country::de {

struct BusinessTradeTax {
  std::optional<std::int64_t> earningsCents;
  std::optional<double> multiplier;           // percent
  std::optional<std::int64_t> tradeTaxCents;  // the trade tax due, when known
  std::int64_t measureCents = 0;
  friend bool operator==(const BusinessTradeTax&, const BusinessTradeTax&) = default;
};

// The figures of one business for the year.
struct BusinessFigures {
  std::optional<std::int64_t> profitCents;  // none while the profit is open
  std::optional<BusinessTradeTax> tradeTax;
  std::string activity;  // "trade", "profession" or another value
  std::string description;
  friend bool operator==(const BusinessFigures&, const BusinessFigures&) = default;
};

// The spouse's business as the inputs carry it.
[[nodiscard]] BusinessFigures business_figures_of(const records::PartnerBusiness& business);

struct EstimateLine {
  std::string code;
  std::int64_t cents = 0;
  friend bool operator==(const EstimateLine&, const EstimateLine&) = default;
};

struct IncomeTaxEstimate {
  std::vector<EstimateLine> lines;
  std::int64_t taxableIncomeCents = 0;
  std::int64_t incomeTaxCents = 0;
  std::int64_t solidarityCents = 0;
  std::int64_t balanceCents = 0;
  bool childAllowances = false;
  friend bool operator==(const IncomeTaxEstimate&, const IncomeTaxEstimate&) = default;
};

struct AllowanceNote {
  std::string code;
  std::string source;
  std::vector<std::int64_t> amounts;
  friend bool operator==(const AllowanceNote&, const AllowanceNote&) = default;
};

// None for a year without a tariff.
[[nodiscard]] std::optional<IncomeTaxEstimate> compute_income_tax(
    std::int32_t year, const records::IncomeTaxInputs& inputs, const std::optional<BusinessFigures>& own,
    const std::optional<BusinessFigures>& spouse, std::int64_t prepayments_cents);

enum class UnionFees : std::uint8_t { with_other_expenses, on_top };

// The work-related expenses of one person's employment; 0 without wages.
[[nodiscard]] std::int64_t work_expenses(const AllowanceRates& rates, UnionFees union_fees,
                                         const records::PersonInputs& person);

// The reduction for household services and craftsmen's labour.
[[nodiscard]] std::int64_t household_reduction(const records::IncomeTaxInputs& inputs);

// Only the year 2026 has notes. `business_home_office_days` are the days
// already claimed in the business accounts of the year.
[[nodiscard]] std::vector<AllowanceNote> allowance_notes(std::int32_t year,
                                                         const records::IncomeTaxInputs& inputs,
                                                         std::int64_t business_home_office_days);

// The yearly child benefit per child; 0 for a year without one here.
[[nodiscard]] std::int64_t child_benefit_of_year(std::int32_t year);

constexpr auto record_form(records::FormOf<EstimateLine>) {
  return records::record("EstimateLine", records::Strict, records::always("code", &EstimateLine::code),
                         records::always("cents", &EstimateLine::cents));
}

constexpr auto record_form(records::FormOf<IncomeTaxEstimate>) {
  return records::record("IncomeTaxEstimate", records::Strict,
                         records::always("lines", &IncomeTaxEstimate::lines),
                         records::always("taxableIncomeCents", &IncomeTaxEstimate::taxableIncomeCents),
                         records::always("incomeTaxCents", &IncomeTaxEstimate::incomeTaxCents),
                         records::always("solidarityCents", &IncomeTaxEstimate::solidarityCents),
                         records::always("balanceCents", &IncomeTaxEstimate::balanceCents),
                         records::always("childAllowances", &IncomeTaxEstimate::childAllowances));
}

constexpr auto record_form(records::FormOf<AllowanceNote>) {
  return records::record("AllowanceNote", records::Strict, records::always("code", &AllowanceNote::code),
                         records::always("source", &AllowanceNote::source),
                         records::always("amounts", &AllowanceNote::amounts));
}

}  // namespace moraven::country::de
