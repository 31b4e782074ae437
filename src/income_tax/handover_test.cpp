/*
 * Checks the hand-over rows for the three kinds of business and the ways a trade's figures can be
 * obtained: estimated from profit, taken from the year's computation or replaced by notices. The
 * tests start from trade_facts, change the one or two facts that matter and compare either the
 * whole list through summary or single rows by index. Those indexes depend on which optional rows
 * are present, so a row added or dropped in the code shifts them. The last test pins the JSON
 * form.
 */
#include "income_tax/handover.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/translate.hpp"
#include "records/json.hpp"

namespace moraven::income_tax {
namespace {

// Has no rate, notice or trade-tax computation, so whatever a test does not add is estimated or
// left out.
HandoverFacts trade_facts(std::int64_t profit) {
  HandoverFacts facts;
  facts.year = 2025;
  facts.activity = "trade";
  facts.description = "Fahrradwerkstatt";
  facts.taxNumber = "21/815/08150";
  facts.periodProfits = {profit};
  facts.prepaymentsCents = 120'000;
  return facts;
}

// The date is the same throughout, as the choice of a notice goes by tax and year.
tax_events::Assessment assessment(std::string tax, std::int32_t year, std::int64_t cents) {
  return {.tax = std::move(tax), .year = year, .dated = "2026-06-01", .assessedCents = cents};
}

// The label, line, amount and source of each row, as one text per row.
std::vector<std::string> summary(const IncomeTaxHandover& handover) {
  std::vector<std::string> rows;
  for (const HandoverRow& row : handover.rows) {
    // Indexed by the enum's value, so the order must match the declaration of HandoverSource.
    static constexpr const char* sources[] = {"books", "notice", "estimate", "payments"};
    rows.push_back(row.field + "|" + row.line.value_or("-") + "|" +
                   (row.cents ? std::to_string(*row.cents) : row.text.value_or("-")) + "|" +
                   sources[static_cast<int>(row.source)]);
  }
  return rows;
}

// Looks the label up the same way as the code does, so the expected texts hold in whatever
// language is set.
std::string label(std::string_view key) { return i18n::translate(key); }

// The figures follow from each other: 3,000,000 less the allowance of 2,450,000 leaves 550,000, of
// which 3.5 percent is 19,250, cut to whole euros as 19,200; at 400 percent that makes 76,800.
TEST(HandoverLines, a_trade_without_computation_estimates_earnings_base_amount_and_trade_tax) {
  HandoverFacts facts = trade_facts(3'000'000);
  facts.rate = 400;
  const IncomeTaxHandover handover = income_tax_handover_lines(facts);
  EXPECT_EQ(summary(handover),
            (std::vector<std::string>{
                label("core-accounting.handoverTradeDescription") + "|4|Fahrradwerkstatt|books",
                label("core-accounting.handoverTaxNumber") + "|5|21/815/08150|books",
                label("core-accounting.handoverTradeProfit") + "|6|3000000|books",
                label("core-accounting.handoverEarnings") + "|51|3000000|estimate",
                label("core-accounting.handoverAllowance") + "|51|2450000|books",
                label("core-accounting.handoverMeasure") + "|51|19200|estimate",
                label("core-accounting.handoverRate") + "|52|400|books",
                label("core-accounting.handoverTradeTax") + "|52|76800|estimate",
                label("core-accounting.handoverPrepayments") + "|-|120000|payments",
            }));
  // Stops before the last row, the prepayments, which must have no form and is checked on its own
  // below.
  for (std::size_t i = 0; i + 1 < handover.rows.size(); ++i)
    EXPECT_EQ(handover.rows[i].form, "Anlage G") << i;
  EXPECT_EQ(handover.rows.back().form, std::nullopt);
  EXPECT_EQ(handover.rows[2].code, "10");
  EXPECT_EQ(handover.rows[2].codeB, "11");
  EXPECT_EQ(handover.rows[5].code, "64");
  EXPECT_EQ(handover.rows[5].codeB, "65");
  EXPECT_EQ(handover.rows[7].code, "66");
  EXPECT_EQ(handover.rows[7].codeB, "67");
  EXPECT_FALSE(handover.profitOpen);
}

TEST(HandoverLines, estimated_earnings_are_whole_hundreds_of_a_positive_profit) {
  struct Case {
    std::int64_t profit;
    std::int64_t earnings;
    std::int64_t measure;
  };
  // One profit just under the allowance, which is cut to whole hundreds of euros and gives no
  // measure; a loss, which gives earnings of 0 instead of a negative figure; and one above the
  // allowance, where 3.5 percent of 2,550,000 is 89,250, cut to 89,200.
  for (const Case& c :
       {Case{2'449'999, 2'440'000, 0}, Case{-500'000, 0, 0}, Case{5'000'000, 5'000'000, 89'200}}) {
    const IncomeTaxHandover handover = income_tax_handover_lines(trade_facts(c.profit));
    // Three opening rows, then earnings, allowance and measure, then the prepayments.
    ASSERT_EQ(handover.rows.size(), 7u) << c.profit;  // no rate: no rate row and no trade tax
    EXPECT_EQ(handover.rows[3].cents, c.earnings) << c.profit;
    EXPECT_EQ(handover.rows[5].cents, c.measure) << c.profit;
  }
}

TEST(HandoverLines, the_trade_tax_computation_gives_earnings_and_base_amount) {
  // The profit is set far from the computed earnings, so an estimate made from it would show up in
  // rows 3 and 5.
  HandoverFacts facts = trade_facts(9'000'000);
  facts.tradeTax = country::de::TradeTaxReturn{.earningsCents = 4'000'000, .measureCents = 54'200};
  facts.rate = 412.5;
  const IncomeTaxHandover handover = income_tax_handover_lines(facts);
  ASSERT_EQ(handover.rows.size(), 9u);
  EXPECT_EQ(handover.rows[3].cents, 4'000'000);
  EXPECT_EQ(handover.rows[5].cents, 54'200);
  EXPECT_EQ(handover.rows[6].text, "412,5");
  EXPECT_EQ(handover.rows[6].cents, std::nullopt);
  EXPECT_EQ(handover.rows[7].cents, 223'575);  // floor(54,200 × 4.125)
}

TEST(HandoverLines, recorded_notices_of_the_year_replace_the_estimates) {
  HandoverFacts facts = trade_facts(3'000'000);
  // The first two have the wrong year and the last is for another tax, so none of them may be
  // used. Of the two matching measure notices the first in the list counts, hence 30,000 below.
  facts.assessments = {assessment("trade-measure", 2024, 1), assessment("trade", 2026, 2),
                       assessment("trade-measure", 2025, 30'000), assessment("trade-measure", 2025, 40'000),
                       assessment("income", 2025, 5)};
  IncomeTaxHandover handover = income_tax_handover_lines(facts);
  EXPECT_EQ(summary(handover),
            (std::vector<std::string>{
                label("core-accounting.handoverTradeDescription") + "|4|Fahrradwerkstatt|books",
                label("core-accounting.handoverTaxNumber") + "|5|21/815/08150|books",
                label("core-accounting.handoverTradeProfit") + "|6|3000000|books",
                label("core-accounting.handoverMeasure") + "|51|30000|notice",
                label("core-accounting.handoverPrepayments") + "|-|120000|payments",
            }));

  // A trade-tax notice shows without a rate; with one the rate row stays.
  facts.assessments.push_back(assessment("trade", 2025, 123'400));
  // The new notice adds its row at index 4, after the measure and before the prepayments.
  handover = income_tax_handover_lines(facts);
  ASSERT_EQ(handover.rows.size(), 6u);
  EXPECT_EQ(summary(handover)[4], label("core-accounting.handoverTradeTax") + "|52|123400|notice");
  facts.rate = 400;
  // The rate row now takes index 4 and moves the tax to 5. The tax must remain the notice's
  // 123,400 and not become 120,000, which is 30,000 at 400 percent.
  handover = income_tax_handover_lines(facts);
  ASSERT_EQ(handover.rows.size(), 7u);
  EXPECT_EQ(handover.rows[4].text, "400");
  EXPECT_EQ(handover.rows[5].cents, 123'400);
}

TEST(HandoverLines, a_profession_lists_its_profit_of_the_known_periods_and_the_prepayments) {
  HandoverFacts facts = trade_facts(0);
  facts.activity = "profession";
  // The open period contributes nothing to the sum, so the profit is 1,234,500, but it must set
  // profitOpen.
  facts.periodProfits = {std::nullopt, 1'234'500};
  // A rate has no effect outside a trade: the list below holds no trade-tax rows.
  facts.rate = 400;
  const IncomeTaxHandover handover = income_tax_handover_lines(facts);
  EXPECT_EQ(summary(handover),
            (std::vector<std::string>{
                label("core-accounting.handoverProfessionDescription") + "|4|Fahrradwerkstatt|books",
                label("core-accounting.handoverTaxNumber") + "|5|21/815/08150|books",
                label("core-accounting.handoverProfessionProfit") + "|6|1234500|books",
                label("core-accounting.handoverPrepayments") + "|-|120000|payments",
            }));
  EXPECT_EQ(handover.rows[0].form, "Anlage S");
  EXPECT_EQ(handover.rows[2].code, "100");
  EXPECT_EQ(handover.rows[2].codeB, "300");
  EXPECT_TRUE(handover.profitOpen);
}

TEST(HandoverLines, other_self_employed_work_uses_its_own_lines_and_codes) {
  HandoverFacts facts = trade_facts(700);
  facts.activity = "self-employed";
  const IncomeTaxHandover handover = income_tax_handover_lines(facts);
  // Three opening rows and the prepayments; only a trade gets more.
  ASSERT_EQ(handover.rows.size(), 4u);
  EXPECT_EQ(handover.rows[0].line, "18");
  EXPECT_EQ(handover.rows[1].line, "19");
  EXPECT_EQ(handover.rows[2].line, "20");
  EXPECT_EQ(handover.rows[2].field, label("core-accounting.handoverOtherProfit"));
  EXPECT_EQ(handover.rows[2].code, "140");
  EXPECT_EQ(handover.rows[2].codeB, "340");

  facts.activity.reset();  // no activity counts as a profession
  EXPECT_EQ(income_tax_handover_lines(facts).rows[2].code, "100");
}

TEST(HandoverLines, the_rate_is_written_in_plain_decimals_with_a_comma) {
  struct Case {
    double rate;
    std::string text;
  };
  // The last two are values that the shortest notation would write with an exponent, and 0.1 shows
  // that no digits of its inexact binary value leak into the text.
  for (const Case& c : {Case{400, "400"}, Case{412.5, "412,5"}, Case{0.1, "0,1"},
                        Case{1e21, "1000000000000000000000"}, Case{0.000001, "0,000001"}}) {
    HandoverFacts facts = trade_facts(0);
    facts.rate = c.rate;
    // Without a notice the rate follows the three opening rows, earnings, allowance and measure,
    // which puts it at index 6.
    EXPECT_EQ(income_tax_handover_lines(facts).rows[6].text, c.text) << c.rate;
  }
}

TEST(HandoverLines, writes_every_key_with_nulls_for_absent_values) {
  const IncomeTaxHandover empty{.year = 2025, .euerSent = true};
  // Compared as exact text, so the order of the keys counts too; it follows the order of the
  // fields in record_form.
  EXPECT_EQ(records::write_json(empty), R"({"year":2025,"rows":[],"euerSent":true,"profitOpen":false})");
  const HandoverRow check_only{.field = "Prüfen", .source = HandoverSource::payments};
  // Only the label and the source are set; the other keys must still appear, as null, and the
  // source is written as its code rather than a number.
  EXPECT_EQ(records::write_json(check_only),
            R"({"form":null,"line":null,"code":null,"codeB":null,"field":"Prüfen","cents":null,"text":null,)"
            R"("source":"payments"})");
}

}  // namespace
}  // namespace moraven::income_tax
