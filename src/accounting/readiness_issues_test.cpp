/*
 * Runs the readiness checks against inputs kept as fixture members and compares the findings they
 * append to the blockers and warnings lists. A test changes the members, calls one of the run
 * helpers or a check directly, and then looks for codes, receipt ids or texts. The helpers do not
 * clear the two lists, so a test that runs a check several times empties the list it reads in
 * between. The interface language is shared state outside the fixture, which is why it is set
 * before a test and reset after it.
 */
#include "accounting/readiness_issues.hpp"

#include <gtest/gtest.h>

#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "tax/test_support.hpp"

namespace moraven::accounting {
namespace {

using i18n::Language;
using records::Receipt;
using tax::SettledReceipt;
using tax::testing::receipt_of;
using tax::testing::settled;
using Codes = std::vector<std::string>;

// Keeps order and duplicates, so comparing its result with a list also proves the order of the
// findings and that no further one was raised.
Codes codes_of(const std::vector<ReadinessIssue>& issues) {
  Codes codes;
  for (const ReadinessIssue& issue : issues) codes.push_back(issue.code);
  return codes;
}

// Looks for one code regardless of position or count, for tests whose unfinished profile or
// receipt may raise other findings as well.
bool has_code(const std::vector<ReadinessIssue>& issues, std::string_view code) {
  return std::ranges::any_of(issues, [&](const ReadinessIssue& issue) { return issue.code == code; });
}

// A filed receipt that raises nothing of its own.
Receipt filed(std::string kind, double gross, std::string id) {
  Receipt receipt = receipt_of(std::move(kind), gross, std::move(id));
  // Tests that compare whole lists of codes depend on these two fields being filled; the order
  // test builds its receipt without them to get the findings back.
  receipt.status = "Abgelegt";
  receipt.invoiceNumber = "RE-1";
  return receipt;
}

// A bank entry of 119.00 euros, matching the gross of many receipts here. Kind and cash flag keep
// their defaults, and tests change them on the returned copy.
records::Entry entry_on(std::string id, std::string date) {
  records::Entry entry;
  entry.id = std::move(id);
  entry.date = std::move(date);
  entry.amountCents = 11900;
  entry.bankAccount = "DE02120300000000202051";
  return entry;
}

records::PaymentEvent event_of(std::string receipt_id, std::vector<records::Entry> entries) {
  records::PaymentEvent event;
  // Must come before the next statement, which moves receipt_id away; afterwards its content could
  // no longer be relied on for the event id.
  event.eventId = "ev-" + receipt_id;
  event.change =
      records::SettlementSet{std::move(receipt_id), {}, records::Settlement{std::move(entries), "", {}, {}}};
  return event;
}

// A calendar-year business under the standard tax model, reviewed for 2025
// or one of its quarters, with everything the groups read kept here.
class ReadinessIssues : public ::testing::Test {
 protected:
  // Gives the profile its clearing and cash accounts and complete company data, but leaves the
  // chart of accounts and the bank account unset. Tests that want no blockers have to fill those
  // in, while the settings order test counts on their being open.
  void SetUp() override {
    i18n::set_interface_language(Language::de);
    profile.clearingAccount = "1360";
    profile.cashAccount = "1000";
    invoiceProfile = tax::testing::json(R"({"sender":{"name":"Muster GmbH"},"taxNumber":"12/345/67890"})");
  }
  // Without this, a language chosen by one test, such as English in the rate test, would carry
  // over into whatever runs next in the same process.
  void TearDown() override { i18n::reset_interface_language(); }

  // Narrows the period and ends the fiscal-year review, but leaves the fiscal year in scope at
  // 2025. The dates are taken as given and not derived from the quarter number, and the year of
  // the period is fixed at 2025, so a test for another year has to set period again afterwards.
  void review_quarter(std::uint8_t quarter, std::string from, std::string to) {
    scope.period = {std::move(from), std::move(to)};
    scope.fiscalYearReview = false;
    period = {tax::PeriodKind::quarter, quarter, 2025};
  }

  // Built anew on each call, so changes a test makes to the members between two runs reach the
  // next check.
  ReadinessReview review() const { return {scope, period, profile, state, rows, liveReceipts, assetSales}; }

  // Collects the members into the sources and the setup that check_period_setup reads, with the
  // standard tax model passed in directly. Changing taxModels therefore has no effect here; it
  // matters to the receipt checks.
  void run_setup() {
    AllowanceSources sources{state, rows, smallBusinessYears, tax_model_of_year({}, "standard")};
    PeriodSetup setup{invoiceProfile, periodSet, liveReceipts, events, depreciation, allowanceLines, sources};
    check_period_setup(review(), setup, blockers, warnings);
  }

  // Hands over taxModels and smallBusinessEnds as they stand, so a test switches the tax model by
  // changing the member before the call.
  void run_receipts() {
    TaxModelYears years{taxModels, smallBusinessEnds};
    check_period_receipts(review(), liveReceipts, {}, years, blockers, warnings);
  }

