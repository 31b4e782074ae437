/*
 * Checks the allowance lines of a year against amounts worked out by hand, in cents. Books holds
 * the payment rows, the settlement state and the tax model; a test adds expenses, passes the
 * year's inputs to lines() and picks kinds out of the result with lines_of_kind or cents_of. The
 * flat rates come first, then the 1 % method with its cap, the logbook, the VAT by month, and
 * finally the tax model and the report.
 */
#include "accounting/allowance_lines.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "tax/period.hpp"
#include "tax/test_support.hpp"

namespace moraven::accounting {
namespace {

using records::CompanyCar;
using records::Receipt;
using records::YearInputs;
using tax::SettledReceipt;

// The payment rows, settlement state and tax view the lines are computed over.
struct Books {
  settlements::SettlementState state;
  std::vector<SettledReceipt> rows;
  tax::SmallBusinessYears smallBusinessYears;
  // Applies to whichever year is asked for.
  std::string taxModel = "standard";

  // An expense of `cost` euros with `deductible_vat` euros of input VAT on
  // top, paid on `paid`.
  Receipt& expense(std::string category, double cost, std::string paid, double deductible_vat = 0) {
    // The gross amount is cost plus VAT, so the cost left after deducting the input VAT is `cost`
    // again. The returned reference is valid until the next call, which may move the rows.
    Receipt receipt =
        tax::testing::receipt_of("expense", cost + deductible_vat, fmt::format("r{}", rows.size()));
    receipt.category = std::move(category);
    receipt.vatAmount = deductible_vat;
    receipt.netAmount = cost;
    receipt.deductibleVatAmount = deductible_vat;
    receipt.invoiceDate = paid;
    rows.push_back(tax::testing::settled(std::move(receipt), std::move(paid)));
    return rows.back().receipt;
  }

  // The profile contains just this one year and otherwise its defaults, so the fiscal year is the
  // calendar year.
  std::expected<std::vector<AllowanceLine>, IssueTexts> lines(const YearInputs& inputs,
                                                              std::string key = "2025") {
    records::AccountingProfile profile;
    profile.years[key] = inputs;
    return allowance_lines_for_year(profile, key, sources());
  }

