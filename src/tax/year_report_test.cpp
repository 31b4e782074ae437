/*
 * Checks the yearly income and expense totals, the report lines, the monthly VAT grouping, the
 * filing state and the category labels against small hand-built receipts. Most tests build
 * receipts with paid, choose the start of the fiscal year with profile_from and hand both to the
 * function under test. Amounts go in as euros and come out as cents, so 100 is expected as 10000.
 * Receipts are named in the results either by their index in the input or by their id, depending
 * on the function.
 */
#include "tax/year_report.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "tax/test_support.hpp"

namespace moraven::tax {
namespace {

using records::Receipt;
using testing::receipt_of;
using testing::settled;

// Net equals gross and VAT is 0, so sums in the tests can be read straight from the gross amounts.
// The one date serves as both invoice date and settlement date. Without an id the receipt gets
// category plus date, such as "Sonstiges2025-04-15", so two receipts alike in both need an
// explicit id to stay distinct.
SettledReceipt paid(std::string kind, double gross, std::string date, std::string category = "Sonstiges",
                    std::string id = "") {
  // The default id reads category and date, so it has to be built before either is moved from
  // below.
  Receipt receipt = receipt_of(std::move(kind), gross, id.empty() ? category + date : id);
  receipt.netAmount = gross;
  receipt.vatAmount = 0;
  receipt.taxCase = "not-taxable";
  receipt.category = std::move(category);
  receipt.invoiceDate = date;
  return settled(std::move(receipt), std::move(date));
}

// The month is narrowed to eight bits, which holds the months 1 to 12 unchanged.
records::AccountingProfile profile_from(unsigned month) {
  records::AccountingProfile profile;
  profile.fiscalYearStartMonth = static_cast<std::uint8_t>(month);
  return profile;
}

TEST(EuerOverview, puts_months_in_the_order_of_the_fiscal_year) {
  // Fiscal year 2026 starting in April runs from April 2025 to March 2026, so these two payments
  // sit in its first and last month although their calendar years differ.
  std::vector<SettledReceipt> receipts = {paid("income", 100, "2025-04-15"),
                                          paid("income", 50, "2026-03-20")};
  EuerOverview overview = euer_categories(receipts, "2026", profile_from(4), {});
  // Index 0 is the first month of the fiscal year, here April, which puts March at index 11 and
  // January to March in the quarter at index 3.
  EXPECT_EQ(overview.income.monthsCents[0], 10000);
  EXPECT_EQ(overview.income.monthsCents[11], 5000);
  EXPECT_EQ(overview.income.quartersCents[0], 10000);
  EXPECT_EQ(overview.income.quartersCents[3], 5000);
  EXPECT_EQ(overview.income.totalCents, 15000);
  EXPECT_EQ(overview.paidCount, 2);
  ASSERT_TRUE(overview.smallBusinessBefore.has_value());  // the fiscal year starts in 2025
}

TEST(EuerOverview, keeps_categories_of_equal_sums_in_their_first_order) {
  std::vector<SettledReceipt> receipts = {
      paid("expense", 10, "2025-02-01", "Software"), paid("expense", 30, "2025-02-02", "Marketing"),
      paid("expense", 20, "2025-02-03", "Fortbildung"), paid("expense", 10, "2025-02-04", "Software", "s2")};
  EuerOverview overview = euer_categories(receipts, "2025", profile_from(1), {});
  ASSERT_EQ(overview.expenses.categories.size(), 3u);
  // Larger sums come first. Software reaches 10 + 10 = 20 and ties with Fortbildung, and it stays
  // ahead because its first receipt comes earlier in the input.
  EXPECT_EQ(overview.expenses.categories[0], (CategoryCents{"Marketing", 3000}));
  EXPECT_EQ(overview.expenses.categories[1], (CategoryCents{"Software", 2000}));
  EXPECT_EQ(overview.expenses.categories[2], (CategoryCents{"Fortbildung", 2000}));
  EXPECT_EQ(overview.surplusCents, -7000);
  EXPECT_FALSE(overview.smallBusinessBefore.has_value());
  EXPECT_TRUE(overview.adjustments.empty());  // fixed rows of 0 stay out
}

TEST(EuerOverview, sums_payments_to_and_refunds_from_the_tax_office) {
  // An income that carries a VAT tax payment counts as a refund, an expense as a payment.
  SettledReceipt refund = paid("income", 250, "2025-05-10");
  refund.receipt.taxPayment = records::TaxPayment{"vat", "2025-Q1", false, false};
  // Paid in 2025 for a period of 2024: the paid total goes by payment date and includes it, while
  // the total for the year goes by period and leaves it out.
  SettledReceipt december = paid("expense", 400, "2025-02-10");
  december.receipt.taxPayment = records::TaxPayment{"vat", "2024-12", false, false};
  SettledReceipt trade = paid("expense", 300, "2025-08-15");
  trade.receipt.taxPayment = records::TaxPayment{"trade-tax", "2025-Q3", false, false};
  SettledReceipt income_tax = paid("expense", 200, "2025-09-10");
  income_tax.receipt.taxPayment = records::TaxPayment{"income-tax", "2025-Q3", false, false};
  std::vector<SettledReceipt> receipts = {refund, december, trade, income_tax};
  EuerOverview overview = euer_categories(receipts, "2025", profile_from(1), {});
  EXPECT_EQ(overview.taxPayments.vatRefundedCents, 25000);
  EXPECT_EQ(overview.taxPayments.vatPaidCents, 40000);
  // Only the refund for 2025-Q1 belongs to a 2025 period, so the balance is 0 − 250.00 and turns
  // negative.
  EXPECT_EQ(overview.taxPayments.vatForYearCents, -25000);
  // One trade-tax payment for a 2025 quarter shows up in both the paid total and the prepayments.
  EXPECT_EQ(overview.taxPayments.tradeTaxPaidCents, 30000);
  EXPECT_EQ(overview.taxPayments.tradeTaxPrepaymentsCents, 30000);
  EXPECT_EQ(overview.taxPayments.incomeTaxPrepaymentsCents, 20000);
  EXPECT_EQ(overview.paidCount, 0);  // tax payments are not income or expenses of the EÜR
}

TEST(EuerOverview, sums_the_vat_of_the_period_and_the_profit) {
  Receipt sale = receipt_of("income", 119, "sale");
  sale.netAmount = 100;
  sale.vatAmount = 19;
  Receipt purchase = receipt_of("expense", 59.50, "purchase");
  purchase.netAmount = 50;
  purchase.vatAmount = 9.50;
  purchase.deductibleVatAmount = 9.50;
  purchase.category = "Bewirtung";
  std::vector<SettledReceipt> receipts = {settled(sale, "2025-03-01"), settled(purchase, "2025-03-02")};
  EuerOverview overview = euer_categories(receipts, "2025", profile_from(1), {});
  EXPECT_EQ(overview.tax.outputVatCents, 1900);
  EXPECT_EQ(overview.tax.inputVatCents, 950);
  // The balance is output less input VAT: 19.00 − 9.50 = 9.50.
  EXPECT_EQ(overview.tax.vatBalanceCents, 950);
  ASSERT_EQ(overview.adjustments.size(), 1u);
  EXPECT_EQ(overview.adjustments[0].lineId, "165");
  EXPECT_EQ(overview.adjustments[0].cents, 1500);  // 30 % of the 50.00 net meal
  // 119.00 − 59.50 + 9.50 input VAT − 19.00 output VAT + 15.00 not deductible
  EXPECT_EQ(overview.profitCents, 11900 - 5950 + 950 - 1900 + 1500);
}

TEST(EuerOverview, counts_open_incomes_of_the_period) {
  Receipt open = receipt_of("income", 119, "open");
  open.invoiceDate = "2025-06-01";
  // The variants are copied after the invoice date is set, so they fall in the same period and
  // differ only in what each case is about.
  Receipt usd = open;
  usd.id = "usd";
  usd.currency = "USD";
  Receipt cancelled = open;
  cancelled.id = "cancelled";
  Receipt cancellation = receipt_of("income", -119, "storno");
  // The link by id takes the cancelled invoice out of the open ones, and the cancellation does not
  // count as open itself.
  cancellation.cancelsReceiptId = "cancelled";
  cancellation.invoiceData = testing::json(R"({"documentType":"cancellation"})");
  cancellation.status = "Abgelegt";
  std::vector<SettledReceipt> receipts = {settled(open), settled(usd), settled(cancelled),
                                          settled(cancellation)};
  EuerOverview overview = euer_categories(receipts, "2025", profile_from(1), {});
  EXPECT_EQ(overview.openIncomeCount, 2);
  // Both the euro and the dollar invoice are counted, but only the euro one adds to the sum; the
  // dollar one appears in the foreign count instead.
  EXPECT_EQ(overview.openIncomeCents, 11900);
  EXPECT_EQ(overview.openIncomeForeignCount, 1);
}

TEST(ReportLines, join_rows_of_the_same_line_and_label_only) {
  EuerOverview overview;
  // The first two rows share line and label and become 1000 + 500 = 1500. The commute row has the
  // same line but another label, so it keeps a row of its own.
  std::vector<ReportLine> lines = {{"176", "core-accounting.homeOffice", false, 1000, 0},
                                   {"176", "core-accounting.homeOffice", false, 500, 0},
                                   {"176", "core-accounting.commute", false, 200, 0},
                                   {"106", "core-accounting.companyCar", true, 3000, 570}};
  overview = accumulate_report_lines(overview, lines);
  ASSERT_EQ(overview.adjustments.size(), 3u);
  // Rows flagged false lower the profit and appear negative, the row flagged true raises it: −1500
  // − 200 + 3000 = 1300.
  EXPECT_EQ(overview.adjustments[0].cents, -1500);
  EXPECT_EQ(overview.adjustments[1].cents, -200);
  EXPECT_EQ(overview.adjustments[2].cents, 3000);
  EXPECT_EQ(overview.profitCents, 1300);
  EXPECT_EQ(overview.tax.outputVatCents, 570);
  EXPECT_EQ(overview.tax.vatBalanceCents, 570);
}

TEST(MonthlyVatReceipts, place_each_receipt_in_the_months_of_its_dates) {
  SettledReceipt march = paid("income", 10, "2025-03-05");
  SettledReceipt twice = paid("income", 10, "2025-04-05");
  // A write-off date in another month lists the receipt a second time, under May as well as April.
  twice.writeOffDate = "2025-05-01";
  SettledReceipt other_year = paid("income", 10, "2024-04-05");
  std::vector<SettledReceipt> receipts = {march, twice, other_year};
  auto months = monthly_vat_receipts(receipts, "2025", profile_from(1), {});
  // The lists hold indexes into the input, and month 0 is January here. The 2024 receipt, index 2,
  // is missing from April because its year differs, and receipt 1 stands there once although its
  // invoice and settlement dates are equal.
  EXPECT_EQ(months[2], (std::vector<std::size_t>{0}));
  EXPECT_EQ(months[3], (std::vector<std::size_t>{1}));
  EXPECT_EQ(months[4], (std::vector<std::size_t>{1}));
}

TEST(UnconfirmedReceipts, are_those_not_filed_with_a_date_in_the_range) {
  SettledReceipt ready = paid("expense", 10, "2025-03-05", "Sonstiges", "ready");
  // The copies share the date in the range, so only the status or the excluded flag can keep them
  // out of the unconfirmed list.
  SettledReceipt filed = ready;
  filed.receipt.id = "filed";
  filed.receipt.status = "Abgelegt";
  SettledReceipt excluded = ready;
  excluded.receipt.id = "excluded";
  excluded.excluded = true;
  std::vector<SettledReceipt> receipts = {ready, filed, excluded};
  std::vector<std::string> conflicts = {"filed"};
  UnconfirmedAndConflicted result = unconfirmed_and_conflicted_receipts(
      receipts, {"2025-01-01", "2025-12-31"}, conflicts, profile_from(1), {});
  EXPECT_EQ(result.unconfirmed, (std::vector<std::string>{"ready"}));
  // A filed receipt still counts as conflicted when its id is among the given conflicts.
  EXPECT_EQ(result.conflicted, (std::vector<std::string>{"filed"}));
}

TEST(CategoryEuerLabel, prefers_the_profile_and_knows_the_standard_categories) {
  records::AccountingProfile profile;
  profile.euerFields["Software"] = "Kz 228 – eigene Zeile";
  // An empty label in the profile counts as none, so the standard label is used.
  profile.euerFields["Marketing"] = "";
  EXPECT_EQ(category_euer_label(profile, "Software"), "Kz 228 – eigene Zeile");
  EXPECT_EQ(category_euer_label(profile, "Marketing"),
            "Kz 224 – Werbekosten (z. B. Inserate, Werbespots, Plakate)");
  EXPECT_EQ(category_euer_label(profile, "Anlagenverkauf"),
            "Kz 102 – Veräußerung oder Entnahme von Anlagevermögen");
  EXPECT_EQ(category_euer_label(profile, "Unbekannt"), std::nullopt);
}

}  // namespace
}  // namespace moraven::tax
