/*
 * Pins down how a profile is completed from a standard chart, how single accounts are looked up,
 * and how accounts of the other chart are reported. The filling tests start from an empty or
 * partly filled profile, run datev_standard once and compare the result with literal account
 * numbers. Those numbers and the entry counts come from the chart tables, so a change to a table
 * has to be matched here. Refusals are compared through the same translations the code uses, while
 * reports and hints are compared with literal German texts.
 */
#include "accounting/chart_defaults.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::accounting {
namespace {

using i18n::Language;
using records::AccountingProfile;

TEST(DatevStandard, refuses_an_unknown_chart_another_chart_and_another_account_length) {
  // Chart names are matched exactly, so the lower-case spelling is refused.
  EXPECT_EQ(datev_standard({}, "skr03").error(), i18n::translate("core-accounting.chooseChart"));
  AccountingProfile skr04;
  skr04.chartOfAccounts = "SKR04";
  EXPECT_EQ(datev_standard(skr04, "SKR03").error(),
            i18n::translate("core-accounting.standardOfOtherChart", {{"own", "SKR04"}, {"chart", "SKR03"}}));
  AccountingProfile five;
  five.accountLength = 5;
  EXPECT_EQ(datev_standard(five, "SKR03").error(),
            i18n::translate("core-accounting.standardAccountLength", {{"length", 5}}));
  // The expectation above is built with the same translate call and would also match if both texts
  // kept the raw placeholder, so this checks that it was really replaced.
  EXPECT_EQ(datev_standard(five, "SKR03").error().find("{length}"), std::string::npos);

  AccountingProfile four;
  four.accountLength = 4;
  // An unset account length and a length of 4 both pass and end up as 4.
  for (const AccountingProfile& profile : {AccountingProfile{}, four}) {
    auto filled = datev_standard(profile, "SKR03");
    ASSERT_TRUE(filled) << filled.error();
    EXPECT_EQ(filled->chartOfAccounts, "SKR03");
    EXPECT_EQ(filled->accountLength, 4);
  }
}

TEST(DatevStandard, fills_an_empty_profile_with_the_whole_skr04_assignment) {
  const auto profile = datev_standard({}, "SKR04").value();
  EXPECT_EQ(profile.bankAccount, "1800");
  EXPECT_EQ(profile.cashAccount, "1600");
  EXPECT_EQ(profile.categoryAccounts.at("Büro"), "6815");
  EXPECT_EQ(profile.categoryAccounts.at("Dienstleistungen"), "4400");
  EXPECT_EQ(profile.categoryAccounts.size(), 49u);
  // This category has no default account in the chart and so gets neither kind of account, yet it
  // still receives its line in euerFields, as checked further down.
  EXPECT_FALSE(profile.categoryAccounts.contains("Anlagenverkauf"));
  EXPECT_FALSE(profile.caseAccounts.contains("Anlagenverkauf"));
  // The 19 % case is absent because it is booked on the category's own account, 4400, and needs no
  // separate entry.
  const std::map<std::string, std::string> expected_cases = {{"income:standard-7", "4300"},
                                                             {"income:standard-0", "4290"},
                                                             {"income:margin-19", "4134"},
                                                             {"income:margin-rest", "4132"},
                                                             {"income:reverse-charge-eu", "4336"},
                                                             {"income:reverse-charge-domestic", "4337"},
                                                             {"income:not-taxable-third-country", "4338"},
                                                             {"income:intra-eu-supply", "4125"},
                                                             {"income:intra-eu-new-vehicle", "4135"},
                                                             {"income:small-business", "4184"}};
  // Only categories whose default is the 19 % revenue account get case accounts; here these are
  // the six listed below, all with the same map.
  EXPECT_EQ(profile.caseAccounts.size(), 6u);
  for (const char* category : {"Dienstleistungen", "Warenverkauf", "Provisionen", "Lizenzen", "Erstattungen",
                               "Sonstige Einnahmen"}) {
    EXPECT_EQ(profile.caseAccounts.at(category), expected_cases) << category;
  }
  // This is one key for each row of the default table: with no user entries, the filled accounts
  // agree with every automatic row.
  EXPECT_EQ(profile.taxKeys.size(), 22u);
  EXPECT_EQ(profile.taxKeys.at("income:standard-19"), "automatic");
  EXPECT_EQ(profile.taxKeys.at("income:private-use"), "automatic");
  EXPECT_EQ(profile.taxKeys.at("expense:intra-eu-acquisition-nondeductible-7"), "6702");
  EXPECT_EQ(profile.euerFields.size(), 30u);
  EXPECT_EQ(profile.euerFields.at("Anlagenverkauf"), "Kz 102 – Veräußerung oder Entnahme von Anlagevermögen");
  EXPECT_EQ(profile.euerFields.at("Bewirtung Mitarbeiter"),
            "Kz 120 – Ausgaben für eigenes Personal (z. B. Gehälter, Löhne und Versicherungsbeiträge)");
}

TEST(DatevStandard, leaves_the_bank_account_to_an_additional_account_that_already_has_the_default) {
  AccountingProfile profile;
  // 1200 is the SKR03 bank default, so the main account stays empty instead of repeating it, while
  // the cash account is still filled.
  profile.additionalBankAccounts.push_back({"b1", "Giro", "1200"});
  const auto filled = datev_standard(profile, "SKR03").value();
  EXPECT_EQ(filled.bankAccount, "");
  EXPECT_EQ(filled.cashAccount, "1000");

  AccountingProfile bank_on_cash;
  // 1000 is the SKR03 cash default; because the bank account already uses it, the cash account is
  // left empty.
  bank_on_cash.bankAccount = "1000";
  EXPECT_EQ(datev_standard(bank_on_cash, "SKR03").value().cashAccount, "");
}

TEST(DatevStandard, keeps_revenue_accounts_off_a_case_the_user_gave_an_explicit_tax_key) {
  AccountingProfile profile;
  profile.taxKeys["income:standard-19"] = "3";
  const auto filled = datev_standard(profile, "SKR03").value();
  // 8400 is the SKR03 account of the 19 % case, so the explicit key keeps it out of every
  // category, not just one.
  for (const auto& [category, account] : filled.categoryAccounts) EXPECT_NE(account, "8400") << category;
  EXPECT_EQ(filled.taxKeys.at("income:standard-19"), "3");
  // 4930 belongs to no income case, so the user's key does not hold it back.
  EXPECT_EQ(filled.categoryAccounts.at("Büro"), "4930");
}

TEST(DatevStandard, gives_no_automatic_key_to_a_case_whose_category_uses_another_account) {
  AccountingProfile profile;
  // 8401 differs from the expected 8400, and this one category is enough to withhold the automatic
  // key for the 19 % case.
  profile.categoryAccounts["Dienstleistungen"] = "8401";
  const auto filled = datev_standard(profile, "SKR03").value();
  EXPECT_FALSE(filled.taxKeys.contains("income:standard-19"));
  // These cases keep their key because the filled case accounts take precedence over 8401, and
  // private use looks only at the car category.
  for (const char* datev_case :
       {"income:standard-7", "income:standard-0", "income:margin-19", "income:reverse-charge-eu",
        "income:reverse-charge-domestic", "income:not-taxable-third-country", "income:private-use"}) {
    EXPECT_EQ(filled.taxKeys.at(datev_case), "automatic") << datev_case;
  }

  AccountingProfile own_case;
  // 8310 replaces the usual 8300 for one category and one case, so only the 7 % key is withheld.
  // The other gaps in the same category are still filled, such as 8290 for the 0 % case.
  own_case.caseAccounts["Lizenzen"]["income:standard-7"] = "8310";
  const auto with_case = datev_standard(own_case, "SKR03").value();
  EXPECT_FALSE(with_case.taxKeys.contains("income:standard-7"));
  EXPECT_EQ(with_case.caseAccounts.at("Lizenzen").at("income:standard-7"), "8310");
  EXPECT_EQ(with_case.caseAccounts.at("Lizenzen").at("income:standard-0"), "8290");
  EXPECT_EQ(with_case.taxKeys.at("income:standard-19"), "automatic");
}

TEST(DatevStandard, never_replaces_what_the_user_entered_and_treats_empty_texts_as_missing) {
  AccountingProfile profile;
  profile.bankAccount = "1210";
  profile.cashAccount = "";
  profile.categoryAccounts["Büro"] = "4931";
  profile.categoryAccounts["Software"] = "";
  // The table would write 9 here, so a kept 19 shows that the entry was not replaced, whereas the
  // empty key below becomes 8.
  profile.taxKeys["expense:standard-19"] = "19";
  profile.taxKeys["expense:standard-7"] = "";
  profile.euerFields["Büro"] = "Kz 183 – eigene Zuordnung";
  profile.euerFields["Sonstiges"] = "";
  profile.advisorNumber = "12345";
  const auto filled = datev_standard(profile, "SKR03").value();
  EXPECT_EQ(filled.bankAccount, "1210");
  EXPECT_EQ(filled.cashAccount, "1000");
  EXPECT_EQ(filled.categoryAccounts.at("Büro"), "4931");
  EXPECT_EQ(filled.categoryAccounts.at("Software"), "4964");
  EXPECT_EQ(filled.taxKeys.at("expense:standard-19"), "19");
  EXPECT_EQ(filled.taxKeys.at("expense:standard-7"), "8");
  EXPECT_EQ(filled.euerFields.at("Büro"), "Kz 183 – eigene Zuordnung");
  EXPECT_EQ(filled.euerFields.at("Sonstiges"), "Kz 183 – Übrige unbeschränkt abziehbare Betriebsausgaben");
  // Fields outside the standard assignment pass through unchanged.
  EXPECT_EQ(filled.advisorNumber, "12345");
}

TEST(ChartLookups, recognise_standard_accounts_by_chart) {
  struct Case {
    const char* chart;
    const char* account;
    std::optional<std::string_view> datevCase;
  };
  // Several accounts can lead to the same case, and they need not be revenue accounts, as 6885 in
  // SKR04 shows. A lower-case chart name finds nothing, even for 8400.
  for (const Case& c :
       {Case{"SKR03", "8197", std::nullopt}, Case{"SKR03", "8820", "income:standard-19"},
        Case{"SKR04", "6885", "income:standard-19"}, Case{"SKR04", "4645", "income:private-use"},
        Case{"SKR03", "8192", "income:small-business"}, Case{"SKR03", "4930", std::nullopt},
        Case{"skr03", "8400", std::nullopt}}) {
    EXPECT_EQ(default_case_of_account(c.chart, c.account), c.datevCase) << c.chart << " " << c.account;
  }
  EXPECT_TRUE(is_non_case_standard_account("SKR03", "1200"));
  EXPECT_TRUE(is_non_case_standard_account("SKR03", "4930"));
  // 8400 is a standard account but belongs to a case, so it does not count here.
  EXPECT_FALSE(is_non_case_standard_account("SKR03", "8400"));
  EXPECT_FALSE(is_non_case_standard_account("SKR03", "1000"));
  // The same number counts in SKR03, so the unknown chart alone makes this false.
  EXPECT_FALSE(is_non_case_standard_account("SKR05", "4930"));
  EXPECT_EQ(small_business_account_successor("SKR04", "4184"), "4185");
  EXPECT_EQ(small_business_account_successor("SKR03", "8192"), "8195");
  // 8192 has a successor in SKR03 only; the lookup does not cross over to the other chart.
  EXPECT_EQ(small_business_account_successor("SKR04", "8192"), std::nullopt);
  // These lookups take the chart index directly: 0 is SKR03 and 1 is SKR04.
  EXPECT_EQ(category_default_account("Anlage: Software", 0), "0027");
  EXPECT_EQ(category_default_account("Anlagenverkauf", 1), std::nullopt);
}

TEST(ChartLookups, name_the_usual_accounts_of_both_charts_skr03_first) {
  // The hint begins with a space so that it can be appended straight to a name; when there is no
  // usual account the whole text is empty, space included.
  EXPECT_EQ(category_default_accounts(Language::de, "Büro"), " (üblich SKR03 4930, SKR04 6815)");
  EXPECT_EQ(usual_accounts_hint_for_case(Language::de, "income:intra-eu-supply"),
            " (üblich SKR03 8125, SKR04 4125)");
  EXPECT_EQ(usual_accounts_hint_for_case(Language::de, "income:standard-19"), "");
  EXPECT_EQ(category_default_accounts(Language::de, "Anlagenverkauf"), "");
}

TEST(DatevAccountMapping, reports_accounts_that_belong_to_the_other_chart) {
  AccountingProfile skr04;
  skr04.chartOfAccounts = "SKR04";
  skr04.categoryAccounts["Büro"] = "4930";
  // 1800 is the right bank account for SKR04, so only the Büro account is reported.
  skr04.bankAccount = "1800";
  EXPECT_EQ(check_datev_account_mapping(Language::de, skr04),
            std::vector<std::string>{"„Büro“ 4930 (üblich 6815)"});

  AccountingProfile skr03;
  skr03.chartOfAccounts = "SKR03";
  skr03.categoryAccounts["Dienstleistungen"] = "4400";
  skr03.cashAccount = "1600";
  skr03.caseAccounts["Lizenzen"]["income:standard-7"] = "4300";
  // The expected order is the order of the checks, not the order in which the profile was filled.
  EXPECT_EQ(
      check_datev_account_mapping(Language::de, skr03),
      (std::vector<std::string>{"Kassenkonto 1600 (üblich 1000)", "„Dienstleistungen“ 4400 (üblich 8400)",
                                "„Lizenzen“ (7 % USt) 4300 (üblich 8300)"}));

  // Without a chart, 6815 cannot be called foreign, so the list is empty.
  AccountingProfile no_chart;
  no_chart.categoryAccounts["Büro"] = "6815";
  EXPECT_TRUE(check_datev_account_mapping(Language::de, no_chart).empty());
}

}  // namespace
}  // namespace moraven::accounting