  // Replaces the live receipts instead of adding to them, so the findings concern this one
  // receipt. Findings from earlier runs stay in the lists until the test clears them.
  void run_receipt(const Receipt& receipt) {
    liveReceipts = {receipt};
    run_receipts();
  }

  // Period and fiscal year both cover the whole of 2025 and the fiscal-year review is on; tests of
  // a quarter go through review_quarter.
  ReviewScope scope{{"2025-01-01", "2025-12-31"}, {"2025-01-01", "2025-12-31"}, "2025", true, {}};
  tax::Period period = tax::Period::of_year(2025);
  records::AccountingProfile profile;
  std::optional<records::Value> invoiceProfile;
  settlements::SettlementState state;
  std::vector<SettledReceipt> rows;
  std::vector<Receipt> liveReceipts;
  tax::AssetSaleSet assetSales;
  ReceiptIdSet periodSet;
  std::vector<records::PaymentEvent> events;
  DepreciationResult depreciation;
  // Starts as a successful computation without any lines, which differs from a failed one: that
  // holds an IssueTexts in place of the vector.
  std::expected<std::vector<AllowanceLine>, IssueTexts> allowanceLines = std::vector<AllowanceLine>{};
  tax::SmallBusinessYears smallBusinessYears;
  // No dated entries, so the current model "standard" stands for whatever year is asked about.
  vault::FieldTimeline taxModels{{}, "standard"};
  tax::SmallBusinessEnds smallBusinessEnds;
  std::vector<ReadinessIssue> blockers;
  std::vector<ReadinessIssue> warnings;
};

// --- Before the receipts.

TEST_F(ReadinessIssues, an_empty_period_of_a_complete_profile_only_says_so) {
  // Fills the settings that SetUp leaves open. Both lists are then compared as a whole, so a new
  // check that objects to a complete profile would fail here.
  profile.chartOfAccounts = "SKR03";
  profile.accountLength = 4;
  profile.bankAccount = "1200";
  profile.advisorNumber = "1234567";
  profile.clientNumber = "12345";
  run_setup();
  EXPECT_EQ(codes_of(blockers), Codes{});
  EXPECT_EQ(codes_of(warnings), Codes{"empty-period"});
  EXPECT_EQ(warnings[0].severity, IssueSeverity::action);
}

TEST_F(ReadinessIssues, a_foreign_country_blocks_with_its_profile_field) {
  profile.country = "AT";
  run_setup();
  auto found = std::ranges::find(blockers, std::string("elster-country"), &ReadinessIssue::code);
  ASSERT_NE(found, blockers.end());
  ASSERT_TRUE(found->profileField);
  EXPECT_EQ(found->profileField->field, "country");
  // A finding about a setting points to its profile field and not to a receipt.
  EXPECT_EQ(found->receiptId, std::nullopt);
  // The review goes on: the findings after it are still raised.
  EXPECT_TRUE(has_code(warnings, "empty-period"));
}

TEST_F(ReadinessIssues, the_settings_block_in_the_order_of_the_settings_page) {
  profile.country = "AT";
  // Removes the company data altogether, so that their blocker joins those of the unset accounting
  // fields and the foreign country.
  invoiceProfile.reset();
  run_setup();
  Codes codes = codes_of(blockers);
  // Gives the index of the first match, or the size of the list when the code is absent. An absent
  // code on the right of a comparison would let it pass, hence the assertion that company-data,
  // the last in the chain, is really there.
  auto at = [&](std::string_view code) { return std::ranges::find(codes, code) - codes.begin(); };
  ASSERT_LT(at("company-data"), static_cast<std::ptrdiff_t>(codes.size()));
  EXPECT_LT(at("datev-chart"), at("datev-length"));
  EXPECT_LT(at("datev-bank"), at("elster-country"));
  EXPECT_LT(at("elster-country"), at("company-data"));
}

TEST_F(ReadinessIssues, the_company_data_need_a_name_and_a_tax_number_or_vat_id) {
  struct Case {
    // Empty stands for a business without any invoice profile, as opposed to one with unusable
    // content.
    std::optional<std::string> profile;
    bool blocked;
  };
  // A name made of a space and a no-break space counts as blank, a tax number written as a JSON
  // number does not count as text, and a name beside "sender" instead of inside it is not found.
  // Either a tax number or a VAT id is enough.
  for (const Case& test : {
           Case{std::nullopt, true},
           Case{R"({"sender":{"name":"Muster"},"vatId":"DE123456789"})", false},
           Case{R"({"sender":{"name":"Muster"},"taxNumber":"12/345"})", false},
           Case{R"({"sender":{"name":" \u00a0"},"taxNumber":"12/345"})", true},
           Case{R"({"sender":{"name":"Muster"},"taxNumber":"  ","vatId":""})", true},
           Case{R"({"sender":{"name":"Muster"},"taxNumber":12345})", true},
           Case{R"({"name":"Muster","taxNumber":"12/345"})", true},
       }) {
    invoiceProfile = test.profile ? std::optional(tax::testing::json(*test.profile)) : std::nullopt;
    // The second case expects no blocker, so the one raised by the first must not linger.
    blockers.clear();
    run_setup();
    EXPECT_EQ(has_code(blockers, "company-data"), test.blocked) << test.profile.value_or("none");
  }
}

TEST_F(ReadinessIssues, clearing_and_cash_accounts_are_needed_for_the_entries_of_the_period) {
  // A blank and an empty account both count as not set.
  profile.clearingAccount = " ";
  profile.cashAccount = "";
  records::Entry financing = entry_on("e1", "2025-02-01");
  financing.kind = records::EntryKind::financing;
  records::Entry cash = entry_on("e2", "2025-05-01");
  cash.cash = true;
  // This sets the entry apart from cash_to_bank below, which keeps the bank account from entry_on.
  // Cash without a bank account needs the cash account; cash with one does not.
  cash.bankAccount.reset();
  records::Entry cash_to_bank = entry_on("e3", "2025-05-02");
  cash_to_bank.cash = true;
  struct Case {
    std::string name;
    records::Entry entry;
    std::string from, to;
    Codes expected;
  };
  // The financing entry of 1 February counts in the range from January to March and drops out from
  // April to June. The cash entries of May lie inside the second range, so there the bank account
  // alone makes the difference.
  for (const Case& test : {
           Case{"financing", financing, "2025-01-01", "2025-03-31", {"datev-clearing"}},
           Case{"financing outside", financing, "2025-04-01", "2025-06-30", {}},
           Case{"cash", cash, "2025-04-01", "2025-06-30", {"datev-cash"}},
           Case{"cash to a bank account", cash_to_bank, "2025-04-01", "2025-06-30", {}},
       }) {
    // The quarter number stays 1 while the dates change, so the expected codes follow from the
    // date range and not from the number.
    review_quarter(1, test.from, test.to);
    state.settlements = {{"r1", records::Settlement{{test.entry}, "", {}, {}}}};
    periodSet = {"r1"};
    blockers.clear();
    run_setup();
    // The profile still lacks other settings that block, so the two codes under test are picked
    // out before comparing.
    Codes found;
    for (const std::string& code : codes_of(blockers))
      if (code == "datev-clearing" || code == "datev-cash") found.push_back(code);
    EXPECT_EQ(found, test.expected) << test.name;
  }
  // A receipt outside the period set does not count.
  periodSet.clear();
  blockers.clear();
  run_setup();
  EXPECT_FALSE(has_code(blockers, "datev-cash"));
}

TEST_F(ReadinessIssues, payment_conflicts_count_where_the_receipt_has_a_payment_in_the_period) {
  // One conflict names three receipts, and just "live" is among the live receipts. Its payment of
  // 1 March 2025 makes it a blocker. "gone" was paid within the year too, but has no receipt,
  // which gives a warning. "quiet" has no receipt either, yet its payment of 31 December 2024 lies
  // before the period, so it raises nothing.
  liveReceipts = {filed("expense", 119, "live")};
  state.conflicts = {{{"live", "gone", "quiet"}, "Konflikt", "Konflikt (de)"}};
  events = {event_of("live", {entry_on("e1", "2025-03-01")}),
            event_of("gone", {entry_on("e2", "2025-04-01")}),
            event_of("quiet", {entry_on("e3", "2024-12-31")})};
  run_setup();
  auto conflict = std::ranges::find(blockers, std::string("payment-conflict"), &ReadinessIssue::code);
  ASSERT_NE(conflict, blockers.end());
  EXPECT_EQ(conflict->receiptId, "live");
  EXPECT_EQ(conflict->message, "Konflikt");
  EXPECT_EQ(conflict->messageDe, "Konflikt (de)");
  auto unknown = std::ranges::find(warnings, std::string("payment-unknown-receipt"), &ReadinessIssue::code);
  ASSERT_NE(unknown, warnings.end());
  EXPECT_EQ(unknown->receiptId, "gone");
  // The counts show that "quiet" ended up in neither list.
  EXPECT_EQ(std::ranges::count(blockers, std::string("payment-conflict"), &ReadinessIssue::code), 1);
  EXPECT_EQ(std::ranges::count(warnings, std::string("payment-unknown-receipt"), &ReadinessIssue::code), 1);
}

TEST_F(ReadinessIssues, a_failed_allowance_computation_blocks_unless_it_cannot_matter_yet) {
  // Takes the place of the lines as a whole; the texts inside become the texts of the blocker.
  allowanceLines = std::unexpected(IssueTexts{"Tage passen nicht", "Tage passen nicht (de)"});
  run_setup();
  ASSERT_TRUE(has_code(blockers, "allowance-year"));
  // Reading the first element also holds this finding to the front of the blockers.
  EXPECT_EQ(blockers[0].messageDe, "Tage passen nicht (de)");

  // A quarter before the year's end without a company car: dropped.
  review_quarter(1, "2025-01-01", "2025-03-31");
  blockers.clear();
  run_setup();
  EXPECT_FALSE(has_code(blockers, "allowance-year"));

  // With a company car the monthly figures of the quarter may be missing.
  profile.years["2025"].companyCar = records::CompanyCar{};
  blockers.clear();
  run_setup();
  EXPECT_TRUE(has_code(blockers, "allowance-year"));
}

TEST_F(ReadinessIssues, a_company_car_kept_to_the_end_of_last_year_is_missed_in_this_one) {
  records::CompanyCar car;
  car.fromMonth = 1;
  car.toMonth = 12;
  // Kept from January to December 2024, with nothing entered for 2025. Month 12 is what lets the
  // check expect the car to go on.
  profile.years["2024"].companyCar = car;
  run_setup();
  auto missing = std::ranges::find(warnings, std::string("company-car-missing"), &ReadinessIssue::code);
  ASSERT_NE(missing, warnings.end());
  EXPECT_EQ(missing->messageDe,
            i18n::translate(Language::de, "core-accounting.companyCarMissing", {{"year", "2025"}}));

  // Given up in November: nothing is missing.
  profile.years["2024"].companyCar->toMonth = 11;
  warnings.clear();
  run_setup();
  EXPECT_FALSE(has_code(warnings, "company-car-missing"));

  // Entered for this year too: nothing is missing.
  profile.years["2024"].companyCar->toMonth = 12;
  profile.years["2025"].companyCar = car;
  warnings.clear();
  run_setup();
  EXPECT_FALSE(has_code(warnings, "company-car-missing"));
}

TEST_F(ReadinessIssues, the_home_office_flat_rate_beside_a_study_is_shown_once_per_year) {
  // The warning needs this line and a study receipt paid in the year. The line stays in place for
  // both runs, and the second changes nothing but the payment date.
  std::vector<AllowanceLine> lines = {{"2025-12-31", allowance_kind("kz172"), 126000, 0}};
  allowanceLines = lines;
  Receipt study = filed("expense", 500, "s1");
  study.category = "Arbeitszimmer";
  rows = {settled(study, "2025-06-01")};
  run_setup();
  EXPECT_TRUE(has_code(warnings, "home-office-twice"));

  // Paid in another year.
  rows = {settled(study, "2024-06-01")};
  warnings.clear();
  run_setup();
  EXPECT_FALSE(has_code(warnings, "home-office-twice"));
}

TEST_F(ReadinessIssues, fiscal_year_findings_stay_out_of_quarters) {
  // The code and the texts of an asset issue are carried into the blocker, so the test finds it
  // under the code given here.
  depreciation.issues = {AssetIssue{"a1", "Pkw", "asset-eur-basis", "Basis fehlt", "Basis fehlt (de)"}};
  DepreciationRow car;
  car.receiptId = "a1";
  car.category = "Anlage: Pkw";
  DepreciationRow electric = car;
  electric.receiptId = "a2";
  // False is an answer, while the first row leaves the question open. That is why the warning is
  // expected once and for a1 alone.
  electric.electric = false;
  depreciation.rows = {car, electric};
  run_setup();
  EXPECT_TRUE(has_code(blockers, "asset-eur-basis"));
  auto asset_electric = std::ranges::find(warnings, std::string("asset-electric"), &ReadinessIssue::code);
  ASSERT_NE(asset_electric, warnings.end());
  EXPECT_EQ(asset_electric->receiptId, "a1");
  EXPECT_EQ(std::ranges::count(warnings, std::string("asset-electric"), &ReadinessIssue::code), 1);

  // The fourth quarter contains the last day of the fiscal year and still must not show these
  // findings. What counts is the kind of review, not whether the period reaches the year's end.
  review_quarter(4, "2025-10-01", "2025-12-31");
  blockers.clear();
  warnings.clear();
  run_setup();
  EXPECT_FALSE(has_code(blockers, "asset-eur-basis"));
  EXPECT_FALSE(has_code(warnings, "asset-electric"));
}

TEST_F(ReadinessIssues, a_short_fiscal_year_is_known_by_its_label) {
  // The business moves to a fiscal year from July in 2026: the year 2026
  // runs from January to June only, under its plain year key.
  scope.settings = tax::FiscalYearSettings::of(1, {{2026, 7}});
  struct Case {
    tax::Period period;
    bool short_year;
  };
  // Just period changes between the cases, while the dates in scope stay those of 2025. The
  // finding therefore comes from the period together with the fiscal year settings, as its label
  // does.
  for (const Case& test : {Case{tax::Period::of_year(2025), false}, Case{tax::Period::of_year(2026), true}}) {
    period = test.period;
    warnings.clear();
    run_setup();
    EXPECT_EQ(has_code(warnings, "short-fiscal-year"), test.short_year)
        << tax::period_label(test.period, Language::de, scope.settings);
  }
  // A quarter of that year is no fiscal-year review.
  review_quarter(1, "2026-01-01", "2026-03-31");
  // review_quarter has put 2025 into the period, so the year is corrected here.
  period = {tax::PeriodKind::quarter, 1, 2026};
  warnings.clear();
  run_setup();
  EXPECT_FALSE(has_code(warnings, "short-fiscal-year"));
}

// --- Each receipt.

TEST_F(ReadinessIssues, a_receipt_is_checked_in_the_order_of_its_findings) {
  // Built without filed, with a gross amount of zero, and given a blank vendor and an open tax
  // case below, so that many findings meet on one receipt. Comparing both lists as a whole then
  // fixes their order.
  Receipt receipt = receipt_of("expense", 0, "r1");
  receipt.vendor = " ";
  receipt.taxCase = "unassigned";
  receipt.vatAmountEur = 0.0;
  receipt.deductibleVatAmount = 0;
  run_receipt(receipt);
  Codes expected_blockers = {"unconfirmed", "tax-unassigned", "document-fields", "account-mapping"};
  EXPECT_EQ(codes_of(blockers), expected_blockers);
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // argument at the comma inside the braces. The blockers avoid this with a named variable.
  EXPECT_EQ(codes_of(warnings), (Codes{"datev-foreign-vat", "zero-amount"}));
  for (const ReadinessIssue& issue : blockers) EXPECT_EQ(issue.receiptId, "r1");
}

// Splits whose VAT lies two euros off their net at 19 %.
Receipt with_deviating_splits(Receipt receipt) {
  // 50 at 19 % would be 9.50 and not 11.50, while 50 at 7 % is 3.50 as given. Net and VAT still
  // add up to the gross, 100 + 15 = 115, so the rate is what fails and not the sum.
  receipt.vatSplits = {{{19, 50, 11.50, std::nullopt}, {7, 50, 3.50, std::nullopt}}};
  receipt.netAmount = 100;
  receipt.vatAmount = 15;
  receipt.grossAmount = 115;
  return receipt;
}

TEST_F(ReadinessIssues, income_is_rate_checked_without_input_vat_and_an_expense_only_with_it) {
  struct Case {
    std::string name;
    std::string kind;
    double deductible;
    bool checked;
  };
  // For an expense, half a cent still counts as deducting nothing, so the check is skipped
  // although the splits are just as wrong. Income is checked with a deduction of 0.
  for (const Case& test : {Case{"income", "income", 0, true}, Case{"expense", "expense", 15, true},
                           Case{"expense at half a cent", "expense", 0.005, false}}) {
    Receipt receipt = with_deviating_splits(filed(test.kind, 115, "r1"));
    receipt.deductibleVatAmount = test.deductible;
    blockers.clear();
    run_receipt(receipt);
    EXPECT_EQ(has_code(blockers, "vat-rate"), test.checked) << test.name;
  }
}

TEST_F(ReadinessIssues, the_rate_finding_names_the_rate_in_each_language) {
  // With the German of SetUp, message and messageDe would be equal, and a mix-up of the two could
  // not be noticed.
  i18n::set_interface_language(Language::en);
  Receipt receipt = with_deviating_splits(filed("income", 115, "r1"));
  run_receipt(receipt);
  auto found = std::ranges::find(blockers, std::string("vat-rate"), &ReadinessIssue::code);
  ASSERT_NE(found, blockers.end());
  // The rate named is that of the split that does not fit, 19 %; the 7 % split is correct. The
  // percentage is formatted per language as well, not just the sentence around it.
  EXPECT_EQ(found->message, i18n::translate(Language::en, "core-accounting.vatRate",
                                            {{"rate", i18n::format_percent(Language::en, 19)}}));
  EXPECT_EQ(found->messageDe, i18n::translate(Language::de, "core-accounting.vatRate",
                                              {{"rate", i18n::format_percent(Language::de, 19)}}));
}

TEST_F(ReadinessIssues, a_rounded_vat_of_a_few_cents_is_a_warning) {
  Receipt receipt = filed("income", 119.05, "r1");
  // 19 % of 100 is 19.00, so the VAT is 5 cents off. That is put down to rounding, whereas the two
  // euros in with_deviating_splits block.
  receipt.vatSplits = {{{19, 100, 19.05, std::nullopt}}};
  receipt.netAmount = 100;
  receipt.vatAmount = 19.05;
  run_receipt(receipt);
  EXPECT_FALSE(has_code(blockers, "vat-rate"));
  EXPECT_TRUE(has_code(warnings, "datev-rounded-vat"));
}

TEST_F(ReadinessIssues, split_input_vat_must_be_what_the_expense_deducts) {
  Receipt receipt = filed("expense", 126.5, "r1");
  receipt.vatSplits = {{{19, 50, 9.50, std::nullopt}, {7, 50, 3.50, std::nullopt}}};
  receipt.netAmount = 100;
  receipt.vatAmount = 13;
  // Equals the VAT of the splits, 9.50 + 3.50 = 13, so nothing is raised.
  receipt.deductibleVatAmount = 13;
  run_receipt(receipt);
  EXPECT_FALSE(has_code(blockers, "tax-split"));

  // Less deducted than the splits' VAT.
  receipt.deductibleVatAmount = 10;
  blockers.clear();
  run_receipt(receipt);
  EXPECT_TRUE(has_code(blockers, "tax-split"));
  // Unless a private share of 50 % keeps its part of the VAT back.
  receipt.privatePercent = 50;
  // Half of the 13 euros stays private, which leaves 13 × 0.5 = 6.50 to deduct. The amount is
  // lower than the 10 that blocked before, but now the private share accounts for it.
  receipt.deductibleVatAmount = 6.5;
  blockers.clear();
  run_receipt(receipt);
  EXPECT_FALSE(has_code(blockers, "tax-split"));
}

TEST_F(ReadinessIssues, partly_deductible_input_vat_asks_for_a_look) {
  Receipt receipt = filed("expense", 119, "r1");
  // Half the VAT is deducted in each case of the table; category and private share decide whether
  // that needs a question and which text asks it.
  receipt.deductibleVatAmount = receipt.vatAmount / 2;
  struct Case {
    std::string name;
    std::string category;
    std::optional<std::uint8_t> privatePercent;
    std::optional<std::string> key;
  };
  // A private share of 0 does not explain the missing half and is treated like no entry, while 20
  // does explain it. Entertainment is silent without any private share, and car costs get a text
  // of their own. A case without a key expects no warning.
  for (const Case& test : {
           Case{"plain", "Sonstiges", std::nullopt, "core-accounting.partialInputVat"},
           Case{"business use confirmed", "Sonstiges", 0, "core-accounting.partialInputVat"},
           Case{"car costs", "Kfz-Betriebskosten", std::nullopt, "core-accounting.partialInputVatCar"},
           Case{"private share", "Sonstiges", 20, std::nullopt},
           Case{"entertainment", "Bewirtung", std::nullopt, std::nullopt},
       }) {
    receipt.category = test.category;
    receipt.privatePercent = test.privatePercent;
    warnings.clear();
    run_receipt(receipt);
    auto found = std::ranges::find(warnings, std::string("partial-input-vat"), &ReadinessIssue::code);
    // Has to be an assertion that ends the test, because the text below is read through the
    // iterator, which must not be the end of the list.
    ASSERT_EQ(found != warnings.end(), test.key.has_value()) << test.name;
    if (test.key) {
      EXPECT_EQ(found->messageDe, i18n::translate(Language::de, *test.key)) << test.name;
    }
  }
  // The whole VAT deducted.
  receipt.category = "Sonstiges";
  receipt.privatePercent.reset();
  receipt.deductibleVatAmount = receipt.vatAmount;
  warnings.clear();
  run_receipt(receipt);
  EXPECT_FALSE(has_code(warnings, "partial-input-vat"));
}

TEST_F(ReadinessIssues, expenses_of_some_categories_need_their_details) {
  auto expense = [](std::string category) {
    Receipt receipt = filed("expense", 119, "r1");
    // With the whole VAT deducted, partial-input-vat stays out of the lists, which the table
    // compares in full.
    receipt.deductibleVatAmount = receipt.vatAmount;
    receipt.category = std::move(category);
    return receipt;
  };
  Receipt alone = expense("Bewirtung");
  // A single participant means the guest list lacks a second person. Adding one below turns the
  // same receipt into a complete one.
  alone.entertainment = records::Entertainment{"Projekt", {"Kundin"}};
  Receipt together = alone;
  together.entertainment->participants.push_back("Ich");
  Receipt phone_private = expense("Telefon & Internet");
  // Zero is an answer to the question of private use, so mixed-use is no longer raised; an unset
  // share keeps it open.
  phone_private.privatePercent = 0;
  Receipt hotel = expense("Reisen");
  // The rate of 7 % is what brings in the question about breakfast, on top of the missing travel
  // details.
  hotel.vatRate = 7;
  Receipt hotel_with_breakfast = hotel;
  hotel_with_breakfast.breakfast = records::Breakfast{10, 19};
  Receipt recurring_trip = expense("Fahrtkosten");
  recurring_trip.recurring = true;
  Receipt gift_income = expense("Geschenke");
  // The category stays the same, so the case shows that gift details are asked for on expenses and
  // not on income.
  gift_income.kind = "income";
  struct Case {
    std::string name;
    Receipt receipt;
    Codes expected;
  };
  for (const Case& test : {
           Case{"gift", expense("Geschenke"), {"gift-recipients"}},
           Case{"gift as income", gift_income, {}},
           Case{"entertainment", expense("Bewirtung"), {"entertainment-details"}},
           Case{"entertainment alone", alone, {"entertainment-alone"}},
           Case{"entertainment together", together, {}},
           Case{"travel", expense("Fahrtkosten"), {"travel-details"}},
           Case{"recurring travel", recurring_trip, {}},
           Case{"hotel at 7 %", hotel, {"travel-details", "travel-breakfast"}},
           Case{"hotel with breakfast", hotel_with_breakfast, {"travel-details"}},
           Case{"phone", expense("Telefon & Internet"), {"mixed-use"}},
           Case{"phone for business only", phone_private, {}},
       }) {
    warnings.clear();
    run_receipt(test.receipt);
    EXPECT_EQ(codes_of(warnings), test.expected) << test.name;
  }
}

TEST_F(ReadinessIssues, a_fine_is_not_deductible_unless_it_is_a_tax_payment) {
  Receipt receipt = filed("expense", 35, "r1");
  receipt.vatAmount = 0;
  receipt.netAmount = 35;
  // German for a notice of a fine. The second run keeps this purpose and adds a tax payment, which
  // is then enough to drop the warning.
  receipt.purpose = "Bußgeldbescheid";
  run_receipt(receipt);
  EXPECT_TRUE(has_code(warnings, "not-deductible-fine"));
  receipt.taxPayment = records::TaxPayment{"income-tax", "2025", false, false};
  warnings.clear();
  run_receipt(receipt);
  EXPECT_FALSE(has_code(warnings, "not-deductible-fine"));
}

TEST_F(ReadinessIssues, a_tax_exempt_business_may_not_invoice_with_vat) {
  taxModels.current = "tax-exempt";
  Receipt receipt = filed("income", 119, "r1");
  run_receipt(receipt);
  EXPECT_TRUE(has_code(blockers, "tax-exempt-income"));
  // The amounts, and with them the VAT, stay as they were; the tax case alone lifts the blocker.
  receipt.taxCase = "tax-exempt";
  blockers.clear();
  run_receipt(receipt);
  EXPECT_FALSE(has_code(blockers, "tax-exempt-income"));
}

// --- After booking.

TEST_F(ReadinessIssues, a_tax_date_outside_the_period_asks_for_a_look) {
  review_quarter(1, "2025-01-01", "2025-03-31");
  std::vector<Booking> bookings(3);
  bookings[0].receiptId = "end";
  // The last day still belongs to the period. The other two dates lie one day beyond its start and
  // its end, so both limits are tested at their edge.
  bookings[0].taxDate = "2025-03-31";
  bookings[1].receiptId = "before";
  bookings[1].taxDate = "2024-12-31";
  bookings[2].receiptId = "after";
  bookings[2].taxDate = "2025-04-01";
  TaxModelYears years{taxModels, smallBusinessEnds};
  tax::VatBasisSettings basis;
  // The same bookings fill both lists, yet each receipt outside the period is expected once.
  check_booked_period(review(), BookedPeriod{bookings, bookings, {}, years, basis}, blockers, warnings);
  std::vector<std::optional<std::string>> receipts;
  for (const ReadinessIssue& issue : warnings)
    if (issue.code == "reverse-charge-period") receipts.push_back(issue.receiptId);
  EXPECT_EQ(receipts, (std::vector<std::optional<std::string>>{"before", "after"}));
}

TEST_F(ReadinessIssues, untaxed_income_whose_vat_date_lies_outside_the_period_asks_for_a_look) {
  review_quarter(2, "2025-04-01", "2025-06-30");
  Receipt exempt = filed("income", 100, "x1");
  // Payment falls into the quarter for all three receipts. x2 differs in having its invoice date
  // moved into the quarter, and s1 in being a small-business sale, for which the question is not
  // asked. That leaves x1.
  exempt.taxCase = "tax-exempt";
  exempt.vatAmount = 0;
  exempt.netAmount = 100;
  Receipt small = exempt;
  small.id = "s1";
  small.taxCase = "small-business";
  Receipt in_period = exempt;
  in_period.id = "x2";
  in_period.invoiceDate = "2025-04-02";
  std::vector<SettledReceipt> paid = {settled(exempt, "2025-04-05"), settled(small, "2025-04-05"),
                                      settled(in_period, "2025-04-05")};
  TaxModelYears years{taxModels, smallBusinessEnds};
  tax::VatBasisSettings basis;
  check_booked_period(review(), BookedPeriod{{}, {}, paid, years, basis}, blockers, warnings);
  std::vector<std::optional<std::string>> receipts;
  for (const ReadinessIssue& issue : warnings)
    if (issue.code == "sale-period") receipts.push_back(issue.receiptId);
  EXPECT_EQ(receipts, (std::vector<std::optional<std::string>>{"x1"}));
}

TEST_F(ReadinessIssues, loan_repayments_need_the_account_of_their_category) {
  Receipt loan = filed("expense", 1000, "l1");
  loan.category = "Darlehenszinsen";
  SettledReceipt repayment = settled(loan, "2025-03-01");
  // Both rows belong to receipt l1 and share its category. The flag marks the one that repays the
  // loan, and the count of one at the end shows that the ordinary payment adds no finding.
  repayment.financingRepayment = true;
  repayment.rowKey = "l1/e2";
  SettledReceipt payment = settled(loan, "2025-02-01");
  payment.rowKey = "l1/e1";
  rows = {payment, repayment};
  check_repayment_rows(review(), rows, blockers);
  ASSERT_FALSE(blockers.empty());
  EXPECT_EQ(blockers[0].code, "account-mapping");
  EXPECT_EQ(blockers[0].receiptId, "l1");
  EXPECT_EQ(std::ranges::count(blockers, std::string("account-mapping"), &ReadinessIssue::code), 1);
}

// A gift entry of receipt g1 for one recipient.
tax::GiftEntry gift_entry(std::optional<std::string> paid, bool crossed, std::int64_t vat,
                          std::int64_t deducted) {
  tax::GiftEntry entry;
  entry.receiptId = "g1";
  entry.paymentDate = std::move(paid);
  // Lies in the second quarter, so the unpaid entry in the test of that quarter is not ruled out
  // by its date.
  entry.vatDate = "2025-05-01";
  entry.vatShareCents = vat;
  entry.deductedVatShareCents = deducted;
  entry.crossed = crossed;
  return entry;
}

// Adds a paid gift receipt to the base fixture. Its tests vary the gift entries and call check,
// which returns the findings of that call alone, so nothing has to be cleared.
class GiftInputVat : public ReadinessIssues {
 protected:
  void SetUp() override {
    // The override replaces the base version, so it has to be called here or the language and the
    // profile would stay unset.
    ReadinessIssues::SetUp();
    // 119 euros with 19 euros of VAT for three recipients, two of them above the limit.
    Receipt gift = filed("expense", 119, "g1");
    gift.category = "Geschenke";
    gift.netAmount = 100;
    gift.vatAmount = 19;
    gift.deductibleVatAmount = 19;
    liveReceipts = {gift};
    // The row carries its own copy of the receipt, so a test that changes an amount has to do so
    // here and in liveReceipts.
    rows = {settled(gift, "2025-05-02")};
  }

