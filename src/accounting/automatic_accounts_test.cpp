/*
 * Runs datev_case_accounts on small hand-built bookings and profiles and compares most findings
 * with the complete German sentence, so a changed word, order or quotation mark fails here too.
 * Most tests call it through german_texts, which passes the language as an argument. The last two
 * call check_automatic_accounts, which takes no language and therefore depends on the interface
 * language, a global setting their fixture resets. Many tests pass one list as both period and
 * year; where the lists differ, the test shows what each contributes.
 */
#include "accounting/automatic_accounts.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "i18n/language.hpp"

namespace moraven::accounting {
namespace {

using i18n::Language;
using records::AccountingProfile;

// The kind follows from the case prefix: "income:" gives an income and anything else an expense.
// The default category is the one skr03_profile maps to 8400, and the default empty tax key means
// booked without a key. Amounts stay 0, so no expectation here depends on them.
Booking booking(std::string datev_case, std::string account, std::optional<double> rate,
                std::string category = "Dienstleistungen", std::string tax_key = "") {
  Booking b;
  b.receiptId = "r-1";
  b.kind = datev_case.starts_with("income:") ? "income" : "expense";
  b.datevCase = std::move(datev_case);
  b.account = std::move(account);
  b.vatRate = rate;
  b.category = std::move(category);
  b.taxKey = std::move(tax_key);
  return b;
}

// SKR03 with four-digit accounts, 19 % revenue booked on an automatic account.
AccountingProfile skr03_profile() {
  AccountingProfile profile;
  profile.chartOfAccounts = "SKR03";
  // Four digits are needed for the chart's own knowledge of 8400 to apply. Tests that set 5 get
  // "laut Buchhaltungsprofil" instead of "im SKR03", plus the warning about an unknown account.
  profile.accountLength = 4;
  profile.categoryAccounts["Dienstleistungen"] = "8400";
  // "automatic" is a marker in the key table and not a key to book with; bookings of such a case
  // carry an empty tax key.
  profile.taxKeys["income:standard-19"] = "automatic";
  return profile;
}

// Both lists have the same type, so swapping them compiles: the period comes first, then the
// fiscal year.
AutomaticAccountTexts german_texts(const std::vector<Booking>& period, const std::vector<Booking>& year,
                                   const AccountingProfile& profile) {
  return datev_case_accounts(Language::de, period, year, profile);
}

// The leading space belongs to the text, because the advice is appended directly after a full
// stop. It ends the sentences about a shared account; the one about a standard account closes with
// different advice.
const std::string shared_advice = " Gib bitte jedem Fall ein eigenes Konto.";

TEST(AutomaticAccounts, reports_other_cases_booked_on_an_automatic_account_of_the_chart) {
  const std::vector<Booking> period = {booking("income:standard-19", "8400", 19),
                                       booking("income:standard-7", "8400", 7)};
  // Only the 19 % case is marked automatic, so the 7 % booking on the same account is the foreign
  // case the sentence names.
  auto texts = german_texts(period, period, skr03_profile());
  EXPECT_EQ(texts.problem,
            "Das Automatikkonto 8400 („Dienstleistungen“, im SKR03) für „Einnahmen: 19 % USt“ "
            "erhält auch andere Fälle: „Einnahmen: 7 % USt“." +
                shared_advice);
  // The chart knows 8400 as automatic, so two bookings without a key cause no warning.
  EXPECT_EQ(texts.unknownAccounts, std::nullopt);
}

TEST(AutomaticAccounts, without_a_four_digit_chart_goes_by_the_profile_and_reports_the_account_as_unknown) {
  AccountingProfile profile = skr03_profile();
  profile.accountLength = 5;
  const std::vector<Booking> period = {booking("income:standard-19", "8400", 19),
                                       booking("income:standard-7", "8400", 7)};
  auto texts = german_texts(period, period, profile);
  EXPECT_EQ(texts.problem,
            "Das Automatikkonto 8400 („Dienstleistungen“, laut Buchhaltungsprofil) für „Einnahmen: 19 % USt“ "
            "erhält auch andere Fälle: „Einnahmen: 7 % USt“." +
                shared_advice);
  EXPECT_EQ(texts.unknownAccounts,
            "Die Konten 8400 werden ohne Steuerschlüssel gebucht, sind aber keine "
            "Automatikkonten. Bitte prüfe die Zuordnung.");

  // Now both cases are marked automatic and lead to 8400, one through its case account and the
  // other through the category account. Neither is the foreign case any more, so the sentence
  // changes from "receives other cases" to "assigned to several cases".
  profile.caseAccounts["Dienstleistungen"]["income:standard-7"] = "8400";
  profile.taxKeys["income:standard-7"] = "automatic";
  texts = german_texts(period, period, profile);
  EXPECT_EQ(texts.problem,
            "Das Automatikkonto 8400 („Dienstleistungen“, laut Buchhaltungsprofil) ist mehreren "
            "Fällen zugeordnet: „Einnahmen: 19 % USt“, „Einnahmen: 7 % USt“." +
                shared_advice);
}

TEST(AutomaticAccounts, an_automatic_key_on_a_plain_standard_account_computes_no_tax) {
  AccountingProfile profile = skr03_profile();
  profile.taxKeys["expense:standard-19"] = "automatic";
  // The profile has no account for "Büro", so 4930 is known just from the booking.
  const std::vector<Booking> period = {booking("expense:standard-19", "4930", 19, "Büro")};
  auto texts = german_texts(period, period, profile);
  EXPECT_EQ(texts.problem,
            "Für „Ausgaben: 19 % mit Vorsteuerabzug“ ist „automatisch“ eingestellt, aber das Konto "
            "4930 („Büro“) ist in SKR03 kein Automatikkonto. Bitte wähle einen Steuerschlüssel.");
  // An account the chart knows as a standard account goes into the problem text and is not
  // repeated as unknown.
  EXPECT_EQ(texts.unknownAccounts, std::nullopt);
}

TEST(AutomaticAccounts, an_account_shared_earlier_in_the_fiscal_year_is_reported_in_a_later_month) {
  AccountingProfile profile;
  profile.taxKeys["income:standard-19"] = "automatic";
  profile.taxKeys["income:standard-7"] = "automatic";
  // March alone shows one case on 8500. The profile names no accounts, so the link between the 7 %
  // case and 8500 comes from the year's bookings.
  const std::vector<Booking> march = {booking("income:standard-19", "8500", 19)};
  // The year list contains the period's booking as well. The 19 % case therefore occurs twice, yet
  // the sentence names it once.
  const std::vector<Booking> year = {booking("income:standard-19", "8500", 19),
                                     booking("income:standard-7", "8500", 7), march[0]};
  auto texts = german_texts(march, year, profile);
  EXPECT_EQ(texts.problem,
            "Das Automatikkonto 8500 („Dienstleistungen“, laut Buchhaltungsprofil) ist mehreren "
            "Fällen zugeordnet: „Einnahmen: 19 % USt“, „Einnahmen: 7 % USt“." +
                shared_advice);
  EXPECT_EQ(texts.unknownAccounts,
            "Die Konten 8500 werden ohne Steuerschlüssel gebucht, sind aber keine "
            "Automatikkonten. Bitte prüfe die Zuordnung.");
}

TEST(AutomaticAccounts, a_booking_with_a_tax_key_on_an_automatic_account_is_always_another_case) {
  // Both bookings have the same case; the key "3" alone makes the first a foreign one, and the
  // sentence adds that key to its name. The categories do not simply follow booking order, since
  // „Dienstleistungen“ is named first.
  const std::vector<Booking> period = {
      booking("income:standard-19", "8400", 19, "Warenverkauf", "3"),
      booking("income:standard-19", "8400", 19, "Dienstleistungen"),
  };
  auto texts = german_texts(period, period, skr03_profile());
  EXPECT_EQ(texts.problem,
            "Das Automatikkonto 8400 („Dienstleistungen“, „Warenverkauf“, im SKR03) für "
            "„Einnahmen: 19 % USt“ erhält auch andere Fälle: „Einnahmen: 19 % USt“ mit "
            "BU-Schlüssel 3." +
                shared_advice);
}

TEST(AutomaticAccounts, an_other_rate_case_becomes_automatic_only_through_its_bookings) {
  AccountingProfile profile;
  profile.caseAccounts["Dienstleistungen"]["income:standard-other"] = "8600";
  profile.taxKeys["income:standard-other"] = "automatic";
  const std::vector<Booking> period = {booking("income:standard-7", "8600", 7, "Dienstleistungen", "2")};
  // The profile gives the case an account and marks it automatic, but no booking of that case
  // exists yet, so the 7 % booking on 8600 is no conflict.
  EXPECT_EQ(german_texts(period, period, profile).problem, std::nullopt);

  std::vector<Booking> year = period;
  // One booking elsewhere in the year is enough to make 8600 automatic. It also supplies the 16 %
  // shown in the text, which the profile does not hold.
  year.push_back(booking("income:standard-other", "8600", 16));
  EXPECT_EQ(german_texts(period, year, profile).problem,
            "Das Automatikkonto 8600 („Dienstleistungen“, laut Buchhaltungsprofil) für „Einnahmen: Anderer "
            "USt-Satz (16 %)“ erhält auch andere Fälle: „Einnahmen: 7 % USt“ mit BU-Schlüssel 2." +
                shared_advice);
}

TEST(AutomaticAccounts, a_category_with_its_own_case_account_does_not_lend_its_category_account) {
  AccountingProfile profile;
  profile.categoryAccounts["Dienstleistungen"] = "8400";
  // The case account 8401 takes precedence over the category account, so the automatic 19 % case
  // does not reach 8400 and the 7 % booking there is alone.
  profile.caseAccounts["Dienstleistungen"]["income:standard-19"] = "8401";
  profile.taxKeys["income:standard-19"] = "automatic";
  profile.taxKeys["income:standard-7"] = "2";
  const std::vector<Booking> period = {booking("income:standard-7", "8400", 7, "Dienstleistungen", "2")};
  EXPECT_EQ(german_texts(period, period, profile).problem, std::nullopt);

  // Without case accounts the 19 % case falls back to the category account 8400, and the 7 %
  // booking with key 2 becomes a foreign case on it.
  profile.caseAccounts.clear();
  EXPECT_NE(german_texts(period, period, profile).problem, std::nullopt);
}

TEST(AutomaticAccounts, only_income_and_expense_bookings_with_an_account_take_part) {
  Booking repayment = booking("income:standard-19", "8400", 19);
  // The helper can yield just income or expense, so the kind is overwritten afterwards.
  repayment.kind = "financing-repayment";
  Booking without_account = booking("income:standard-7", "", 7);
  const std::vector<Booking> period = {booking("income:standard-19", "8400", 19), repayment, without_account};
  auto texts = german_texts(period, period, skr03_profile());
  EXPECT_EQ(texts.problem, std::nullopt);
  EXPECT_EQ(texts.unknownAccounts, std::nullopt);
}

class CheckAutomaticAccounts : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends the test early, so the language set by one test does not leak
  // into the next.
  void TearDown() override { i18n::reset_interface_language(); }
};

TEST_F(CheckAutomaticAccounts, adds_a_blocker_and_a_warning_with_both_texts) {
  // With German as the interface language, message and messageDe would be equal and the inequality
  // check below would fail.
  i18n::set_interface_language(Language::en);
  AccountingProfile profile = skr03_profile();
  profile.accountLength = 5;
  const std::vector<Booking> period = {booking("income:standard-19", "8400", 19),
                                       booking("income:standard-7", "8400", 7)};
  std::vector<ReadinessIssue> blockers, warnings;
  check_automatic_accounts(period, period, profile, blockers, warnings);

  ASSERT_EQ(blockers.size(), 1u);
  EXPECT_EQ(blockers[0].code, "automatic-account");
  // The expected text is taken from datev_case_accounts itself, since the tests above pin the
  // wording.
  EXPECT_EQ(blockers[0].message, datev_case_accounts(Language::en, period, period, profile).problem);
  EXPECT_EQ(blockers[0].messageDe, german_texts(period, period, profile).problem);
  EXPECT_NE(blockers[0].message, blockers[0].messageDe);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].code, "automatic-account-unknown");
  EXPECT_EQ(warnings[0].messageDe, german_texts(period, period, profile).unknownAccounts);
  for (const ReadinessIssue& issue : {blockers[0], warnings[0]}) {
    // Both issues have the same severity; what makes one a blocker and the other a warning is the
    // list it is added to.
    EXPECT_EQ(issue.severity, IssueSeverity::action);
    EXPECT_EQ(issue.receiptId, std::nullopt);
    EXPECT_FALSE(issue.profileField.has_value());
  }
}

TEST_F(CheckAutomaticAccounts, a_period_without_bookings_adds_nothing) {
  const std::vector<Booking> year = {booking("income:standard-19", "8400", 19),
                                     booking("income:standard-7", "8400", 7)};
  std::vector<ReadinessIssue> blockers, warnings;
  // The year holds a conflict on 8400, but the year only tells which accounts are automatic; a
  // finding needs a booking in the period.
  check_automatic_accounts({}, year, skr03_profile(), blockers, warnings);
  EXPECT_TRUE(blockers.empty());
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace moraven::accounting
