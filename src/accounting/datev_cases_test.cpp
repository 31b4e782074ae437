/*
 * Checks how a booking is given its DATEV case, account and tax key, and how those cases are named
 * in German labels. The classification tests build a booking with the small helpers and pass it to
 * classify_tax_case with a deductible flag and an accounting profile. The result comes back in two
 * places: the returned booking carries case, account and key, while problems are appended to the
 * caller's issue vector. That vector is not emptied between calls, so tests that reuse it count
 * issues across calls or clear it themselves. The last two tests cover the rules about which cases
 * take a tax key and how labels are put together.
 */
#include "accounting/datev_cases.hpp"

#include <gtest/gtest.h>

#include "accounting/chart_defaults.hpp"
#include "i18n/format.hpp"
#include "i18n/translate.hpp"

namespace moraven::accounting {
namespace {

using i18n::Language;
using records::AccountingProfile;
using tax::CountryClass;

// The id r-1 is fixed so that tests can check that an issue names its receipt. The region defaults
// to Germany, so rows that depend on a foreign partner have to say so. Flags, margin part and tax
// key keep their defaults until a helper or test sets them.
Booking booking(std::string kind, std::string tax_case, std::optional<double> rate,
                CountryClass region = CountryClass::germany) {
  Booking b;
  b.receiptId = "r-1";
  b.kind = std::move(kind);
  b.taxCase = std::move(tax_case);
  b.vatRate = rate;
  b.partnerRegion = region;
  b.category = "Dienstleistungen";
  return b;
}

// A profile with every DATEV case keyed, so that only the case itself is looked at.
AccountingProfile keyed_profile() {
  // Only tax keys are filled in, no accounts. Table rows that expect no issue therefore also show
  // that classify_tax_case does not complain about a category without an account.
  AccountingProfile profile;
  for (std::string_view datev_case : datev_cases()) profile.taxKeys[std::string(datev_case)] = "1";
  return profile;
}

// One row of the classification table. A row can expect one issue at most, because the loop below
// demands exactly one or none.
struct CaseRow {
  const char* name;
  Booking booking;
  bool deductible;
  const char* datevCase;
  const char* issue;  // the only issue expected, or empty
};

// Takes the booking by value and returns the changed copy, so calls can be nested to set several
// flags, as the row for the small business foreign supply does with two.
Booking with(Booking b, bool Booking::*flag) {
  b.*flag = true;
  return b;
}

Booking with_margin(Booking b, records::MarginPart part) {
  b.marginPart = part;
  return b;
}

TEST(ClassifyTaxCase, finds_the_datev_case_of_each_kind_of_booking) {
  // Differs from the German small business row only in the partner's region. With an EU partner
  // the booking settles as income:tax-exempt without an issue, while with a German one it stays at
  // income:reverse-charge and raises small-business-reverse-charge.
  const Booking small_business_rc_at =
      with(booking("income", "reverse-charge", 19, CountryClass::eu_member), &Booking::smallBusinessModel);
  // The deductible flag splits an expense at 19 % into two cases but makes no difference at rate
  // 0, where both rows end in expense:tax-exempt. Rate 16 is accepted for standard income as
  // standard-other, yet for a reverse-charge expense it is an issue. Where rate or country cannot
  // settle a reverse charge, the case stays at the plain kind and tax case, such as
  // expense:reverse-charge. Northern Ireland is treated like a third country for reverse-charge
  // income.
  const CaseRow rows[] = {
      {"expense 19 deductible", booking("expense", "standard", 19), true, "expense:standard-19", ""},
      {"expense 19 not deductible", booking("expense", "standard", 19), false,
       "expense:standard-nondeductible", ""},
      {"expense 0 deductible", booking("expense", "standard", 0), true, "expense:tax-exempt", ""},
      {"expense 0 not deductible", booking("expense", "standard", 0), false, "expense:tax-exempt", ""},
      {"expense without rate", booking("expense", "standard", std::nullopt), true, "expense:standard-other",
       ""},
      {"income 7", booking("income", "standard", 7), false, "income:standard-7", ""},
      {"income 0", booking("income", "standard", 0), false, "income:standard-0", ""},
      {"income 16", booking("income", "standard", 16), false, "income:standard-other", ""},
      {"margin rest", with_margin(booking("income", "standard", 0), records::MarginPart::rest), false,
       "income:margin-rest", ""},
      {"margin taxed", with_margin(booking("income", "standard", 19), records::MarginPart::taxed), false,
       "income:margin-19", ""},
      {"rc income Austria", booking("income", "reverse-charge", 0, CountryClass::eu_member), false,
       "income:reverse-charge-eu", ""},
      {"rc income Germany", booking("income", "reverse-charge", 0, CountryClass::germany), false,
       "income:reverse-charge-domestic", ""},
      {"rc income Switzerland", booking("income", "reverse-charge", 0, CountryClass::third_country), false,
       "income:not-taxable-third-country", ""},
      {"rc income Northern Ireland", booking("income", "reverse-charge", 0, CountryClass::northern_ireland),
       false, "income:not-taxable-third-country", ""},
      {"rc expense third country 7", booking("expense", "reverse-charge", 7, CountryClass::third_country),
       false, "expense:reverse-charge-nondeductible-third-country-7", ""},
      {"rc expense EU 19", booking("expense", "reverse-charge", 19, CountryClass::eu_member), true,
       "expense:reverse-charge-eu-19", ""},
      {"intra-EU acquisition",
       with(booking("expense", "reverse-charge", 19, CountryClass::eu_member), &Booking::euGoodsAcquisition),
       true, "expense:intra-eu-acquisition-19", ""},
      {"rc expense rate 16", booking("expense", "reverse-charge", 16, CountryClass::eu_member), true,
       "expense:reverse-charge", "reverse-charge-rate"},
      {"rc without country", booking("expense", "reverse-charge", 19, CountryClass::unknown), true,
       "expense:reverse-charge", "reverse-charge-country"},
      {"rc repayment", booking("financing-repayment", "reverse-charge", 19, CountryClass::eu_member), true,
       "financing-repayment:reverse-charge", "tax-key"},
      {"small business rc Germany",
       with(booking("income", "reverse-charge", 19, CountryClass::germany), &Booking::smallBusinessModel),
       false, "income:reverse-charge", "small-business-reverse-charge"},
      {"small business rc EU", small_business_rc_at, false, "income:tax-exempt", ""},
      {"small business foreign supply",
       with(with(booking("income", "tax-exempt", 0), &Booking::smallBusinessModel),
            &Booking::exemptForeignSupply),
       false, "income:small-business", ""},
      {"new vehicle", with(booking("income", "tax-exempt", 0), &Booking::newVehicleSupply), false,
       "income:intra-eu-new-vehicle", "intra-eu-account"},
      {"domestic exemption EU",
       with(booking("income", "tax-exempt", 0, CountryClass::eu_member), &Booking::domesticExemptIncome),
       false, "income:reverse-charge-eu", ""},
      {"domestic exemption Germany", with(booking("income", "tax-exempt", 0), &Booking::domesticExemptIncome),
       false, "income:not-taxable-third-country", ""},
      {"not taxable expense", booking("expense", "not-taxable", std::nullopt), true, "expense:not-taxable",
       ""},
      {"tax-exempt repayment", booking("financing-repayment", "tax-exempt", std::nullopt), true,
       "financing-repayment:tax-exempt", ""},
  };
  const AccountingProfile profile = keyed_profile();
  for (const CaseRow& row : rows) {
    // A fresh vector for each row, since an issue left over from an earlier row would spoil the
    // count.
    std::vector<ReadinessIssue> issues;
    const Booking classified = classify_tax_case(row.booking, row.deductible, profile, issues);
    EXPECT_EQ(classified.datevCase, row.datevCase) << row.name;
    if (*row.issue) {
      // ASSERT rather than EXPECT, because the lines after it read issues[0]. A wrong count ends
      // the whole test, so later rows are then not checked.
      ASSERT_EQ(issues.size(), 1u) << row.name;
      EXPECT_EQ(issues[0].code, row.issue) << row.name;
      EXPECT_EQ(issues[0].receiptId, "r-1") << row.name;
      EXPECT_EQ(issues[0].severity, IssueSeverity::action) << row.name;
    } else {
      EXPECT_TRUE(issues.empty()) << row.name << ": " << (issues.empty() ? "" : issues[0].code);
    }
  }
}

// The profile does hold a key for expense:reverse-charge, but rate 16 leaves the case unsettled,
// so 94 is not applied and the booking keeps the key it came with. The single issue is the one
// about the rate; no second one about a tax key follows.
TEST(ClassifyTaxCase, skips_the_tax_key_after_a_case_it_could_not_settle) {
  AccountingProfile profile;
  profile.taxKeys["expense:reverse-charge"] = "94";
  std::vector<ReadinessIssue> issues;
  Booking b = booking("expense", "reverse-charge", 16, CountryClass::eu_member);
  b.taxKey = "held";
  const Booking classified = classify_tax_case(b, true, profile, issues);
  EXPECT_EQ(classified.taxKey, "held");
  ASSERT_EQ(issues.size(), 1u);
  // Compared with the translated text rather than a literal, so the wording can change without
  // touching this test.
  EXPECT_EQ(issues[0].messageDe, i18n::translate(Language::de, "core-accounting.reverseChargeRate"));
}

// With an account for income:standard-7 the booking lands on 8300 even though the category has
// 8400. The standard-0 booking ends on the category's 8400.
TEST(ClassifyTaxCase, takes_the_case_account_before_the_category_account) {
  AccountingProfile profile = keyed_profile();
  profile.categoryAccounts["Dienstleistungen"] = "8400";
  profile.caseAccounts["Dienstleistungen"]["income:standard-7"] = "8300";
  profile.caseAccounts["Dienstleistungen"]["income:standard-0"] = "";
  std::vector<ReadinessIssue> issues;
  EXPECT_EQ(classify_tax_case(booking("income", "standard", 7), false, profile, issues).account, "8300");
  EXPECT_EQ(classify_tax_case(booking("income", "standard", 0), false, profile, issues).account, "8400");
  Booking other = booking("income", "standard", 19);
  // A category that has neither kind of account gets none, and the shared issue vector shows that
  // this is not reported here.
  other.category = "Unbekannt";
  EXPECT_EQ(classify_tax_case(other, false, profile, issues).account, "");
  EXPECT_TRUE(issues.empty());
}

// The exempt foreign supply to an EU partner becomes income:intra-eu-supply. The missing case
// account is reported, but the booking is still given the category's 8400, so an issue does not
// mean that the account is left out.
TEST(ClassifyTaxCase, asks_for_an_intra_eu_account_and_still_books_on_the_category_account) {
  AccountingProfile profile = keyed_profile();
  profile.categoryAccounts["Warenverkauf"] = "8400";
  Booking b =
      with(booking("income", "tax-exempt", 0, CountryClass::eu_member), &Booking::exemptForeignSupply);
  b.category = "Warenverkauf";
  std::vector<ReadinessIssue> issues;
  const Booking classified = classify_tax_case(b, false, profile, issues);
  EXPECT_EQ(classified.datevCase, "income:intra-eu-supply");
  EXPECT_EQ(classified.account, "8400");
  EXPECT_EQ(classified.taxKey, "");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].code, "intra-eu-account");
  // The expected text lists the usual account of both charts; this profile names no chart. The
  // value of usual starts with its own space.
  EXPECT_EQ(issues[0].messageDe,
            i18n::translate(Language::de, "core-accounting.intraEuAccount",
                            {{"category", "Warenverkauf"}, {"usual", " (üblich SKR03 8125, SKR04 4125)"}}));
  // Stops the test before the optional is dereferenced. The field, category and case together
  // identify the one profile entry to fill in.
  ASSERT_TRUE(issues[0].profileField);
  EXPECT_EQ(issues[0].profileField->field, "caseAccounts");
  EXPECT_EQ(issues[0].profileField->category, "Warenverkauf");
  EXPECT_EQ(issues[0].profileField->taxCase, "income:intra-eu-supply");
}

