/*
 * Checks the VAT statement from its Kennzahl lines and balance to its hints, summary report and
 * written JSON. A test builds settled receipts with the row and receipt helpers, changes single
 * fields where the case needs it, and hands them to build_vat_statement with a period and a
 * context. The helpers take amounts in euros, while the statement answers in cents. A plain
 * context() means the received basis, context(true) the agreed one. Near the end the forms of
 * build_vat_statement are held against each other, because walking preselected rows must give the
 * same statement as walking them all.
 */
#include "elster/vat_statement.hpp"

#include <gtest/gtest.h>

#include "elster/test_rows.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "tax/period_names.hpp"

namespace moraven::elster {
namespace {

using namespace testing;
using tax::CountryClass;
using tax::Period;
using tax::SettledReceipt;

const Period march = Period::of_month(2026, 3);

// The interface language is state shared by the whole process, and a hint's message follows it.
// Resetting it before each test keeps the comparisons with German text independent of what ran
// earlier.
class VatStatementTest : public ::testing::Test {
 protected:
  void SetUp() override { i18n::reset_interface_language(); }
};

// Even without rows a statement is complete: the balance line stands with a tax of 0 and no base,
// and recordedCents stays empty rather than 0, so "nothing recorded" differs from "recorded as
// zero".
TEST_F(VatStatementTest, a_month_without_rows_has_only_the_fixed_hints_and_a_zero_balance) {
  struct Case {
    Period period;
    std::vector<std::string> hints;
  };
  // The prepayment hint belongs to the December month alone. The fourth quarter contains December
  // too, yet must not raise it.
  for (const Case& c : {Case{march, {"acquisitions-imports"}},
                        Case{Period::of_month(2026, 12), {"acquisitions-imports", "special-prepayment"}},
                        Case{Period::of_quarter(2026, 4), {"acquisitions-imports"}}}) {
    VatStatement statement = build_vat_statement({}, c.period, context());
    EXPECT_TRUE(statement.fields.empty()) << statement.period;
    EXPECT_EQ(statement.balance.code, "83");
    EXPECT_EQ(statement.balance.taxCents, 0);
    EXPECT_EQ(statement.balance.baseCents, std::nullopt);
    EXPECT_EQ(statement.recordedCents, std::nullopt);
    EXPECT_EQ(hint_codes(statement), c.hints) << statement.period;
  }
}

// A month of a business under the received basis: domestic sales at both
// rates, a purchase, a service bought from another member state and an
// intra-EU supply.
TEST_F(VatStatementTest, a_worked_month_gives_its_kennzahl_lines_and_balance) {
  // In cents the rows give 100000 at 19 %, 20000 at 7 %, 5700 of input VAT, a service of 50000
  // with 9500 of tax owed by the buyer, and 80000 of tax-free supply.
  std::vector<SettledReceipt> rows = {
      row(receipt("sale19", "income", "standard", 1000, 190), "2026-03-05"),
      row(receipt("sale7", "income", "standard", 200, 14, 7.0), "2026-03-06"),
      row(receipt("purchase", "expense", "standard", 300, 57), "2026-03-07"),
      row(receipt("service", "expense", "reverse-charge", 500, 95), "2026-03-08", CountryClass::eu_member,
          "FR12345678901"),
      row(receipt("supply", "income", "intra-eu-supply", 800, 0, 0.0), "2026-03-09", CountryClass::eu_member,
          "FR12345678901"),
  };
  VatStatement statement = build_vat_statement(rows, march, context());

  EXPECT_EQ(statement.period, "2026-03");
  EXPECT_EQ(statement.label,
            tax::period_label(march, i18n::Language::de, tax::FiscalYearSettings::calendar()));
  // unlabelled blanks the labels, since VatField equality compares them as well and line() leaves
  // them empty. The bought service appears twice: its 9500 is owed in 46/47 and deducted again in
  // 67, while the domestic purchase goes to 66.
  EXPECT_EQ(unlabelled(statement.fields),
            (std::vector<VatField>{line("81", 100000, 19000), line("86", 20000, 1400), line("41", 80000, {}),
                                   line("46/47", 50000, 9500), line("66", {}, 5700), line("67", {}, 9500)}));
  // The one place in this test where a label's wording is checked, because the comparison above
  // ignores labels.
  EXPECT_EQ(statement.fields[0].label, "Steuerpflichtige Ums\xc3\xa4tze zum Steuersatz von 19 %");
  // Comes to 14700. Input VAT in 66 and 67 is subtracted although the lines themselves show it as
  // positive amounts.
  EXPECT_EQ(statement.balance.taxCents, 19000 + 1400 + 9500 - 5700 - 9500);
  EXPECT_EQ(hint_codes(statement), (std::vector<std::string>{"summary-report", "acquisitions-imports"}));
  // The supply is the only income with a customer in another member state. The bought service has
  // the same VAT id but is an expense, so it must not enter the report.
  EXPECT_EQ(statement.summaryReport,
            (std::vector<SummaryReportLine>{{"FR12345678901", "L", 80000, {"supply"}}}));
  EXPECT_EQ(statement.basisNote, i18n::translate(i18n::Language::de, "core-accounting.vatReceivedNote"));
  EXPECT_EQ(statement.note, std::nullopt);
}

// The tax shown follows from the rounded base, not from the tax on the receipt, so line and
// balance can differ from the recorded VAT by some cents.
TEST_F(VatStatementTest, bases_are_cut_to_whole_euros_and_taxes_computed_from_them) {
  struct Case {
    const char* name;
    double net;
    double vat;
    VatField shown;
  };
  // 123.45 becomes 12300 cents, and 19 % of that is 2337, not the recorded 2346. For -1.50 the cut
  // goes down to -200 with a tax of -38; cutting towards zero would give -100 and -19.
  for (const Case& c : {Case{"recorded VAT is not copied", 123.45, 23.46, line("81", 12300, 2337)},
                        Case{"a negative base is floored", -1.50, -0.29, line("81", -200, -38)}}) {
    VatStatement statement = build_vat_statement(
        std::vector<SettledReceipt>{row(receipt("r", "income", "standard", c.net, c.vat))}, march, context());
    EXPECT_EQ(unlabelled(statement.fields), std::vector<VatField>{c.shown}) << c.name;
    EXPECT_EQ(statement.balance.taxCents, c.shown.taxCents) << c.name;
  }
}

TEST_F(VatStatementTest, a_december_month_deducts_the_stored_special_prepayment_last) {
  std::vector<SettledReceipt> rows = {row(receipt("sale", "income", "standard", 1000, 190), "2026-12-05")};
  VatStatementContext with_prepayment = context();
  // Prepayments are stored per year. The 2025 entry is there to show that the statement picks the
  // amount of its own year: 100000, not 50000 and not the sum.
  with_prepayment.timelines.vat_extensions = {{2025, 50000}, {2026, 100000}};

  VatStatement december = build_vat_statement(rows, Period::of_month(2026, 12), with_prepayment);
  EXPECT_EQ(field_codes(december), (std::vector<std::string>{"81", "39"}));
  EXPECT_EQ(december.fields.back().taxCents, 100000);
  EXPECT_EQ(december.fields.back().baseCents, std::nullopt);
  // Gives -81000, a surplus: the prepayment is subtracted in full even where it exceeds the tax of
  // the month.
  EXPECT_EQ(december.balance.taxCents, 19000 - 100000);
  EXPECT_EQ(hint_of(december, "special-prepayment"), nullptr);

  VatStatement without = build_vat_statement(rows, Period::of_month(2026, 12), context());
  EXPECT_EQ(field_codes(without), (std::vector<std::string>{"81"}));
  EXPECT_NE(hint_of(without, "special-prepayment"), nullptr);

  // A quarterly statement takes neither the deduction nor the hint, even with the amount stored.
  VatStatement quarter = build_vat_statement(rows, Period::of_quarter(2026, 4), with_prepayment);
  EXPECT_EQ(field_codes(quarter), (std::vector<std::string>{"81"}));
  EXPECT_EQ(hint_of(quarter, "special-prepayment"), nullptr);
}

TEST_F(VatStatementTest, an_unpaid_invoice_counts_only_under_the_agreed_basis_in_its_service_month) {
  // Service and invoice date lie in different months on purpose, so that the test shows which of
  // them decides under the agreed basis.
  records::Receipt invoice = receipt("open", "income", "standard", 100, 19);
  invoice.serviceDate = "2026-02-20";
  invoice.invoiceDate = "2026-03-02";
  std::vector<SettledReceipt> rows = {row(invoice, std::nullopt)};
  const Period february = Period::of_month(2026, 2);

  // With no payment date the invoice belongs to no month under the received basis, and it raises
  // no hint about being unpaid either.
  for (const Period& period : {february, march}) {
    VatStatement received = build_vat_statement(rows, period, context(false));
    EXPECT_TRUE(received.fields.empty()) << received.period;
    EXPECT_EQ(hint_of(received, "taxable-unpaid"), nullptr) << received.period;
  }
  VatStatement agreed = build_vat_statement(rows, february, context(true));
  EXPECT_EQ(unlabelled(agreed.fields), std::vector<VatField>{line("81", 10000, 1900)});
  // The turnover is in the line although no money has come in, so the hint names the receipt and
  // the base that is taxed before payment.
  ASSERT_NE(hint_of(agreed, "taxable-unpaid"), nullptr);
  EXPECT_EQ(hint_of(agreed, "taxable-unpaid")->baseCents, 10000);
  EXPECT_EQ(hint_of(agreed, "taxable-unpaid")->receiptIds, std::vector<std::string>{"open"});
  EXPECT_EQ(agreed.basisNote, i18n::translate(i18n::Language::de, "core-accounting.vatAgreedNote"));
  // The invoice date must not bring the same turnover in a second time in March.
  EXPECT_TRUE(build_vat_statement(rows, march, context(true)).fields.empty());
}

// The received basis is in effect here, yet the unpaid income still counts: this kind of service
// goes by its tax date and not by payment. A change that drops all unpaid rows under the received
// basis would break it.
TEST_F(VatStatementTest, an_unpaid_tax_exempt_service_abroad_counts_by_its_tax_date) {
  records::Receipt invoice = receipt("abroad", "income", "tax-exempt", 400, 0, 0.0);
  invoice.serviceDate = "2026-03-05";
  VatStatement statement = build_vat_statement(
      std::vector<SettledReceipt>{row(invoice, std::nullopt, CountryClass::third_country, "GB123456789")},
      march, context());
  EXPECT_EQ(unlabelled(statement.fields), std::vector<VatField>{line("45", 40000, {})});
  ASSERT_NE(hint_of(statement, "income-unpaid"), nullptr);
  EXPECT_EQ(hint_of(statement, "income-unpaid")->baseCents, 40000);
  EXPECT_NE(hint_of(statement, "tax-exempt-income-abroad"), nullptr);
}

TEST_F(VatStatementTest, reverse_charge_from_an_unknown_country_keeps_only_the_input_vat_but_owes_the_tax) {
  records::Receipt purchase = receipt("unknown", "expense", "reverse-charge", 1000, 190);
  // Only 100 of the 190 euros of VAT may be deducted, so the two sides of the reverse charge no
  // longer cancel each other out and can be told apart in the balance.
  purchase.deductibleVatAmount = 100;
  VatStatement statement = build_vat_statement(
      std::vector<SettledReceipt>{row(purchase, "2026-03-08", CountryClass::unknown)}, march, context());
  // Without a known country no line can be chosen for the tax owed. The deduction needs no country
  // and stays in 67.
  EXPECT_EQ(unlabelled(statement.fields), std::vector<VatField>{line("67", {}, 10000)});
  const tax::VatHint* hint = hint_of(statement, "reverse-charge-expense-country");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->baseCents, 100000);
  EXPECT_EQ(hint->taxCents, 19000);
  EXPECT_EQ(hint->severity, tax::VatHintSeverity::action);
  // 9000 remain to be paid. The 19000 owed stand in no line, only in the hint, so here the balance
  // is not the sum of the lines shown; leaving them out would turn it into a surplus of 10000.
  EXPECT_EQ(statement.balance.taxCents, 19000 - 10000);
}

TEST_F(VatStatementTest, reverse_charge_goes_to_the_lines_of_its_kind_and_partner) {
  records::Receipt goods = receipt("goods19", "expense", "reverse-charge", 1000, 190);
  // The category together with the EU partner makes these two purchases of goods. The
  // reverse-charge expenses below keep the category the helper gives them and end up in 84/85.
  goods.category = "Wareneinkauf";
  records::Receipt books = receipt("goods7", "expense", "reverse-charge", 200, 14, 7.0);
  books.category = "Wareneinkauf";
  std::vector<SettledReceipt> rows = {
      row(goods, "2026-03-15", CountryClass::eu_member, "NL123456789B01"),
      row(books, "2026-03-15", CountryClass::eu_member, "NL123456789B01"),
      row(receipt("hosting", "expense", "reverse-charge", 300, 57), "2026-03-15",
          CountryClass::third_country),
      row(receipt("builder", "expense", "reverse-charge", 400, 76), "2026-03-15", CountryClass::germany),
      row(receipt("domestic-sale", "income", "reverse-charge", 500, 0, 0.0), "2026-03-15"),
      row(receipt("export-service", "income", "reverse-charge", 600, 0, 0.0), "2026-03-15",
          CountryClass::third_country),
  };
  VatStatement statement = build_vat_statement(rows, march, context());
  // Goods from the member state go to 89 and 93 by rate. The third-country and the German service
  // share 84/85: 30000 + 40000 = 70000 with 5700 + 7600 = 13300. Their input VAT is split the same
  // way, 19000 + 1400 = 20400 in 61 and 13300 in 67.
  EXPECT_EQ(unlabelled(statement.fields),
            (std::vector<VatField>{line("89", 100000, 19000), line("93", 20000, 1400),
                                   line("84/85", 70000, 13300), line("60", 50000, {}), line("45", 60000, {}),
                                   line("61", {}, 20400), line("67", {}, 13300)}));
  // The tax owed, 19000 + 1400 + 13300 = 33700, is deductible in full, and the two sales carry no
  // tax.
  EXPECT_EQ(statement.balance.taxCents, 0);
  // Reverse-charge income alone is not enough for the report: neither of the two sales has a
  // partner in another member state.
  EXPECT_TRUE(statement.summaryReport.empty());
}

TEST_F(VatStatementTest, advances_taxed_when_received_are_taken_out_of_the_final_invoice) {
  // 1,190 € invoiced for a service ending in March; 595 € were paid in advance
  // and taxed then, the rest is open.
  SettledReceipt final_invoice = row(receipt("final", "income", "standard", 1000, 190), std::nullopt);
  // The deduction is a gross amount, 595.00. How much of it is net and how much is tax has to come
  // from the VAT parts set next.
  final_invoice.advanceDeductionsCents = {59500};
  final_invoice.reductionVatParts =
      std::vector<tax::ReductionVatPart>{{19, 50000, 9500, tax::ReductionVatPart::Kind::regular}};
  VatStatement statement =
      build_vat_statement(std::vector<SettledReceipt>{final_invoice}, march, context(true));
  // 100000 less the 50000 already taxed leaves 50000 and a tax of 9500. Without the deduction the
  // advance would be taxed twice.
  EXPECT_EQ(unlabelled(statement.fields), std::vector<VatField>{line("81", 50000, 9500)});

  // With the split of the advance missing, its net share is not known, and a hint says so.
  final_invoice.reductionVatParts.reset();
  VatStatement unknown =
      build_vat_statement(std::vector<SettledReceipt>{final_invoice}, march, context(true));
  EXPECT_NE(hint_of(unknown, "taxable-eur-missing"), nullptr);

  // Under the received basis the advance rows carry the turnover themselves.
  EXPECT_TRUE(
      build_vat_statement(std::vector<SettledReceipt>{final_invoice}, march, context(false)).fields.empty());

  // Tax-free income deducts its advances from the base.
  SettledReceipt exempt = row(receipt("exempt", "income", "tax-exempt", 1000, 0, 0.0));
  // Carries no VAT parts: tax-free income has no tax to split off, so the gross 30000 comes
  // straight off the base of 100000.
  exempt.advanceDeductionsCents = {30000};
  VatStatement free = build_vat_statement(std::vector<SettledReceipt>{exempt}, march, context());
  EXPECT_EQ(unlabelled(free.fields), std::vector<VatField>{line("48", 70000, {})});
}

TEST_F(VatStatementTest, a_written_off_rest_lowers_the_turnover_of_its_month) {
  // 142.80 invoiced, 119.00 paid, the rest of 23.80 written off.
  SettledReceipt paid = row(receipt("inv", "income", "standard", 100, 19), "2026-03-12");
  SettledReceipt rest = row(receipt("inv", "income", "standard", 20, 3.80), std::nullopt);
  // The rest has no payment date, so the date of the write-off is what places it in March.
  rest.writeOffDate = "2026-03-20";
  VatStatement statement = build_vat_statement(std::vector<SettledReceipt>{paid, rest}, march, context());
  // 10000 less the 2000 net of the rest gives 8000, and 19 % of that is 1520.
  EXPECT_EQ(unlabelled(statement.fields), std::vector<VatField>{line("81", 8000, 1520)});
  ASSERT_NE(hint_of(statement, "written-off-rest"), nullptr);
  // Both rows belong to one receipt, so the id stands once. A rest that was written off must not
  // be reported as still unpaid as well.
  EXPECT_EQ(hint_of(statement, "written-off-rest")->receiptIds, std::vector<std::string>{"inv"});
  EXPECT_EQ(hint_of(statement, "taxable-unpaid"), nullptr);
}

TEST_F(VatStatementTest, intra_eu_supplies_and_services_to_one_customer_make_two_summary_lines) {
  std::vector<SettledReceipt> rows = {
      row(receipt("goods", "income", "intra-eu-supply", 800, 0, 0.0), "2026-03-09", CountryClass::eu_member,
          "ATU12345678"),
      row(receipt("consulting", "income", "reverse-charge", 300, 0, 0.0), "2026-03-11",
          CountryClass::eu_member, "ATU12345678"),
      row(receipt("more-goods", "income", "intra-eu-supply", 200, 0, 0.0), "2026-03-12",
          CountryClass::eu_member, "ATU12345678"),
  };
  VatStatement statement = build_vat_statement(rows, march, context());
  // Lines are grouped by VAT id and kind together. The two supplies add up to 100000 although a
  // service stands between them in the rows; one customer can therefore have two lines.
  EXPECT_EQ(statement.summaryReport,
            (std::vector<SummaryReportLine>{{"ATU12345678", "L", 100000, {"goods", "more-goods"}},
                                            {"ATU12345678", "S", 30000, {"consulting"}}}));
  EXPECT_EQ(unlabelled(statement.fields),
            (std::vector<VatField>{line("41", 100000, {}), line("21", 30000, {})}));
  const tax::VatHint* hint = hint_of(statement, "summary-report");
  ASSERT_NE(hint, nullptr);
  // The hint covers both kinds, 100000 + 30000, and lists the receipts in row order, not grouped
  // like the report lines.
  EXPECT_EQ(hint->receiptIds, (std::vector<std::string>{"goods", "consulting", "more-goods"}));
  EXPECT_EQ(hint->baseCents, 130000);
  std::string exemption(i18n::translate(i18n::Language::de, "core-accounting.vatHintSummaryReportExemption"));
  EXPECT_TRUE(hint->germanMessage.ends_with(" " + exemption));
  // The interface language is German after the reset, so the same sentence closes both the shown
  // and the German message.
  EXPECT_TRUE(hint->message.ends_with(" " + exemption));
  // One entry per receipt here, where the summary report has merged them into two lines.
  EXPECT_EQ(statement.summaryReportEntries.size(), 3u);

  // Services alone raise the hint without the sentence on exempt supplies.
  VatStatement services = build_vat_statement(std::vector<SettledReceipt>{rows[1]}, march, context());
  EXPECT_EQ(hint_of(services, "summary-report")->germanMessage,
            tax::vat_hint_text(tax::VatHintKind::summary_report, i18n::Language::de));
}

TEST_F(VatStatementTest, a_hint_lists_a_receipt_once_and_sums_its_amounts) {
  records::Receipt invoice = receipt("two-payments", "income", "tax-exempt", 250, 0, 0.0);
  std::vector<SettledReceipt> rows = {row(invoice, "2026-03-12", CountryClass::third_country, "CH123"),
                                      row(invoice, "2026-03-20", CountryClass::third_country, "CH123")};
  // Such income counts by its tax date, so both rows get the same service date to land in March
  // whatever their payment dates are.
  rows[0].receipt.serviceDate = rows[1].receipt.serviceDate = "2026-03-01";
  VatStatement statement = build_vat_statement(rows, march, context());
  const tax::VatHint* hint = hint_of(statement, "tax-exempt-income-abroad");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->receiptIds, std::vector<std::string>{"two-payments"});
  // Each of the two rows brings 250.00. The amounts are summed although the receipt id is listed
  // once, so removing duplicate ids must not skip the amount.
  EXPECT_EQ(hint->baseCents, 50000);
  // Stays empty instead of becoming 0, since tax-free income has no tax to report.
  EXPECT_EQ(hint->taxCents, std::nullopt);
}