  AllowanceSources sources() const {
    // The model is copied into the function, so a later change of taxModel takes effect with the
    // next call of sources().
    return {state, rows, smallBusinessYears, [model = taxModel](std::string_view) { return model; }};
  }
};

std::vector<std::pair<std::string, std::int64_t>> lines_of_kind(const std::vector<AllowanceLine>& lines,
                                                                std::string_view id) {
  std::vector<std::pair<std::string, std::int64_t>> found;
  for (const AllowanceLine& line : lines)
    if (line.kind.id == id) found.emplace_back(line.date, line.cents);
  return found;
}

// Also 0 when there is no line of the kind, so an expected 0 does not prove that a line exists.
std::int64_t cents_of(const std::vector<AllowanceLine>& lines, std::string_view id) {
  std::int64_t sum = 0;
  for (const AllowanceLine& line : lines)
    if (line.kind.id == id) sum += line.cents;
  return sum;
}

// Used from January to December, with neither logbook nor input VAT from the purchase.
CompanyCar car(std::uint32_t list_price, std::uint8_t percent) {
  return CompanyCar{list_price, percent, 1, 12, false, false, std::nullopt, std::nullopt};
}

// Has the full share of the list price; tests lower it where the car's costs are to be counted in
// part.
CompanyCar logbook(std::uint8_t private_percent, std::optional<std::uint8_t> commute_percent = std::nullopt) {
  CompanyCar value = car(45678, 100);
  value.logbook = true;
  value.privatePercent = private_percent;
  value.commutePercent = commute_percent;
  return value;
}

TEST(AllowanceLines, are_none_for_a_year_without_inputs) {
  Books books;
  records::AccountingProfile profile;
  // The inputs belong to 2024 while the lines are asked for 2025.
  profile.years["2024"] = {.homeOfficeDays = 10};
  auto lines = allowance_lines_for_year(profile, "2025", books.sources());
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
}

TEST(AllowanceLines, work_out_the_flat_rates_of_the_year) {
  struct Case {
    YearInputs inputs;
    std::string key;
    std::string_view kind;
    std::int64_t cents;
  };
  // Home office days count 6 EUR up to 210 days, so 250 days give no more than 210. Short and full
  // trip days give 3 × 14 + 2 × 28 = 98 EUR. For 35 km in 2025, 20 km count 0.30 EUR and 15 km
  // count 0.38 EUR: 11.70 EUR a day, times 220 is 2,574 EUR. In 2026 the 0.38 EUR apply from the
  // first kilometre, which makes 13.30 EUR a day.
  const Case cases[] = {
      {{.homeOfficeDays = 250}, "2025", "kz163", 126000},
      {{.homeOfficeDays = 210}, "2025", "kz163", 126000},
      {{.homeOfficeDays = 200}, "2025", "kz163", 120000},
      {{.officeMonths = 3}, "2025", "kz172", 31500},
      {{.shortTripDays = 3, .fullTripDays = 2}, "2025", "kz171", 9800},
      {{.businessKilometers = 1000}, "2025", "kz147", 30000},
      {{.commuteDays = 220, .commuteKilometers = 35}, "2025", "kz176", 257400},
      {{.commuteDays = 220, .commuteKilometers = 35}, "2026", "kz176", 292600},
      {{.commuteDays = 100, .commuteKilometers = 10}, "2024", "kz176", 30000},
  };
  for (const Case& c : cases) {
    auto lines = Books{}.lines(c.inputs, c.key);
    ASSERT_TRUE(lines) << c.kind;
    // Exactly one line, so an input has no side effect on another kind.
    ASSERT_EQ(lines->size(), 1u) << c.kind;
    EXPECT_EQ(lines->front().kind.id, c.kind);
    EXPECT_EQ(lines->front().cents, c.cents) << c.kind << " " << c.key;
    EXPECT_EQ(lines->front().date, c.key + "-12-31");
    EXPECT_EQ(lines->front().vatCents, 0);
  }
}

TEST(AllowanceLines, list_the_flat_rates_in_the_order_of_their_kinds) {
  // The smallest input for each flat rate, since the order matters here and not the amounts.
  auto lines = Books{}.lines({.homeOfficeDays = 5,
                              .officeMonths = 1,
                              .shortTripDays = 1,
                              .businessKilometers = 1,
                              .commuteDays = 1,
                              .commuteKilometers = 1});
  ASSERT_TRUE(lines);
  std::vector<std::string_view> ids;
  for (const AllowanceLine& line : *lines) ids.push_back(line.kind.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"kz163", "kz172", "kz171", "kz147", "kz176"}));
}

TEST(AllowanceLines, need_the_rates_of_the_year_for_any_input_but_a_company_car) {
  // The message names the range of years with known rates, here 2024 to 2027.
  const IssueTexts unknown = issue_texts("core-accounting.yearInputsRatesUnknown",
                                         {{"year", "2023"}, {"first", 2024}, {"last", 2027}});
  for (const YearInputs& inputs :
       {YearInputs{.homeOfficeDays = 1}, YearInputs{.furtherWithdrawalsCents = 100}}) {
    auto lines = Books{}.lines(inputs, "2023");
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error().message, unknown.message);
    EXPECT_EQ(lines.error().messageDe, unknown.messageDe);
  }
  // Further withdrawals need the rates of the year but give no line of their own.
  auto withdrawals = Books{}.lines({.furtherWithdrawalsCents = 100}, "2025");
  ASSERT_TRUE(withdrawals);
  EXPECT_TRUE(withdrawals->empty());
  // The car's values come from its list price and the payment rows, so a year without rates is no
  // obstacle.
  EXPECT_TRUE(Books{}.lines({.companyCar = car(45678, 100)}, "2023"));
}

TEST(AllowanceLines, refuse_more_days_than_the_fiscal_year_has) {
  // 200 and 166 days are 366, one more than 2025 has; neither number alone would be too high.
  auto lines = Books{}.lines({.shortTripDays = 200, .fullTripDays = 166});
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().messageDe,
            i18n::translate(i18n::Language::de, "core-accounting.yearInputsTooManyTripDays",
                            {{"year", "2025"}, {"days", 365}}));
}

