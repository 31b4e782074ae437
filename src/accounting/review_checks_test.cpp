/*
 * Runs the review checks on small inputs built in memory and compares the codes, German texts and
 * receipt ids of the findings. Expected texts are mostly made with the same translation keys, so a
 * test pins the key and the placeholder values a check picks rather than the wording. Tests on a
 * receipt's tax model and on year ends have their own fixtures, which keep the inputs and the
 * finding lists as members and wrap the call in a `check` helper. The base fixture sets the
 * interface language before a test and resets it afterwards, because a test may switch it.
 */
#include "accounting/review_checks.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "tax/test_support.hpp"

namespace moraven::accounting {
namespace {

using i18n::Language;
using records::Receipt;
using tax::SettledReceipt;
using Codes = std::vector<std::string>;

// Passes German explicitly, so the expected text stays German even in the test that switches the
// interface language. The result is meant for comparison with `messageDe`, not with `message`.
std::string de(std::string_view key, i18n::Placeholders values = {}) {
  return i18n::translate(Language::de, key, values);
}

// Keeps order and duplicates, so comparing the result with a `Codes` list also pins how many
// findings there are and in which sequence they were appended.
Codes codes_of(const std::vector<ReadinessIssue>& issues) {
  Codes codes;
  for (const ReadinessIssue& issue : issues) codes.push_back(issue.code);
  return codes;
}

// `whole_year` goes straight into `fiscalYearReview` and is not derived from the dates, so a
// caller must keep the two consistent. The fiscal year is the calendar year of `year`: "2025"
// gives 2025-01-01 to 2025-12-31, whatever part of it the period covers.
ReviewScope calendar_scope(std::string from, std::string to, std::string year, bool whole_year) {
  return {{std::move(from), std::move(to)}, {year + "-01-01", year + "-12-31"}, year, whole_year, {}};
}

ReviewScope year_2025() { return calendar_scope("2025-01-01", "2025-12-31", "2025", true); }

class ReviewChecks : public ::testing::Test {
 protected:
  // The interface language decides what `message` holds, while the tests mostly compare
  // `messageDe`. Setting it here keeps a test independent of the one that ran before it.
  void SetUp() override { i18n::set_interface_language(Language::de); }
  void TearDown() override { i18n::reset_interface_language(); }
};

// --- Car cost cap.

using CarCostCap = ReviewChecks;

TEST_F(CarCostCap, shows_in_the_review_that_holds_the_fiscal_years_end) {
  std::vector<AllowanceLine> lines = {{"2025-12-31", allowance_kind("kz106-deckelung"), 120000, 0}};
  struct Case {
    ReviewScope scope;
    bool shown;
  };
  // What counts is whether the period holds 2025-12-31, not whether it is a whole year: the last
  // quarter and December alone show the cap with `whole_year` false, while the first quarter ends
  // on 2025-03-31 and shows nothing.
  for (const Case& test :
       {Case{year_2025(), true}, Case{calendar_scope("2025-10-01", "2025-12-31", "2025", false), true},
        Case{calendar_scope("2025-12-01", "2025-12-31", "2025", false), true},
        Case{calendar_scope("2025-01-01", "2025-03-31", "2025", false), false}}) {
    std::vector<ReadinessIssue> warnings;
    check_car_cost_cap(test.scope, lines, warnings);
    EXPECT_EQ(warnings.size(), test.shown ? 1u : 0u) << test.scope.period.from;
  }
}

// Two runs over the same year: first with the cap line alone, then with a VAT line beside it. The
// second run still yields one finding, with a longer text, so the VAT line must not add a finding
// of its own.
TEST_F(CarCostCap, adds_the_vat_sentence_only_beside_the_vat_line) {
  // Written out by hand instead of being built from keys, so this also pins the German category
  // names, their order, the quotation marks and the comma between them.
  std::string categories = "„Kfz-Leasing“, „Kfz-Steuer & Versicherung“, „Kfz-Betriebskosten“";
  std::string message = de("core-accounting.carCostCap", {{"year", "2025"}, {"categories", categories}});
  std::vector<AllowanceLine> lines = {{"2025-12-31", allowance_kind("kz106-deckelung"), 120000, 0}};
  std::vector<ReadinessIssue> warnings;
  check_car_cost_cap(year_2025(), lines, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].messageDe, message);
  EXPECT_EQ(warnings[0].receiptId, std::nullopt);