TEST_F(VatStatementTest, small_business_turnover_is_tax_free_and_counted_apart) {
  VatStatementContext small = context(false, "small-business");
  std::vector<SettledReceipt> rows = {
      row(receipt("sb", "income", "small-business", 500.40, 0, std::nullopt))};
  VatStatement alone = build_vat_statement(rows, march, small);
  EXPECT_EQ(unlabelled(alone.fields), std::vector<VatField>{line("48", 50000, {})});
  // Equals the Kz 48 base after the cut, 500.40 down to 50000 cents, not the exact turnover.
  EXPECT_EQ(alone.smallBusinessTurnoverCents, 50000);
  EXPECT_EQ(hint_of(alone, "small-business-tax"), nullptr);

  rows.push_back(row(receipt("exempt", "income", "tax-exempt", 100, 0, 0.0)));
  rows.push_back(row(receipt("taxed", "income", "standard", 100, 19)));
  VatStatement mixed = build_vat_statement(rows, march, small);
  // Other tax-free income now shares Kz 48, so its base is no longer purely small-business
  // turnover and the separate figure falls back to 0.
  EXPECT_EQ(mixed.smallBusinessTurnoverCents, 0);
  ASSERT_NE(hint_of(mixed, "small-business-tax"), nullptr);
  // A receipt that shows VAT while the rule is in effect is singled out by the hint; the two
  // tax-free ones are not.
  EXPECT_EQ(hint_of(mixed, "small-business-tax")->receiptIds, std::vector<std::string>{"taxed"});
}