// The return value is ignored because only the issues matter. The profile has no tax keys at all,
// and that adds no issue, as income:tax-exempt takes none.
TEST(ClassifyTaxCase, reports_a_small_business_exempt_income_on_a_standard_automatic_account) {
  AccountingProfile profile;
  profile.chartOfAccounts = "SKR03";
  profile.accountLength = 4;
  profile.categoryAccounts["Dienstleistungen"] = "8400";
  const Booking b = with(booking("income", "tax-exempt", 0), &Booking::smallBusinessModel);
  std::vector<ReadinessIssue> issues;
  classify_tax_case(b, false, profile, issues);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].code, "small-business-exempt-account");
  EXPECT_EQ(issues[0].messageDe, i18n::translate(Language::de, "core-accounting.smallBusinessExemptAccount",
                                                 {{"account", "8400"}, {"category", "Dienstleistungen"}}));

  // The same account 8400 is no longer reported once the account length is 5 instead of 4, so the
  // check depends on the length as well as the number.
  profile.accountLength = 5;
  issues.clear();
  classify_tax_case(b, false, profile, issues);
  EXPECT_TRUE(issues.empty());
  // The length goes back to 4 so that the silence can only come from the case account. It holds
  // the same 8400, which shows that an account chosen for this very case is accepted where the
  // category's account was reported.
  profile.accountLength = 4;
  profile.caseAccounts["Dienstleistungen"]["income:tax-exempt"] = "8400";
  classify_tax_case(b, false, profile, issues);
  EXPECT_TRUE(issues.empty());
}