  // The line is dated 2025-03-31, not at the year's end, and still adds the sentence. The second
  // amount is 19 % of the first: 36480 × 0.19 = 6931.2, rounded to 6931.
  lines.push_back({"2025-03-31", allowance_kind("kz106-ust"), 36480, 6931});
  warnings.clear();
  check_car_cost_cap(year_2025(), lines, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  // The VAT sentence is a separate translation, joined to the cap text by one space.
  EXPECT_EQ(warnings[0].messageDe, message + " " + de("core-accounting.carCostCapVat"));
}

// With English as interface language the two texts of one finding must differ, and the category
// names inside them must follow the language too, down to the quotation marks. TearDown undoes the
// switch.
TEST_F(CarCostCap, writes_each_text_in_its_own_language) {
  i18n::set_interface_language(Language::en);
  std::vector<AllowanceLine> lines = {{"2025-12-31", allowance_kind("kz106-deckelung"), 120000, 0}};
  std::vector<ReadinessIssue> warnings;
  check_car_cost_cap(year_2025(), lines, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].message, warnings[0].messageDe);
  EXPECT_NE(warnings[0].message.find("“Car running costs”"), std::string::npos) << warnings[0].message;
  EXPECT_NE(warnings[0].messageDe.find("„Kfz-Betriebskosten“"), std::string::npos);
}

// --- Small-business status of a receipt.

struct SmallBusinessCase : ReviewChecks {
  // An empty timeline with a current value: no dated change, small business throughout. Tests
  // either replace the timeline or the whole object before they call `check`.
  vault::FieldTimeline models{{}, "small-business"};
  tax::SmallBusinessEnds ends;
  // Keyed by receipt id. The receipts made by `income` have the id "r1", so an entry must use that
  // key to take effect; without one the receipt counts as having no payment in the period.
  std::unordered_map<std::string, std::string> earliest;
  std::vector<ReadinessIssue> blockers;
  std::vector<ReadinessIssue> warnings;

  static Receipt income(std::string tax_case, std::string service_date) {
    Receipt receipt = tax::testing::receipt_of("income", 119, "r1");
    receipt.taxCase = std::move(tax_case);
    receipt.vatAmount = 0;
    // Copied here before the next line moves from `service_date`; in the other order the invoice
    // date would get a moved-from string.
    receipt.invoiceDate = service_date;
    receipt.serviceDate = std::move(service_date);
    return receipt;
  }

