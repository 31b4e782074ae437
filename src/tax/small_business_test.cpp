/*
 * Runs the small-business turnover rules on receipts built in place, from adding up a year's
 * payments to the tax model, tax date and VAT split that follow once a limit is passed. The
 * turnover tests feed paid incomes into the yearly checks and compare findings, crossing points
 * and ends. Several later tests start from a hand-written map of ends, so they show what an end
 * does without working one out. One test replays a chain of edits on a single kept calculation and
 * compares it with a fresh one after each step, so the order of its steps matters. Receipts are
 * given in euros, totals in cents.
 */
#include "tax/small_business.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "tax/small_business_kept.hpp"
#include "tax/test_support.hpp"

namespace moraven::tax {
namespace {

using testing::receipt_of;
using testing::settled;

// A small-business income with the given net euros paid on the date.
SettledReceipt income(std::string id, double net, std::string paid, std::string tax_case = "small-business") {
  Receipt receipt = receipt_of("income", net, std::move(id));
  receipt.netAmount = net;
  receipt.vatAmount = 0;
  receipt.taxCase = std::move(tax_case);
  // Copied rather than moved, because the next line still needs the text for the payment date.
  // Invoice and payment therefore share one day unless a test changes one of them.
  receipt.invoiceDate = paid;
  return settled(std::move(receipt), std::move(paid));
}

// Reaching 25,000 euros is not enough: 20,000 + 5,000 gives 2,500,000 cents and no finding. One
// cent more gives 2,500,001, and the receipt that brought the total there is named as the crossing
// point.
TEST(SmallBusinessYearCheck, passes_a_limit_only_when_strictly_above_it) {
  std::vector<SettledReceipt> exactly = {income("a", 20000, "2025-03-01"), income("b", 5000, "2025-04-01")};
  EXPECT_TRUE(small_business_year_check(exactly, "2025").findings.empty());
  std::vector<SettledReceipt> above = {income("a", 20000, "2025-03-01"), income("b", 5000.01, "2025-04-01")};
  SmallBusinessCheck check = small_business_year_check(above, "2025");
  EXPECT_EQ(check.findings, (std::vector<std::string>{"year-over-25k"}));
  EXPECT_EQ(check.over25k, (CrossingPoint{"2025-04-01", "b"}));
  EXPECT_EQ(check.yearTotalCents, 2'500'001);
  // The comparison is just as strict for the year before: exactly 25,000 euros in 2024 do not end
  // 2025 on its first of January. No receipt is dated in 2025, but it is still looked at as the
  // year after a dated one.
  std::vector<SettledReceipt> previous = {income("p", 25000, "2024-06-01")};
  EXPECT_TRUE(small_business_year_check(previous, "2025").findings.empty());
  EXPECT_EQ(small_business_years(previous, std::nullopt).ends.count("2025"), 0u);
}

TEST(SmallBusinessYearCheck, counts_the_smaller_receipt_id_first_on_the_same_date) {
  // Listed with "b" first, so the result can't come from the input order. Sorted by id, "a" brings
  // the total to 50,000 and passes the lower limit, then "b" brings it to 110,000 and passes the
  // upper one.
  std::vector<SettledReceipt> receipts = {income("b", 60000, "2025-05-01"), income("a", 50000, "2025-05-01")};
  SmallBusinessCheck check = small_business_year_check(receipts, "2025");
  EXPECT_EQ(check.over25k, (CrossingPoint{"2025-05-01", "a"}));
  EXPECT_EQ(check.over100k, (CrossingPoint{"2025-05-01", "b"}));
  // The order of the texts counts in this comparison: the finding for the upper limit is added
  // before the one for the lower.
  EXPECT_EQ(check.findings, (std::vector<std::string>{"year-over-100k", "year-over-25k"}));
}

TEST(SmallBusinessYearCheck, holds_huge_totals_at_the_limit_instead_of_wrapping) {
  // Each amount is 1e20 cents, more than the 64-bit maximum of about 9.2e18. The first payment
  // alone already fills the range and passes both limits, and adding the second must leave the
  // total there instead of turning it negative.
  std::vector<SettledReceipt> receipts = {income("a", 1e18, "2025-03-01"), income("b", 1e18, "2025-04-01")};
  SmallBusinessCheck check = small_business_year_check(receipts, "2025");
  EXPECT_EQ(check.yearTotalCents, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(check.over100k, (CrossingPoint{"2025-03-01", "a"}));
}

TEST(SmallBusinessYears, end_in_the_founding_year_at_25000_euros_and_otherwise_at_100000) {
  // The running total is 20,000 in March and 30,000 in June. That passes 25,000 with "b" but stays
  // below 100,000, so whether 2025 ends depends on it being the founding year.
  std::vector<SettledReceipt> receipts = {income("a", 20000, "2025-03-01"), income("b", 10000, "2025-06-01")};
  EXPECT_EQ(small_business_years(receipts, 2025).ends.at("2025"), (SmallBusinessEnd{"2025-06-01", "b"}));
  // With no founding year given, the June crossing doesn't end 2025. It is reported as a candidate
  // instead, because the year before had no turnover and 2025 has small-business income.
  SmallBusinessYears no_founding = small_business_years(receipts, std::nullopt);
  EXPECT_EQ(no_founding.ends.count("2025"), 0u);
  EXPECT_EQ(no_founding.foundingYearCandidates.at("2025"), (CrossingPoint{"2025-06-01", "b"}));
  EXPECT_TRUE(no_founding.smallBusinessYears.contains("2025"));
  // The next year ends on its first of January.
  EXPECT_EQ(no_founding.ends.at("2026"), (SmallBusinessEnd{"2026-01-01", ""}));
  EXPECT_EQ(small_business_years_list(receipts, std::nullopt).size(), 1u);
}

TEST(SmallBusinessYears, kept_across_changes_equal_the_years_worked_out_afresh) {
  // Each step changes the books of the one before; the kept years take
  // again only the receipts whose slices changed.
  struct Step {
    const char* change;
    std::vector<SettledReceipt> receipts;
    std::optional<std::int32_t> founding;
  };
  const std::vector<SettledReceipt> books = {income("a", 20000, "2024-03-01"), income("b", 10000, "2024-06-01"),
                                             income("c", 90000, "2025-02-01"), income("d", 20000, "2025-05-01")};
  // The payment of "b" leaves 2024 with 20,000 euros, no longer above the limit, and raises 2025
  // to 120,000. One edit thus changes two years, and also whether 2025 ends on its first day.
  std::vector<SettledReceipt> moved = books;
  moved[1].paymentDate = "2025-01-15";
  std::vector<SettledReceipt> smaller = moved;
  smaller[2].paidAmountEur = 1000;
  smaller[2].receipt.netAmount = 1000;
  // Payments are sorted before they are added up, so this order must give the same years as the
  // books themselves.
  std::vector<SettledReceipt> same_total_other_order = {books[1], books[0], books[3], books[2]};
  std::vector<SettledReceipt> unpaid = books;
  unpaid[2].paymentDate.reset();
  // A purchase whose disposal names "d" a sale, which leaves its payment out
  // of the turnover although "d" itself did not change; then its cancellation.
  std::vector<SettledReceipt> with_sale = books;
  with_sale.push_back(settled(receipt_of("expense", 1000, "car"), "2024-01-01"));
  with_sale.back().receipt.asset = records::Asset{6, records::AssetDisposal{"2025-05-01", "d"}, std::nullopt};
  std::vector<SettledReceipt> sale_cancelled = with_sale;
  // A cancellation of an asset sale counts as part of that sale, so neither "d" nor this negative
  // income enters the turnover.
  sale_cancelled.push_back(income("storno", -20000, "2025-05-02"));
  sale_cancelled.back().receipt.cancelsReceiptId = "d";
  std::vector<SettledReceipt> sale_undone = sale_cancelled;
  // Index 4 is the purchase, appended after the four receipts of the books. Without its disposal
  // nothing names "d" as a sale any more, which also changes how the untouched "d" and its
  // cancellation are treated.
  sale_undone[4].receipt.asset.reset();
  // An edit of a receipt that leaves its payment in place: not counted as turnover any more.
  std::vector<SettledReceipt> not_taxable = books;
  not_taxable[0].receipt.taxCase = "not-taxable";
  // Part payments of one receipt, one of them in the other year.
  std::vector<SettledReceipt> in_parts = books;
  in_parts[2].receipt.netAmount = 45000;
  // The copy goes in directly behind the original, so both parts carry the same receipt id and
  // differ only in the payment date set next.
  in_parts.insert(in_parts.begin() + 3, in_parts[2]);
  in_parts[3].paymentDate = "2024-12-20";
  // An income past the limit in a year of its own and a service date in the year after.
  std::vector<SettledReceipt> crossing = books;
  // The 30,000 euros end 2027 at "e" when it is the founding year, and end 2028 on its first of
  // January. The service date makes 2028 a dated year without any payment in it, so 2029 is looked
  // at as well.
  crossing.push_back(income("e", 30000, "2027-04-01"));
  crossing.back().receipt.serviceDate = "2028-01-05";
  // Steps that return to earlier books, or follow an empty list, show that nothing of the states
  // in between is left behind. Steps that change only the founding year show that it is applied
  // anew to unchanged totals.
  const std::vector<Step> steps = {
      {"the books", books, std::nullopt},
      {"the same again", books, std::nullopt},
      {"founded in the first year", books, 2024},
      {"founded in the second year", books, 2025},
      {"a payment moved into the next year", moved, 2025},
      {"a payment made smaller", smaller, 2025},
      {"the first books again", books, 2025},
      {"the receipts in another order", same_total_other_order, 2025},
      {"a payment undone", unpaid, std::nullopt},
      {"an asset sale named", with_sale, std::nullopt},
      {"the sale cancelled", sale_cancelled, 2025},
      {"the disposal taken back", sale_undone, 2025},
      {"a receipt no longer taxable", not_taxable, std::nullopt},
      {"a receipt paid in parts", in_parts, 2024},
      {"an income crossing the limit", crossing, 2027},
      {"no receipts", {}, std::nullopt},
      {"the first books once more", books, 2024},
  };
  // Lives through all the steps. Created inside the loop, it would start empty each time and the
  // test would no longer cover changes.
  KeptSmallBusinessYears kept;
  std::vector<SettledReceipt> before;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    // The changes are worked out against the previous step's receipts, so `before` may only move
    // on at the end of the round. A failure here stops the test, since each later step builds on
    // this state.
    ASSERT_TRUE(kept.take_receipts(testing::receipts_changed(before, step.receipts),
                                   testing::slices_in(step.receipts)));
    EXPECT_EQ(kept.years(step.founding), small_business_years(step.receipts, step.founding));
    before = step.receipts;
  }
}

// The turnover and its crossing stay the same, 30,000 euros in 2025; only the profile's founding
// year decides which text the finding gets.
TEST(SmallBusinessFindings, rename_the_limit_in_the_founding_year) {
  std::vector<SettledReceipt> receipts = {income("a", 30000, "2025-03-01")};
  records::AccountingProfile profile;
  profile.foundingYear = 2025;
  EXPECT_EQ(small_business_findings(receipts, profile, "2025").findings,
            (std::vector<std::string>{"founding-year-over-25k"}));
  profile.foundingYear = 2024;
  EXPECT_EQ(small_business_findings(receipts, profile, "2025").findings,
            (std::vector<std::string>{"year-over-25k"}));
}

TEST(Turnover, leaves_out_asset_sales_tax_payments_and_other_tax_cases) {
  // Each receipt here breaks one rule for turnover, except "rc". The amounts of 30,000 euros would
  // show up clearly if one of them were counted by mistake.
  SettledReceipt sale = income("sale", 30000, "2025-03-01");
  sale.receipt.category = "Anlagenverkauf";
  SettledReceipt named_sale = income("named", 30000, "2025-03-01");
  SettledReceipt purchase = settled(receipt_of("expense", 1000, "car"), "2024-01-01");
  // The income "named" has nothing on itself that marks it as a sale. It becomes one only through
  // this purchase, whose disposal gives its id, so the set has to be built from all receipts
  // together.
  purchase.receipt.asset = records::Asset{6, records::AssetDisposal{"2025-03-01", "named"}, std::nullopt};
  SettledReceipt cancellation = income("storno", -30000, "2025-03-02");
  cancellation.receipt.cancelsReceiptId = "named";
  SettledReceipt refund = income("refund", 30000, "2025-03-01");
  refund.receipt.taxPayment = records::TaxPayment{"vat", "2025-01", false, false};
  SettledReceipt not_taxable = income("nt", 30000, "2025-03-01", "not-taxable");
  SettledReceipt domestic_reverse = income("rc", 100, "2025-03-01", "reverse-charge");
  // Differs from "rc" only in its id and in the country class set next: reverse-charge income
  // counts as turnover for Germany but not for another EU member.
  SettledReceipt foreign_reverse = income("rc2", 100, "2025-03-01", "reverse-charge");
  foreign_reverse.countryClass = CountryClass::eu_member;
  SettledReceipt unpaid = income("open", 100, "2025-03-01");
  unpaid.paymentDate.reset();
  std::vector<SettledReceipt> receipts = {sale,   named_sale,  purchase,         cancellation,
                                          refund, not_taxable, domestic_reverse, foreign_reverse,
                                          unpaid};
  AssetSaleSet sales = asset_sale_set(std::span<const SettledReceipt>(receipts));
  EXPECT_TRUE(sales.contains("named"));
  EXPECT_TRUE(sales.contains("storno"));
  std::vector<TurnoverEntry> entries = year_turnover_entries(receipts, "2025");
  // Only "rc" is left, its 100 euros given as 10,000 cents.
  EXPECT_EQ(entries, (std::vector<TurnoverEntry>{{"2025-03-01", "rc", 10000}}));
  // A text that is not a year gives no entries rather than an error.
  EXPECT_TRUE(year_turnover_entries(receipts, "20x5").empty());
}

TEST(EffectiveTaxModel, turns_standard_from_the_end_and_for_the_crossing_receipt) {
  // The end of 2025 comes from a sale and that of 2026 from the turnover of the year before, which
  // is why the latter names no receipt.
  SmallBusinessEnds ends = {{"2025", {"2025-06-01", "b"}}, {"2026", {"2026-01-01", ""}}};
  EXPECT_EQ(effective_tax_model(ends, "small-business", "b", "2025-06-01"), "standard");
  EXPECT_EQ(effective_tax_model(ends, "small-business", "a", "2025-05-31"), "small-business");
  // The crossing receipt is taxed whatever its date, even the day before the end, while "a" on
  // that same day keeps the small-business model.
  EXPECT_EQ(effective_tax_model(ends, "small-business", "b", "2025-05-31"), "standard");
  EXPECT_EQ(effective_tax_model(ends, "small-business", "c", "2025-06-01"), "standard");
  // Ends are looked up by the year of the date, and 2024 has none.
  EXPECT_EQ(effective_tax_model(ends, "small-business", "c", "2024-12-31"), "small-business");
  EXPECT_EQ(effective_tax_model(ends, "small-business", "c", "2026-01-01"), "standard");
  // The model text is compared exactly, capital letters included; any other text comes back
  // unchanged.
  EXPECT_EQ(effective_tax_model(ends, "Small-business", "c", "2025-06-01"), "Small-business");
  // Too short to hold a year, so no end can apply and the model stays.
  EXPECT_EQ(effective_tax_model(ends, "small-business", "c", "202"), "small-business");
  // At a year's start only an end on its first of January has taken effect. The one of June 2025
  // comes too late for that.
  EXPECT_EQ(effective_tax_model_at_year_start(ends, "small-business", "2026"), "standard");
  EXPECT_EQ(effective_tax_model_at_year_start(ends, "small-business", "2025"), "small-business");
}

TEST(SmallBusinessEndPosition, tells_how_the_end_touches_an_income) {
  SmallBusinessEnds ends = {{"2025", {"2025-06-01", "x"}}};
  auto position = [&](std::string service, std::optional<std::string> paid) {
    // For an unpaid income the January date is only there to build the receipt; the payment date
    // is replaced two lines below. `value_or` copies, so `paid` is still intact when it is moved.
    SettledReceipt part = income("r", 100, paid.value_or("2025-01-01"));
    part.receipt.serviceDate = std::move(service);
    part.paymentDate = std::move(paid);
    return small_business_end_position(part, ends);
  };
  // The service date decides first: after the end, an income is taxable once paid. Performed
  // before the end, it is only noted as paid after it, or untouched when the payment came earlier
  // or is still open.
  EXPECT_EQ(position("2025-07-01", std::nullopt), SmallBusinessEndPosition::unpaid_after_end);
  EXPECT_EQ(position("2025-07-01", "2025-07-10"), SmallBusinessEndPosition::taxable_after_end);
  EXPECT_EQ(position("2025-05-01", "2025-07-10"), SmallBusinessEndPosition::paid_after_end);
  EXPECT_EQ(position("2025-05-01", "2025-05-10"), SmallBusinessEndPosition::untouched);
  EXPECT_EQ(position("2025-05-01", std::nullopt), SmallBusinessEndPosition::untouched);
  EXPECT_EQ(small_business_end_position(income("r", 100, "2025-07-10"), {}),
            SmallBusinessEndPosition::untouched);
}

TEST(SmallBusinessEndPosition, taxes_the_crossing_receipt_but_not_an_earlier_id_of_the_same_day) {
  // The running total is 5,000 after "a" and 35,000 after "b" on the same day. Comparing dates
  // alone would tax both, so the receipt id has to decide as well.
  std::vector<SettledReceipt> receipts = {income("a", 5000, "2025-06-01"), income("b", 30000, "2025-06-01")};
  SmallBusinessEnds ends = small_business_years(receipts, 2025).ends;
  ASSERT_EQ(ends.at("2025"), (SmallBusinessEnd{"2025-06-01", "b"}));
  EXPECT_EQ(small_business_end_position(receipts[0], ends), SmallBusinessEndPosition::untouched);
  EXPECT_EQ(small_business_end_position(receipts[1], ends), SmallBusinessEndPosition::taxable_after_end);
}

TEST(TaxDateAfterSmallBusinessEnd, follows_the_end_position) {
  SmallBusinessEnds ends = {{"2025", {"2025-06-01", "x"}}};
  SettledReceipt before = income("r", 100, "2025-07-10");
  before.receipt.serviceDate = "2025-05-01";
  before.receipt.invoiceDate = "2025-05-02";
  // Performed before the end and paid after it: the ordinary tax date of untaxed income.
  EXPECT_EQ(tax_date_after_small_business_end(before, {}, ends, {}), tax_date(before, {}, {}));
  // Performed and paid after the end, the income is taxed on its payment date, and has no tax date
  // as long as it is unpaid.
  SettledReceipt after = income("r", 100, "2025-07-10");
  after.receipt.serviceDate = "2025-07-01";
  EXPECT_EQ(tax_date_after_small_business_end(after, {}, ends, {}), "2025-07-10");
  after.paymentDate.reset();
  EXPECT_EQ(tax_date_after_small_business_end(after, {}, ends, {}), std::nullopt);
}

TEST(VatSplitOfGross, taxes_incomes_after_the_end_at_19_or_7_percent) {
  SmallBusinessEnds ends = {{"2025", {"2025-06-01", "x"}}};
  // The VAT has to come out of the gross amount, as the receipt itself states none: 119 euros at
  // 19 percent are 100 net and 19 tax, and 107 at 7 percent are 100 and 7.
  SettledReceipt after = income("r", 119, "2025-07-10");
  after.receipt.grossAmount = 119;
  after.receipt.serviceDate = "2025-07-01";
  EXPECT_EQ(vat_split_of_gross(after, ends), (VatSplitOfGross{19, 10000, 1900, 0}));
  after.receipt.vatRate = 7.0;
  after.receipt.grossAmount = 107;
  EXPECT_EQ(vat_split_of_gross(after, ends), (VatSplitOfGross{7, 10000, 700, 0}));
  // Neither of the two rates, so the split falls back to 19 percent.
  after.receipt.vatRate = 5.5;
  EXPECT_EQ(vat_split_of_gross(after, ends)->rate, 19);
  after.paymentDate.reset();
  EXPECT_EQ(vat_split_of_gross(after, ends), std::nullopt);
}

TEST(ClearDeductibleVat, removes_input_vat_while_the_regime_applies) {
  SmallBusinessEnds ends = {{"2025", {"2025-06-01", "x"}}};
  Receipt early = receipt_of("expense", 119, "early");
  early.invoiceDate = "2025-03-01";
  early.deductibleVatAmount = 19;
  Receipt late = early;
  late.id = "late";
  late.invoiceDate = "2025-08-01";
  // Settled without a payment date, so the two receipts differ only in id and invoice date, one on
  // each side of the end in June.
  std::vector<SettledReceipt> receipts = {settled(early), settled(late)};
  std::vector<DatedTaxModel> models = {{"2024", "small-business"}};
  std::vector<SettledReceipt> changed;
  // The result views either `receipts` or `changed`, so both must outlive it. "early" falls under
  // the small-business model and loses its 19 euros, "late" comes after the end and keeps them,
  // and the receipts passed in stay as they were.
  const auto cleared =
      without_deductible_vat_at(receipts, deductions_outside_standard(ends, receipts, models, "standard"), changed);
  EXPECT_EQ(cleared.data(), changed.data());
  EXPECT_EQ(cleared[0].receipt.deductibleVatAmount, 0);
  EXPECT_EQ(cleared[1].receipt.deductibleVatAmount, 19);
  EXPECT_EQ(receipts[0].receipt.deductibleVatAmount, 19);
  // Nothing to take away: the receipts themselves, no copy.
  std::vector<SettledReceipt> untouched;
  EXPECT_EQ(without_deductible_vat_at(receipts, {}, untouched).data(), receipts.data());
  EXPECT_TRUE(untouched.empty());
  records::AccountingProfile profile;
  profile.taxModel = "standard";
  std::vector<SettledReceipt> standard = {settled(early)};
  // This variant changes the receipts in place. Under a standard profile it has nothing to remove,
  // even before the end.
  clear_deductible_vat_by_profile(ends, standard, profile);
  EXPECT_EQ(standard[0].receipt.deductibleVatAmount, 19);
}

TEST(SmallBusinessCaseConflict, flags_income_that_does_not_fit_the_model) {
  Receipt booked_small = income("r", 100, "2025-01-01").receipt;
  EXPECT_EQ(small_business_case_conflict(booked_small, "standard", {"standard", true}),
            SmallBusinessConflict::income_taxed_after_change);
  // Same receipt and models as above; the flag alone decides whether there is a conflict.
  EXPECT_EQ(small_business_case_conflict(booked_small, "standard", {"standard", false}),
            SmallBusinessConflict::none);
  EXPECT_EQ(small_business_case_conflict(booked_small, "standard", {"small-business", false}),
            SmallBusinessConflict::none);
  Receipt with_vat = booked_small;
  with_vat.taxCase = "not-taxable";
  // One cent is the smallest tax that conflicts here. The 0.004 further down is less than half a
  // cent and counts as none.
  with_vat.vatAmount = 0.01;
  EXPECT_EQ(small_business_case_conflict(with_vat, "small-business", {"small-business", false}),
            SmallBusinessConflict::tax_on_small_business);
  with_vat.vatAmount = 0.004;
  EXPECT_EQ(small_business_case_conflict(with_vat, "small-business", {"small-business", false}),
            SmallBusinessConflict::none);
  Receipt standard = booked_small;
  // The tax case alone is enough for a conflict, as the VAT amount is still zero. The same receipt
  // as an expense has none, because the check is about income.
  standard.taxCase = "standard";
  EXPECT_EQ(small_business_case_conflict(standard, "small-business", {"small-business", false}),
            SmallBusinessConflict::tax_on_small_business);
  standard.kind = "expense";
  EXPECT_EQ(small_business_case_conflict(standard, "small-business", {"small-business", false}),
            SmallBusinessConflict::none);
}

TEST(SmallBusinessEndText, words_the_end_by_its_sale_or_its_first_of_january) {
  using i18n::Language;
  // The receipt id picks the wording: with one, the text speaks of the sale and names the
  // following year, 2026. With an empty one it speaks of January and names the year before, 2025.
  EXPECT_EQ(small_business_end_text(Language::de, {"2025-06-01", "x"}),
            i18n::translate(Language::de, "core-accounting.regularTaxationFromSale",
                            {{"year", 2025},
                             {"date", i18n::format_date(Language::de, "2025-06-01")},
                             {"regularFrom", "70"},
                             {"next", 2026}}));
  EXPECT_EQ(small_business_end_text(Language::de, {"2026-01-01", ""}),
            i18n::translate(Language::de, "core-accounting.regularTaxationFromJanuary",
                            {{"before", 2025}, {"year", 2026}, {"regularFrom", "70"}}));
}

}  // namespace
}  // namespace moraven::tax