TEST_F(VatStatementTest, the_sale_that_ends_the_small_business_rule_is_taxed_and_dated_in_kz_70) {
  VatStatementContext small = context(false, "small-business");
  // The end is stored under its year, with the date and the id of the receipt that caused it. That
  // id matters: the crossing sale is itself already taxed.
  small.smallBusiness.ends["2026"] = {"2026-03-10", "crossing"};
  small.smallBusiness.smallBusinessYears = {"2026"};
  // Supplied and invoiced before the end but paid two days after it, so it shows whether the
  // service or the payment decides on the exemption.
  records::Receipt before = receipt("before", "income", "small-business", 300, 0, std::nullopt);
  before.serviceDate = "2026-03-01";
  before.invoiceDate = "2026-03-01";
  std::vector<SettledReceipt> rows = {
      row(receipt("crossing", "income", "small-business", 119, 0, std::nullopt), "2026-03-10"),
      row(before, "2026-03-12"),
  };
  VatStatement statement = build_vat_statement(rows, march, small);

  ASSERT_FALSE(statement.fields.empty());
  // The Kz 70 line comes first and carries nothing but the date, so it is checked apart from the
  // lines with amounts.
  EXPECT_EQ(statement.fields[0].code, "70");
  EXPECT_EQ(statement.fields[0].date, "2026-03-10");
  EXPECT_EQ(statement.fields[0].taxCents, std::nullopt);
  // The crossing sale was recorded without VAT, so its 119.00 are read as a gross amount: 10000
  // net and 1900 tax. The earlier supply remains tax-free in 48 with its 30000.
  EXPECT_EQ(unlabelled({statement.fields.begin() + 1, statement.fields.end()}),
            (std::vector<VatField>{line("81", 10000, 1900), line("48", 30000, {})}));
  const tax::VatHint* ended = hint_of(statement, "small-business-ended");
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->baseCents, 10000);
  EXPECT_EQ(ended->taxCents, 1900);
  ASSERT_NE(hint_of(statement, "small-business-paid-after"), nullptr);
  EXPECT_EQ(hint_of(statement, "small-business-paid-after")->receiptIds, std::vector<std::string>{"before"});
  EXPECT_EQ(statement.note, tax::small_business_end_text(i18n::Language::de, {"2026-03-10", "crossing"}));
  EXPECT_EQ(statement.germanNote, statement.note);

  // April still carries the note, but no Kz 70 line.
  VatStatement april = build_vat_statement(rows, Period::of_month(2026, 4), small);
  EXPECT_TRUE(april.fields.empty());
  EXPECT_EQ(april.note, statement.note);
  // February lies before the end.
  EXPECT_EQ(build_vat_statement(rows, Period::of_month(2026, 2), small).note, std::nullopt);
}

