/*
 * Works out the amounts of one fiscal year that have no receipt, from the inputs stored under its
 * key in the profile. allowance_lines_for_year checks the day counts first, then multiplies the
 * flat-rate inputs by the rates of the year, and last passes a company car on to
 * company_car_lines. The commute amount links the two halves: with a car it leaves the flat-rate
 * list and goes into the car calculation as a number. The month helpers serve that calculation too
 * and share its month numbers.
 */
#include "accounting/allowance_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "accounting/allowance_lines_car.hpp"
#include "accounting/year_inputs_checks.hpp"
#include "country/de/allowance_rates.hpp"
#include "i18n/translate.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"

namespace moraven::accounting {

namespace {

using records::YearInputs;

using country::de::allowance_rates_by_year;
using country::de::AllowanceRates;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first four characters of the key as a year: four digits, or a sign and three.
std::optional<std::int32_t> rate_year_of(std::string_view key) {
  if (key.size() < 4) return std::nullopt;
  std::string_view text = key.substr(0, 4);
  bool negative = text.front() == '-';
  // The sign uses up one of the four characters, so "-001" reads as -1. A key such as "2025-R"
  // reads as 2025, because the suffix is cut off before.
  if (negative || text.front() == '+') text.remove_prefix(1);
  std::int32_t year = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    year = year * 10 + (c - '0');
  }
  return negative ? -year : year;
}

// A key that does not start with a year gives null as well, so the caller needs a single test for
// unknown rates.
const AllowanceRates* rates_of(std::string_view key) {
  std::optional<std::int32_t> year = rate_year_of(key);
  if (!year) return nullptr;
  return country::de::allowance_rates_of(*year);
}

// The first four bytes of the key when they end on a character boundary.
std::string_view year_text_of(std::string_view key) {
  if (key.size() < 4) return {};
  // UTF-8 continuation bytes have the top bits 10. If the fifth byte is one, a cut after four
  // bytes would split a character and put broken text into the message, so the year stays empty.
  bool inside_character = key.size() > 4 && (static_cast<unsigned char>(key[4]) & 0xC0) == 0x80;
  return inside_character ? std::string_view{} : key.substr(0, 4);
}

// The message takes its span of years from both ends of the rate table, which must be non-empty
// and ascending for that.
IssueTexts rates_unknown(std::string_view key) {
  return issue_texts("core-accounting.yearInputsRatesUnknown",
                     {{"year", year_text_of(key)},
                      {"first", allowance_rates_by_year.front().year},
                      {"last", allowance_rates_by_year.back().year}});
}

// Tests whether inputs are present, not their size: homeOfficeDays entered as 0 still makes the
// caller look up the rates, though no line results.
bool has_flat_rate_inputs(const YearInputs& inputs) {
  return inputs.homeOfficeDays || inputs.officeMonths || inputs.shortTripDays || inputs.fullTripDays ||
         inputs.businessKilometers || inputs.commuteDays || inputs.commuteKilometers ||
         inputs.furtherWithdrawalsCents || inputs.furtherDepositsCents || inputs.propertyWithdrawn ||
         inputs.tradeTax;
}

// The home office, study, meals, private car trips and commute lines.
std::vector<AllowanceLine> flat_rate_lines(const YearInputs& inputs, const AllowanceRates& rates,
                                           const std::string& last_day) {
  std::int64_t home_office_days = inputs.homeOfficeDays.value_or(0);
  std::int64_t kilometres = inputs.commuteKilometers.value_or(0);
  // Splits the distance at 20 km: 25 km cost 20 times the first rate plus 5 times the second. The
  // max keeps the second part at zero for shorter distances.
  std::int64_t per_commute_day = std::min<std::int64_t>(kilometres, 20) * rates.commutePerKmFirst20 +
                                 std::max<std::int64_t>(kilometres - 20, 0) * rates.commutePerKmFrom21;
  const std::array<std::pair<std::string_view, std::int64_t>, 5> amounts = {{
      {"kz163", std::min(home_office_days * rates.homeOfficePerDay, rates.homeOfficeCap)},
      {"kz172", inputs.officeMonths.value_or(0) * rates.studyPerMonth},
      {"kz171", inputs.shortTripDays.value_or(0) * rates.travelDayOver8Hours +
                    inputs.fullTripDays.value_or(0) * rates.travelDayOf24Hours},
      {"kz147", static_cast<std::int64_t>(inputs.businessKilometers.value_or(0)) * rates.businessKilometre},
      {"kz176", inputs.commuteDays.value_or(0) * per_commute_day},
  }};
  std::vector<AllowanceLine> lines;
  // Missing inputs were read as 0 above, so dropping zero amounts leaves lines only for what was
  // entered.
  for (const auto& [id, cents] : amounts)
    if (cents != 0) lines.push_back({last_day, allowance_kind(id), cents, 0});
  return lines;
}

}  // namespace

