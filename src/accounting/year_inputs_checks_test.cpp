/*
 * Checks year inputs by the exact text they are refused with, so a case fails when the wrong rule
 * answers first as well as when none does. Most tests put a single entry through verdict(), which
 * returns "ok" or the error text, and compare that with the same translation looked up by key. The
 * day counts and the trade-tax inputs are tested through their own functions. Limits are mostly
 * tried on both sides, with the last value that passes next to the first that does not.
 */
#include "accounting/year_inputs_checks.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "tax/period_names.hpp"

namespace moraven::accounting {
namespace {

using records::CompanyCar;
using records::TradeTaxInputs;
using records::YearInputs;

// Fits only messages whose one parameter is the year; those that also take a count or days are
// translated in place.
std::string text(std::string_view key, std::string_view year = "2025") {
  return i18n::translate(key, {{"year", year}});
}

// The text of validating one entry under a fiscal year starting in `start_month`.
std::string verdict(const YearInputs& inputs, std::string key = "2025", unsigned start_month = 1,
                    std::vector<tax::FiscalYearChange> changes = {}) {
  // With a single entry in the map, the error can only come from that entry or its key.
  Status checked = validate_year_inputs({{key, inputs}}, tax::FiscalYearSettings::of(start_month, changes));
  return checked ? "ok" : checked.error();
}

// A car that is valid apart from its months: a price of 40000 at 100 percent, no logbook, no input
// VAT and no shares. Only `from` and `to` decide the verdict.
CompanyCar car(std::uint8_t from, std::uint8_t to) {
  return CompanyCar{40000, 100, from, to, false, false, {}, {}};
}

TEST(ValidateYearInputs, counts_the_entries_before_looking_at_any) {
  std::map<std::string, YearInputs> years;
  // Fills the map with exactly the 64 entries allowed, under the keys 1900 to 1963.
  for (int i = 0; i < 64; ++i) years[fmt::format("{}", 1900 + i)] = YearInputs{};
  EXPECT_TRUE(validate_year_inputs(years, tax::FiscalYearSettings::calendar()));
  // The 65th entry has a key that would be refused by itself. The text about too many entries
  // shows that the count is checked before any key.
  years["2025-Q1"] = YearInputs{};
  EXPECT_EQ(validate_year_inputs(years, tax::FiscalYearSettings::calendar()).error(),
            i18n::translate("core-accounting.tooManyYearInputs"));
}

TEST(ValidateYearInputs, takes_fiscal_years_and_short_years_only) {
  // Fiscal years began in July until this change moves them to January from 2025 on. That leaves
  // July to December 2024 as a short year, the one "2025-R" names.
  const std::vector<tax::FiscalYearChange> to_january = {{2025, 1}};
  EXPECT_EQ(verdict({}, "2025"), "ok");
  EXPECT_EQ(verdict({}, "2025-R", 7, to_january), "ok");
  // The same "2025-R" is refused here because calendar years leave no short year for it to name.
  for (const char* key : {"2025-R", "2025-Q1", "2025-03", "25", ""})
    EXPECT_EQ(verdict({}, key), i18n::translate("core-accounting.yearInputsYearInvalid")) << key;
}

TEST(ValidateYearInputs, refuses_values_outside_their_ranges) {
  const std::string invalid = text("core-accounting.yearInputsInvalid");
  struct Case {
    YearInputs inputs;
    std::string expected;
  };
  // The two cases with only one half of the commute pair expect their own text, while a pair with
  // kilometres out of range gets the general one, since pairing is checked first.
  const Case cases[] = {
      {{.furtherWithdrawalsCents = 9'999'999'999'999}, "ok"},
      {{.furtherWithdrawalsCents = 10'000'000'000'000}, invalid},
      {{.furtherDepositsCents = -1}, invalid},
      {{.homeOfficeDays = 366}, "ok"},
      {{.homeOfficeDays = 367}, invalid},
      {{.fullTripDays = 367}, invalid},
      {{.officeMonths = 0}, invalid},
      {{.officeMonths = 13}, invalid},
      {{.commuteDays = 10}, text("core-accounting.commuteIncomplete")},
      {{.commuteKilometers = 10}, text("core-accounting.commuteIncomplete")},
      {{.commuteDays = 10, .commuteKilometers = 0}, invalid},
      {{.commuteDays = 10, .commuteKilometers = 1001}, invalid},
      {{.commuteDays = 10, .commuteKilometers = 1000}, "ok"},
      {{.businessKilometers = 1'000'001}, invalid},
      {{.tradeTax = TradeTaxInputs{.premisesPostcode = "1234"}}, invalid},
  };
  // The inputs are printed as JSON on failure, because the table rows have no names.
  for (const Case& c : cases) EXPECT_EQ(verdict(c.inputs), c.expected) << write_json(c.inputs);
}

TEST(ValidateYearInputs, keeps_home_office_days_to_the_months_without_a_study) {
  // Twelve months of study leave no month for home-office days, so a single day is already
  // refused, with a text of its own.
  EXPECT_EQ(verdict({.homeOfficeDays = 1, .officeMonths = 12}),
            i18n::translate_count("core-accounting.homeOfficeDaysInStudyYear", 12, {{"year", "2025"}}));
  // Two months remain beside ten of study, and 2 * 31 = 62 is the most that fits.
  EXPECT_EQ(verdict({.homeOfficeDays = 62, .officeMonths = 10}), "ok");
  EXPECT_EQ(
      verdict({.homeOfficeDays = 63, .officeMonths = 10}),
      i18n::translate_count("core-accounting.homeOfficeDaysTooMany", 2, {{"year", "2025"}, {"days", 63}}));
}

TEST(ValidateYearInputs, places_the_company_car_within_the_fiscal_year) {
  // The messages carry the displayed name of the period, which depends on the settings, so the
  // plain key is not used as the expected year here.
  auto name = [](std::string_view key, const tax::FiscalYearSettings& settings) {
    return tax::period_display_name(i18n::interface_language(), key, settings, tax::NameMode::short_name);
  };
  // In a year from July to June these months are its first and last, at offsets 0 and 11, although
  // 7 is greater than 6.
  EXPECT_EQ(verdict({.companyCar = car(7, 6)}, "2025", 7), "ok");
  // January is at offset 6 of this year and December at offset 5, so the car would end before it
  // begins.
  EXPECT_EQ(verdict({.companyCar = car(1, 12)}, "2025", 7),
            text("core-accounting.companyCarFromAfterTo", name("2025", tax::FiscalYearSettings::of(7, {}))));
  // Six months, July to December, before fiscal years begin in January.
  const std::vector<tax::FiscalYearChange> to_january = {{2025, 1}};
  EXPECT_EQ(verdict({.companyCar = car(7, 12)}, "2025-R", 7, to_january), "ok");
  // January follows the six months July to December: its offset 6 is no longer below the length of
  // 6.
  EXPECT_EQ(verdict({.companyCar = car(7, 1)}, "2025-R", 7, to_january),
            text("core-accounting.companyCarToAfterShortYear",
                 name("2025-R", tax::FiscalYearSettings::of(7, to_january))));
  // Six months, January to June, under the year's own key before fiscal years begin in July.
  const std::vector<tax::FiscalYearChange> to_july = {{2025, 7}};
  EXPECT_EQ(verdict({.companyCar = car(1, 6)}, "2025", 1, to_july), "ok");
  // The short year keeps the plain key 2025 here, so its length has to come from the settings, not
  // from the form of the key.
  EXPECT_EQ(verdict({.companyCar = car(1, 7)}, "2025", 1, to_july),
            text("core-accounting.companyCarToAfterShortYear",
                 name("2025", tax::FiscalYearSettings::of(1, to_july))));
}

TEST(ValidateYearInputs, checks_the_company_cars_values_and_shares) {
  // Each case starts from a new valid car, so that one change cannot influence the next.
  auto with = [](auto change) {
    CompanyCar value = car(1, 12);
    change(value);
    return verdict({.companyCar = value});
  };
  const std::string invalid = text("core-accounting.companyCarInvalid");
  EXPECT_EQ(with([](CompanyCar& c) { c.listPrice = 0; }), invalid);
  EXPECT_EQ(with([](CompanyCar& c) { c.listPrice = 10'000'001; }), invalid);
  EXPECT_EQ(with([](CompanyCar& c) { c.listPricePercent = 75; }), invalid);
  EXPECT_EQ(with([](CompanyCar& c) { c.toMonth = 13; }), invalid);
  EXPECT_EQ(with([](CompanyCar& c) { c.privatePercent = 0; }), invalid);
  EXPECT_EQ(with([](CompanyCar& c) {
              c.inputVat = true;
              c.privatePercent = 20;
            }),
            invalid);
  // The same private share that was refused together with input VAT passes without it.
  EXPECT_EQ(with([](CompanyCar& c) { c.privatePercent = 20; }), "ok");
  EXPECT_EQ(with([](CompanyCar& c) { c.commutePercent = 10; }), invalid);
  // 60 + 41 = 101 percent. Commute days are missing as well, but the sum is checked before that
  // pairing.
  EXPECT_EQ(with([](CompanyCar& c) {
              c.logbook = true;
              c.privatePercent = 60;
              c.commutePercent = 41;
            }),
            text("core-accounting.companyCarSharesOverAll"));
  EXPECT_EQ(with([](CompanyCar& c) { c.logbook = true; }),
            text("core-accounting.companyCarLogbookShareMissing"));
  CompanyCar logbook = car(1, 12);
  logbook.logbook = true;
  logbook.privatePercent = 60;
  EXPECT_EQ(verdict({.companyCar = logbook}), "ok");
  // Days and kilometres are a complete pair, yet the logbook has no commute share to go with them.
  // The last case below is the reverse, a share without days.
  EXPECT_EQ(verdict({.commuteDays = 100, .commuteKilometers = 12, .companyCar = logbook}),
            text("core-accounting.companyCarLogbookCommute"));
  logbook.commutePercent = 40;
  EXPECT_EQ(verdict({.commuteDays = 100, .commuteKilometers = 12, .companyCar = logbook}), "ok");
  EXPECT_EQ(verdict({.companyCar = logbook}), text("core-accounting.companyCarLogbookCommute"));
}

TEST(ValidateYearInputsDays, fits_the_day_counts_into_the_fiscal_year) {
  records::AccountingProfile profile;
  // A profile without an entry for the year has nothing to report.
  EXPECT_EQ(validate_year_inputs_days(profile, "2025"), std::nullopt);
  // The trips add up to 366 in a year of 365 days. The home-office days are too many as well, so
  // this also shows that the trip text takes precedence.
  profile.years["2025"] = {.homeOfficeDays = 366, .shortTripDays = 200, .fullTripDays = 166};
  auto texts = [](std::string_view key) {
    return IssueTexts{i18n::translate(key, {{"year", "2025"}, {"days", 365}}),
                      i18n::translate(i18n::Language::de, key, {{"year", "2025"}, {"days", 365}})};
  };
  std::optional<IssueTexts> found = validate_year_inputs_days(profile, "2025");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->message, texts("core-accounting.yearInputsTooManyTripDays").message);
  // One trip day fewer gives 365, which fits, and leaves the home-office days as the only count
  // that is too large.
  profile.years["2025"] = {.homeOfficeDays = 366, .shortTripDays = 200, .fullTripDays = 165};
  found = validate_year_inputs_days(profile, "2025");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->messageDe, texts("core-accounting.yearInputsTooManyDays").messageDe);
  // 2024 is a leap year, so 366 days fit. Home-office and commute days are not added together, or
  // this would fail.
  profile.years["2024"] = {.homeOfficeDays = 366, .commuteDays = 366};
  EXPECT_EQ(validate_year_inputs_days(profile, "2024"), std::nullopt);
}