TEST_F(VatStatementTest, a_written_off_rest_of_turnover_taxed_after_the_small_business_end_is_taken_back) {
  VatStatementContext small = context(false, "small-business");
  // Unlike in the test above, smallBusinessYears stays empty here, and the expected lines contain
  // no Kz 70.
  small.smallBusiness.ends["2026"] = {"2026-03-10", "crossing"};
  SettledReceipt paid =
      row(receipt("crossing", "income", "small-business", 119, 0, std::nullopt), "2026-03-10");
  SettledReceipt rest =
      row(receipt("crossing", "income", "small-business", 11.90, 0, std::nullopt), "2026-03-10");
  rest.writeOffDate = "2026-03-25";
  VatStatement statement = build_vat_statement(std::vector<SettledReceipt>{paid, rest}, march, small);
  // The rest of 11.90 holds 1000 net and 190 tax at 19 %. Booked on the 10th and written off on
  // the 25th, it cancels out within March and leaves just the 119.00 paid.
  EXPECT_EQ(unlabelled(statement.fields), std::vector<VatField>{line("81", 10000, 1900)});
  EXPECT_EQ(hint_of(statement, "small-business-ended")->baseCents, 10000);
}

TEST_F(VatStatementTest, a_cancellation_in_the_period_silences_the_unpaid_hint_of_what_it_cancels) {
  records::Receipt invoice = receipt("inv", "income", "standard", 100, 19);
  records::Receipt cancellation = receipt("storno", "income", "standard", -100, -19);
  cancellation.cancelsReceiptId = "inv";
  std::vector<SettledReceipt> rows = {row(invoice, std::nullopt), row(cancellation, std::nullopt)};
  VatStatement statement = build_vat_statement(rows, march, context(true));
  // Plus and minus 100.00 meet in the same month, and a line that comes to nothing is left out
  // instead of being shown with zeros.
  EXPECT_TRUE(statement.fields.empty());
  EXPECT_EQ(hint_of(statement, "taxable-unpaid"), nullptr);
  EXPECT_EQ(statement.balance.taxCents, 0);

  // Walking only the invoice still knows of the cancellation among all rows.
  std::vector<std::size_t> invoice_only = {0};
  VatStatement walked = build_vat_statement(rows, invoice_only, march, context(true));
  // The turnover is back because only walked rows add to the lines, while the set of cancelled
  // receipts is drawn from every row and still keeps the hint quiet.
  EXPECT_EQ(unlabelled(walked.fields), std::vector<VatField>{line("81", 10000, 1900)});
  EXPECT_EQ(hint_of(walked, "taxable-unpaid"), nullptr);
}