TEST(AllowanceLines, take_one_percent_of_the_share_of_the_list_price_a_month) {
  // The list price of 45,678 EUR is rounded down to 45,600 EUR, one percent of which is 456 EUR a
  // month. Half the share gives 228 EUR.
  for (auto [percent, monthly] : {std::pair<std::uint8_t, std::int64_t>{100, 45600}, {50, 22800}}) {
    Books books;
    // Well above the 5,472 EUR of private use in a year, so that the cap stays out of the result.
    books.expense("Kfz-Betriebskosten", 10000, "2025-05-05");
    auto lines = books.lines({.companyCar = car(45678, percent)});
    ASSERT_TRUE(lines);
    auto months = lines_of_kind(*lines, "kz106");
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months.front(), (std::pair<std::string, std::int64_t>{"2025-01-31", monthly}));
    // Each line is dated on the last day of its month, whatever its length.
    EXPECT_EQ(months[1].first, "2025-02-28");
    EXPECT_EQ(months.back(), (std::pair<std::string, std::int64_t>{"2025-12-31", monthly}));
  }
}

TEST(AllowanceLines, charge_vat_on_eighty_percent_of_the_full_list_price_after_input_vat) {
  // The VAT line must come out the same for both shares, since its base is the full list price.
  for (std::uint8_t percent : {100, 50}) {
    CompanyCar value = car(45678, percent);
    value.inputVat = true;
    value.fromMonth = 3;
    value.toMonth = 4;
    Books books;
    books.expense("Kfz-Betriebskosten", 10000, "2025-05-05");
    auto lines = books.lines({.companyCar = value});
    ASSERT_TRUE(lines);
    ASSERT_GE(lines->size(), 4u);
    // 80 % of 456 EUR is 364.80 EUR, and 19 % of that is 69.312 EUR, rounded to 69.31 EUR.
    EXPECT_EQ((*lines)[0], (AllowanceLine{"2025-03-31", allowance_kind("kz106-ust"), 36480, 6931}));
    EXPECT_EQ((*lines)[1].date, "2025-04-30");
    // The line without VAT is the monthly value less the VAT base: 91.20 EUR at the full share,
    // but minus 136.80 EUR at half, so a negative line is expected there.
    std::int64_t monthly = percent == 100 ? 45600 : 22800;
    EXPECT_EQ(lines_of_kind(*lines, "kz106").front(),
              (std::pair<std::string, std::int64_t>{"2025-03-31", monthly - 36480}));
  }
}

TEST(AllowanceLines, cap_the_private_use_at_the_cars_costs) {
  Books books;
  // Less than the private use of 12 × 456 = 5,472 EUR, so the cap applies.
  books.expense("Kfz-Betriebskosten", 3000, "2025-05-05");
  auto lines = books.lines({.companyCar = car(45678, 100)});
  ASSERT_TRUE(lines);
  // The monthly lines keep their full amounts; the excess of 2,472 EUR is taken back by one
  // negative line at the end of the year.
  EXPECT_EQ(cents_of(*lines, "kz106"), 547200);
  EXPECT_EQ(lines_of_kind(*lines, "kz106-deckelung"),
            (std::vector<std::pair<std::string, std::int64_t>>{{"2025-12-31", -247200}}));
  EXPECT_EQ(cents_of(*lines, "kz142"), 0);
  EXPECT_EQ(lines->back().kind.id, "kz106-deckelung");
}

TEST(AllowanceLines, add_the_commute_of_the_one_percent_method_and_move_the_distance_allowance_to_the_car) {
  struct Case {
    // In euros, while the expected addition is in cents.
    double costs;
    std::int64_t addition;
  };
  // 0.03 % of 45,600 EUR for 20 km is 273.60 EUR a month, or 3,283.20 EUR in twelve months. With
  // costs of 3,000 EUR the addition stops at these costs.
  for (const Case& c : {Case{10000, 328320}, Case{3000, 300000}}) {
    Books books;
    books.expense("Kfz-Betriebskosten", c.costs, "2025-05-05");
    auto lines = books.lines({.commuteDays = 220, .commuteKilometers = 20, .companyCar = car(45678, 100)});
    ASSERT_TRUE(lines);
    // The distance allowance leaves the private-car kind and reappears under the company car's own
    // kind, so it is not deducted twice.
    EXPECT_EQ(cents_of(*lines, "kz176"), 0);
    EXPECT_EQ(cents_of(*lines, "kz142"), c.addition);
    // 220 days × 20 km × 0.30 EUR is 1,320 EUR, below the addition in both cases; the allowance
    // may not exceed it.
    EXPECT_EQ(cents_of(*lines, "kz176-firmenwagen"), std::min<std::int64_t>(220 * 20 * 30, c.addition));
  }
}

