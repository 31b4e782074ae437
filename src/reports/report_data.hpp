#pragma once
// The report page of one fiscal year: the EÜR overview with its month,
// quarter and category sums, the allowance adjustments, what needs
// attention, the VAT and the tax payments, the small-business test and the
// depreciation; beside it the VAT statements of the calendar years the
// fiscal year touches, the fiscal years that have data and the other fiscal
// period of the same year number. Everything is recomputed on every call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "elster/vat_statement.hpp"
#include "records/answers.hpp"
#include "records/json.hpp"
#include "records/reports.hpp"
#include "storage/storage.hpp"
#include "tax/year_report.hpp"

namespace moraven::reports {

// Income or expenses: month 0 is the fiscal year's first month, quarter 0
// its first three months.
struct ReportSide {
  std::int64_t totalCents = 0;
  std::vector<std::int64_t> monthsCents;
  std::vector<std::int64_t> quartersCents;
  std::vector<tax::CategoryCents> categories;
};

// A change of the profit that no receipt shows: a fixed adjustment or an allowance line.
struct ReportAdjustment {
  std::optional<std::string> kz;  // the Anlage EÜR line
  std::string label;              // in the interface language
  std::int64_t cents = 0;
};

struct AssetSummary {
  std::int64_t afaCents = 0;
  std::int64_t gwgCents = 0;
  std::int64_t residualCents = 0;
  std::vector<records::AssetRegisterRow> items;
  std::vector<records::AssetIssue> issues;
};

struct YearReport {
  ReportSide income;
  ReportSide expenses;
  std::int64_t surplusCents = 0;
  std::int64_t profitCents = 0;
  std::vector<ReportAdjustment> adjustments;
  // Why the allowance lines of the year could not be worked out.
  std::optional<std::string> yearInputsError;
  std::int64_t paidCount = 0;
  std::int64_t openIncomeCents = 0;
  std::int64_t openIncomeCount = 0;
  std::int64_t openIncomeForeignCount = 0;
  std::int64_t foreignCurrencyCount = 0;
  std::int64_t unconfirmedCount = 0;
  std::int64_t paymentConflictCount = 0;
  tax::TaxSums tax;
  tax::TaxPaymentSums taxPayments;
  tax::SmallBusinessCheck smallBusiness;
  std::optional<tax::SmallBusinessCheck> smallBusinessBefore;
  AssetSummary assets;
};

using ReportData = records::ReportDataOf<YearReport, elster::VatStatement>;

// The report of the fiscal year or short fiscal year `key` ("2025",
// "2025-R"). Read-only; holds the workspace connection throughout. A key
// that names no such period in the workspace's fiscal-year calendar fails
// with "core-storage.reportYearInvalid"; allowance inputs that do not work
// out fail nothing but fill `yearInputsError`.
[[nodiscard]] Result<ReportData> report_year_data(storage::Storage& storage, std::string_view key);

}  // namespace moraven::reports

namespace moraven::records {

// clang-format off
template <>
inline constexpr auto json_form<tax::CategoryCents> = record("CategoryTotal", Strict,
    always("category", &tax::CategoryCents::category),
    always("totalCents", &tax::CategoryCents::cents));

template <>
inline constexpr auto json_form<reports::ReportSide> = record("ReportSide", Strict,
    always("totalCents", &reports::ReportSide::totalCents),
    always("monthsCents", &reports::ReportSide::monthsCents),
    always("quartersCents", &reports::ReportSide::quartersCents),
    always("categories", &reports::ReportSide::categories));

template <>
inline constexpr auto json_form<reports::ReportAdjustment> = record("ReportAdjustment", Strict,
    optional("kz", &reports::ReportAdjustment::kz),
    always("label", &reports::ReportAdjustment::label),
    always("cents", &reports::ReportAdjustment::cents));

template <>
inline constexpr auto json_form<tax::TaxSums> = record("VatSummary", Strict,
    always("outputVatCents", &tax::TaxSums::outputVatCents),
    always("reverseChargeVatCents", &tax::TaxSums::reverseChargeVatCents),
    always("inputVatCents", &tax::TaxSums::inputVatCents),
    always("vatBalanceCents", &tax::TaxSums::vatBalanceCents),
    always("attentionCount", &tax::TaxSums::attentionCount));

template <>
inline constexpr auto json_form<tax::TaxPaymentSums> = record("TaxPayments", Strict,
    always("vatPaidCents", &tax::TaxPaymentSums::vatPaidCents),
    always("vatRefundedCents", &tax::TaxPaymentSums::vatRefundedCents),
    always("vatForYearCents", &tax::TaxPaymentSums::vatForYearCents),
    always("incomeTaxPrepaymentsCents", &tax::TaxPaymentSums::incomeTaxPrepaymentsCents),
    always("tradeTaxPaidCents", &tax::TaxPaymentSums::tradeTaxPaidCents),
    always("tradeTaxPrepaymentsCents", &tax::TaxPaymentSums::tradeTaxPrepaymentsCents));

template <>
inline constexpr auto json_form<tax::CrossingPoint> = record("ThresholdCrossing", Strict,
    always("date", &tax::CrossingPoint::date),
    always("receiptId", &tax::CrossingPoint::receiptId));

template <>
inline constexpr auto json_form<tax::SmallBusinessCheck> = record("SmallBusinessTurnover", Strict,
    always("previousYearCents", &tax::SmallBusinessCheck::previousYearTotalCents),
    always("yearCents", &tax::SmallBusinessCheck::yearTotalCents),
    optional("over25k", &tax::SmallBusinessCheck::over25k),
    optional("over100k", &tax::SmallBusinessCheck::over100k),
    always("warnings", &tax::SmallBusinessCheck::findings));

template <>
inline constexpr auto json_form<reports::AssetSummary> = record("AssetSummary", Strict,
    always("afaCents", &reports::AssetSummary::afaCents),
    always("gwgCents", &reports::AssetSummary::gwgCents),
    always("residualCents", &reports::AssetSummary::residualCents),
    always("items", &reports::AssetSummary::items),
    always("issues", &reports::AssetSummary::issues));

template <>
inline constexpr auto json_form<reports::YearReport> = record("YearReport", Strict,
    always("income", &reports::YearReport::income),
    always("expenses", &reports::YearReport::expenses),
    always("surplusCents", &reports::YearReport::surplusCents),
    always("profitCents", &reports::YearReport::profitCents),
    always("adjustments", &reports::YearReport::adjustments),
    optional("yearInputsError", &reports::YearReport::yearInputsError),
    always("paidCount", &reports::YearReport::paidCount),
    always("openIncomeCents", &reports::YearReport::openIncomeCents),
    always("openIncomeCount", &reports::YearReport::openIncomeCount),
    always("openIncomeForeignCount", &reports::YearReport::openIncomeForeignCount),
    always("foreignCurrencyCount", &reports::YearReport::foreignCurrencyCount),
    always("unconfirmedCount", &reports::YearReport::unconfirmedCount),
    always("paymentConflictCount", &reports::YearReport::paymentConflictCount),
    always("tax", &reports::YearReport::tax),
    always("taxPayments", &reports::YearReport::taxPayments),
    always("smallBusiness", &reports::YearReport::smallBusiness),
    optional("smallBusinessBefore", &reports::YearReport::smallBusinessBefore),
    always("assets", &reports::YearReport::assets));
// clang-format on

}  // namespace moraven::records
