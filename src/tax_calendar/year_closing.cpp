/*
 * Gathers what the checks before a year's closing need and hands it to german_closing_checks.
 * build_year_closing loads the year report first, then the profile, and turns the requested key
 * into a period whose last day fixes the calendar year for the VAT and settings-history lookups. A
 * preview or VAT balance that cannot be made is left empty, while a failure in the report, the
 * bank tables, the histories or the calendar ends the whole call. The bank and history reads share
 * one hold of the connection, released before the calendar and the VAT balance are worked out.
 */
#include "tax_calendar/year_closing.hpp"

#include <algorithm>

#include "accounting/euer_preview.hpp"
#include "backup/report_pieces.hpp"
#include "bank_statements/account_overview.hpp"
#include "bank_statements/bank_links.hpp"
#include "country/de/closing.hpp"
#include "elster/vat_filing_obligations.hpp"
#include "i18n/translate.hpp"
#include "reports/report_data.hpp"
#include "reports/year_report_of_calendar_year.hpp"
#include "tax/cents.hpp"
#include "tax/dates.hpp"
#include "tax/period.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"
#include "tax_calendar/calendar_commands.hpp"
#include "vault/filing_events.hpp"
#include "vault/timelines.hpp"
#include "workspace/bodies.hpp"
#include "workspace/settings.hpp"