TEST(AllowanceLines, split_the_costs_by_the_logbook) {
  Books books;
  books.expense("Kfz-Betriebskosten", 10000, "2025-05-05");
  // Of costs of 10,000 EUR, 30 % are private and 10 % commuting: 3,000 and 1,000 EUR. The distance
  // allowance of 100 × 10 × 0.30 = 300 EUR remains deductible.
  auto lines = books.lines({.commuteDays = 100, .commuteKilometers = 10, .companyCar = logbook(30, 10)});
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines_of_kind(*lines, "kz106"),
            (std::vector<std::pair<std::string, std::int64_t>>{{"2025-12-31", 300000}}));
  EXPECT_EQ(cents_of(*lines, "kz142"), 100000);
  EXPECT_EQ(cents_of(*lines, "kz176-firmenwagen"), 30000);
  // Shares of the actual costs cannot exceed them, so the logbook needs no cap line.
  EXPECT_TRUE(lines_of_kind(*lines, "kz106-deckelung").empty());
}

TEST(AllowanceLines, book_the_vat_part_of_the_logbook_share_month_by_month) {
  Books books;
  // 30 % of the 1,000 EUR is the VAT base and 30 % of the 190 EUR its VAT, booked in May, the
  // month of the payment.
  books.expense("Kfz-Betriebskosten", 1000, "2025-05-05", 190);
  auto lines = books.lines({.companyCar = logbook(30)});
  ASSERT_TRUE(lines);
  // The VAT line carries the whole private share: nothing is left for a line without VAT.
  EXPECT_EQ(*lines, (std::vector<AllowanceLine>{{"2025-05-31", allowance_kind("kz106-ust"), 30000, 5700}}));
}

TEST(AllowanceLines, count_a_leasing_payment_by_the_days_of_its_service_period_in_the_year) {
  Books books;
  // Paid in 2026, yet it counts for 2025 with the days of the service period that fall in it.
  Receipt& leasing = books.expense("Kfz-Leasing", 12000, "2026-01-15");
  leasing.serviceDate = "2025-07-01";
  leasing.serviceEndDate = "2026-06-30";
  CompanyCar value = logbook(100);
  value.listPricePercent = 50;
  auto lines = books.lines({.companyCar = value});
  ASSERT_TRUE(lines);
  // 184 of the 365 days lie in 2025: 12,000 × 184 / 365 is 6,049.32 EUR, and half of it, the share
  // of the list price, is 3,024.66 EUR.
  EXPECT_EQ(cents_of(*lines, "kz106"), 302466);
}

TEST(AllowanceLines, count_the_depreciation_of_the_car_at_its_share_of_the_list_price) {
  Books books;
  Receipt& purchase = books.expense("Anlage: Pkw", 36000, "2025-01-10");
  purchase.serviceDate = "2025-01-10";
  // Over six years from January, 36,000 EUR give 6,000 EUR of depreciation in 2025.
  purchase.asset = records::Asset{6, std::nullopt, std::nullopt};
  CompanyCar value = logbook(100);
  value.listPricePercent = 25;
  auto lines = books.lines({.companyCar = value});
  ASSERT_TRUE(lines);
  // A quarter of the 6,000 EUR, the share of the list price; the logbook's private part is 100 %
  // and changes nothing.
  EXPECT_EQ(cents_of(*lines, "kz106"), 600000 / 4);
}

