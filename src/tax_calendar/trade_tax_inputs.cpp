/*
 * Turns the fiscal-year previews and the profile into the figures the German trade-tax rules
 * compute with. trade_tax_figures_of works on settings already in hand and does no loading;
 * trade_tax_inputs_by_year loads them and passes the figures on to trade_tax_lines. Each period
 * gets its own amounts from the EÜR lines and from the profile's inputs stored under the same
 * period key. Missing data becomes zero or empty, except the profit, which stays unset.
 */
#include "tax_calendar/trade_tax_inputs.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

#include "tax/cents.hpp"
#include "workspace/bodies.hpp"

namespace moraven::tax_calendar {

namespace {

// The sum of the EÜR lines with one of the Kennzahlen; 0 without a preview.
std::int64_t kennzahl_cents(const std::optional<records::EuerPreview>& preview,
                            std::initializer_list<std::string_view> codes) {
  std::int64_t sum = 0;
  if (!preview) return sum;
  for (const records::EuerLine& line : preview->lines) {
    // Lines that share a code add up, so 50 and 5 under "150" give 55, and a line without a code
    // matches nothing. The sum stops at the limit of the type instead of overflowing.
    for (std::string_view code : codes)
      if (line.code == code) sum = tax::add_saturating(sum, line.cents);
  }
  return sum;
}

// Null when the profile has no entry for the key. The pointer leads into the profile, which must
// outlive it; find is used because a lookup must not add a year.
const records::YearInputs* year_inputs_of(const records::AccountingProfile& profile, const std::string& key) {
  const auto found = profile.years.find(key);
  return found == profile.years.end() ? nullptr : &found->second;
}

// A company car below its full list price is an electric or hybrid car, whose
// leasing counts as its own addition.
bool has_electric_car(const records::YearInputs* inputs) {
  return inputs != nullptr && inputs->companyCar && inputs->companyCar->listPricePercent < 100;
}

country::de::TradeTaxPeriod period_figures(const records::AccountingProfile& profile,
                                           const FiscalYearPreview& entry) {
  const records::YearInputs* inputs = year_inputs_of(profile, entry.period.key);
  const std::int64_t leasing = kennzahl_cents(entry.preview, {"144"});
  const std::int64_t movable = kennzahl_cents(entry.preview, {"222"});
  country::de::TradeTaxPeriod period;
  // Without a preview the profit stays unset and not zero, so the computation can report it as
  // open.
  if (entry.preview) period.profit = entry.preview->profitCents;
  period.interest = kennzahl_cents(entry.preview, {"232", "234"});
  period.immovable = kennzahl_cents(entry.preview, {"150"});
  // Leasing goes into exactly one of the two additions. With leasing 10 and movable 20, a car at
  // 50 percent gives electric 10 and movable 20; at 100 percent, or with no car, movable is 30.
  if (has_electric_car(inputs)) {
    period.electric = leasing;
    period.movable = movable;
  } else {
    period.movable = tax::add_saturating(movable, leasing);
  }
  if (inputs != nullptr && inputs->tradeTax) {
    // Read for each period under its own key, so licences of a short fiscal year stay with that
    // year.
    period.licences = inputs->tradeTax->licencesCents.value_or(0);
    period.licencesForeign = inputs->tradeTax->licencesForeignCents.value_or(0);
  }
  return period;
}

// The text at /sender/{key} of the invoice profile; empty when it is none.
std::string sender_text(const std::optional<records::Value>& invoice_profile, std::string_view key) {
  // The invoice profile is free-form JSON, so each level is checked before it is entered; a number
  // such as 10115 as the postcode reads as empty and isn't converted.
  if (!invoice_profile || !invoice_profile->is_object()) return {};
  const records::Value* sender = invoice_profile->find("sender");
  if (sender == nullptr || !sender->is_object()) return {};
  const records::Value* value = sender->find(key);
  return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

}  // namespace

std::optional<country::de::TradeTaxFigures> trade_tax_figures_of(
    const workspace::WorkspaceSettings& settings, std::int32_t year,
    const std::vector<FiscalYearPreview>& periods) {
  const records::AccountingProfile& profile = settings.accountingProfile;
  if (profile.country != "DE") return std::nullopt;
  country::de::TradeTaxFigures figures;
  figures.year = year;
  figures.rate = profile.tradeTaxRate;
  figures.description = profile.businessDescription;
  figures.activity = profile.activity;
  for (const FiscalYearPreview& entry : periods) figures.periods.push_back(period_figures(profile, entry));
  // The inputs for the return as a whole come from the last period alone, so the caller's order
  // matters. With no periods, or none stored for that key, they keep their defaults.
  if (!periods.empty())
    if (const records::YearInputs* last = year_inputs_of(profile, periods.back().period.key);
        last && last->tradeTax)
      figures.inputs = *last->tradeTax;
  figures.senderPostcode = sender_text(settings.invoiceProfile, "postalCode");
  figures.senderCity = sender_text(settings.invoiceProfile, "city");
  return figures;
}

Result<std::optional<country::de::TradeTaxReturn>> trade_tax_inputs_by_year(
    storage::Storage& storage, std::int32_t year, const std::vector<FiscalYearPreview>& periods) {
  const auto settings = TRY(workspace::current_workspace_state(storage));
  const std::optional<country::de::TradeTaxFigures> figures = trade_tax_figures_of(settings, year, periods);
  // Passes on the absence of figures as a successful empty result, distinct from a failed load,
  // which TRY has already returned.
  if (!figures) return std::nullopt;
  return country::de::trade_tax_lines(*figures);
}

}  // namespace moraven::tax_calendar