TEST(ClassifyTaxCase, reads_the_tax_key_of_the_case_from_the_profile) {
  AccountingProfile profile;
  profile.taxKeys["expense:standard-19"] = "";
  // The value automatic is not a key to pass on: the booking that arrives with 8 loses it, and no
  // issue is raised. A real key such as 506 is copied to the booking as it stands.
  profile.taxKeys["expense:standard-7"] = "automatic";
  profile.taxKeys["expense:reverse-charge-eu-19"] = "506";
  std::vector<ReadinessIssue> issues;
  Booking held = booking("expense", "standard", 7);
  held.taxKey = "8";
  EXPECT_EQ(classify_tax_case(held, true, profile, issues).taxKey, "");
  EXPECT_EQ(classify_tax_case(booking("expense", "reverse-charge", 19, CountryClass::eu_member), true,
                              profile, issues)
                .taxKey,
            "506");
  // A margin rest takes no tax key, so the x it came with is dropped, without an issue.
  Booking margin_rest = with_margin(booking("income", "standard", 0), records::MarginPart::rest);
  margin_rest.taxKey = "x";
  EXPECT_EQ(classify_tax_case(margin_rest, false, profile, issues).taxKey, "");
  EXPECT_TRUE(issues.empty());

  // When the key is reported as missing, the booking keeps its own 9. Compare the two bookings
  // above, whose held keys are dropped.
  Booking missing = booking("expense", "standard", 19);
  missing.taxKey = "9";
  EXPECT_EQ(classify_tax_case(missing, true, profile, issues).taxKey, "9");
  // A booking without a receipt id still gets the issue, but the issue then carries no receipt id
  // instead of an empty one.
  Booking year_input = missing;
  year_input.receiptId.clear();
  classify_tax_case(year_input, true, profile, issues);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].code, "tax-key");
  EXPECT_EQ(issues[0].receiptId, "r-1");
  EXPECT_EQ(issues[1].receiptId, std::nullopt);
  // Spelled out in full, unlike the other messages, so this pins how kind and case label are
  // worked into the sentence.
  EXPECT_EQ(issues[0].messageDe,
            "Für Ausgaben: 19 % mit Vorsteuerabzug fehlt ein DATEV-Steuerschlüssel. "
            "Bitte ergänze ihn im Buchhaltungsprofil.");
  ASSERT_TRUE(issues[0].profileField);
  EXPECT_EQ(issues[0].profileField->field, "taxKeys");
  EXPECT_EQ(issues[0].profileField->category, std::nullopt);
  EXPECT_EQ(issues[0].profileField->taxCase, "expense:standard-19");
}