  // The finding lists are not cleared here, so a test that checks a second receipt has to clear
  // them itself. The return value is the effective tax model, which may differ from the tax case
  // the receipt carries.
  std::string check(const Receipt& receipt) {
    return check_small_business_status(receipt, earliest, {models, ends}, blockers, warnings);
  }
};

// The profile says small business all year, so the entry in `ends` alone changes the outcome. With
// the end on 2025-06-15, a service on 2025-08-01 is taxed as "standard" and warned about, while
// one on 2025-05-01 keeps the small-business model and gives no finding.
TEST_F(SmallBusinessCase, an_income_after_the_years_end_of_the_regime_is_reported_with_that_date) {
  ends["2025"] = {"2025-06-15", "r7"};
  EXPECT_EQ(check(income("small-business", "2025-08-01")), "standard");
  EXPECT_EQ(codes_of(warnings), Codes{"small-business-ended"});
  EXPECT_EQ(warnings[0].messageDe, de("core-accounting.smallBusinessEnded", {{"date", "15.06.2025"}}));
  EXPECT_EQ(warnings[0].receiptId, "r1");
  EXPECT_TRUE(blockers.empty());

  warnings.clear();
  EXPECT_EQ(check(income("small-business", "2025-05-01")), "small-business");
  EXPECT_TRUE(warnings.empty());
}

// The receipt claims the small-business case while the timeline sets 2025 to "standard", which is
// a blocker and not a warning. The text names the services of 2025 as decisive, because no advance
// payment is recorded.
TEST_F(SmallBusinessCase, a_small_business_income_in_a_year_changed_to_standard_blocks) {
  models.timeline = {{"2025", "standard"}};
  EXPECT_EQ(check(income("small-business", "2025-03-01")), "standard");
  EXPECT_EQ(codes_of(blockers), Codes{"small-business-income"});
  EXPECT_EQ(blockers[0].messageDe,
            de("core-accounting.smallBusinessIncome",
               {{"year", "2025"}, {"decisive", de("core-accounting.servicesOf", {{"year", "2025"}})}}));
  EXPECT_TRUE(warnings.empty());

  // Only a dated change of the model makes it a conflict.
  blockers.clear();
  models = {{}, "standard"};
  check(income("small-business", "2025-03-01"));
  EXPECT_TRUE(blockers.empty());
}

// The payment of 2024-12-20 comes before the service of 2025-02-01, so the model of 2024 applies.
// That is "small-business", which contradicts the receipt's "standard" tax case and blocks; the
// text then names advances rather than services.
TEST_F(SmallBusinessCase, an_advance_is_dated_by_its_payment) {
  models.timeline = {{"2024", "small-business"}, {"2025", "standard"}};
  earliest["r1"] = "2024-12-20";
  EXPECT_EQ(check(income("standard", "2025-02-01")), "small-business");
  EXPECT_EQ(codes_of(blockers), Codes{"small-business-tax"});
  EXPECT_EQ(blockers[0].messageDe,
            de("core-accounting.smallBusinessTax",
               {{"year", "2024"}, {"decisive", de("core-accounting.advancesOf", {{"year", "2024"}})}}));

  // Paid after the service the receipt is a 2025 income under the standard model.
  blockers.clear();
  earliest["r1"] = "2025-03-01";
  EXPECT_EQ(check(income("standard", "2025-02-01")), "standard");
  EXPECT_TRUE(blockers.empty());
}

// "20" is too short to hold a year, so the timeline entry for 2024 is not used and the current
// value "small-business" decides. The finding is still made, with an empty year in both
// placeholders.
TEST_F(SmallBusinessCase, a_date_without_a_year_takes_todays_model) {
  models.timeline = {{"2024", "standard"}};
  Receipt receipt = income("standard", "");
  receipt.serviceDate = "20";
  EXPECT_EQ(check(receipt), "small-business");
  EXPECT_EQ(codes_of(blockers), Codes{"small-business-tax"});
  EXPECT_EQ(blockers[0].messageDe,
            de("core-accounting.smallBusinessTax",
               {{"year", ""}, {"decisive", de("core-accounting.servicesOf", {{"year", ""}})}}));
}

// --- Small-business revenue account and agreed VAT basis.

Booking booking_on(std::string account) {
  Booking booking;
  booking.account = std::move(account);
  return booking;
}

// Two bookings on 8192 give a single finding, and 8400 gives none. The same bookings pass in 2026,
// and without a chart of accounts in the profile nothing is reported, as the account to look for
// depends on the chart.
TEST_F(ReviewChecks, the_small_business_account_is_reported_once_before_2026) {
  records::AccountingProfile profile;
  profile.chartOfAccounts = "SKR03";
  std::vector<Booking> bookings = {booking_on("8400"), booking_on("8192"), booking_on("8192")};
  std::vector<ReadinessIssue> warnings;
  check_small_business_account(year_2025(), profile, bookings, warnings);
  ASSERT_EQ(codes_of(warnings), Codes{"small-business-account"});
  EXPECT_EQ(warnings[0].messageDe, de("core-accounting.smallBusinessAccount",
                                      {{"account", "8192"}, {"before", "8195"}, {"year", "2025"}}));

  warnings.clear();
  check_small_business_account(calendar_scope("2026-01-01", "2026-12-31", "2026", true), profile, bookings,
                               warnings);
  EXPECT_TRUE(warnings.empty());
  profile.chartOfAccounts.reset();
  check_small_business_account(year_2025(), profile, bookings, warnings);
  EXPECT_TRUE(warnings.empty());
}

// A finding needs one year of the period that is both taxed under the standard model and on agreed
// amounts; the cases vary the model, the basis and the fiscal year separately.
TEST_F(ReviewChecks, agreed_vat_basis_is_reported_for_a_regularly_taxed_year) {
  tax::SmallBusinessEnds ends;
  struct Case {
    vault::FieldTimeline models;
    tax::VatBasisSettings basis;
    ReviewScope scope;
    bool reported;
  };
  // Runs from July 2024 to June 2025 and so touches two calendar years, for which the model and
  // the basis may differ.
  ReviewScope shifted{{"2024-07-01", "2025-06-30"},
                      {"2024-07-01", "2025-06-30"},
                      "2025",
                      true,
                      tax::FiscalYearSettings::of(7, {})};
  // The last case shows that the two conditions must meet in the same year: 2024 has agreed
  // amounts but is small business, 2025 is "standard" but on received amounts, so nothing is
  // reported. An empty basis does not count as agreed.
  std::vector<Case> cases = {
      {{{}, "standard"}, {"agreed", {}}, year_2025(), true},
      {{{}, "standard"}, {"", {}}, year_2025(), false},
      {{{}, "small-business"}, {"agreed", {}}, year_2025(), false},
      // The second year of a shifted fiscal year is taxed regularly with agreed amounts.
      {{{{"2025", "standard"}}, "small-business"}, {"", {{"2025", "agreed"}}}, shifted, true},
      {{{{"2025", "standard"}}, "small-business"}, {"agreed", {{"2025", "received"}}}, shifted, false},
  };
  for (const Case& test : cases) {
    std::vector<ReadinessIssue> warnings;
    check_datev_vat_agreed(test.scope, {test.models, ends}, test.basis, warnings);
    EXPECT_EQ(codes_of(warnings), test.reported ? Codes{"datev-vat-agreed"} : Codes{}) << test.models.current;
  }
}

// --- Summary-report VAT ids.

TEST_F(ReviewChecks, summary_report_lines_without_a_foreign_eu_vat_id_block_each_of_their_receipts) {
  // Three report lines: no VAT id, a German one and a French one. A German id is present but not
  // foreign, so it fails with its own text. The findings follow the receipts, not the lines: two
  // for the first, one for the second and none for the third.
  elster::VatStatement statement;
  statement.summaryReport = {
      {"", "S", 10000, {"a", "b"}}, {"DE123456789", "L", 20000, {"c"}}, {"FR12345678901", "S", 30000, {"d"}}};
  std::vector<ReadinessIssue> blockers;
  // The temporary vector lives until the call has returned, which is long enough for the span that
  // the check receives.
  check_summary_report_vat_ids(std::vector{statement}, blockers);
  ASSERT_EQ(codes_of(blockers),
            (Codes{"summary-report-vat-id", "summary-report-vat-id", "summary-report-vat-id"}));
  std::string missing =
      de("core-accounting.summaryReportVatId", {{"found", de("core-accounting.vatIdMissing")}});
  EXPECT_EQ(blockers[0].messageDe, missing);
  EXPECT_EQ(blockers[0].receiptId, "a");
  EXPECT_EQ(blockers[1].messageDe, missing);
  EXPECT_EQ(blockers[1].receiptId, "b");
  EXPECT_EQ(blockers[2].messageDe,
            de("core-accounting.summaryReportVatId",
               {{"found", de("core-accounting.vatIdInvalid", {{"vatId", "DE123456789"}})}}));
  EXPECT_EQ(blockers[2].receiptId, "c");
}

// --- Payments around the end of a fiscal year.

struct YearEnd : ReviewChecks {
  std::vector<SettledReceipt> rows;
  std::vector<Receipt> periodReceipts;
  std::vector<elster::VatStatement> statements;
  std::vector<ReadinessIssue> warnings;

