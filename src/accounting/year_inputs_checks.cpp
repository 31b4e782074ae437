/*
 * Refuses year inputs that lie outside their ranges or contradict one another.
 * validate_year_inputs resolves each key to a fiscal year, gathers its length, first month and
 * name, and passes them with the entry to check_entry, which in turn asks the trade-tax and
 * company-car checks. That pass holds day counts only to a general maximum;
 * validate_year_inputs_days compares them with the real length of one year. An absent optional
 * value passes the range checks, while the pairing rules look at whether it is there. Nothing is
 * kept between calls.
 */
#include "accounting/year_inputs_checks.hpp"

#include <chrono>
#include <cstdint>

#include "accounting/depreciation_assets.hpp"
#include "i18n/translate.hpp"
#include "tax/dates.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::accounting {

namespace {

using records::CompanyCar;
using records::YearInputs;

constexpr std::size_t max_year_entries = 64;
constexpr std::int64_t cents_limit = 10'000'000'000'000;  // 100 billion euros, exclusive
// The length of a leap year, whatever the year of the entry; a count of 366 in a year of 365 days
// is left to validate_year_inputs_days.
constexpr std::uint16_t max_days = 366;

// Zero is allowed and the limit itself is not: 9'999'999'999'999 passes, 10'000'000'000'000 and -1
// do not.
bool cents_in_range(const std::optional<std::int64_t>& cents) {
  return !cents || (*cents >= 0 && *cents < cents_limit);
}

// The comparison is made in unsigned 64 bits, so a negative value of a signed type would become a
// huge one and be refused as well.
template <class T>
bool at_most(const std::optional<T>& value, std::uint64_t largest) {
  return !value || *value <= largest;
}

// Both ends belong to the range.
template <class T>
bool within(const std::optional<T>& value, std::uint64_t smallest, std::uint64_t largest) {
  return !value || (*value >= smallest && *value <= largest);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The calendar month of a date text: the two digits after the first hyphen,
// 1 when they are missing.
unsigned start_month_of(std::string_view first_day) {
  // The fixed positions rely on a four-digit year: in "2024-07-01" they hold '0' and '7', which
  // gives 7.
  if (first_day.size() < 7 || !is_digit(first_day[5]) || !is_digit(first_day[6])) return 1;
  return static_cast<unsigned>((first_day[5] - '0') * 10 + (first_day[6] - '0'));
}

// What the checks of one entry know about its fiscal year.
struct FiscalYearFacts {
  // Fewer than 12 in a short fiscal year; the months of study and of the company car are measured
  // against it.
  std::int64_t months = 12;
  unsigned startMonth = 1;
  std::string name;  // for the messages, in the interface language
};

// Besides the ranges this holds two rules on shares: a commute share needs a logbook, and without
// a logbook a private share cannot go together with input VAT.
bool car_values_valid(const CompanyCar& car) {
  bool share_valid = car.listPricePercent == 25 || car.listPricePercent == 50 || car.listPricePercent == 100;
  return car.listPrice >= 1 && car.listPrice <= 10'000'000 && share_valid && car.fromMonth >= 1 &&
         car.fromMonth <= 12 && car.toMonth >= 1 && car.toMonth <= 12 && within(car.privatePercent, 1, 100) &&
         within(car.commutePercent, 1, 100) && !(car.privatePercent && !car.logbook && car.inputVat) &&
         !(car.commutePercent && !car.logbook);
}

// The message key of the first company-car rule the entry breaks, if any.
std::optional<std::string_view> company_car_failure(const YearInputs& inputs, const CompanyCar& car,
                                                    const FiscalYearFacts& year) {
  if (!car_values_valid(car)) return "core-accounting.companyCarInvalid";
  // Counts months from the start of the fiscal year, beginning at 0. With a start in July, July
  // gives (7 + 12 - 7) % 12 = 0 and June gives 11. Adding 12 first keeps the unsigned difference
  // from wrapping below zero.
  unsigned from_offset = (car.fromMonth + 12 - year.startMonth) % 12;
  unsigned to_offset = (car.toMonth + 12 - year.startMonth) % 12;
  if (from_offset > to_offset) return "core-accounting.companyCarFromAfterTo";
  // A year of six months has the offsets 0 to 5, so an offset of 6 already lies behind its end.
  if (to_offset >= year.months) return "core-accounting.companyCarToAfterShortYear";
  if (car.privatePercent.value_or(0) + car.commutePercent.value_or(0) > 100)
    return "core-accounting.companyCarSharesOverAll";
  if (car.logbook) {
    if (!car.privatePercent) return "core-accounting.companyCarLogbookShareMissing";
    // With a logbook, commute days and commute share must be both given or both absent.
    if (inputs.commuteDays.has_value() != car.commutePercent.has_value())
      return "core-accounting.companyCarLogbookCommute";
  }
  return std::nullopt;
}

// The order of the checks decides which text the user sees. Commute days without kilometres, for
// example, are reported as incomplete before any range is looked at.
Status check_entry(const YearInputs& inputs, const FiscalYearFacts& year) {
  auto refuse = [&](std::string_view key) { return fail(i18n::translate(key, {{"year", year.name}})); };
  if (!cents_in_range(inputs.furtherWithdrawalsCents) || !cents_in_range(inputs.furtherDepositsCents))
    return refuse("core-accounting.yearInputsInvalid");
  if (inputs.tradeTax && !validate_trade_tax_inputs(*inputs.tradeTax))
    return refuse("core-accounting.yearInputsInvalid");
  if (inputs.commuteDays.has_value() != inputs.commuteKilometers.has_value())
    return refuse("core-accounting.commuteIncomplete");
  bool valid = at_most(inputs.homeOfficeDays, max_days) && at_most(inputs.shortTripDays, max_days) &&
               at_most(inputs.fullTripDays, max_days) && at_most(inputs.commuteDays, max_days) &&
               within(inputs.officeMonths, 1, static_cast<std::uint64_t>(year.months)) &&
               within(inputs.commuteKilometers, 1, 1000) && at_most(inputs.businessKilometers, 1'000'000);
  if (!valid) return refuse("core-accounting.yearInputsInvalid");
  if (inputs.homeOfficeDays && inputs.officeMonths) {
    // Cannot be negative, because officeMonths was held to the months of the year above; the casts
    // to unsigned below rely on that.
    std::int64_t free_months = year.months - *inputs.officeMonths;
    if (free_months == 0)
      return fail(i18n::translate_count("core-accounting.homeOfficeDaysInStudyYear",
                                        static_cast<std::uint64_t>(year.months), {{"year", year.name}}));
    // Each month without a study counts as 31 days: 10 of 12 months leave 2, so 62 days pass and
    // 63 are refused.
    if (*inputs.homeOfficeDays > 31 * free_months)
      return fail(i18n::translate_count("core-accounting.homeOfficeDaysTooMany",
                                        static_cast<std::uint64_t>(free_months),
                                        {{"year", year.name}, {"days", *inputs.homeOfficeDays}}));
  }
  if (inputs.companyCar) {
    if (std::optional<std::string_view> key = company_car_failure(inputs, *inputs.companyCar, year))
      return refuse(*key);
  }
  return {};
}

// The number of days from the first to the last day, both counted.
std::int64_t days_of_range(const tax::TextRange& range) {
  auto day_number = [](std::string_view text) {
    // A text that is no date counts as 1 January 1970, day number 0, so the subtraction below
    // still has a value to work with.
    std::chrono::year_month_day date =
        tax::parse_iso_date(text).value_or(std::chrono::year_month_day{std::chrono::year{1970} / 1 / 1});
    return std::chrono::sys_days{date}.time_since_epoch().count();
  };
  return day_number(range.to) - day_number(range.from) + 1;
}

bool is_postcode(std::string_view text) {
  // A single leading zero is valid, as in 01067, which is why the postcode is kept as text.
  if (text.size() != 5 || text.starts_with("00")) return false;
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

}  // namespace

Status validate_year_inputs(const std::map<std::string, YearInputs>& years,
                            const tax::FiscalYearSettings& settings) {
  if (years.size() > max_year_entries) return fail(i18n::translate("core-accounting.tooManyYearInputs"));
  for (const auto& [key, inputs] : years) {
    Result<tax::Period> period = tax::parse_period_key(key);
    bool is_year = period && (period->kind == tax::PeriodKind::year ||
                              period->kind == tax::PeriodKind::short_fiscal_year);
    // Starts out as a failure, so a key of the wrong kind and a year without a date range under
    // these settings both end in the same message.
    Result<tax::TextRange> range = fail(std::string());
    if (is_year) range = tax::period_date_range(*period, settings);
    if (!range) return fail(i18n::translate("core-accounting.yearInputsYearInvalid"));
    // The month difference leaves out one end: January to June is 5 apart and 6 months long.
    FiscalYearFacts year{
        month_index(range->to) - month_index(range->from) + 1, start_month_of(range->from),
        tax::period_display_name(i18n::interface_language(), key, settings, tax::NameMode::short_name)};
    TRY(check_entry(inputs, year));
  }
  return {};
}

std::optional<IssueTexts> validate_year_inputs_days(const records::AccountingProfile& profile,
                                                    std::string_view key) {
  auto entry = profile.years.find(std::string(key));
  if (entry == profile.years.end()) return std::nullopt;
  const YearInputs& inputs = entry->second;
  tax::FiscalYearSettings settings = tax::fiscal_settings_of(profile);
  std::int64_t days = days_of_range(tax::period_range_of_key(key, settings));
  std::int64_t home = inputs.homeOfficeDays.value_or(0);
  // Short and full trips share the days of the year and are added up, while home-office and
  // commute days are each compared on their own.
  std::int64_t trips = inputs.shortTripDays.value_or(0) + inputs.fullTripDays.value_or(0);
  std::int64_t commute = inputs.commuteDays.value_or(0);
  if (home <= days && trips <= days && commute <= days) return std::nullopt;
  // When several counts are too large, the message about trips wins.
  std::string_view message_key =
      trips > days ? "core-accounting.yearInputsTooManyTripDays" : "core-accounting.yearInputsTooManyDays";
  // The name of the year is built for each language too, not just the sentence around it.
  auto text = [&](i18n::Language language) {
    return i18n::translate(
        language, message_key,
        {{"year", tax::period_display_name(language, key, settings, tax::NameMode::short_name)},
         {"days", days}});
  };
  return IssueTexts{text(i18n::interface_language()), text(i18n::Language::de)};
}

bool validate_trade_tax_inputs(const records::TradeTaxInputs& inputs) {
  if (inputs.premisesPostcode && !is_postcode(*inputs.premisesPostcode)) return false;
  // The length counts characters, not bytes, so umlauts do not shorten the permitted name; a name
  // of white space alone is refused.
  if (inputs.premisesCity && (tax::trim_white_space(*inputs.premisesCity).empty() ||
                              tax::character_count(*inputs.premisesCity) > 100))
    return false;
  if (inputs.beganOn && !tax::parse_iso_date(*inputs.beganOn)) return false;
  for (const std::optional<std::int64_t>& cents : {inputs.licencesCents, inputs.licencesForeignCents,
                                                   inputs.propertyTaxCents, inputs.lossCarryforwardCents})
    if (!cents_in_range(cents)) return false;
  // The foreign licences are a part of all licences. A foreign amount without a total is compared
  // with 0 and refused unless it is 0 itself.
  return inputs.licencesForeignCents.value_or(0) <= inputs.licencesCents.value_or(0);
}

}  // namespace moraven::accounting