TEST(ValidateTradeTaxInputs, checks_postcode_city_date_and_amounts) {
  struct Case {
    TradeTaxInputs inputs;
    bool valid;
  };
  // Each rejected value stands alone in its row, so no other rule can be the cause. Foreign
  // licences without a total are refused because the missing total counts as 0.
  const Case cases[] = {
      {{}, true},
      {{.premisesPostcode = "01067"}, true},
      {{.premisesPostcode = "00123"}, false},
      {{.premisesPostcode = "1234"}, false},
      {{.premisesPostcode = "0106a"}, false},
      {{.premisesCity = " \t"}, false},
      {{.premisesCity = std::string(100, 'x')}, true},
      {{.premisesCity = std::string(101, 'x')}, false},
      {{.premisesCity =
            [] {
              std::string city;
              // Each letter takes two bytes in UTF-8, so this city is 200 bytes long but only 100
              // characters and still passes.
              for (int i = 0; i < 100; ++i) city += "ü";
              return city;
            }()},
       true},
      {{.licencesCents = 100, .licencesForeignCents = 100}, true},
      {{.licencesForeignCents = 100}, false},
      {{.propertyTaxCents = -1}, false},
      {{.lossCarryforwardCents = 10'000'000'000'000}, false},
      {{.beganOn = "2025-04-01"}, true},
      {{.beganOn = "2025-02-30"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_trade_tax_inputs(c.inputs), c.valid) << write_json(c.inputs);
}

}  // namespace
}  // namespace moraven::accounting