TEST(AllowanceLines, add_the_interest_of_the_cars_financing_in_full) {
  Books books;
  Receipt& purchase = books.expense("Anlage: Pkw", 36000, "2025-01-10");
  purchase.asset = records::Asset{6, std::nullopt, std::nullopt};
  // Ties the loan to the car's receipt. It must come before the next expense(), which may
  // invalidate `purchase`.
  books.state.settlements[purchase.id].entries.push_back(records::Entry{.id = "loan-1"});
  books.expense("Darlehenszinsen", 1000, "2025-06-30");
  SettledReceipt& interest = books.rows.back();
  interest.financingRepayment = true;
  // The part after the slash is the id of the car's loan, which is how this interest is recognised
  // as belonging to the car.
  interest.rowKey = interest.receipt.id + "/loan-1";
  // Interest without a link to the loan must not be counted. After this call `interest` may no
  // longer be used.
  books.expense("Darlehenszinsen", 500, "2025-07-31");
  CompanyCar value = logbook(100);
  value.listPricePercent = 50;
  auto lines = books.lines({.companyCar = value});
  ASSERT_TRUE(lines);
  // Half the year's depreciation of 6,000 EUR, the whole interest of the car's loan, no other interest.
  EXPECT_EQ(cents_of(*lines, "kz106"), 300000 + 100000);
}

TEST(AllowanceLines, charge_vat_on_the_logbook_share_of_a_car_bought_within_the_last_sixty_months) {
  struct Case {
    std::string acquired;
    // The number of months in 2025 that still lie within the sixty months. Counting from June 2020
    // they end with May 2025, which leaves five.
    std::size_t vatMonths;
    std::int64_t withoutVat;
  };
  // 36,000 EUR over six years: 6,000 EUR depreciation in 2025 either way, 600 EUR a month of VAT base.
  for (const Case& c : {Case{"2025-01-10", 12, 180000 - 12 * 18000}, Case{"2020-06-15", 5, 180000 - 5 * 18000}}) {
    Books books;
    Receipt& purchase = books.expense("Anlage: Pkw", 36000, c.acquired);
    purchase.asset = records::Asset{6, std::nullopt, std::nullopt};
    CompanyCar value = logbook(30);
    // Input VAT was deducted on the purchase, which brings in VAT on the private share even though
    // the books hold no running costs.
    value.inputVat = true;
    auto lines = books.lines({.companyCar = value});
    ASSERT_TRUE(lines) << c.acquired;
    auto vat_months = lines_of_kind(*lines, "kz106-ust");
    ASSERT_EQ(vat_months.size(), c.vatMonths) << c.acquired;
    EXPECT_EQ(vat_months.front(), (std::pair<std::string, std::int64_t>{"2025-01-31", 18000}));
    EXPECT_EQ(vat_months.back().first, c.vatMonths == 12 ? "2025-12-31" : "2025-05-31");
    // 30 % of the monthly base of 600 EUR is 180 EUR, and 19 % of that is 34.20 EUR.
    EXPECT_EQ(lines->front().vatCents, 3420);
    EXPECT_EQ(lines_of_kind(*lines, "kz106"),
              (std::vector<std::pair<std::string, std::int64_t>>{{"2025-12-31", c.withoutVat}}))
        << c.acquired;
  }
}

TEST(AllowanceLines, place_the_months_of_the_car_within_a_fiscal_year_from_july) {
  Books books;
  books.expense("Kfz-Betriebskosten", 10000, "2025-09-05");
  records::AccountingProfile profile;
  profile.fiscalYearStartMonth = 7;
  CompanyCar value = car(45678, 100);
  // The months run over the turn of the year, so the first is the larger number: September to
  // February are six months.
  value.fromMonth = 9;
  value.toMonth = 2;
  profile.years["2025"] = {.companyCar = value};
  // The range is asked from the period code, so the test does not itself decide which calendar
  // years the key stands for.
  const tax::TextRange year = tax::period_range_of_key("2025", tax::FiscalYearSettings::of(7, {}));
  auto lines = allowance_lines_for_year(profile, "2025", books.sources());
  ASSERT_TRUE(lines);
  auto months = lines_of_kind(*lines, "kz106");
  ASSERT_EQ(months.size(), 6u);
  EXPECT_EQ(months.front().first, year.from.substr(0, 4) + "-09-30");
  EXPECT_EQ(months.back().first, year.to.substr(0, 4) + "-02-28");
  for (const auto& [date, cents] : months) EXPECT_EQ(cents, 45600) << date;
}