TEST_F(VatStatementTest, a_credit_note_lowers_the_turnover_and_its_open_refund_is_shown) {
  records::Receipt credit = receipt("credit", "income", "standard", -100, -19);
  SettledReceipt part = row(credit, std::nullopt);
  part.openRefundCents = -5950;  // half of the credit note is still to be paid back
  VatStatement statement = build_vat_statement(std::vector<SettledReceipt>{part}, march, context(true));
  const tax::VatHint* refund = hint_of(statement, "refund-open");
  ASSERT_NE(refund, nullptr);
  // The open refund is a gross amount: -5950 ÷ 1.19 = -5000 net, with its negative sign kept.
  EXPECT_EQ(refund->baseCents, -5000);
  EXPECT_EQ(unlabelled(statement.fields), std::vector<VatField>{line("81", -5000, -950)});
}

TEST_F(VatStatementTest, tax_payments_are_recorded_for_the_period_they_name_and_enter_no_line) {
  records::Receipt payment = receipt("paid", "expense", "unassigned", 500, 0, std::nullopt);
  payment.taxPayment = records::TaxPayment{"vat", "2026-02"};
  records::Receipt refund = receipt("refund", "income", "unassigned", 120, 0, std::nullopt);
  refund.taxPayment = records::TaxPayment{"vat", "2026-02"};
  records::Receipt income_tax = receipt("est", "expense", "unassigned", 900, 0, std::nullopt);
  income_tax.taxPayment = records::TaxPayment{"income-tax", "2026-02"};
  // The last row repeats the payment without a payment date; it must not count, or February would
  // show 88000.
  std::vector<SettledReceipt> rows = {row(payment, "2026-03-10"), row(refund, "2026-03-20"),
                                      row(income_tax, "2026-03-10"), row(payment, std::nullopt)};

  VatStatement february = build_vat_statement(rows, Period::of_month(2026, 2), context());
  // 38000: what was paid to the tax office less what came back. The income-tax payment names the
  // same period but is another kind of tax and stays out.
  EXPECT_EQ(february.recordedCents, 50000 - 12000);
  // With no positions nothing is walked, yet the recorded payments are found, as they are read
  // from all rows.
  std::vector<std::size_t> none;
  EXPECT_EQ(build_vat_statement(rows, none, Period::of_month(2026, 2), context()).recordedCents,
            50000 - 12000);
  VatStatement paid_month = build_vat_statement(rows, march, context());
  // The money moved in March, but the payments name February, so March has nothing recorded.
  EXPECT_EQ(paid_month.recordedCents, std::nullopt);
  EXPECT_TRUE(paid_month.fields.empty());
  EXPECT_EQ(hint_codes(paid_month), std::vector<std::string>{"acquisitions-imports"});
}

