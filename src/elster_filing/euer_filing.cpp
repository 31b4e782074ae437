/*
 * Checks and sends the EÜR from stored figures. Both entry points parse the year key, load
 * figures, profile and settings in one value and pass a builder for the XML to the shared form
 * steps. They differ in that the send also names the filing and takes a PIN.
 */
#include "elster_filing/euer_filing.hpp"

#include "database/query.hpp"
#include "elster_filing/filing_steps.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster_filing {

namespace {

// A missing text and an unknown one both give no activity, so the caller can refuse them and not
// fall back to trade.
std::optional<Activity> activity_of(const std::optional<std::string>& text) {
  if (text == "trade") return Activity::trade;
  if (text == "profession") return Activity::profession;
  if (text == "self-employed") return Activity::self_employed;
  return std::nullopt;
}

Result<EuerFilingFigures> gather(storage::Storage& storage, std::string_view year_key) {
  accounting::EuerFigures figures = TRY(accounting::euer_figures(storage, year_key));
  auto read = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  workspace::WorkspaceSettings settings = TRY(workspace::load_workspace_state(guard.connection(), read.root()));
  const records::AccountingProfile& profile = settings.accountingProfile;
  const auto activity = activity_of(profile.activity);
  if (!activity) return fail(i18n::translate("core-accounting.elsterActivityMissing"));
  // A year without inputs and an input without an answer both count as no property withdrawn.
  bool property = false;
  if (auto inputs = profile.years.find(std::string(year_key)); inputs != profile.years.end()) {
    property = inputs->second.propertyWithdrawn.value_or(false);
  }
  // A copy, because profile refers into settings, which is moved into the result on the next line.
  std::string description = profile.businessDescription;
  return EuerFilingFigures{std::move(figures), std::move(description), property, *activity, std::move(settings)};
}

// The returned builder refers to loaded and does not copy it, so loaded must outlive the call that
// uses the builder. Both callers hold it in a local.
FormBuilder euer_builder(const EuerFilingFigures& loaded, std::int32_t year) {
  return [&loaded, year](const elster::Sender& sender, const elster::TransferSettings& transfer) {
    const EuerInput input{loaded.figures.preview, loaded.figures.depreciationRows, loaded.businessDescription,
                          loaded.propertyWithdrawn, loaded.activity};
    return build_euer(year, input, sender, transfer);
  };
}

}  // namespace

Result<EuerFilingFigures> load_euer_figures(storage::Storage& storage, std::string_view year_key) {
  auto loaded = gather(storage, year_key);
  // Covers the errors of all steps in gather, which is why those are kept in a function of their
  // own.
  if (!loaded) return fail(database::replace_disk_full_text(loaded.error()));
  return loaded;
}

Result<eric::CheckReply> check_euer(storage::Storage& storage, std::string_view year_key) {
  // The number selects the form's year, while the whole key selects the figures, so a key that
  // cannot be parsed is refused before anything is loaded.
  const std::int32_t year = TRY(parse_year_key(year_key));
  const EuerFilingFigures loaded = TRY(load_euer_figures(storage, year_key));
  return check_form(&loaded.settings, false, euer_builder(loaded, year));
}

Result<records::Filing> send_euer(storage::Storage& storage, std::string_view year_key,
                                  const std::optional<std::string>& pin) {
  const std::int32_t year = TRY(parse_year_key(year_key));
  const EuerFilingFigures loaded = TRY(load_euer_figures(storage, year_key));
  // The whole key is the filing's period, so "2026" and "2026-R" are recorded as different
  // periods.
  return submit_form(storage, {"euer", std::string(year_key), {}, false}, &loaded.settings, pin,
                     euer_builder(loaded, year));
}

}  // namespace moraven::elster_filing
