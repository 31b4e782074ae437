/*
 * Gathers what the annual VAT forms need from the workspace: settings, the year's statements and
 * the recorded filings, which together give the obligations. The taxation basis is then set from
 * the history of the profile. The first step that fails ends the loading, and its error passes
 * through the disk-full text replacement on the way out.
 */
#include "elster_filing/annual_figures.hpp"

#include "database/query.hpp"
#include "reports/vat_return_data.hpp"
#include "reports/year_report_of_calendar_year.hpp"
#include "vault/filing_events.hpp"
#include "vault/timelines.hpp"

namespace moraven::elster_filing {

namespace {

Result<bool> agreed_in_year(storage::Storage& storage, const records::AccountingProfile& profile,
                            std::string_view year) {
  // Held until the function returns; being declared before the guard, it is released after it.
  auto read = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  const std::string current = profile.vatBasis.value_or("");
  const vault::Timeline bases = TRY(vault::accounting_profile_field_history(guard.connection(), "vatBasis", current));
  // The lookup gets the bare year, such as "2026", as its date. When the history has no value for
  // it, the current basis of the profile decides.
  return vault::value_on_date(bases, year).value_or(current) == "agreed";
}

Result<AnnualVatFigures> load_figures(storage::Storage& storage, std::int32_t year) {
  const std::string year_text = std::to_string(year);
  std::filesystem::path root;
  {
    auto read = TRY(storage.read_workspace());
    root = read.root();
  }
  workspace::WorkspaceSettings settings = TRY(reports::workspace_settings_of_year(storage, root, year_text));
  const elster::YearVatStatements statements = TRY(reports::load_year_report(storage, year));
  const auto filings = TRY(vault::load_workspace_filings(storage));
  elster::VatFilingObligations obligations =
      TRY(elster::vat_filing_obligations(year, statements, settings.accountingProfile, filings));
  // Replaces whatever the obligations held with the basis in effect in that year, which may differ
  // from the current one. It must run before the settings are moved out below.
  obligations.agreed = TRY(agreed_in_year(storage, settings.accountingProfile, year_text));
  return AnnualVatFigures{std::move(obligations), year, std::move(settings)};
}

}  // namespace

Result<AnnualVatFigures> load_annual_vat_figures(storage::Storage& storage, std::int32_t year) {
  auto figures = load_figures(storage, year);
  if (!figures) return fail(database::replace_disk_full_text(figures.error()));
  return figures;
}

}  // namespace moraven::elster_filing
