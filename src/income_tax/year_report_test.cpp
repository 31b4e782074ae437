/*
 * Stores paid receipts in a test workspace and checks which of them the yearly prepayment figure
 * counts: by tax and by the period they are for, not by the day of payment.
 */
#include "income_tax/year_report.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "reports/test_support.hpp"

namespace moraven::income_tax {
namespace {

class YearReportTest : public reports::test::ReportWorkspace {
 protected:
  // A paid tax payment of `cents` for the tax and period.
  void tax_payment(int n, std::string tax, std::string period, std::string paid_on, std::int64_t cents) {
    // n is padded to twelve digits to complete the receipt id, so each receipt of a test needs its
    // own n.
    records::Receipt r =
        listing::test::bill(fmt::format("e0000000-0000-4000-8000-{:012}", n), "Finanzamt", paid_on);
    r.taxPayment = records::TaxPayment{.tax = std::move(tax), .period = std::move(period)};
    listing::test::set_plain_amount(r, cents);
    listing_.store(r);
    listing_.pay(r.id, {listing::test::payment(std::move(paid_on), cents)});
  }
};

TEST_F(YearReportTest, a_year_without_tax_payments_has_no_prepayments) {
  // An ordinary expense gives the year some bookkeeping without a tax payment.
  paid_expense(1, "2025-03-02", "2025-03-05");
  const auto prepayments = income_tax_year_report(storage(), 2025);
  ASSERT_TRUE(prepayments) << prepayments.error();
  EXPECT_EQ(*prepayments, 0);
}

TEST_F(YearReportTest, counts_the_income_tax_prepayments_for_the_periods_of_each_year) {
  tax_payment(1, "income-tax", "2025-Q1", "2025-03-10", 50'000);
  tax_payment(2, "income-tax", "2025-Q3", "2025-09-10", 60'000);
  tax_payment(3, "income-tax", "2024-Q4", "2025-01-08", 40'000);
  tax_payment(4, "trade-tax", "2025-Q3", "2025-08-15", 30'000);
  tax_payment(5, "vat", "2025-Q2", "2025-07-10", 20'000);
  // 50,000 + 60,000 = 110,000: trade tax and VAT stay out, and so do the 40,000 paid in January
  // 2025, which are for 2024-Q4.
  const auto year = income_tax_year_report(storage(), 2025);
  ASSERT_TRUE(year) << year.error();
  EXPECT_EQ(*year, 110'000);
  const auto before = income_tax_year_report(storage(), 2024);
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(*before, 40'000);
}

}  // namespace
}  // namespace moraven::income_tax