TEST_F(VatStatementTest, foreign_currency_income_is_valued_by_its_euro_amounts) {
  records::Receipt usd = receipt("usd", "income", "standard", 100, 19);
  usd.currency = "USD";
  usd.vatAmountEur = 17.50;
  SettledReceipt paid = row(usd, "2026-03-10");
  paid.paidAmountEur = 109.00;
  // The base is the EUR VAT scaled by net ÷ VAT: 1750 × 100 ÷ 19 = 9211 cents.
  VatStatement statement = build_vat_statement(std::vector<SettledReceipt>{paid}, march, context());
  // 9211 is cut to 9200, and the tax is worked out anew from it: 1748 instead of the 1750 on the
  // receipt.
  EXPECT_EQ(unlabelled(statement.fields), std::vector<VatField>{line("81", 9200, 1748)});

  records::Receipt unknown = usd;
  unknown.vatAmountEur.reset();
  SettledReceipt without_eur = row(unknown, "2026-03-10");
  VatStatement received =
      build_vat_statement(std::vector<SettledReceipt>{without_eur}, march, context(false));
  EXPECT_TRUE(received.fields.empty());
  EXPECT_NE(hint_of(received, "tax-attention"), nullptr);
  // A euro payment alone is not enough under the agreed basis either: without the euro VAT there
  // is still no line, and the hint is a different one from the received case.
  without_eur.paidAmountEur = 120.0;
  VatStatement agreed = build_vat_statement(std::vector<SettledReceipt>{without_eur}, march, context(true));
  EXPECT_TRUE(agreed.fields.empty());
  EXPECT_NE(hint_of(agreed, "taxable-eur-missing"), nullptr);
}

