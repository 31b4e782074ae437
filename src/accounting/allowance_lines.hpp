#pragma once
// Allowance lines: the amounts that enter the books of a fiscal year without
// a receipt, worked out from the year inputs of the accounting profile. They
// are the flat rates for the home office, meals on travel days, business
// kilometres in a private car and the commute, and for a company car that is
// also used privately its private use (1 % of the list price with the cost
// cap, or by logbook), the VAT on it month by month and the trips between
// home and the first place of business.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/depreciation.hpp"
#include "accounting/readiness_issue.hpp"
#include "records/accounting_profile.hpp"
#include "settlements/state.hpp"
#include "tax/settled_receipt.hpp"
#include "tax/small_business.hpp"
#include "tax/year_report.hpp"
#include "vault/timelines.hpp"

namespace moraven::accounting {

// Income lines raise the profit and are booked as private withdrawals;
// expense lines lower it and are booked as private deposits.
enum class AllowanceDirection { income, expense };

// One kind of allowance line with the EÜR line it goes to.
struct AllowanceKind {
  std::string_view id;        // e.g. "kz163", "kz106-ust"
  std::string_view kennzahl;  // three digits
  std::string_view euerLabel;
  std::optional<std::string_view> category;  // the booking category, if the line is booked
  std::string_view labelKey;                 // message key of the display label
  AllowanceDirection direction = AllowanceDirection::expense;
  friend bool operator==(const AllowanceKind&, const AllowanceKind&) = default;
};

// The ten kinds, in the order the lines are built: "kz163", "kz172",
// "kz171", "kz147", "kz176", "kz106-ust", "kz106", "kz106-deckelung",
// "kz142", "kz176-firmenwagen".
extern const std::array<AllowanceKind, 10> allowance_kinds;

// The kind with that id; the id must be one of the ten.
const AllowanceKind& allowance_kind(std::string_view id);

struct AllowanceLine {
  std::string date;  // the fiscal year's last day, or for monthly lines the month's last day
  AllowanceKind kind;
  std::int64_t cents = 0;     // net
  std::int64_t vatCents = 0;  // 0 except for "kz106-ust"
  friend bool operator==(const AllowanceLine&, const AllowanceLine&) = default;
};

// The tax model in force for a year text ("2025").
using TaxModelOfYear = std::function<std::string(std::string_view year)>;

// The lookup over a tax-model history: the value of the last entry not
// after the year, else `current`.
TaxModelOfYear tax_model_of_year(vault::Timeline history, std::string current);

// Everything the allowance lines and the year hints read besides the profile.
struct AllowanceSources {
  const settlements::SettlementState& state;
  std::span<const tax::SettledReceipt> rows;  // the payment rows of the settlement state
  const tax::SmallBusinessYears& smallBusinessYears;
  TaxModelOfYear taxModelOfYear;
};

// The allowance lines of the fiscal year `key` ("2025" or "2025-R"): an
// empty list when the profile has no inputs for it; the two texts of the
// failure (interface language, German) when the day counts do not fit the
// year, the year's flat rates are unknown, or the VAT share of the company
// car's private use is missing.
std::expected<std::vector<AllowanceLine>, IssueTexts> allowance_lines_for_year(
    const records::AccountingProfile& profile, std::string_view key, const AllowanceSources& sources);

// Whether the month number (year × 12 + month − 1) is taxed regularly.
bool month_is_standard_taxed(std::int64_t month, const tax::SmallBusinessYears& small_business_years,
                             const TaxModelOfYear& tax_model_of_year);

// Appends the warnings about car costs, commuting, debt interest and fixed
// assets of the fiscal year `key` running from `first_day` to `last_day`.
void year_review_hints(const records::AccountingProfile& profile, std::string_view key,
                       std::string_view first_day, std::string_view last_day,
                       std::span<const AllowanceLine> lines, const AllowanceSources& sources,
                       std::span<const DepreciationRow> depreciation, std::vector<ReadinessIssue>& warnings);

// The lines as the year report adds them up: each line under its kind's id
// and label, income for the income kinds.
std::vector<tax::ReportLine> report_lines_of(std::span<const AllowanceLine> lines);

}  // namespace moraven::accounting
