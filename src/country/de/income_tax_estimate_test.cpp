/*
 * Checks the estimate, the work expenses and the allowance notes against amounts worked out by
 * hand. Small builders create the least input a case needs, and line_of picks single lines out of
 * the result. Many cases compare two runs that differ in one input or year, which shows the effect
 * of a single rule. A missing line is tested as carefully as a present one, because most zero
 * amounts are left out of the list.
 */
#include "country/de/income_tax_estimate.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "records/json.hpp"

namespace moraven::country::de {
namespace {

using records::IncomeTaxInputs;

// Returns nothing for a missing code, which keeps an omitted line apart from a line holding 0.
std::optional<std::int64_t> line_of(const IncomeTaxEstimate& estimate, std::string_view code) {
  for (const EstimateLine& line : estimate.lines)
    if (line.code == code) return line.cents;
  return std::nullopt;
}

// The default activity isn't "trade", so such a profit gives no room for a trade tax credit unless
// a test asks for it.
BusinessFigures profit_of(std::int64_t cents, std::string activity = "profession") {
  BusinessFigures business;
  business.profitCents = cents;
  business.activity = std::move(activity);
  return business;
}

// An empty person B is enough for joint assessment, since only its presence is looked at.
IncomeTaxInputs married() {
  IncomeTaxInputs inputs;
  inputs.personB = records::PersonInputs{};
  return inputs;
}

// The gross amount drives these tests; the calculation doesn't read the tax class.
records::Wages wages_of(std::int64_t gross) {
  records::Wages wages;
  wages.taxClass = 1;
  wages.grossCents = gross;
  return wages;
}

// 2024 and 2028 lie just outside the supported range and 2027 is its last year, so both edges are
// covered.
TEST(ComputeIncomeTax, gives_no_estimate_outside_the_years_with_a_tariff) {
  EXPECT_FALSE(compute_income_tax(2024, {}, std::nullopt, std::nullopt, 0));
  EXPECT_FALSE(compute_income_tax(2028, {}, std::nullopt, std::nullopt, 0));
  EXPECT_TRUE(compute_income_tax(2027, {}, std::nullopt, std::nullopt, 0));
}

TEST(ComputeIncomeTax, taxes_fifty_thousand_euros_in_2025_single_and_twice_that_jointly) {
  // The flat special-expense allowance (36 EUR, 72 EUR joint) is the only deduction.
  const auto single = compute_income_tax(2025, {}, profit_of(5'003'600), std::nullopt, 0).value();
  // 5'003'600 less the flat 3'600 gives a round taxable income. The joint case doubles profit and
  // allowance, and its tax must be exactly double as well.
  EXPECT_EQ(single.taxableIncomeCents, 5'000'000);
  EXPECT_EQ(line_of(single, "tariffTax"), 1'069'100);
  const auto joint = compute_income_tax(2025, married(), profit_of(10'007'200), std::nullopt, 0).value();
  EXPECT_EQ(line_of(joint, "tariffTax"), 2'138'200);
  EXPECT_EQ(line_of(joint, "specialExpenses"), 7'200);
}

// The inputs fill some optional lines and leave others at zero, so the list proves both the order
// and the omissions; there is no pension or health line, for example.
TEST(ComputeIncomeTax, writes_its_lines_in_the_fixed_order_and_every_key_of_the_estimate) {
  IncomeTaxInputs inputs;
  inputs.personA.wages = wages_of(3'000'000);
  inputs.personA.wages->wageTaxCents = 400'000;
  inputs.householdServices = {{"Reinigung", 100'000}};
  const auto estimate = compute_income_tax(2026, inputs, profit_of(6'000'000), std::nullopt, 500'000).value();
  std::vector<std::string> codes;
  for (const EstimateLine& line : estimate.lines) codes.push_back(line.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"business", "wages", "totalIncome", "specialExpenses",
                                             "taxableIncome", "tariffTax", "householdReduction", "incomeTax",
                                             "solidarity", "withheld", "prepayments", "balance"}));
  EXPECT_EQ(line_of(estimate, "wages"), 3'000'000 - 123'000);
  EXPECT_EQ(line_of(estimate, "householdReduction"), 20'000);
  EXPECT_EQ(line_of(estimate, "withheld"), -400'000);
  EXPECT_EQ(line_of(estimate, "prepayments"), -500'000);
  // The 900'000 are the 400'000 withheld plus the 500'000 prepaid.
  EXPECT_EQ(estimate.balanceCents, estimate.incomeTaxCents + estimate.solidarityCents - 900'000);
  // A default estimate still writes all its keys, including the empty list and the false flag.
  EXPECT_EQ(records::write_json(IncomeTaxEstimate{}),
            R"({"lines":[],"taxableIncomeCents":0,"incomeTaxCents":0,"solidarityCents":0,"balanceCents":0,)"
            R"("childAllowances":false})");
}

// With wages of 80'000 the lump sum shrinks to 80'000, the net is 0 and the line disappears. Real
// expenses of 100'000 aren't limited that way and give a loss of 20'000.
TEST(ComputeIncomeTax, caps_the_lump_sum_at_the_wages) {
  IncomeTaxInputs inputs;
  inputs.personA.wages = wages_of(80'000);
  auto estimate = compute_income_tax(2026, inputs, std::nullopt, std::nullopt, 0).value();
  EXPECT_FALSE(line_of(estimate, "wages"));
  inputs.personA.wages->expenses = {{"Fachbuch", 100'000}};
  estimate = compute_income_tax(2026, inputs, std::nullopt, std::nullopt, 0).value();
  EXPECT_EQ(line_of(estimate, "wages"), -20'000);
}

// No other expenses exist, so the fee of 10'000 vanishes under the lump sum in the first mode, but
// raises the result to 133'000 in the second.
TEST(WorkExpenses, adds_union_fees_beside_the_lump_sum_only_after_2025) {
  records::PersonInputs person;
  person.wages = wages_of(5'000'000);
  person.wages->unionFees = records::Expense{"Verdi", 10'000};
  EXPECT_EQ(work_expenses(*allowance_rates_of(2025), UnionFees::with_other_expenses, person), 123'000);
  EXPECT_EQ(work_expenses(*allowance_rates_of(2026), UnionFees::on_top, person), 133'000);
  person.wages.reset();
  EXPECT_EQ(work_expenses(*allowance_rates_of(2026), UnionFees::on_top, person), 0);
}

TEST(WorkExpenses, give_the_first_twenty_kilometres_to_the_way_not_driven_by_car) {
  records::PersonInputs person;
  // Zero gross wages make the lump sum 0, so the results show the commute alone.
  person.wages = wages_of(0);
  person.wages->commutes = {records::Commute{"", "Werk", "", "", 200, 30, 10}};
  // 200 days with 20 km at 30 cents and 10 km at 38 cents give 196'000. For 2026 all 30 km count
  // 38 cents, which gives 228'000.
  EXPECT_EQ(work_expenses(*allowance_rates_of(2025), UnionFees::with_other_expenses, person), 196'000);
  EXPECT_EQ(work_expenses(*allowance_rates_of(2026), UnionFees::on_top, person), 228'000);
  // The reimbursement exceeds the 228'000, and the result stops at 0 instead of becoming -72'000.
  person.wages->commuteTaxFreeCents = 300'000;
  EXPECT_EQ(work_expenses(*allowance_rates_of(2026), UnionFees::on_top, person), 0);
}

TEST(ComputeIncomeTax, deducts_basic_health_contributions_above_the_cap_in_full) {
  IncomeTaxInputs inputs;
  inputs.personA.insurance.statutoryHealthCents = 500'000;
  inputs.personA.insurance.unemploymentCents = 100'000;
  const auto estimate = compute_income_tax(2026, inputs, profit_of(6'000'000), std::nullopt, 0).value();
  // The basic part is already above the cap, so the 100'000 of unemployment insurance add nothing.
  EXPECT_EQ(line_of(estimate, "healthInsurance"), 500'000);
}

TEST(ComputeIncomeTax, halves_a_party_donation_into_the_reduction_and_keeps_the_rest_as_special_expenses) {
  IncomeTaxInputs inputs;
  inputs.donations = {{"Partei", 200'000, true}};
  const auto estimate = compute_income_tax(2026, inputs, profit_of(6'000'000), std::nullopt, 0).value();
  // Half of 200'000 would be 100'000, but the reduction stops at 82'500. The donation beyond
  // 165'000 is the 35'000 of special expenses, which replaces the flat 3'600.
  EXPECT_EQ(line_of(estimate, "partyReduction"), 82'500);
  EXPECT_EQ(line_of(estimate, "specialExpenses"), 35'000);
}

TEST(ComputeIncomeTax, always_has_the_special_expense_line) {
  EXPECT_EQ(line_of(compute_income_tax(2026, {}, std::nullopt, std::nullopt, 0).value(), "specialExpenses"),
            3'600);
  EXPECT_EQ(
      line_of(compute_income_tax(2026, married(), std::nullopt, std::nullopt, 0).value(), "specialExpenses"),
      7'200);
}

// The same child is tested at a modest and a high income. Only the high one makes the joint
// allowance of 2 × 487'800 = 975'600 worth more than the benefit, which then shows up as its own
// line.
TEST(ComputeIncomeTax,
     keeps_the_child_benefit_when_it_exceeds_the_relief_but_the_surcharge_deducts_the_allowance) {
  IncomeTaxInputs inputs = married();
  inputs.children = {records::ChildInputs{"", "Kim", "2015-01-01", "", 310'800, {}, {}, false}};
  const auto modest = compute_income_tax(2026, inputs, profit_of(6'000'000), std::nullopt, 0).value();
  EXPECT_FALSE(modest.childAllowances);
  EXPECT_FALSE(line_of(modest, "childAllowances"));

  const auto rich = compute_income_tax(2026, inputs, profit_of(30'000'000), std::nullopt, 0).value();
  EXPECT_TRUE(rich.childAllowances);
  EXPECT_EQ(line_of(rich, "childAllowances"), 975'600);
  EXPECT_EQ(line_of(rich, "childBenefit"), 310'800);

  // A single parent's half allowance relieves less than the benefit, yet
  // the surcharge base deducts it.
  IncomeTaxInputs single;
  single.children = inputs.children;
  // Both runs differ only in the child. Equal income tax shows that no allowance was granted, and
  // the lower surcharge shows that its base deducts the allowance anyway.
  const auto none = compute_income_tax(2026, {}, profit_of(25'000'000), std::nullopt, 0).value();
  const auto one = compute_income_tax(2026, single, profit_of(25'000'000), std::nullopt, 0).value();
  EXPECT_FALSE(one.childAllowances);
  EXPECT_EQ(one.incomeTaxCents, none.incomeTaxCents);
  EXPECT_LT(one.solidarityCents, none.solidarityCents);
}

// A refused allowance for the first child must not end the loop. The second child has no benefit,
// so a positive tax relief is enough, and nothing is added back.
TEST(ComputeIncomeTax, compares_children_of_one_birth_date_in_their_input_order) {
  IncomeTaxInputs inputs;
  inputs.children = {records::ChildInputs{"", "A", "2015-01-01", "", 10'000'000, {}, {}, false},
                     records::ChildInputs{"", "B", "2015-01-01", "", 0, {}, {}, false}};
  const auto estimate = compute_income_tax(2026, inputs, profit_of(30'000'000), std::nullopt, 0).value();
  // The first child's high benefit keeps its allowance away; the second gets one.
  EXPECT_EQ(line_of(estimate, "childAllowances"), 487'800);
  EXPECT_FALSE(line_of(estimate, "childBenefit"));
}

TEST(ComputeIncomeTax, gives_a_refund_as_a_negative_balance_and_no_line_for_a_balance_of_zero) {
  IncomeTaxInputs inputs;
  inputs.personA.wages = wages_of(2'000'000);
  inputs.personA.wages->wageTaxCents = 900'000;
  const auto refund = compute_income_tax(2026, inputs, std::nullopt, std::nullopt, 0).value();
  // 900'000 were withheld on wages of 2'000'000, more than the tax due, so the balance is negative
  // and its line keeps the sign.
  EXPECT_LT(refund.balanceCents, 0);
  EXPECT_EQ(line_of(refund, "balance"), refund.balanceCents);

  const auto nothing = compute_income_tax(2026, {}, std::nullopt, std::nullopt, 0).value();
  EXPECT_EQ(nothing.balanceCents, 0);
  EXPECT_FALSE(line_of(nothing, "balance"));
}

// Four times the measure of 124'000 is 496'000, just under the 500'000 of trade tax due. Trade is
// the only income here, so the ceiling is the whole tariff tax and doesn't bind.
TEST(ComputeIncomeTax, credits_the_trade_tax_up_to_the_share_of_the_trade_income) {
  BusinessFigures trade = profit_of(6'000'000, "trade");
  trade.tradeTax = BusinessTradeTax{std::nullopt, 400.0, 500'000, 124'000};
  const auto estimate = compute_income_tax(2026, {}, trade, std::nullopt, 0).value();
  EXPECT_EQ(line_of(estimate, "tradeTaxReduction"), 496'000);
}

// Extreme values at both ends reach sums, differences and shares at once. Only the presence of a
// result is checked, since saturated amounts have no meaningful expected value.
TEST(ComputeIncomeTax, survives_the_largest_amounts_without_overflow) {
  IncomeTaxInputs inputs;
  inputs.personA.wages = wages_of(INT64_MAX);
  inputs.personA.insurance.healthEmployeeCents = INT64_MAX;
  inputs.donations = {{"a", INT64_MAX, false}, {"b", INT64_MAX, false}};
  inputs.churchTaxRefundedCents = INT64_MIN;
  EXPECT_TRUE(compute_income_tax(2026, inputs, profit_of(INT64_MAX), profit_of(INT64_MAX), INT64_MAX));
}

// Wages of 100 are enough for the employment notes, because their presence counts and not their
// size. Four such notes and three general ones make seven; children would add an eighth.
TEST(AllowanceNotes, exist_only_for_2026) {
  IncomeTaxInputs inputs;
  inputs.personA.wages = wages_of(100);
  EXPECT_TRUE(allowance_notes(2025, inputs, 0).empty());
  EXPECT_TRUE(allowance_notes(2027, inputs, 0).empty());
  const std::vector<AllowanceNote> notes = allowance_notes(2026, inputs, 50);
  ASSERT_EQ(notes.size(), 7u);
  EXPECT_EQ(notes[3],
            (AllowanceNote{"homeOffice", "§ 4 Abs. 5 S. 1 Nr. 6c, § 9 Abs. 5 EStG", {600, 126000, 50, 160}}));
  EXPECT_EQ(notes[4].amounts, std::vector<std::int64_t>{3'600});
  // Without wages the employment notes drop out, and the 50 business days have no effect.
  EXPECT_EQ(allowance_notes(2026, {}, 50).size(), 3u);
}

}  // namespace
}  // namespace moraven::country::de