// Month 13 does not exist. Such a period matches no date, so the statement comes out empty with
// its fixed hint instead of failing.
TEST_F(VatStatementTest, an_unreadable_period_counts_no_dated_row) {
  std::vector<SettledReceipt> rows = {row(receipt("sale", "income", "standard", 100, 19), "2026-03-05")};
  VatStatement statement = build_vat_statement(rows, Period::of_month(2026, 13), context());
  EXPECT_TRUE(statement.fields.empty());
  EXPECT_EQ(statement.balance.taxCents, 0);
  EXPECT_EQ(hint_codes(statement), std::vector<std::string>{"acquisitions-imports"});
}

TEST_F(VatStatementTest, both_input_forms_agree_when_they_walk_the_same_rows) {
  std::vector<SettledReceipt> rows = {
      row(receipt("a", "income", "standard", 100, 19), "2026-03-05"),
      row(receipt("b", "expense", "standard", 50, 9.5), "2026-03-06"),
      row(receipt("c", "income", "tax-exempt", 70, 0, 0.0), "2026-03-07"),
  };
  std::vector<std::size_t> every = {0, 1, 2};
  // Compares the written form, so the members kept back from the JSON are not covered here; all_of
  // below adds them for the larger comparison.
  EXPECT_EQ(records::write_json(build_vat_statement(rows, every, march, context())),
            records::write_json(build_vat_statement(rows, march, context())));
}

// Every part of a statement, the kept ones included, for comparing two.
std::string all_of(const VatStatement& statement) {
  // A missing note becomes "-", so it differs from an empty one, and the slash keeps the two
  // numbers from running together: 1 and 23 must not read like 12 and 3.
  std::string text = records::write_json(statement) + statement.germanNote.value_or("-") +
                     statement.germanBasisNote + std::to_string(statement.privateCarUseCents) + "/" +
                     std::to_string(statement.smallBusinessTurnoverCents);
  for (const SummaryReportEntry& entry : statement.summaryReportEntries)
    text += "|" + entry.vatId + entry.kind + entry.receiptId + std::to_string(entry.baseCents);
  return text;
}

