/*
 * Exercises the trade-tax return mostly through trade_tax_lines, starting from a valid one-period
 * trade and changing the figures under test. Expected values are written out in cents, so rounding
 * and limits are checked to the cent. Since the starting figures cause no stop, a test can
 * attribute any stop to its own change. The last tests cover the rate function directly, extreme
 * amounts and the JSON form.
 */
#include "country/de/trade_tax.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "records/json.hpp"

namespace moraven::country::de {
namespace {

// A trade with one fiscal year, a description and a sender address: no stops.
TradeTaxFigures trade_with_profit(std::int64_t profit) {
  // The rate stays empty, so tests that expect a trade tax must set one.
  TradeTaxFigures figures;
  figures.year = 2025;
  figures.activity = "trade";
  figures.description = "Softwareentwicklung";
  figures.senderPostcode = "10115";
  figures.senderCity = "Berlin";
  figures.periods.push_back({.profit = profit});
  return figures;
}

// Reduces the lines to their numbers, so a test can check which ones appear and in what order
// without their labels and amounts.
std::vector<std::string> line_numbers(const TradeTaxReturn& result) {
  std::vector<std::string> numbers;
  for (const TradeTaxLine& line : result.lines) numbers.push_back(line.line);
  return numbers;
}

TEST(TradeTaxLines, computes_earnings_base_amount_and_trade_tax_of_a_plain_profit) {
  TradeTaxFigures figures = trade_with_profit(5'000'000);
  figures.rate = 400;
  const TradeTaxReturn result = trade_tax_lines(figures);
  EXPECT_EQ(result.earningsBeforeLossCents, 5'000'000);
  EXPECT_EQ(result.earningsCents, 5'000'000);
  // 3.5 % of the 25,500 EUR above the allowance is 892.50 EUR, cut to 892 EUR; 400 % of that is
  // 3,568 EUR.
  EXPECT_EQ(result.measureCents, 89'200);
  EXPECT_EQ(result.tradeTaxCents, 356'800);
  EXPECT_TRUE(result.required);
  EXPECT_TRUE(result.stops.empty());
  ASSERT_EQ(result.lines.size(), 1u);
  EXPECT_EQ(result.lines[0], (TradeTaxLine{"39", "Gewinn aus Gewerbebetrieb", 5'000'000}));
}

TEST(TradeTaxLines, a_return_is_required_only_above_the_allowance) {
  struct Case {
    std::int64_t profit;
    bool required;
    std::int64_t earnings;
  };
  // One cent above the allowance already requires a return, while the earnings still round down to
  // 24,500 EUR and the base amount stays 0.
  for (const Case& c : {Case{2'450'000, false, 2'450'000}, Case{2'450'001, true, 2'450'000},
                        Case{2'459'999, true, 2'450'000}, Case{-100'000, false, 0}}) {
    const TradeTaxReturn result = trade_tax_lines(trade_with_profit(c.profit));
    EXPECT_EQ(result.required, c.required) << c.profit;
    EXPECT_EQ(result.earningsCents, c.earnings) << c.profit;
    EXPECT_EQ(result.measureCents, 0) << c.profit;
    EXPECT_EQ(result.tradeTaxCents, std::nullopt) << c.profit;
  }
}

TEST(TradeTaxLines, adds_back_a_quarter_of_the_weighted_amounts_above_the_additions_allowance) {
  struct Case {
    TradeTaxPeriod period;
    std::int64_t add_back;
  };
  // Apart from the two zero cases, each amount is chosen to weigh exactly 25,000,000 cents, for
  // instance 20 % of 125,000,000. That is 5,000,000 above the allowance, of which a quarter is
  // added. The second case sits exactly on the allowance.
  for (const Case& c : {
           Case{{.profit = 0, .interest = 25'000'000}, 1'250'000},
           Case{{.profit = 0, .interest = 20'000'000}, 0},
           Case{{.profit = 0, .movable = 125'000'000}, 1'250'000},   // 20 %
           Case{{.profit = 0, .electric = 250'000'000}, 1'250'000},  // 10 %
           Case{{.profit = 0, .immovable = 50'000'000}, 1'250'000},  // 50 %
           Case{{.profit = 0, .licences = 100'000'000}, 1'250'000},  // 25 %
           Case{{.profit = 0, .licencesForeign = 900'000'000}, 0},   // never added
       }) {
    TradeTaxFigures figures = trade_with_profit(0);
    figures.periods = {c.period};
    const TradeTaxReturn result = trade_tax_lines(figures);
    EXPECT_EQ(result.addBackCents, c.add_back);
    EXPECT_EQ(result.earningsBeforeLossCents, c.add_back);
  }
}

TEST(TradeTaxLines, the_weighting_truncates_in_each_period) {
  // 99 cents of movable rent count 19 cents in each of two periods, 1.98 EUR
  // in one period 39 cents: the sums are 20,000,039 and 20,000,040.
  TradeTaxFigures figures = trade_with_profit(0);
  figures.periods = {{.profit = 0, .interest = 20'000'001, .movable = 99}, {.profit = 0, .movable = 99}};
  // The one cent lost to truncation shows in the result because 39 / 4 gives 9 and 40 / 4 gives
  // 10.
  EXPECT_EQ(trade_tax_lines(figures).addBackCents, 9);
  figures.periods = {{.profit = 0, .interest = 20'000'001, .movable = 198}};
  EXPECT_EQ(trade_tax_lines(figures).addBackCents, 10);
}

TEST(TradeTaxLines, offsets_the_loss_in_full_up_to_one_million_and_sixty_percent_above) {
  TradeTaxFigures figures = trade_with_profit(200'000'000);
  // The loss is larger than the offset allowed for these earnings, so the limit of 160,000,000
  // decides and not the loss.
  figures.inputs.lossCarryforwardCents = 500'000'000;
  TradeTaxReturn result = trade_tax_lines(figures);
  EXPECT_EQ(result.earningsBeforeLossCents, 200'000'000);
  EXPECT_EQ(result.earningsCents, 200'000'000 - 160'000'000);
  EXPECT_TRUE(result.required);
  EXPECT_EQ(line_numbers(result), (std::vector<std::string>{"39", "148"}));

  // A smaller loss is used up; a loss keeps the return required even without earnings.
  figures.inputs.lossCarryforwardCents = 1'000'000;
  // Here the loss of 1,000,000 is below the limit and is deducted whole.
  EXPECT_EQ(trade_tax_lines(figures).earningsCents, 199'000'000);
  // With negative earnings there is nothing to offset, and rounding holds the earnings at 0.
  figures.periods = {{.profit = -5'000}};
  result = trade_tax_lines(figures);
  EXPECT_EQ(result.earningsCents, 0);
  EXPECT_TRUE(result.required);
}

TEST(TradeTaxLines, property_tax_reduces_the_earnings_and_has_its_line) {
  TradeTaxFigures figures = trade_with_profit(2'500'000);
  // Deducting the property tax takes 2,500,000 down to 2,440,000, below the allowance, so no
  // return is required.
  figures.inputs.propertyTaxCents = 60'000;
  figures.inputs.lossCarryforwardCents = 0;
  const TradeTaxReturn result = trade_tax_lines(figures);
  EXPECT_EQ(result.earningsBeforeLossCents, 2'440'000);
  EXPECT_FALSE(result.required);
  EXPECT_EQ(line_numbers(result), (std::vector<std::string>{"39", "87"}));
}

TEST(TradeTaxLines, the_foreign_licence_line_follows_the_licences_limited_to_them) {
  TradeTaxFigures figures = trade_with_profit(0);
  // The foreign part exceeds the licences it belongs to and is cut from 150,000 to 100,000.
  figures.periods = {{.profit = 0, .licences = 100'000, .licencesForeign = 150'000}};
  TradeTaxReturn result = trade_tax_lines(figures);
  ASSERT_EQ(line_numbers(result), (std::vector<std::string>{"39", "56", "57"}));
  EXPECT_EQ(result.lines[2].cents, 100'000);
  EXPECT_EQ(result.lines[2].field,
            "davon Vergütungen an beschränkt Steuerpflichtige (§ 50a Abs. 1 Nr. 3 EStG)");
  figures.periods[0].licencesForeign = 0;
  result = trade_tax_lines(figures);
  ASSERT_EQ(line_numbers(result), (std::vector<std::string>{"39", "56", "57"}));
  EXPECT_EQ(result.lines[2].cents, 0);
}

TEST(TradeTaxLines, two_fiscal_years_fill_both_rows_and_a_third_has_no_lines) {
  // Each amount is different and above 0, so each line of both rows must appear.
  const TradeTaxPeriod every_amount{.profit = 1'000'000,
                                    .interest = 1,
                                    .movable = 2,
                                    .electric = 3,
                                    .immovable = 4,
                                    .licences = 5,
                                    .licencesForeign = 1};
  TradeTaxFigures figures = trade_with_profit(0);
  figures.periods = {every_amount, every_amount, every_amount};
  const TradeTaxReturn result = trade_tax_lines(figures);
  EXPECT_EQ(line_numbers(result), (std::vector<std::string>{"39", "50", "53", "54", "55", "56", "57", "58",
                                                            "61", "62", "63", "64", "65"}));
  // The third period has no lines of its own, but its profit is in the total.
  EXPECT_EQ(result.lines[0].cents, 3'000'000);
  // The amounts of one period weigh 495 / 100 = 4 cents, so the three together reach only 12.
  EXPECT_EQ(result.earningsBeforeLossCents, 3'000'000);  // the additions stay below the allowance
}

TEST(TradeTaxLines, lists_the_stops_in_their_order) {
  // Starts from empty figures to raise all the stops at once: no periods leave the profit open,
  // and the missing postcode alone is enough for the premises stop.
  TradeTaxFigures figures;
  figures.year = 2025;
  figures.activity = "profession";
  figures.inputs.severalMunicipalities = true;
  figures.inputs.outOfScope = true;
  figures.senderCity = "Berlin";
  EXPECT_EQ(trade_tax_lines(figures).stops,
            (std::vector<TradeTaxStop>{TradeTaxStop::not_trade, TradeTaxStop::several_municipalities,
                                       TradeTaxStop::out_of_scope, TradeTaxStop::profit_open,
                                       TradeTaxStop::description_missing, TradeTaxStop::premises_missing}));

  figures = trade_with_profit(100);
  // A second period without a profit keeps the profit open although the first has one.
  figures.periods.push_back({});
  EXPECT_EQ(trade_tax_lines(figures).stops, std::vector<TradeTaxStop>{TradeTaxStop::profit_open});
  // An absent activity must be treated like one that is not a trade. Removing the open period
  // leaves that as the only stop.
  figures.activity.reset();
  figures.periods.pop_back();
  EXPECT_EQ(trade_tax_lines(figures).stops, std::vector<TradeTaxStop>{TradeTaxStop::not_trade});
}

TEST(TradeTaxLines, shortens_the_description_after_a_whole_word) {
  struct Case {
    std::string given;
    std::string written;
  };
  // The cases cover a cut between words, trimming alone, a word longer than the limit, umlauts
  // counted as single characters, a comma removed after the cut, a first word of exactly 25
  // characters, and white space that includes a no-break space.
  for (const Case& c : {
           Case{"Softwareentwicklung und Beratung, Schulung", "Softwareentwicklung und"},
           Case{"  Grafikdesign  ", "Grafikdesign"},
           Case{std::string(30, 'x'), std::string(25, 'x')},
           Case{"Übersetzungen für Behörden und Gerichte", "Übersetzungen für"},
           Case{"Malerbetrieb, Lackiererei, Trockenbau", "Malerbetrieb"},
           Case{"Aaaaaaaaaaaaaaaaaaaaaaaaa Bbb", "Aaaaaaaaaaaaaaaaaaaaaaaaa"},
           Case{" \u00a0", ""},
       }) {
    TradeTaxFigures figures = trade_with_profit(0);
    figures.description = c.given;
    const TradeTaxReturn result = trade_tax_lines(figures);
    EXPECT_EQ(result.description, c.written) << c.given;
    // The description is the one thing that can raise a stop here, so the list is empty exactly
    // when some text remains.
    EXPECT_EQ(result.stops.empty(), !c.written.empty()) << c.given;
  }
}

TEST(TradeTaxLines, the_premises_replace_the_sender_address_unless_blank) {
  TradeTaxFigures figures = trade_with_profit(0);
  TradeTaxReturn result = trade_tax_lines(figures);
  EXPECT_EQ(result.postcode, "10115");
  EXPECT_EQ(result.city, "Berlin");
  // A blank premises postcode falls back to the sender's, while the city beside it is taken from
  // the premises and trimmed.
  figures.inputs.premisesPostcode = "  ";
  figures.inputs.premisesCity = " Potsdam ";
  result = trade_tax_lines(figures);
  EXPECT_EQ(result.postcode, "10115");
  EXPECT_EQ(result.city, "Potsdam");
  // Now both postcodes are blank, and the premises city cannot make up for that.
  figures.senderPostcode = " ";
  EXPECT_EQ(trade_tax_lines(figures).stops, std::vector<TradeTaxStop>{TradeTaxStop::premises_missing});
}

TEST(TradeTaxLines, shows_the_start_only_in_the_year_of_starting_and_the_year_after) {
  struct Case {
    std::string began;
    std::int32_t year;
    std::optional<std::string> shown;
  };
  // Besides the range of years, the cases cover a day that does not exist, a year without month
  // and day, and a text too short to hold a year. None of these may produce a date.
  for (const Case& c : {Case{"2024-05-01", 2025, "01.05.2024"}, Case{"2024-05-01", 2024, "01.05.2024"},
                        Case{"2024-05-01", 2026, std::nullopt}, Case{"2025-02-30", 2025, std::nullopt},
                        Case{"2025", 2025, std::nullopt}, Case{"202", 2025, std::nullopt}}) {
    TradeTaxFigures figures = trade_with_profit(0);
    figures.year = c.year;
    figures.inputs.beganOn = c.began;
    EXPECT_EQ(trade_tax_lines(figures).beganOn, c.shown) << c.began << " " << c.year;
  }
}

TEST(TradeTaxLines, the_trade_tax_takes_a_rate_only_when_finite_and_positive) {
  // 412.5 % of 19,200 is exactly 79,200, so a fractional rate is not rounded before use.
  EXPECT_EQ(trade_tax_at_rate(19'200, 412.5), 79'200);
  EXPECT_EQ(trade_tax_at_rate(19'200, -400), 0);
  EXPECT_EQ(trade_tax_at_rate(19'200, std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(trade_tax_at_rate(19'200, std::numeric_limits<double>::quiet_NaN()), 0);
  // This product exceeds even the range of a double, and the result must still be the largest
  // 64-bit value.
  EXPECT_EQ(trade_tax_at_rate(std::numeric_limits<std::int64_t>::max(), 1e300),
            std::numeric_limits<std::int64_t>::max());
  // 105,000,000 - 85,750,000 = 19,250,000, which gives 192 whole euros.
  EXPECT_EQ(trade_tax_measure_of(3'000'000), 19'200);
  EXPECT_EQ(trade_earnings_of(2'449'999), 2'440'000);
}

TEST(TradeTaxLines, extreme_typed_amounts_are_held_at_the_limits) {
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  TradeTaxFigures figures = trade_with_profit(largest);
  // Two profits at the limit already exceed 64 bits when added, and the interest and licences push
  // the additions up as well.
  figures.periods.push_back({.profit = largest, .interest = largest, .licences = largest});
  figures.rate = 400;
  const TradeTaxReturn result = trade_tax_lines(figures);
  EXPECT_EQ(result.lines[0].cents, largest);
  EXPECT_EQ(result.earningsBeforeLossCents, largest);
  // The held amount is still rounded down to full 100 EUR.
  EXPECT_EQ(result.earningsCents, largest / 10'000 * 10'000);
  // At 400 % the tax must exceed the base amount, which would fail if the product had wrapped
  // around.
  EXPECT_GT(result.tradeTaxCents.value_or(0), result.measureCents);
}

TEST(TradeTaxLines, writes_its_json_form_with_nulls_and_stop_codes) {
  TradeTaxFigures figures = trade_with_profit(0);
  figures.description = "";
  figures.activity = "self-employed";
  // Compares the whole text, so field order, the nulls for missing values and the spelling of the
  // stop codes are all fixed here.
  EXPECT_EQ(records::write_json(trade_tax_lines(figures)),
            R"({"year":2025,"description":"","postcode":"10115","city":"Berlin","beganOn":null,)"
            R"("lines":[{"line":"39","field":"Gewinn aus Gewerbebetrieb","cents":0}],)"
            R"("earningsBeforeLossCents":0,"addBackCents":0,"earningsCents":0,"measureCents":0,)"
            R"("tradeTaxCents":null,"required":false,"stops":["not-trade","description-missing"]})");
}

}  // namespace
}  // namespace moraven::country::de
