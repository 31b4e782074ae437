#pragma once
// The German checklist before a business year is closed: review findings of
// the EÜR, receipts still to confirm, payment conflicts, foreign currency,
// open income, open bank lines and statements not complete up to the year
// end, the year inputs, the assets, the VAT returns and the annual VAT
// balance, large changes against the year before, the small-business limits,
// the trade-tax return and degressive depreciation.
//
// A pure function of what the caller gathered.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/replies.hpp"
#include "records/reports.hpp"
#include "tax/small_business.hpp"

namespace moraven::country::de {

// What the checklist reads of the year report.
struct ClosingYearFigures {
  std::int64_t unconfirmedCount = 0;
  std::int64_t paymentConflictCount = 0;
  std::int64_t foreignCurrencyCount = 0;
  std::int64_t openIncomeCents = 0;
  std::int64_t openIncomeCount = 0;
  std::optional<std::string> yearInputsError;
  std::int64_t profitCents = 0;
  std::size_t assetItems = 0;
  std::size_t assetIssues = 0;
  tax::SmallBusinessCheck smallBusiness;
};

struct ClosingInputs {
  // The year's annual VAT less its advance returns; only under the standard tax model.
  std::optional<std::int64_t> vatAnnualBalance;
  ClosingYearFigures yearReport;
  std::optional<records::EuerPreview> euerPreview;
  std::string taxModel;
  // Per bank account the date up to which its statements are complete.
  std::vector<std::optional<std::string>> bankAccounts;
  std::string periodEnd;  // YYYY-MM-DD
  std::optional<records::EuerPreview> previousPreview;
  std::int64_t lossCarryforwardCents = 0;
  std::int64_t openBankLines = 0;
  std::int64_t openVatReturns = 0;
  bool yearInputsRecorded = false;
  bool trade = false;
};

[[nodiscard]] std::vector<records::ClosingCheck> german_closing_checks(const ClosingInputs& inputs);

// The EÜR lines whose sum moved by at least 1,000 euros and at least half of
// the previous year's sum, the largest moves first, at most ten.
[[nodiscard]] std::vector<records::ClosingLine> previous_year_lines(const records::EuerPreview& current,
                                                                    const records::EuerPreview& previous);

}  // namespace moraven::country::de