TEST_F(VatStatementTest, a_statement_over_the_rows_of_its_period_equals_one_that_walks_every_row) {
  // The rows are chosen to touch the different parts of the row facts: payments before, in and
  // after 2026, an unpaid invoice with its cancellation, a written-off credit note, a final
  // invoice with advances, a tax payment and a draft. A new rule for preselecting rows needs a row
  // of its own here.
  std::vector<SettledReceipt> rows = {row(receipt("sale", "income", "standard", 100, 19), "2026-03-15"),
                                      row(receipt("late", "income", "standard", 200, 38), "2027-01-04"),
                                      row(receipt("open", "income", "standard", 300, 57), std::nullopt),
                                      row(receipt("cost", "expense", "standard", 50, 9.5), "2025-12-30"),
                                      row(receipt("eu", "income", "reverse-charge", 80, 0), "2026-07-01",
                                          tax::CountryClass::eu_member, "FR1")};
  SettledReceipt rest = row(receipt("inv", "income", "standard", 20, 3.8), std::nullopt);
  rest.writeOffDate = "2026-05-20";
  rest.creditNoteWriteOff = true;
  rows.push_back(rest);
  records::Receipt cancellation = receipt("storno", "income", "standard", -300, -57);
  cancellation.cancelsReceiptId = "open";
  cancellation.invoiceDate = "2026-06-02";
  rows.push_back(row(cancellation, std::nullopt));
  SettledReceipt final_invoice = row(receipt("final", "income", "standard", 1000, 190), std::nullopt);
  final_invoice.receipt.serviceDate = "2026-08-01";
  // The service runs from August to the end of September, so the start and the end fall in
  // different months, which the comparison month by month would bring to light.
  final_invoice.receipt.serviceEndDate = "2026-09-30";
  final_invoice.advanceDeductionsCents = {59500};
  final_invoice.reductionVatParts =
      std::vector<tax::ReductionVatPart>{{19, 50000, 9500, tax::ReductionVatPart::Kind::regular}};
  rows.push_back(final_invoice);
  records::Receipt payment = receipt("paid", "expense", "unassigned", 500, 0, std::nullopt);
  payment.taxPayment = records::TaxPayment{"vat", "2026-02"};
  rows.push_back(row(payment, "2026-03-10"));
  records::Receipt draft = receipt("draft", "income", "standard", 100, 19);
  draft.invoiceData = records::Value(records::Object{});
  rows.push_back(row(draft));

  std::vector<std::size_t> every(rows.size());
  // Listing every position makes the second form walk rows the facts have sorted out, so a row
  // dropped wrongly shows up as a difference. The positions must be ascending.
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
  // 2027 is included because one payment arrives in January of that year. With the quarters and
  // months of 2026 this makes 19 periods, each compared under both bases.
  std::vector<Period> periods = {Period::of_year(2026), Period::of_year(2027), Period::of_month(2027, 1)};
  for (std::uint8_t quarter = 1; quarter <= 4; ++quarter)
    periods.push_back(Period::of_quarter(2026, quarter));
  for (std::uint8_t month = 1; month <= 12; ++month) periods.push_back(Period::of_month(2026, month));
  for (bool agreed : {false, true}) {
    const VatStatementContext c = context(agreed);
    // Worked out once per context and reused for all periods, as a caller would for a whole year.
    // The facts depend on the basis, so they must not be carried over to the other one.
    const StatementRowFacts facts = statement_row_facts(rows, c);
    for (const Period& period : periods) {
      EXPECT_EQ(all_of(build_vat_statement(rows, period, c, facts)),
                all_of(build_vat_statement(rows, every, period, c)))
          << tax::period_key(period) << (agreed ? " agreed" : " received");
    }
  }
}

TEST_F(VatStatementTest, is_written_in_its_declared_key_order) {
  VatStatement statement;
  statement.period = "2026-03";
  statement.label = "M";
  statement.fields = {line("81", 10000, 1900)};
  statement.balance = line("83", {}, 1900);
  statement.basisNote = "B";
  tax::VatHint hint;
  hint.code = "summary-report";
  hint.message = "H";
  // Filled in, like germanBasisNote below, so that the text would show up in the JSON if the
  // member were ever written.
  hint.germanMessage = "not written";
  hint.receiptIds = {"r"};
  hint.baseCents = 5;
  hint.severity = tax::VatHintSeverity::info;
  statement.hints = {hint};
  statement.summaryReport = {{"FR1", "L", 5, {"r"}}};
  statement.germanBasisNote = "not written";
  // Pins the exact text, so reordering or renaming a key in a record_form fails here. Empty
  // optional values are written as null and not left out.
  EXPECT_EQ(
      records::write_json(statement),
      R"({"period":"2026-03","label":"M","fields":[{"code":"81","label":"","baseCents":10000,)"
      R"("taxCents":1900,"date":null}],"balance":{"code":"83","label":"","baseCents":null,"taxCents":1900,)"
      R"("date":null},"note":null,"basisNote":"B","recordedCents":null,"hints":[{"code":"summary-report",)"
      R"("message":"H","receiptIds":["r"],"baseCents":5,"taxCents":null,"severity":"info"}],)"
      R"("summaryReport":[{"vatId":"FR1","kind":"L","baseCents":5,"receiptIds":["r"]}]})");
}

}  // namespace
}  // namespace moraven::elster
