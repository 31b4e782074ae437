/*
 * Checks the date rules with small receipts whose dates sit on or beside the limits where a result
 * changes. The fixtures start from a receipt with an invoice date of 2025-03-10, and each test
 * overrides the fields its rule reads before wrapping it with an optional payment date. The
 * expected texts are exact, so they also pin the choice between two candidate dates. The ten-day
 * tests use calendar years except for one July case.
 */
#include "tax/tax_dates.hpp"

#include <gtest/gtest.h>

#include "tax/test_support.hpp"

namespace moraven::tax {
namespace {

using testing::json;
using testing::receipt_of;
using testing::settled;

const FiscalYearSettings calendar = FiscalYearSettings::calendar();
using DatePair = std::pair<std::string, std::string>;

// Walks down the fallbacks: no service date gives the invoice date twice, a start alone serves as
// its own end, and an explicit end replaces just the second element.
TEST(ServicePeriod, falls_back_to_the_invoice_date) {
  Receipt receipt = receipt_of("expense", 10);
  EXPECT_EQ(service_period_of(receipt), DatePair("2025-03-10", "2025-03-10"));
  receipt.serviceDate = "2025-03-01";
  EXPECT_EQ(service_period_of(receipt), DatePair("2025-03-01", "2025-03-01"));
  receipt.serviceEndDate = "2025-03-31";
  EXPECT_EQ(service_period_of(receipt).second, "2025-03-31");
  Receipt issued = receipt_of("income", 10);
  // This date must not show up in the result, which proves that invoice data takes priority over
  // the receipt's field.
  issued.serviceDate = "2025-01-01";
  issued.invoiceData = json(R"({"serviceDate":"2025-02-14"})");
  EXPECT_EQ(service_period_of(issued), DatePair("2025-02-14", "2025-02-14"));
  // A number is not a text field, so the invoice date steps in, and not the receipt's own
  // 2025-01-01.
  issued.invoiceData = json(R"({"serviceDate":7})");
  EXPECT_EQ(service_period_of(issued).first, "2025-03-10");
}

TEST(VatTimingDate, is_the_end_of_the_month_after_the_service_or_the_earlier_invoice) {
  struct Case {
    std::string_view service_end;
    std::string_view invoice;
    std::string_view expected;
  };
  // The cases cover a short month after a 31st, an invoice before the month's end, a month end
  // across the new year, and a service date that cannot be parsed.
  for (const Case& c :
       {Case{"2025-01-31", "2025-03-10", "2025-02-28"}, Case{"2025-01-31", "2025-02-03", "2025-02-03"},
        Case{"2025-12-15", "2026-02-05", "2026-01-31"}, Case{"soon", "2026-02-05", "2026-02-05"}}) {
    Receipt receipt = receipt_of("expense", 10);
    receipt.serviceDate = std::string(c.service_end);
    receipt.invoiceDate = std::string(c.invoice);
    EXPECT_EQ(vat_timing_date(receipt), c.expected) << c.service_end;
  }
}

TEST(RefundDate, is_the_later_of_invoice_and_payment_for_credits) {
  Receipt credit = receipt_of("expense", -50);
  credit.invoiceDate = "2025-06-30";
  // The payment on 2025-07-02 is later than the invoice on 2025-06-30 and wins; without a payment
  // the invoice date stands, and a positive amount is no refund at all.
  EXPECT_EQ(refund_date(settled(credit, "2025-07-02")), "2025-07-02");
  EXPECT_EQ(refund_date(settled(credit)), "2025-06-30");
  EXPECT_EQ(refund_date(settled(receipt_of("expense", 50), "2025-07-02")), std::nullopt);
}

TEST(VatDate, follows_payment_except_for_reverse_charge) {
  EXPECT_EQ(vat_date(settled(receipt_of("expense", 10))), std::nullopt);
  EXPECT_EQ(vat_date(settled(receipt_of("expense", 10), "2025-04-03")), "2025-04-03");
  Receipt service = receipt_of("expense", 10);
  service.taxCase = "reverse-charge";
  service.serviceDate = "2025-03-01";
  service.serviceEndDate = "2025-03-20";
  service.invoiceDate = "2025-03-25";
  // An EU service counts on its service end, so a payment on 2025-04-15 gives 2025-03-20, while
  // the advance on 2025-03-05 below brings the date forward.
  SettledReceipt eu = settled(service, "2025-04-15");
  eu.countryClass = CountryClass::eu_member;
  EXPECT_EQ(vat_date(eu), "2025-03-20");
  eu.paymentDate = "2025-03-05";
  EXPECT_EQ(vat_date(eu), "2025-03-05");
  // Goods from another member state count at the later of timing date and service end, whatever the payment.
  eu.receipt.category = "Wareneinkauf";
  // The timing date is the earlier of 2025-04-30 and the invoice on 2025-03-25, and it lies after
  // the service end on 2025-03-20.
  EXPECT_EQ(vat_date(eu), "2025-03-25");
}

// The fourth quarter is used so that the due date has to cross into the next year, both with and
// without the extension.
TEST(VatPaymentDueDate, is_the_tenth_after_the_period_or_a_month_later) {
  records::TaxPayment q4{"vat", "2025-Q4", false, false};
  EXPECT_EQ(vat_payment_due_date(q4), parse_iso_date("2026-01-10"));
  q4.extendedDeadline = true;
  EXPECT_EQ(vat_payment_due_date(q4), parse_iso_date("2026-02-10"));
  // A whole year parses as a period but has no due date; a quarter of another tax has none either.
  EXPECT_EQ(vat_payment_due_date({"vat", "2025", false, false}), std::nullopt);
  EXPECT_EQ(vat_payment_due_date({"trade-tax", "2025-Q1", false, false}), std::nullopt);
}

// Builds an expense that meets every condition of the recurring rule except the dates, so each
// case below fails or passes on its dates alone.
Receipt rent(std::string service_start, std::string service_end, std::string due) {
  Receipt receipt = receipt_of("expense", 1000);
  receipt.serviceDate = std::move(service_start);
  receipt.serviceEndDate = std::move(service_end);
  receipt.dueDate = std::move(due);
  receipt.recurring = true;
  return receipt;
}

TEST(EuerDate, moves_recurring_payments_within_ten_days_of_the_year_end) {
  struct Case {
    const char* name;
    Receipt receipt;
    std::string paid;
    std::string expected;
  };
  // The window around the end of 2025 runs from 2025-12-22 to 2026-01-10. Payment on 2025-12-20
  // misses it, and so does the due date 2026-01-15. The first and last cases show both directions:
  // forward to the first day of the service year, and back to the last day of the old one.
  std::vector<Case> cases = {
      {"January rent paid early", rent("2026-01-01", "2026-01-31", "2026-01-01"), "2025-12-28", "2026-01-01"},
      {"paid before the window", rent("2026-01-01", "2026-01-31", "2026-01-01"), "2025-12-20", "2025-12-20"},
      {"due after the window", rent("2026-01-01", "2026-01-31", "2026-01-15"), "2025-12-28", "2025-12-28"},
      {"December rent paid late", rent("2025-12-01", "2025-12-31", "2026-01-01"), "2026-01-08", "2025-12-31"},
  };
  // The same dates as the first case, so the missing recurring mark alone keeps the payment date.
  Receipt not_recurring = rent("2026-01-01", "2026-01-31", "2026-01-01");
  not_recurring.recurring = false;
  cases.push_back({"not recurring", not_recurring, "2025-12-28", "2025-12-28"});
  for (const Case& c : cases) {
    EXPECT_EQ(euer_date(settled(c.receipt, c.paid), calendar), c.expected) << c.name;
  }
  SettledReceipt repayment = settled(rent("2026-01-01", "2026-01-31", "2026-01-01"), "2025-12-28");
  // A financing repayment overrides the recurring mark that rent() sets.
  repayment.financingRepayment = true;
  EXPECT_EQ(euer_date(repayment, calendar), "2025-12-28");
  // Without a payment there is no EÜR date, even though service and due date would qualify.
  EXPECT_EQ(euer_date(settled(rent("2026-01-01", "2026-01-31", "2026-01-01")), calendar), std::nullopt);
}

// Sets no service or due date, because the VAT branch takes its year and its due date from the
// period. Direct debit is off, so the real payment date is tested.
Receipt vat_payment(std::string period, bool extended, std::string kind = "expense") {
  Receipt receipt = receipt_of(std::move(kind), 500);
  receipt.taxPayment = records::TaxPayment{"vat", std::move(period), extended, false};
  return receipt;
}

TEST(EuerDate, counts_vat_payments_for_december_in_the_old_year) {
  // Payment and due date, 2026-01-10, both lie in the window here. In the next two lines one of
  // them fails: first the payment, a day too late, then the due date, which the extension moves to
  // 2026-02-10.
  EXPECT_EQ(euer_date(settled(vat_payment("2025-12", false), "2026-01-09"), calendar), "2025-12-31");
  EXPECT_EQ(euer_date(settled(vat_payment("2025-12", false), "2026-01-11"), calendar), "2026-01-11");
  EXPECT_EQ(euer_date(settled(vat_payment("2025-12", true), "2026-01-09"), calendar), "2026-01-09");
  // A refund needs no due date. The fourth quarter ends with the year and moves back; the third
  // ends on 2025-09-30 and keeps its payment date.
  EXPECT_EQ(euer_date(settled(vat_payment("2025-Q4", false, "income"), "2026-01-05"), calendar),
            "2025-12-31");
  EXPECT_EQ(euer_date(settled(vat_payment("2025-Q3", false, "income"), "2026-01-05"), calendar),
            "2026-01-05");
}

TEST(TenDayRuleCandidateYear, offers_refunds_and_expenses_near_the_year_end) {
  // The same refund that euer_date leaves in 2026 is offered here for 2025.
  std::optional<TextRange> refund =
      ten_day_rule_candidate_year(settled(vat_payment("2025-Q3", false, "income"), "2026-01-05"), calendar);
  EXPECT_EQ(refund, (TextRange{"2025-01-01", "2025-12-31"}));
  Receipt bill = receipt_of("expense", 100);
  // The bill has no service date and is not recurring, so the side of the year end on which it is
  // paid chooses the year: after it the old year, before it the new one.
  bill.dueDate = "2025-12-30";
  EXPECT_EQ(ten_day_rule_candidate_year(settled(bill, "2026-01-04"), calendar),
            (TextRange{"2025-01-01", "2025-12-31"}));
  EXPECT_EQ(ten_day_rule_candidate_year(settled(bill, "2025-12-29"), calendar),
            (TextRange{"2026-01-01", "2026-12-31"}));
  // Payment and due date still fit, so the category alone rules the bill out; the last case then
  // restores the category and breaks the due date instead.
  bill.category = "Geschenke";
  EXPECT_EQ(ten_day_rule_candidate_year(settled(bill, "2026-01-04"), calendar), std::nullopt);
  bill.category = "Sonstiges";
  bill.dueDate = "2026-02-01";
  EXPECT_EQ(ten_day_rule_candidate_year(settled(bill, "2026-01-04"), calendar), std::nullopt);
}

TEST(TenDayPeriod, spans_from_nine_days_before_to_ten_days_after_the_year_end) {
  // Each limit is tested with the day just inside and the day just outside it.
  EXPECT_EQ(payment_ten_day_period("2025-12-21", calendar), std::nullopt);
  EXPECT_EQ(payment_ten_day_period("2025-12-22", calendar), (TextRange{"2025-01-01", "2025-12-31"}));
  EXPECT_EQ(payment_ten_day_period("2026-01-10", calendar), (TextRange{"2025-01-01", "2025-12-31"}));
  EXPECT_EQ(payment_ten_day_period("2026-01-11", calendar), std::nullopt);
  // Ten days before this date lies in the year before 0000, so both the date arithmetic and the
  // text form have to carry a negative year.
  EXPECT_EQ(payment_ten_day_period("0000-01-05", calendar), (TextRange{"-0001-01-01", "-0001-12-31"}));
  FiscalYearSettings july = FiscalYearSettings::of(7, {});
  // With years starting in July the window surrounds 30 June: 2025-07-03 less ten days is
  // 2025-06-23, which belongs to the year ending 2025-06-30.
  EXPECT_EQ(payment_ten_day_period("2025-07-03", july), (TextRange{"2024-07-01", "2025-06-30"}));
}

// Sets the country class after settling, since the predicates read it from the settled part and
// not from the receipt.
SettledReceipt with_class(Receipt receipt, CountryClass country_class,
                          std::optional<std::string> paid = std::nullopt) {
  SettledReceipt part = settled(std::move(receipt), std::move(paid));
  part.countryClass = country_class;
  return part;
}

TEST(TaxCasePredicates, tell_untaxed_income_and_eu_purchases_apart) {
  AssetSaleSet none;
  Receipt reverse = receipt_of("income", 100);
  reverse.taxCase = "reverse-charge";
  EXPECT_FALSE(is_untaxed_income(with_class(reverse, CountryClass::germany), none));
  // An unknown country is enough for untaxed income; just the German class turns reverse charge
  // into the opposite answer.
  EXPECT_TRUE(is_untaxed_income(with_class(reverse, CountryClass::unknown), none));
  Receipt rent_abroad = receipt_of("expense", 100);
  rent_abroad.taxCase = "tax-exempt";
  // Rent is on the list of excluded categories, while goods are not, so changing the category
  // alone flips the result.
  rent_abroad.category = "Miete & Pacht";
  EXPECT_FALSE(is_tax_exempt_eu_purchase(with_class(rent_abroad, CountryClass::eu_member)));
  rent_abroad.category = "Wareneinkauf";
  EXPECT_TRUE(is_tax_exempt_eu_purchase(with_class(rent_abroad, CountryClass::eu_member)));
  Receipt software = receipt_of("expense", 100);
  software.taxCase = "reverse-charge";
  // Software is missing from the goods list although its name starts like the asset categories
  // that are on it, which shows that the whole name is matched.
  software.category = "Anlage: Software";
  EXPECT_FALSE(is_eu_goods_acquisition(with_class(software, CountryClass::eu_member)));
  software.category = "Anlage: Pkw";
  EXPECT_TRUE(is_eu_goods_acquisition(with_class(software, CountryClass::northern_ireland)));
  Receipt vehicle = receipt_of("income", 100);
  vehicle.taxCase = "intra-eu-supply";
  vehicle.invoiceData = json(R"({"newVehicle":{"firstUse":"2025-01-01"}})");
  EXPECT_TRUE(is_new_vehicle_supply(vehicle));
  vehicle.invoiceData = json(R"({"newVehicle":true})");
  EXPECT_FALSE(is_new_vehicle_supply(vehicle));
}

TEST(TaxCasePredicates, treat_sales_of_goods_and_services_abroad_apart) {
  AssetSaleSet sales = {"asset-sale"};
  // The id is in the set of asset sales, so the receipt counts as a sale of goods without a
  // matching category.
  Receipt exempt = receipt_of("income", 100, "asset-sale");
  exempt.taxCase = "tax-exempt";
  SettledReceipt eu = with_class(exempt, CountryClass::eu_member);
  EXPECT_FALSE(vat_exempt_export_income(eu, sales));  // no VAT id on record
  eu.countryFlag = true;
  EXPECT_TRUE(vat_exempt_export_income(eu, sales));
  EXPECT_TRUE(vat_exempt_third_country_income(with_class(exempt, CountryClass::third_country), sales));
  // This receipt's id is not in the set, so it counts as a service, and the partner's VAT id is
  // what decides.
  SettledReceipt service = with_class(receipt_of("income", 100), CountryClass::third_country);
  service.receipt.taxCase = "tax-exempt";
  EXPECT_FALSE(is_tax_exempt_service_abroad(service, sales));
  service.partnerVatId = "CHE123";
  EXPECT_TRUE(is_tax_exempt_service_abroad(service, sales));
}

TEST(TaxDate, takes_the_input_vat_date_only_for_deductible_vat) {
  VatBasisSettings received;
  Receipt expense = receipt_of("expense", 119);
  expense.serviceDate = "2025-02-20";
  expense.invoiceDate = "2025-03-02";
  expense.deductibleVatAmount = 19;
  // The service end 2025-02-20 comes before the payment, and the invoice on 2025-03-02 then pushes
  // the date back. With no deductible VAT the receipt falls through to the payment date.
  EXPECT_EQ(tax_date(settled(expense, "2025-04-01"), {}, received), "2025-03-02");
  expense.deductibleVatAmount = 0;
  EXPECT_EQ(tax_date(settled(expense, "2025-04-01"), {}, received), "2025-04-01");
}

TEST(TaxDate, dates_standard_income_by_service_or_payment) {
  VatBasisSettings agreed{"agreed", {}};
  VatBasisSettings received;
  Receipt income = receipt_of("income", 119);
  income.serviceDate = "2025-05-15";
  income.invoiceDate = "2025-05-20";
  EXPECT_EQ(tax_date(settled(income, "2025-05-01"), {}, agreed), "2025-05-01");  // advance payment
  // Paid after the service, so the service date holds under the agreed basis; with amounts
  // received the same receipt counts on 2025-06-10, and unpaid it has no date.
  EXPECT_EQ(tax_date(settled(income, "2025-06-10"), {}, agreed), "2025-05-15");
  EXPECT_EQ(tax_date(settled(income), {}, agreed), "2025-05-15");
  EXPECT_EQ(tax_date(settled(income), {}, received), std::nullopt);
  EXPECT_EQ(tax_date(settled(income, "2025-06-10"), {}, received), "2025-06-10");
  EXPECT_EQ(standard_income_tax_date(settled(income, "2025-06-10"), agreed),
            (StandardIncomeTaxDate{"2025-05-15", true}));
  // The change starts in 2026 and the service falls in 2025, so the empty base still applies and
  // unpaid income gets no date.
  VatBasisSettings agreed_from_2026{"", {{"2026", "agreed"}}};
  EXPECT_EQ(tax_date(settled(income), {}, agreed_from_2026), std::nullopt);
}

// Unpaid, the later of service and invoice counts. Once paid, the payment date counts even under
// the agreed basis, unlike for ordinary income.
TEST(TaxDate, dates_an_unpaid_credit_note_by_its_later_date_under_agreed_basis) {
  Receipt credit = receipt_of("income", -119);
  credit.serviceDate = "2025-05-15";
  credit.invoiceDate = "2025-06-20";
  EXPECT_EQ(tax_date(settled(credit), {}, {"agreed", {}}), "2025-06-20");
  EXPECT_EQ(tax_date(settled(credit, "2025-07-01"), {}, {"agreed", {}}), "2025-07-01");
}

TEST(TaxDate, dates_intra_eu_supplies_by_the_later_date_and_exempt_income_by_the_second) {
  Receipt supply = receipt_of("income", 100);
  supply.taxCase = "intra-eu-supply";
  supply.serviceDate = "2025-03-05";
  SettledReceipt part = with_class(supply, CountryClass::eu_member, "2025-05-01");
  // The fixed pair overrides the receipt's service date, and its first date is set after its
  // second so that the two rules give different results.
  part.serviceDates = DatePair("2025-04-30", "2025-03-31");
  EXPECT_EQ(tax_date(part, {}, {}), "2025-04-30");
  // Without the country flag this is no exempt supply, so the second date is returned even though
  // the first is later.
  part.receipt.taxCase = "tax-exempt";
  EXPECT_EQ(tax_date(part, {}, {}), "2025-03-31");
}

TEST(AgreedBasisServiceDate, needs_parts_and_the_agreed_basis) {
  Receipt income = receipt_of("income", 119);
  income.serviceDate = "2025-05-15";
  SettledReceipt part = settled(income, "2025-06-10");
  EXPECT_EQ(agreed_basis_service_date(part, {"agreed", {}}), std::nullopt);
  // Any split will do: the function checks that the list is not empty and does not read the
  // amounts.
  part.creditNoteSplits = {VatSplitCents{.rate = 19, .netCents = -1000, .vatCents = -190}};
  EXPECT_EQ(agreed_basis_service_date(part, {"agreed", {}}), "2025-05-15");
  EXPECT_EQ(agreed_basis_service_date(part, {}), std::nullopt);
}

TEST(EarlierPaymentDate, prefers_a_payment_before_the_service_end_of_an_income) {
  Receipt income = receipt_of("income", 119);
  income.serviceDate = "2025-05-15";
  EXPECT_EQ(earlier_payment_date(income, std::string("2025-05-01")),
            (EarlierPaymentDate{"2025-05-01", true}));
  EXPECT_EQ(earlier_payment_date(income, std::string("2025-06-01")),
            (EarlierPaymentDate{"2025-05-15", false}));
  // The same early payment no longer counts once the receipt is an expense.
  income.kind = "expense";
  EXPECT_EQ(earlier_payment_date(income, std::string("2025-05-01")),
            (EarlierPaymentDate{"2025-05-15", false}));
}

}  // namespace
}  // namespace moraven::tax