// The kind before the colon matters: income:standard-0 takes a key and expense:standard-0 does
// not. Intra-EU acquisitions take one, while intra-EU supplies and new vehicles do not.
TEST(DatevCases, tell_which_cases_take_a_tax_key) {
  for (const char* keyed :
       {"income:standard-0", "expense:standard-19", "income:private-use", "expense:reverse-charge-domestic-7",
        "expense:intra-eu-acquisition-nondeductible-7", "income:not-taxable-third-country",
        "expense:reverse-charge"}) {
    EXPECT_TRUE(case_takes_tax_key(keyed)) << keyed;
  }
  for (const char* unkeyed : {"expense:standard-0", "expense:standard-nondeductible", "income:margin-rest",
                              "income:tax-exempt", "income:intra-eu-supply", "income:intra-eu-new-vehicle",
                              "income:small-business", "expense:not-taxable"}) {
    EXPECT_FALSE(case_takes_tax_key(unkeyed)) << unkeyed;
  }
}

TEST(DatevCases, name_a_case_by_its_label_or_its_tax_case) {
  // Adding or removing a case means changing this number. keyed_profile goes through the same
  // list, so it follows by itself.
  EXPECT_EQ(datev_cases().size(), 36u);
  EXPECT_EQ(datev_case_label(Language::de, "expense:not-taxable"), "Nicht steuerbar");
  // A case that is not known does not fail; it is shown as still unsettled.
  EXPECT_EQ(datev_case_label(Language::de, "expense:whatever"), "Noch ungeklärt");
  EXPECT_EQ(datev_case_label(Language::de, "income:standard-19"), "19 % USt");
  EXPECT_EQ(tax_case_label_key("private-use"), "core-labels.taxCase.unassigned");
  EXPECT_EQ(tax_case_label_key("reverse-charge"), "core-labels.taxCase.reverse-charge");
  // The rate is added in brackets only where the label does not already tell it. Rate 10 on
  // standard-other is shown, rate 0 is left out, and 19 on standard-19 is not repeated.
  EXPECT_EQ(tax_case_label(Language::de, "expense:standard-other", 10),
            "„Ausgaben: Anderer Satz mit Vorsteuerabzug (" + i18n::format_percent(Language::de, 10) + ")“");
  EXPECT_EQ(tax_case_label(Language::de, "expense:standard-other", 0),
            "„Ausgaben: Anderer Satz mit Vorsteuerabzug“");
  EXPECT_EQ(tax_case_label(Language::de, "income:standard-19", 19), "„Einnahmen: 19 % USt“");

  // The BU key is appended only once the booking has one; the case label before it stays the same.
  Booking b = booking("expense", "standard", 19);
  b.datevCase = "expense:standard-19";
  EXPECT_EQ(case_label_with_tax_key(Language::de, b), "„Ausgaben: 19 % mit Vorsteuerabzug“");
  b.taxKey = "9";
  EXPECT_EQ(case_label_with_tax_key(Language::de, b),
            "„Ausgaben: 19 % mit Vorsteuerabzug“ mit BU-Schlüssel 9");
}

}  // namespace
}  // namespace moraven::accounting
