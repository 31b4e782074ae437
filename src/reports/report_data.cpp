/*
 * Recomputes the report page of one fiscal year from the receipts in the workspace.
 * report_year_data loads profile, settings and rows into one ReportInputs, which the helpers then
 * share read-only. From there two paths run side by side: the VAT statements, which follow
 * calendar periods and may need allowance lines of neighbouring fiscal years, and the profit
 * overview, which uses the requested year's own lines and its depreciation. Allowance lines that
 * fail do not stop the report; their error text travels with the result.
 */
#include "reports/report_data.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "accounting/allowance_lines.hpp"
#include "accounting/depreciation.hpp"
#include "backup/report_pieces.hpp"
#include "elster/statement_inputs.hpp"
#include "elster/year_statements.hpp"
#include "master_data/tables.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "reports/report_inputs.hpp"
#include "reports/report_tax_view.hpp"
#include "reports/report_year.hpp"
#include "settlements/replay.hpp"
#include "tax/partner_vat.hpp"
#include "tax/profile_settings.hpp"
#include "vault/timelines.hpp"
#include "workspace/settings.hpp"

namespace moraven::reports {

namespace {

// Compares the two month digits of a YYYY-MM-DD text; a text too short to hold them matches
// nothing.
bool is_one_of(std::string_view date, std::initializer_list<std::string_view> months) {
  if (date.size() < 7) return false;
  for (std::string_view month : months)
    if (date.substr(5, 2) == month) return true;
  return false;
}

// The fiscal year holding the day `days` away from the date, by its key.
std::optional<std::string> fiscal_year_beside(const tax::FiscalYearSettings& settings, std::string_view date,
                                              int days) {
  const auto day = tax::parse_iso_date(date);
  if (!day) return std::nullopt;
  // Stepping over the edge of a year by one day finds its neighbour: from 2025-02-01, a step of -1
  // lands on 2025-01-31 and gives the key of the fiscal year that holds that day.
  const auto period =
      tax::fiscal_year_of_month_key(settings, tax::format_iso_date(tax::add_days(*day, days)));
  if (!period) return std::nullopt;
  return tax::period_key(*period);
}

// A neighbouring fiscal year whose allowance lines did not work out.
struct NeighbourFailure {
  // The days of the failed fiscal year, matched later against the days of each VAT period.
  tax::TextRange range;
  std::string message;    // in the interface language
  std::string messageDe;  // the same in German
};

// Lines and failures are returned together, so that a failing neighbour neither ends the report
// nor goes unnoticed.
struct VatAllowanceLines {
  std::vector<accounting::AllowanceLine> lines;
  std::vector<NeighbourFailure> failures;
};

// The VAT statements read the private use of a fiscal year from its allowance
// lines. A fiscal year that does not keep to calendar quarters shares its
// calendar years with its neighbours, whose lines are read as well; the
// year's own lines come first. A neighbour whose lines fail is kept with its days.
VatAllowanceLines vat_allowance_lines(const ReportInputs& inputs, const tax::TextRange& range,
                                      std::vector<accounting::AllowanceLine> own) {
  VatAllowanceLines out{std::move(own), {}};
  // Both ends are tested because a short fiscal year can begin with a quarter and still end in the
  // middle of one.
  if (is_one_of(range.from, {"01", "04", "07", "10"}) && is_one_of(range.to, {"03", "06", "09", "12"}))
    return out;
  for (const auto& neighbour : {fiscal_year_beside(inputs.settings, range.from, -1),
                                fiscal_year_beside(inputs.settings, range.to, 1)}) {
    // The fiscal-year calendar may have no period on that side, in which case there is nothing to
    // add.
    if (!neighbour) continue;
    YearLines lines = year_allowance_lines(inputs, *neighbour);
    if (lines.error)
      out.failures.push_back({tax::period_range_of_key(*neighbour, inputs.settings), std::move(*lines.error),
                              lines.errorDe.value_or(*lines.error)});
    // Whatever lines the neighbour did yield are taken over, with or without an error.
    for (auto& line : lines.lines) out.lines.push_back(std::move(line));
  }
  return out;
}

// The statements of periods that share days with a neighbouring fiscal year
// whose allowance lines failed lack that year's private use: each says so
// first, with the failure's text.
void mark_neighbour_failures(std::vector<elster::VatStatement>& statements,
                             std::span<const NeighbourFailure> failures) {
  for (auto& statement : statements) {
    const auto period = tax::parse_period_key(statement.period);
    if (!period) continue;
    // VAT periods are calendar periods whatever the workspace's fiscal year is, so the calendar
    // settings are used here on purpose.
    const auto days = tax::period_date_range(*period, tax::FiscalYearSettings::calendar());
    if (!days) continue;
    std::vector<tax::VatHint> hints;
    for (const NeighbourFailure& failure : failures) {
      // Two spans share days unless one ends before the other starts. A failed year from
      // 2024-02-01 to 2025-01-31 marks the first quarter of 2025 but not the second. A failure
      // without a known range marks nothing.
      if (failure.range.from.empty() || days->to < failure.range.from || failure.range.to < days->from) continue;
      hints.push_back({.code = "neighbour-year-inputs", .message = failure.message,
                       .germanMessage = failure.messageDe, .severity = tax::VatHintSeverity::check});
    }
    // Hints are gathered first and inserted as a block, which keeps them in the order of the
    // failures and ahead of the statement's own hints.
    statement.hints.insert(statement.hints.begin(), hints.begin(), hints.end());
  }
}

// The first list of the result holds months and quarters, the second the annual statements. The
// caller unpacks them in this order into vatReturns and vatAnnual.
std::pair<std::vector<elster::VatStatement>, std::vector<elster::VatStatement>> vat_statements(
    const ReportInputs& inputs, const tax::TextRange& range,
    std::span<const accounting::AllowanceLine> lines) {
  elster::VatStatementContext context =
      elster::vat_statement_inputs(inputs.rows, inputs.profile, inputs.timelines);
  for (const auto& line : lines) {
    // Only lines whose kind names a category count as private use for VAT; the others affect the
    // profit alone.
    if (line.kind.category)
      context.privateUse.push_back({std::string(*line.kind.category), line.date, line.cents});
  }
  std::pair<std::vector<elster::VatStatement>, std::vector<elster::VatStatement>> statements;
  const auto [first, last] = backup::span_years(range.from, range.to);
  // A zero stands for a range without usable years and gives two empty lists.
  if (first == 0 || last == 0) return statements;
  // Both years are included: a fiscal year from July 2024 to June 2025 yields the statements of
  // 2024 and of 2025.
  for (std::int32_t year = first; year <= last; ++year) {
    auto of_year =
        elster::vat_statements_of_year(inputs.rows, year, inputs.profile, context, inputs.paymentConflicts);
    for (auto& statement : of_year.months) statements.first.push_back(std::move(statement));
    for (auto& statement : of_year.quarters) statements.first.push_back(std::move(statement));
    statements.second.push_back(std::move(*of_year.year));
  }
  return statements;
}

// The fiscal years of every invoice date and payment date, the requested one
// among them, in key order.
std::vector<tax::PeriodDescription> years_with_data(const ReportInputs& inputs, std::string_view key) {
  // The set removes duplicates and sorts the keys as text, so "2025" comes before "2025-R".
  // Starting with the requested key keeps that year in the list even when it has no receipts.
  std::set<std::string> keys{std::string(key)};
  const auto add = [&](std::string_view date) {
    if (const auto period = tax::fiscal_year_of_month_key(inputs.settings, date))
      keys.insert(tax::period_key(*period));
  };
  for (const auto& row : inputs.rows) {
    add(row.receipt.invoiceDate);
    // A receipt invoiced in one fiscal year and paid in the next contributes both years.
    if (row.paymentDate) add(*row.paymentDate);
  }
  std::vector<tax::PeriodDescription> years;
  for (const auto& text : keys) {
    const auto period = tax::parse_period_key(text);
    if (!period) continue;
    if (auto description = tax::describe_period(inputs.settings, *period))
      years.push_back(std::move(*description));
  }
  return years;
}

// The values are matched to the fields of AssetRegisterRow by position, so a change in the order
// of either must be made in both.
records::AssetRegisterRow register_row(const accounting::DepreciationRow& row) {
  return {row.receiptId,       row.title,
          row.category,        row.acquisitionDate,
          row.costCents,       row.netCents,
          row.usefulLifeYears, std::string(accounting::depreciation_method_code(row.method)),
          row.kennzahl,        row.openingCents,
          row.additionCents,   row.depreciationCents,
          row.disposalDate,    row.restValueCents,
          row.saleReceiptId,   row.saleProceedsCents,
          row.closingCents,    row.electric};
}

// The sums come ready-made from the caller, which also gives them to the year report, so both show
// the same figures. The two empty braces are the item and issue lists filled below.
AssetSummary asset_summary(const accounting::DepreciationResult& depreciation,
                           const tax::DepreciationSums& sums) {
  AssetSummary summary{sums.afaCents, sums.gwgCents, sums.residualCents, {}, {}};
  for (const auto& row : depreciation.rows) summary.items.push_back(register_row(row));
  for (const auto& issue : depreciation.issues)
    summary.issues.push_back({issue.code, issue.message, issue.receiptId, issue.title});
  return summary;
}

// Allowance lines are kept apart by their kind's id; the page shows the
// kind's EÜR line.
ReportAdjustment adjustment_of(tax::AdjustmentRow row) {
  std::optional<std::string> kz = adjustment_kennzahl(std::move(row.lineId));
  return {std::move(kz), std::move(row.label), row.cents};
}

// Converts the months and quarters to vectors by copying; their order is kept, so index 0 stays
// the first month or quarter.
ReportSide side_of(const tax::KindOverview& kind) {
  return {kind.totalCents,
          {kind.monthsCents.begin(), kind.monthsCents.end()},
          {kind.quartersCents.begin(), kind.quartersCents.end()},
          kind.categories};
}

// Also filled by position, in the order of YearReport's fields. Many neighbours share the type
// std::int64_t, so two swapped values would still compile.
YearReport year_report_of(tax::EuerOverview overview, AssetSummary assets) {
  std::vector<ReportAdjustment> adjustments;
  for (auto& row : overview.adjustments) adjustments.push_back(adjustment_of(std::move(row)));
  return {side_of(overview.income),
          side_of(overview.expenses),
          overview.surplusCents,
          overview.profitCents,
          std::move(adjustments),
          std::move(overview.yearInputsError),
          overview.paidCount,
          overview.openIncomeCents,
          overview.openIncomeCount,
          overview.openIncomeForeignCount,
          overview.foreignCurrencyCount,
          overview.unconfirmedCount,
          overview.paymentConflictCount,
          overview.tax,
          overview.taxPayments,
          std::move(overview.smallBusiness),
          std::move(overview.smallBusinessBefore),
          std::move(assets)};
}

// A year key's short year, a short year's full year, when the calendar has it.
std::optional<records::FiscalYearSummary> other_fiscal_year(const ReportInputs& inputs,
                                                            const tax::Period& period) {
  // Switches between the two periods of the same year number: asked for "2025" it looks for
  // "2025-R", and the other way round.
  const tax::Period other = period.kind == tax::PeriodKind::year ? tax::Period::short_year(period.year)
                                                                 : tax::Period::of_year(period.year);
  auto span = tax::describe_period(inputs.settings, other);
  if (!span) return std::nullopt;
  // An error here does not drop the summary: the profit is worked out with the lines that exist,
  // and the error text is returned beside it.
  YearLines lines = year_allowance_lines(inputs, span->key);
  const auto depreciation = accounting::compute_depreciation(inputs.rows, span->from, span->to);
  const auto overview =
      tax::accumulate_report_lines(tax::euer_categories(inputs.rows, span->key, inputs.profile,
                                                        accounting::depreciation_sums(depreciation.rows)),
                                   accounting::report_lines_of(lines.lines));
  // The period is moved out only now, because its key and dates were needed for the calculations
  // above.
  return records::FiscalYearSummary{std::move(*span), overview.profitCents, std::move(lines.error),
                                    !depreciation.issues.empty()};
}

}  // namespace

Result<ReportData> report_year_data(storage::Storage& storage, std::string_view key) {
  // The guard lives to the end of the function, so the connection stays locked during the
  // calculations too, not only while reading.
  auto guard = TRY(storage.lock_workspace_connection());
  database::Connection& connection = guard.connection();
  ReportInputs inputs;
  inputs.profile = TRY(workspace::load_accounting_profile(connection));
  inputs.settings = tax::fiscal_settings_of(inputs.profile);
  // The key is checked before the receipts are read, so a wrong key fails without that work. It
  // needs the settings from the line above, since they decide which periods exist.
  const ReportPeriod asked = TRY(report_period_of_key(inputs.settings, key));
  // Fills the inputs that the calculations below depend on, and so has to come before all of them.
  TRY(read_report_receipts(storage, connection, inputs));

  YearLines own = year_allowance_lines(inputs, key);
  const tax::TextRange range = tax::period_range_of_key(key, inputs.settings);
  // Passes a copy of the year's own lines: the VAT side may append those of neighbours, while the
  // profit below must see only the requested year's.
  const auto vat_lines = vat_allowance_lines(inputs, range, own.lines);

  ReportData data;
  std::tie(data.vatReturns, data.vatAnnual) = vat_statements(inputs, range, vat_lines.lines);
  mark_neighbour_failures(data.vatReturns, vat_lines.failures);
  mark_neighbour_failures(data.vatAnnual, vat_lines.failures);
  data.years = years_with_data(inputs, key);
  data.otherFiscalYear = other_fiscal_year(inputs, asked.period);

  // Computed once for the requested range; the sums feed the profit and the rows feed the asset
  // register.
  const auto depreciation = accounting::compute_depreciation(inputs.rows, range.from, range.to);
  const auto sums = accounting::depreciation_sums(depreciation.rows);
  auto built = tax::build_year_report(inputs.rows, key, inputs.profile,
                                      accounting::report_lines_of(own.lines), sums, inputs.paymentConflicts);
  data.report = year_report_of(std::move(built.overview), asset_summary(depreciation, sums));
  // Replaces the value that year_report_of took from the overview: the error that counts is the
  // one from working out this year's allowance lines.
  data.report.yearInputsError = std::move(own.error);
  return data;
}

}  // namespace moraven::reports