std::string year_name(i18n::Language language, const AllowanceYear& year) {
  return tax::period_display_name(language, year.key, tax::fiscal_settings_of(year.profile),
                                  tax::NameMode::short_name);
}

std::string last_day_of_month(std::int64_t month) {
  // Rounds the year down for negative months too, so the month part stays within 0 to 11: month -1
  // gives year -1 and December, where plain division would give year 0.
  std::int64_t year = month >= 0 ? month / 12 : -((-month + 11) / 12);
  unsigned calendar_month = static_cast<unsigned>(month - year * 12) + 1;
  std::chrono::year_month_day_last last{std::chrono::year{static_cast<int>(year)},
                                        std::chrono::month_day_last{std::chrono::month{calendar_month}}};
  return tax::format_iso_date(std::chrono::year_month_day{last});
}

// The last day decides for the whole month. The model is looked up by the calendar year of that
// day, so a fiscal year across two calendar years can meet two models.
bool month_is_standard_taxed(std::int64_t month, const tax::SmallBusinessYears& small_business_years,
                             const TaxModelOfYear& tax_model_of_year) {
  std::string date = last_day_of_month(month);
  std::string model = tax_model_of_year(std::string_view(date).substr(0, 4));
  return tax::effective_tax_model(small_business_years.ends, model, "", date) == "standard";
}

std::expected<std::vector<AllowanceLine>, IssueTexts> allowance_lines_for_year(
    const records::AccountingProfile& profile, std::string_view key, const AllowanceSources& sources) {
  auto entry = profile.years.find(std::string(key));
  if (entry == profile.years.end()) return std::vector<AllowanceLine>{};
  if (std::optional<IssueTexts> days = validate_year_inputs_days(profile, key))
    return std::unexpected(std::move(*days));
  const YearInputs& inputs = entry->second;
  AllowanceYear year{profile, key, tax::period_range_of_key(key, tax::fiscal_settings_of(profile))};

  std::vector<AllowanceLine> lines;
  // Rates are needed only here, so a year with nothing but a company car does not fail for want of
  // them.
  if (has_flat_rate_inputs(inputs)) {
    const AllowanceRates* rates = rates_of(key);
    if (!rates) return std::unexpected(rates_unknown(key));
    lines = flat_rate_lines(inputs, *rates, year.range.to);
  }
  if (!inputs.companyCar) return lines;

  std::int64_t distance_allowance = 0;
  // The car calculation books the commute again under its own kind and limits it there. Leaving
  // this line in the list would deduct the same trips twice.
  auto commute = std::find_if(lines.begin(), lines.end(),
                              [](const AllowanceLine& line) { return line.kind.id == "kz176"; });
  if (commute != lines.end()) {
    // Read before the erase, which invalidates the iterator.
    distance_allowance = commute->cents;
    lines.erase(commute);
  }
  std::vector<AllowanceLine> car_lines = TRY(company_car_lines(year, inputs, distance_allowance, sources));
  lines.insert(lines.end(), car_lines.begin(), car_lines.end());
  return lines;
}

}  // namespace moraven::accounting