  std::vector<ReadinessIssue> check(std::span<const tax::GiftEntry> gifts) {
    std::vector<ReadinessIssue> found;
    check_gift_input_vat(review(), gifts, found);
    return found;
  }
};

TEST_F(GiftInputVat, names_the_vat_that_stays_deductible_for_the_recipients_below_the_limit) {
  // 633 cents is a third of the 1900 cents of VAT, rounded down. The two entries stand for the
  // recipients above the limit, 2 × 633 = 1266 cents.
  std::vector<tax::GiftEntry> gifts = {gift_entry("2025-05-02", true, 633, 633),
                                       gift_entry("2025-05-02", true, 633, 633)};
  std::vector<ReadinessIssue> found = check(gifts);
  // One finding per entry, even though both belong to the same receipt.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].code, "gift-input-vat");
  EXPECT_EQ(found[0].receiptId, "g1");
  // (1900 − 1266) of 1900 cents of the receipt's 19 euros.
  EXPECT_EQ(found[0].messageDe, i18n::translate(Language::de, "core-accounting.giftInputVat",
                                                {{"amount", i18n::format_money(Language::de, 634)}}));
}

TEST_F(GiftInputVat, leaves_out_gifts_within_the_limit_outside_the_period_or_without_deduction) {
  review_quarter(2, "2025-04-01", "2025-06-30");
  // Each of these entries departs in one point from the one that counts in the last line: not
  // above the limit, nothing deducted, paid after the quarter, or not paid at all.
  EXPECT_TRUE(check(std::vector{gift_entry("2025-05-02", false, 633, 633)}).empty());
  EXPECT_TRUE(check(std::vector{gift_entry("2025-05-02", true, 633, 0)}).empty());
  EXPECT_TRUE(check(std::vector{gift_entry("2025-07-02", true, 633, 633)}).empty());
  // Unpaid: the entry's own date counts, but no payment row matches.
  EXPECT_TRUE(check(std::vector{gift_entry(std::nullopt, true, 633, 633)}).empty());
  // Counter-check in the same quarter: with every condition met the finding appears, so the empty
  // results above are not owed to the setup.
  EXPECT_EQ(check(std::vector{gift_entry("2025-05-02", true, 633, 633)}).size(), 1u);
}

TEST_F(GiftInputVat, an_earlier_deducting_payment_within_the_limit_takes_precedence) {
  // The payment of 1 March deducted its VAT while still within the limit, which silences the later
  // one of 2 May. Moved to 1 June it no longer comes first, and the finding returns.
  std::vector<tax::GiftEntry> gifts = {gift_entry("2025-03-01", false, 633, 633),
                                       gift_entry("2025-05-02", true, 633, 633)};
  EXPECT_TRUE(check(gifts).empty());
  gifts[0].paymentDate = "2025-06-01";
  EXPECT_EQ(check(gifts).size(), 1u);
}

TEST_F(GiftInputVat, a_payment_without_vat_keeps_nothing_deductible) {
  liveReceipts[0].vatAmount = 0;
  rows[0].receipt.vatAmount = 0;
  rows[0].receipt.deductibleVatAmount = 0;
  // The entry still claims 633 cents, but the amount shown follows the receipt's VAT, which is
  // zero. The finding itself is raised all the same.
  std::vector<ReadinessIssue> found = check(std::vector{gift_entry("2025-05-02", true, 633, 633)});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].messageDe, i18n::translate(Language::de, "core-accounting.giftInputVat",
                                                {{"amount", i18n::format_money(Language::de, 0)}}));
}

}  // namespace
}  // namespace moraven::accounting