  // The returned reference points into `rows`, so finish changing a receipt before adding another
  // row: growing the vector may move its elements and leave the reference dangling. An empty
  // `paid` makes a row without a payment date.
  Receipt& row(std::string id, std::string kind, std::optional<std::string> paid) {
    Receipt receipt = tax::testing::receipt_of(std::move(kind), 119, std::move(id));
    rows.push_back(tax::testing::settled(std::move(receipt), std::move(paid)));
    return rows.back().receipt;
  }

  // `kind` separates a payment to the tax office ("expense") from a refund ("income"). `period` is
  // the period the tax is for, which may lie in another year than `paid`.
  Receipt& vat_payment(std::string id, std::string kind, std::string period, std::string paid) {
    Receipt& receipt = row(std::move(id), std::move(kind), std::move(paid));
    receipt.taxPayment = records::TaxPayment{"vat", std::move(period)};
    return receipt;
  }

  // Appends, so several calls give a year with several statements. The year-end check reads
  // nothing but the balance from them, and a negative amount counts as much as a positive one.
  void statement_with_balance(std::int64_t cents) {
    elster::VatStatement statement;
    statement.period = "2025-Q1";
    statement.balance.code = "83";
    statement.balance.taxCents = cents;
    statements.push_back(statement);
  }

  // Clears the findings first, so one set of rows can be run through several scopes. Afterwards
  // `warnings` belongs to the last scope checked.
  Codes check(const ReviewScope& scope) {
    warnings.clear();
    check_year_end_payments(scope, rows, periodReceipts, statements, warnings);
    return codes_of(warnings);
  }
};

// Paid on 2026-01-08 but counted in 2025. Both 2026 scopes find the row by its payment day, and
// the 2025 review finds it by the date it is counted on. The single code expected in each scope
// also shows that the passes over the rows do not report it twice.
TEST_F(YearEnd, a_december_vat_payment_made_in_january_belongs_to_the_earlier_year) {
  vat_payment("v", "expense", "2025-12", "2026-01-08");
  std::string message = de("core-accounting.taxPaymentTenDay",
                           {{"period", "Dezember 2025"}, {"paid", "08.01.2026"}, {"year", "2025"}});
  for (const ReviewScope& scope : {calendar_scope("2026-01-01", "2026-03-31", "2026", false),
                                   calendar_scope("2026-01-01", "2026-12-31", "2026", true), year_2025()}) {
    EXPECT_EQ(check(scope), Codes{"tax-payment-ten-day"}) << scope.period.to;
    EXPECT_EQ(warnings[0].messageDe, message);
    EXPECT_EQ(warnings[0].receiptId, "v");
  }
  // The quarter of 2025 holds no row of it.
  EXPECT_EQ(check(calendar_scope("2025-10-01", "2025-12-31", "2025", false)), Codes{});
}

// The kind "income" selects the refund text, while the code stays that of a tax payment. A review
// of one month is enough, since the payment day lies in it.
TEST_F(YearEnd, a_vat_refund_has_its_own_text) {
  vat_payment("v", "income", "2025-Q4", "2026-01-05");
  EXPECT_EQ(check(calendar_scope("2026-01-01", "2026-01-31", "2026", false)), Codes{"tax-payment-ten-day"});
  EXPECT_EQ(warnings[0].messageDe,
            de("core-accounting.taxRefundTenDay",
               {{"period", de("core-accounting.quarter", {{"quarter", 4}, {"year", 2025}})},
                {"paid", "05.01.2026"},
                {"year", "2025"}}));
}

// Paid on 2025-12-28 and due on 2026-01-02 for a service in 2026, so it is counted in 2026. The
// 2025 review finds it by its payment day; the 2026 review finds it as a row paid outside its
// year, a search that a quarter does not make.
TEST_F(YearEnd, a_recurring_expense_moved_into_the_next_year_is_reported_in_both_years) {
  Receipt& rent = row("rent", "expense", "2025-12-28");
  rent.recurring = true;
  rent.serviceDate = "2026-01-01";
  rent.dueDate = "2026-01-02";
  std::string message =
      de("core-accounting.expenseTenDay", {{"due", "02.01.2026"}, {"paid", "28.12.2025"}, {"year", "2026"}});
  for (const ReviewScope& scope : {year_2025(), calendar_scope("2026-01-01", "2026-12-31", "2026", true)}) {
    EXPECT_EQ(check(scope), Codes{"expense-ten-day"}) << scope.fiscalYearKey;
    EXPECT_EQ(warnings[0].messageDe, message);
  }
  // A quarter of 2026 holds no payment of it.
  EXPECT_EQ(check(calendar_scope("2026-01-01", "2026-03-31", "2026", false)), Codes{});
}

// Without a mark of recurrence the payment is not moved but offered for review. The window comes
// from the end of the earlier year in both reviews, 2025-12-31, which gives 22.12. to 10.01. each
// time. The review of 2027 is neither of the two years, and a quarter skips this check.
TEST_F(YearEnd, a_payment_the_rule_may_move_is_reviewed_in_both_years_with_one_window) {
  Receipt& bill = row("bill", "expense", "2025-12-28");
  bill.dueDate = "2026-01-05";
  std::string message = de("core-accounting.tenDayWithoutServiceDue", {{"paid", "28.12.2025"},
                                                                       {"due", "05.01.2026"},
                                                                       {"start", "22.12."},
                                                                       {"end", "10.01."},
                                                                       {"paidYear", "2025"},
                                                                       {"other", "2026"}});
  for (const ReviewScope& scope : {year_2025(), calendar_scope("2026-01-01", "2026-12-31", "2026", true)}) {
    EXPECT_EQ(check(scope), Codes{"ten-day-review"}) << scope.fiscalYearKey;
    EXPECT_EQ(warnings[0].messageDe, message);
    EXPECT_EQ(warnings[0].receiptId, "bill");
  }
  EXPECT_EQ(check(calendar_scope("2027-01-01", "2027-12-31", "2027", true)), Codes{});
  EXPECT_EQ(check(calendar_scope("2025-10-01", "2025-12-31", "2025", false)), Codes{});
}

// The year ends on 2025-06-30, so the window runs from nine days before, 21.06., to ten days
// after, 10.07. The service from June to July spans that end, and the text is the one for a fiscal
// year that differs from the calendar year.
TEST_F(YearEnd, a_shifted_fiscal_year_has_its_window_at_the_end_of_june) {
  Receipt& service = row("s", "expense", "2025-06-28");
  service.recurring = true;
  service.serviceDate = "2025-06-01";
  service.serviceEndDate = "2025-07-31";
  service.dueDate = "2025-07-02";
  tax::FiscalYearSettings settings = tax::FiscalYearSettings::of(7, {});
  ReviewScope scope{{"2024-07-01", "2025-06-30"}, {"2024-07-01", "2025-06-30"}, "2025", true, settings};
  ASSERT_EQ(check(scope), Codes{"ten-day-review"});
  EXPECT_EQ(warnings[0].messageDe,
            de("core-accounting.tenDayAcrossFiscalYearEnd", {{"paid", "28.06.2025"},
                                                             {"due", "02.07.2025"},
                                                             {"from", "21.06.2025"},
                                                             {"end", "10.07."},
                                                             {"other", "WJ 2025/26"}}));
}

TEST_F(YearEnd, the_message_follows_what_the_receipt_tells_of_its_recurrence) {
  struct Case {
    std::optional<bool> recurring;
    std::optional<std::string> serviceDate;
    std::optional<std::string> serviceEndDate;
    std::string_view key;
  };
  // A service in the next year may make an unmarked payment recurring; a
  // marked one whose service spans the turn of the year is not moved by the
  // rule itself.
  for (const Case& test :
       {Case{std::nullopt, std::nullopt, std::nullopt, "core-accounting.tenDayWithoutServiceDue"},
        Case{std::nullopt, "2026-01-01", std::nullopt, "core-accounting.tenDayMayRecurDue"},
        Case{true, std::nullopt, std::nullopt, "core-accounting.tenDayRecurringDue"},
        Case{true, "2025-12-01", "2026-01-31", "core-accounting.tenDayAcrossTurnOfYear"}}) {
    // Leaves one receipt per case; the reference below is taken after the clearing and stays valid
    // until the next round.
    rows.clear();
    Receipt& receipt = row("r", "expense", "2025-12-28");
    receipt.recurring = test.recurring;
    receipt.dueDate = "2026-01-05";
    receipt.serviceDate = test.serviceDate;
    receipt.serviceEndDate = test.serviceEndDate;
    ASSERT_EQ(check(year_2025()), Codes{"ten-day-review"}) << test.key;
    // One set of values serves all four keys. A text uses the placeholders it names, and the
    // others have no effect.
    EXPECT_EQ(warnings[0].messageDe, de(test.key, {{"paid", "28.12.2025"},
                                                   {"due", "05.01.2026"},
                                                   {"from", "22.12.2025"},
                                                   {"start", "22.12."},
                                                   {"end", "10.01."},
                                                   {"paidYear", "2025"},
                                                   {"other", "2026"}}));
  }
}

// Here the payment lies in the later year: received in 2026, with 2025 as the other year. The
// window must still be built around the end of 2025 and not around the end of the year of payment.
TEST_F(YearEnd, a_refund_for_an_earlier_quarter_received_in_january_names_its_quarter) {
  vat_payment("v", "income", "2025-Q3", "2026-01-05");
  std::string message = de("core-accounting.tenDayRefund",
                           {{"period", de("core-accounting.quarter", {{"quarter", 3}, {"year", 2025}})},
                            {"paid", "05.01.2026"},
                            {"start", "22.12."},
                            {"end", "10.01."},
                            {"paidYear", "2026"},
                            {"other", "2025"}});
  for (const ReviewScope& scope : {year_2025(), calendar_scope("2026-01-01", "2026-12-31", "2026", true)}) {
    EXPECT_EQ(check(scope), Codes{"ten-day-review"}) << scope.fiscalYearKey;
    EXPECT_EQ(warnings[0].messageDe, message);
  }
}

// The zero balance alone would not trigger anything; the -5000 does. `rows` stays empty, so no VAT
// payment is found, and the vendors match in capitals as well as in the middle of a text. The
// third receipt names no tax office and gets no finding.
TEST_F(YearEnd, tax_office_receipts_recorded_as_expenses_explain_the_missing_vat_payments) {
  statement_with_balance(0);
  statement_with_balance(-5000);
  Receipt office = tax::testing::receipt_of("expense", 300, "fa1");
  office.vendor = "FINANZAMT Köln-Altstadt";
  periodReceipts.push_back(office);
  // The list holds a copy of the first receipt, so `office` can be changed and added again.
  office.id = "fa2";
  office.vendor = "Zahlung an das Finanzamt";
  periodReceipts.push_back(office);
  periodReceipts.push_back(tax::testing::receipt_of("expense", 10, "other"));
  EXPECT_EQ(check(year_2025()), (Codes{"tax-office-receipt", "tax-office-receipt", "vat-payments-missing"}));
  EXPECT_EQ(warnings[0].receiptId, "fa1");
  EXPECT_EQ(warnings[1].receiptId, "fa2");
  EXPECT_EQ(warnings[2].receiptId, std::nullopt);
  // Because tax-office receipts were found, the closing text asks to rebook them instead of asking
  // to record payments.
  EXPECT_EQ(warnings[2].messageDe, de("core-accounting.vatPaymentsMissing",
                                      {{"record", de("core-accounting.rebookTaxOfficeReceipts")}}));
  EXPECT_EQ(check(calendar_scope("2025-10-01", "2025-12-31", "2025", false)), Codes{});
  EXPECT_EQ(check(calendar_scope("2025-12-01", "2025-12-31", "2025", false)), Codes{});
}

// Builds up step by step on the same fixture: no statement, then a zero balance, then 12000, which
// reports. A single VAT payment counted in 2025 silences the finding, although its amount is not
// the balance.
TEST_F(YearEnd, missing_vat_payments_need_a_balance_and_no_vat_payment_of_the_year) {
  EXPECT_EQ(check(year_2025()), Codes{});
  statement_with_balance(0);
  EXPECT_EQ(check(year_2025()), Codes{});
  statement_with_balance(12000);
  EXPECT_EQ(check(year_2025()), Codes{"vat-payments-missing"});
  EXPECT_EQ(warnings[0].messageDe,
            de("core-accounting.vatPaymentsMissing", {{"record", de("core-accounting.recordTaxPayments")}}));
  vat_payment("v", "expense", "2025-Q1", "2025-04-10");
  EXPECT_EQ(check(year_2025()), Codes{});
}

}  // namespace
}  // namespace moraven::accounting