TEST(AllowanceLines, ask_for_the_vat_share_of_a_car_without_logbook_or_input_vat) {
  Books books;
  // The running costs carry deductible VAT, and without a logbook nothing says which part of it is
  // private, so the lines are refused.
  books.expense("Kfz-Betriebskosten", 100, "2025-05-05", 19);
  auto lines = books.lines({.companyCar = car(45678, 100)});
  ASSERT_FALSE(lines);
  EXPECT_EQ(
      lines.error().messageDe,
      i18n::translate(i18n::Language::de, "core-accounting.companyCarVatShareMissing", {{"year", "2025"}}));
  // A small business owes no VAT on the private use, so the same car needs no share.
  books.taxModel = "small-business";
  EXPECT_TRUE(books.lines({.companyCar = car(45678, 100)}));
}

TEST(AllowanceLines, give_a_month_whose_vat_value_is_the_monthly_value_no_line_without_vat) {
  Books books;
  // The cost equals one month's value of 456 EUR. Fully private, it gives May a VAT base of the
  // same amount, and nothing remains for a line without VAT.
  books.expense("Kfz-Betriebskosten", 456, "2025-05-05", 86.64);
  CompanyCar value = car(45678, 100);
  value.privatePercent = 100;
  auto lines = books.lines({.companyCar = value});
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines_of_kind(*lines, "kz106-ust"),
            (std::vector<std::pair<std::string, std::int64_t>>{{"2025-05-31", 45600}}));
  auto months = lines_of_kind(*lines, "kz106");
  // The other months have no VAT base and keep their full value.
  EXPECT_EQ(months.size(), 11u);
  for (const auto& [date, cents] : months) EXPECT_NE(date, "2025-05-31");
  // Holds for the cap line as well: lines of zero are left out altogether.
  for (const AllowanceLine& line : *lines) EXPECT_NE(line.cents, 0) << line.kind.id;
}

TEST(MonthIsStandardTaxed, follows_the_tax_model_and_the_end_of_the_small_business_regime) {
  tax::SmallBusinessYears years;
  // The small-business regime ends within June, and that month already counts as standard taxed as
  // a whole.
  years.ends["2025"] = {"2025-06-10", "r7"};
  TaxModelOfYear small_business = [](std::string_view) { return std::string("small-business"); };
  // Months are numbered as year × 12 plus the month counted from 0, so + 4 is May and + 5 is June.
  EXPECT_FALSE(month_is_standard_taxed(2025 * 12 + 4, years, small_business));
  EXPECT_TRUE(month_is_standard_taxed(2025 * 12 + 5, years, small_business));
  // December 2024 comes before the end of the regime, so the tax model still decides.
  EXPECT_FALSE(month_is_standard_taxed(2024 * 12 + 11, years, small_business));
  TaxModelOfYear history = tax_model_of_year({{"2024", "small-business"}, {"2026", "standard"}}, "standard");
  EXPECT_FALSE(month_is_standard_taxed(2024 * 12 + 2, {}, history));
  // Lies before the first entry of the history, so the current model applies.
  EXPECT_TRUE(month_is_standard_taxed(2023 * 12 + 2, {}, history));
  EXPECT_TRUE(month_is_standard_taxed(2026 * 12, {}, history));
}

TEST(AllowanceLines, reach_the_year_report_with_their_direction) {
  // One expense and one income line, the latter with VAT, to show that direction and VAT both
  // arrive.
  std::vector<AllowanceLine> lines = {{"2025-12-31", allowance_kind("kz163"), 1000, 0},
                                      {"2025-05-31", allowance_kind("kz106-ust"), 500, 95}};
  std::vector<tax::ReportLine> report = report_lines_of(lines);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].lineId, "kz163");
  EXPECT_EQ(report[0].labelKey, "core-labels.allowance.homeOfficeDays");
  EXPECT_FALSE(report[0].income);
  EXPECT_TRUE(report[1].income);
  EXPECT_EQ(report[1].vatCents, 95);
}

}  // namespace
}  // namespace moraven::accounting