namespace moraven::tax_calendar {

namespace {

using country::de::ClosingInputs;

// Holds a failure in every case, so TRY on it leaves the calling function. The code after such a
// check relies on that when it dereferences the optional.
Status report_year_invalid() { return fail(i18n::translate("core-storage.reportYearInvalid")); }

// Narrows the year report to what the checks take. The assets are reduced to two counts, one of
// the items and one of the issues found with them.
country::de::ClosingYearFigures figures_of(const reports::YearReport& report) {
  return {.unconfirmedCount = report.unconfirmedCount,
          .paymentConflictCount = report.paymentConflictCount,
          .foreignCurrencyCount = report.foreignCurrencyCount,
          .openIncomeCents = report.openIncomeCents,
          .openIncomeCount = report.openIncomeCount,
          .yearInputsError = report.yearInputsError,
          .profitCents = report.profitCents,
          .assetItems = report.assets.items.size(),
          .assetIssues = report.assets.issues.size(),
          .smallBusiness = report.smallBusiness};
}

// The preview of a fiscal-year period; none when it cannot be made.
std::optional<records::EuerPreview> preview_or_none(storage::Storage& storage, const tax::Period& period) {
  auto preview = accounting::euer_preview(storage, tax::period_key(period));
  if (!preview) return std::nullopt;
  return std::move(*preview);
}

// The fiscal year before the one starting on `first_day`, when its preview has lines.
std::optional<records::EuerPreview> previous_preview(storage::Storage& storage,
                                                     const tax::FiscalYearSettings& settings,
                                                     tax::Date first_day) {
  // The day before the first day belongs to the preceding fiscal year however long that year was,
  // which stepping back twelve months would not ensure. For a year starting on 2025-01-01 the
  // lookup is made with 2024-12-31.
  const auto previous =
      tax::fiscal_year_of_month_key(settings, tax::format_iso_date(tax::add_days(first_day, -1)));
  if (!previous) return std::nullopt;
  auto preview = preview_or_none(storage, *previous);
  if (!preview || preview->lines.empty()) return std::nullopt;
  return preview;
}

// What the bank tables and the tax-model history say, read under one hold of the connection.
struct BankAndModel {
  // Counted from the first to the last day of the period, which need not be a calendar year.
  std::int64_t openBankLines = 0;
  // One entry for each account, empty where no date is known up to which its balances are
  // complete.
  std::vector<std::optional<std::string>> completeUntil;
  // This and vatPeriod are the values for the closing year, which can differ from what the profile
  // says now.
  std::string taxModel;
  std::string vatPeriod;
};

Result<BankAndModel> bank_and_model(storage::Storage& storage, const records::AccountingProfile& profile,
                                    const tax::PeriodDescription& period, const std::string& year_text,
                                    const Clock& clock) {
  auto guard = TRY(storage.lock_workspace_connection());
  database::Connection& connection = guard.connection();
  // Comes before the count, so that the open lines are counted after the links to trashed records
  // have been brought up to date.
  TRY(bank_statements::refresh_trashed_bank_links(connection));
  BankAndModel out;
  out.openBankLines = TRY(backup::count_open_bank_lines(connection, period.from, period.to));
  for (const auto& account : TRY(bank_statements::bank_line_counts(connection)))
    out.completeUntil.push_back(account.balances.completeUntil);
  // The history is asked for the closing year. Where it has no value for that year, the current
  // one is taken; the VAT period below follows the same rule.
  const auto models = TRY(vault::tax_model_timeline(connection, profile.taxModel, clock));
  out.taxModel = vault::value_on_date(models.timeline, year_text).value_or(models.current);
  const auto periods = TRY(vault::vat_period_timeline(connection, profile.vatPeriod, clock));
  out.vatPeriod = vault::value_on_date(periods.timeline, year_text).value_or(periods.current);
  return out;
}

// The VAT advance returns for the year's periods that are neither done nor
// hidden. Counted by period, not by due date: the closing of a year is about
// its own returns, December's included, which falls due in the next year.
Result<std::int64_t> open_vat_returns(storage::Storage& storage, std::int32_t year, const Clock& clock) {
  // Two years are requested so that December's return is among the deadlines. The prefix then
  // drops the periods of the second year: for 2025, "2025-12" stays and "2026-01" goes.
  const auto calendar = TRY(build_tax_calendar(storage, {year, year + 1}, {}, {}, clock));
  const std::string prefix = std::to_string(year);
  return std::ranges::count_if(calendar, [&](const country::de::TaxDeadline& deadline) {
    return deadline.kind == country::de::DeadlineKind::vat_return && deadline.period.starts_with(prefix) &&
           !deadline.done && !deadline.hidden;
  });
}

// The annual VAT less the advance returns; none when the year's figures cannot be worked out.
std::optional<std::int64_t> annual_vat_balance(storage::Storage& storage, std::int32_t year,
                                               records::AccountingProfile profile,
                                               const std::string& vat_period) {
  const auto statements = reports::load_year_report(storage, year);
  const auto filings = vault::load_workspace_filings(storage);
  // The errors are dropped on purpose of the return type: a missing balance leaves one input
  // empty, and the rest of the checklist still comes out.
  if (!statements || !filings) return std::nullopt;
  // The profile is a copy, so this change does not reach the caller. The obligations are then
  // worked out with the filing period of the closing year, even if the business has changed it
  // since.
  profile.vatPeriod = vat_period;
  const auto obligations = elster::vat_filing_obligations(year, *statements, profile, *filings);
  if (!obligations) return std::nullopt;
  return elster::annual_vat_balance(*obligations);
}

}  // namespace

Result<std::vector<records::ClosingCheck>> build_year_closing(storage::Storage& storage,
                                                              const std::optional<std::string>& year,
                                                              const Clock& clock) {
  if (!year) TRY(report_year_invalid());
  // The report is loaded before the country is looked at, so a year whose report fails is an error
  // for a country without closing rules too.
  const reports::ReportData report = TRY(reports::report_year_data(storage, *year));

  const records::AccountingProfile profile = TRY(workspace::current_workspace_state(storage)).accountingProfile;
  if (profile.country != "DE") return std::vector<records::ClosingCheck>{};

  const tax::FiscalYearSettings settings = tax::fiscal_settings_of(profile);
  const tax::Period period = TRY(tax::parse_period_key(*year));
  // Parsing looks at the key alone, while describing it also needs the fiscal-year settings. A key
  // that parses but has no description under them is refused with the same message as a missing
  // year.
  const auto description = tax::describe_period(settings, period);
  if (!description) TRY(report_year_invalid());
  const auto first_day = tax::parse_iso_date(description->from);
  if (!first_day) TRY(report_year_invalid());
  // Taken from the last day and not from the key, because a fiscal year can end in another
  // calendar year than it starts in. For a period ending on 2025-12-31 it is 2025.
  const std::int32_t closing_year = TRY(backup::closing_year(description->to));
  const std::string year_text = std::to_string(closing_year);

  ClosingInputs inputs;
  inputs.yearReport = figures_of(report.report);
  // The year's own preview is passed on even when it has no lines; the previous one counts only
  // with lines.
  inputs.euerPreview = preview_or_none(storage, period);
  inputs.previousPreview = previous_preview(storage, settings, *first_day);
  inputs.periodEnd = description->to;

  const BankAndModel bank = TRY(bank_and_model(storage, profile, *description, year_text, clock));
  inputs.openBankLines = bank.openBankLines;
  inputs.bankAccounts = bank.completeUntil;
  inputs.taxModel = bank.taxModel;
  inputs.openVatReturns = TRY(open_vat_returns(storage, closing_year, clock));
  // Decided by the tax model of the closing year, not by the profile's present one. Under any
  // other model the balance stays empty and neither the statements nor the filings are loaded for
  // it.
  if (inputs.taxModel == "standard")
    inputs.vatAnnualBalance = annual_vat_balance(storage, closing_year, profile, bank.vatPeriod);

  // Looked up by the requested key and not by the closing year, so a short fiscal year such as
  // "2025-R" has an entry of its own. An entry counts as recorded even when it holds no trade-tax
  // inputs.
  if (const auto found = profile.years.find(*year); found != profile.years.end()) {
    inputs.yearInputsRecorded = true;
    // Inputs without a loss carried forward give 0; without any trade-tax inputs the field keeps
    // its initial value.
    if (found->second.tradeTax)
      inputs.lossCarryforwardCents = found->second.tradeTax->lossCarryforwardCents.value_or(0);
  }
  inputs.trade = profile.activity == "trade";
  return country::de::german_closing_checks(inputs);
}

}  // namespace moraven::tax_calendar
