#pragma once
// The cash-basis overview of a period (usually a year): income and expenses
// by month, quarter and category, the profit after adjustments, the VAT of
// the period, the payments to and refunds from the tax office, open incomes
// and the small-business findings.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/accounting_profile.hpp"
#include "tax/dates.hpp"
#include "tax/euer_form.hpp"
#include "tax/small_business.hpp"
#include "tax/tax_dates.hpp"

namespace moraven::tax {

struct CategoryCents {
  std::string category;
  std::int64_t cents = 0;
  friend bool operator==(const CategoryCents&, const CategoryCents&) = default;
};

// Income or expenses of a period; month 0 is the first month of the period.
struct KindOverview {
  std::int64_t totalCents = 0;
  std::array<std::int64_t, 12> monthsCents{};
  std::array<std::int64_t, 4> quartersCents{};
  std::vector<CategoryCents> categories;  // largest amount first
  friend bool operator==(const KindOverview&, const KindOverview&) = default;
};

struct AdjustmentRow {
  std::string label;        // in the interface language
  std::string germanLabel;  // the same in German
  std::optional<std::string> lineId;
  std::int64_t cents = 0;
  friend bool operator==(const AdjustmentRow&, const AdjustmentRow&) = default;
};

struct TaxSums {
  std::int64_t outputVatCents = 0;
  std::int64_t reverseChargeVatCents = 0;
  std::int64_t inputVatCents = 0;
  std::int64_t vatBalanceCents = 0;
  std::int64_t attentionCount = 0;
  friend bool operator==(const TaxSums&, const TaxSums&) = default;
};

struct TaxPaymentSums {
  std::int64_t vatPaidCents = 0;
  std::int64_t vatRefundedCents = 0;
  std::int64_t vatForYearCents = 0;
  std::int64_t incomeTaxPrepaymentsCents = 0;
  std::int64_t tradeTaxPaidCents = 0;
  std::int64_t tradeTaxPrepaymentsCents = 0;
  friend bool operator==(const TaxPaymentSums&, const TaxPaymentSums&) = default;
};

// The depreciation of the period, as the accounting core computes it.
struct DepreciationSums {
  std::int64_t afaCents = 0;       // regular depreciation
  std::int64_t gwgCents = 0;       // low-value assets written off at once
  std::int64_t residualCents = 0;  // residual book values of assets that left
  friend bool operator==(const DepreciationSums&, const DepreciationSums&) = default;
};

struct EuerOverview {
  KindOverview income;
  KindOverview expenses;
  std::int64_t surplusCents = 0;
  std::int64_t profitCents = 0;
  std::vector<AdjustmentRow> adjustments;
  std::optional<std::string> yearInputsError;
  std::int64_t paidCount = 0;
  std::int64_t openIncomeCents = 0;
  std::int64_t openIncomeCount = 0;
  std::int64_t openIncomeForeignCount = 0;
  std::int64_t foreignCurrencyCount = 0;
  std::int64_t unconfirmedCount = 0;
  std::int64_t paymentConflictCount = 0;
  TaxSums tax;
  TaxPaymentSums taxPayments;
  SmallBusinessCheck smallBusiness;
  std::optional<SmallBusinessCheck> smallBusinessBefore;
  DepreciationSums assets;
};

// A line the caller adds to the overview (allowances and the like).
struct ReportLine {
  std::string lineId;
  std::string labelKey;
  bool income = false;
  std::int64_t amountCents = 0;
  std::int64_t vatCents = 0;
};

KindOverview euer_overview_of_kind(std::span<const SettledReceipt* const> receipts, std::string_view kind,
                                   std::string_view period_start, const FiscalYearSettings& settings);

EuerOverview euer_categories(std::span<const SettledReceipt> receipts, std::string_view period_key,
                             const records::AccountingProfile& profile, const DepreciationSums& depreciation);

EuerOverview accumulate_report_lines(EuerOverview overview, std::span<const ReportLine> lines);

struct UnconfirmedAndConflicted {
  std::vector<std::string> unconfirmed;  // not yet filed
  std::vector<std::string> conflicted;   // recorded payments conflict
};
UnconfirmedAndConflicted unconfirmed_and_conflicted_receipts(std::span<const SettledReceipt> receipts,
                                                             const TextRange& range,
                                                             std::span<const std::string> payment_conflicts,
                                                             const records::AccountingProfile& profile,
                                                             const SmallBusinessEnds& ends);

// What places one row among the open receipts of a period: worked out once
// for all the periods of a year.
struct OpenReceiptFacts {
  const std::string* receiptId = nullptr;
  bool conflicted = false;
  bool unfiled = false;  // reportable, not filed, not excluded
  std::array<std::optional<std::string>, 3> dates;  // paid, EÜR, VAT
};
std::vector<OpenReceiptFacts> open_receipt_facts(std::span<const SettledReceipt> receipts,
                                                 std::span<const std::string> payment_conflicts,
                                                 const records::AccountingProfile& profile,
                                                 const SmallBusinessEnds& ends);
UnconfirmedAndConflicted unconfirmed_and_conflicted_in(std::span<const OpenReceiptFacts> facts,
                                                       const TextRange& range);

struct YearReport {
  EuerOverview overview;
  TextRange range;
  SmallBusinessYears smallBusinessYears;
};
YearReport build_year_report(std::span<const SettledReceipt> receipts, std::string_view period_key,
                             const records::AccountingProfile& profile, std::span<const ReportLine> lines,
                             const DepreciationSums& depreciation,
                             std::span<const std::string> payment_conflicts);

// For each month of the year, the positions of the receipts that belong to it for VAT.
std::array<std::vector<std::size_t>, 12> monthly_vat_receipts(std::span<const SettledReceipt> receipts,
                                                              std::string_view year,
                                                              const records::AccountingProfile& profile,
                                                              const SmallBusinessEnds& ends);

}  // namespace moraven::tax
