/*
 * Tests the tax model of a receipt, the summary-report check and the list of years with another
 * VAT basis. The fixture holds a history with two entries and no replacements, fixed dates or
 * exceeded limits; a test adds the one it needs to its own copy, since GoogleTest builds a fresh
 * fixture for each test.
 */
#include "accounting/tax_model_by_date.hpp"

#include <gtest/gtest.h>

#include "tax/test_support.hpp"

namespace moraven::accounting {
namespace {

using records::Receipt;

Receipt income_on(std::string id, std::string date) {
  Receipt receipt = tax::testing::receipt_of("income", 119, std::move(id));
  receipt.invoiceDate = std::move(date);
  return receipt;
}

struct TaxModelByDate : ::testing::Test {
  // Small business from 2023, regular taxation from 2025 on; "standard" today.
  TaxModelLookup lookup{
      .taxModels = {{{"2023", "small-business"}, {"2025", "standard"}}, "standard"},
  };
};

// 2024 has no entry of its own and takes the one from 2023; 2025 already takes its own on the
// first of January.
TEST_F(TaxModelByDate, takes_the_model_of_the_receipts_year) {
  EXPECT_EQ(tax_model_of_receipt(lookup, income_on("a", "2024-06-01")), "small-business");
  EXPECT_EQ(tax_model_of_receipt(lookup, income_on("b", "2025-01-01")), "standard");
}

TEST_F(TaxModelByDate, gives_a_cancellation_the_model_of_the_invoice_it_cancels) {
  Receipt cancellation = income_on("storno", "2025-02-01");
  EXPECT_EQ(tax_model_of_receipt(lookup, cancellation), "standard");
  // The same receipt goes from its own year, 2025, to the year of the invoice, 2024, once the
  // replacement is known.
  lookup.replacements.emplace("storno", income_on("invoice", "2024-11-20"));
  EXPECT_EQ(tax_model_of_receipt(lookup, cancellation), "small-business");
}

TEST_F(TaxModelByDate, prefers_the_date_of_the_payment_rows_to_the_service_period) {
  lookup.dates.emplace("a", "2025-03-01");
  EXPECT_EQ(tax_model_of_receipt(lookup, income_on("a", "2024-06-01")), "standard");
}

TEST_F(TaxModelByDate, uses_todays_model_before_the_first_entry_and_for_a_date_without_year) {
  // A value found in neither entry shows that the answer comes from the fallback.
  lookup.taxModels.current = "tax-exempt";
  EXPECT_EQ(tax_model_of_receipt(lookup, income_on("a", "2022-12-31")), "tax-exempt");
  EXPECT_EQ(tax_model_of_receipt(lookup, income_on("b", "202")), "tax-exempt");
  // The fifth byte continues the fourth character: the first four bytes are no year.
  EXPECT_EQ(tax_model_of_receipt(lookup, income_on("c", "202\xc3\xa9")), "tax-exempt");
}

TEST_F(TaxModelByDate, turns_small_business_into_standard_once_the_limit_was_exceeded) {
  // The limit falls on 2024-09-15 with the receipt "over": an earlier date keeps the
  // small-business model except for that receipt itself, which is standard although dated two
  // weeks before.
  lookup.smallBusinessYears.ends["2024"] = {"2024-09-15", "over"};
  EXPECT_EQ(tax_model_of_receipt(lookup, income_on("a", "2024-09-01")), "small-business");
  EXPECT_EQ(tax_model_of_receipt(lookup, income_on("over", "2024-09-01")), "standard");
  EXPECT_EQ(tax_model_of_receipt(lookup, income_on("b", "2024-10-01")), "standard");
}

TEST_F(TaxModelByDate, counts_summary_entries_of_the_line_from_receipts_outside_the_small_business_rule) {
  const std::vector<Receipt> receipts = {income_on("small", "2024-06-01"), income_on("taxed", "2025-06-01")};
  const elster::SummaryReportEntry taxed{"ATU12345678", "L", "taxed", 10000};
  // Only the first check fits the line; the others each break one condition: the kind, the VAT id,
  // the model of the receipt, or a receipt id found in the list.
  EXPECT_TRUE(entry_outside_small_business("ATU12345678", "L", receipts, lookup, taxed));
  EXPECT_FALSE(entry_outside_small_business("ATU12345678", "S", receipts, lookup, taxed));
  EXPECT_FALSE(entry_outside_small_business("ATU00000000", "L", receipts, lookup, taxed));
  EXPECT_FALSE(entry_outside_small_business("ATU12345678", "L", receipts, lookup,
                                            {"ATU12345678", "L", "small", 10000}));
  EXPECT_FALSE(entry_outside_small_business("ATU12345678", "L", receipts, lookup,
                                            {"ATU12345678", "L", "missing", 10000}));
}

TEST(VatBasisByYear, lists_the_years_before_a_change_to_todays_basis) {
  // The default, received, holds until 2021 and the entry from 2022 on, which leaves the seven
  // years 2015 to 2021.
  const VatBasisTimeline timeline{{{"2022", true}}, false};
  const auto years = years_with_other_vat_basis(timeline, true, 2015, 2025);
  ASSERT_EQ(years.size(), 7u);
  EXPECT_EQ(years.front(), (YearVatBasis{"2015", "received"}));
  EXPECT_EQ(years.back(), (YearVatBasis{"2021", "received"}));
}

TEST(VatBasisByYear, lists_nothing_without_entries_when_the_default_is_todays_basis) {
  EXPECT_TRUE(years_with_other_vat_basis(VatBasisTimeline{{}, true}, true, 2015, 2025).empty());
  const auto years = years_with_other_vat_basis(VatBasisTimeline{{}, false}, true, 2024, 2025);
  EXPECT_EQ(years, (std::vector<YearVatBasis>{{"2024", "received"}, {"2025", "received"}}));
}

TEST(VatBasisByYear, takes_the_last_entry_not_after_the_year_and_orders_by_year_text) {
  // As text, "998" and "999" come after "1001", so that entry gives them received, today's basis,
  // and only 1000 is listed.
  const VatBasisTimeline timeline{{{"1000", true}, {"1001", false}}, false};
  EXPECT_EQ(years_with_other_vat_basis(timeline, false, 998, 1001),
            (std::vector<YearVatBasis>{{"1000", "agreed"}}));
  // "999" sorts after "1000" as text.
  EXPECT_EQ(years_with_other_vat_basis(VatBasisTimeline{{}, true}, false, 999, 1000),
            (std::vector<YearVatBasis>{{"1000", "agreed"}, {"999", "agreed"}}));
}

}  // namespace
}  // namespace moraven::accounting
