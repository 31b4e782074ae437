// Accounts of a profile that are the standard accounts of the other chart:
// the trace of a profile that switched its chart but kept the old numbers.

#include "accounting/chart_defaults.hpp"
#include "accounting/readiness_issue.hpp"
#include "i18n/translate.hpp"

namespace moraven::accounting {

namespace {

// The label of a DATEV case, or the case key itself when it has none.
std::string case_name(i18n::Language language, std::string_view datev_case) {
  // An untranslated key comes back from translate unchanged, which is how a missing label is
  // recognised below.
  const std::string key = "core-labels.datevCase." + std::string(datev_case);
  std::string_view label = i18n::translate(language, key);
  return std::string(label == key ? datev_case : label);
}

// Holds the language and the profile's own chart for one run, while test appends a text for each
// account that matches the other chart.
struct MappingCheck {
  i18n::Language language;
  ChartIndex own;
  std::vector<std::string> texts;

  void test(const std::string& name, std::string_view value, const ChartRow& row) {
    const ChartIndex other = 1 - own;
    // A number shared by both charts says nothing about a switch, so such rows are ignored. For
    // SKR04, own is 1 and other is 0: 4930 for Büro matches the SKR03 column and is reported with
    // 6815 as the usual account.
    if (value != row.accounts[other] || row.accounts[0] == row.accounts[1]) return;
    texts.push_back(
        i18n::translate(language, "core-accounting.otherChartAccount",
                        {{"name", name}, {"account", row.accounts[other]}, {"usual", row.accounts[own]}}));
  }
};

}  // namespace

std::vector<std::string> check_datev_account_mapping(i18n::Language language,
                                                     const records::AccountingProfile& profile) {
  if (!profile.chartOfAccounts) return {};
  auto own = parse_chart(*profile.chartOfAccounts);
  // Without a known chart there is no other chart to compare with, so nothing is reported.
  if (!own) return {};
  MappingCheck check{language, *own, {}};
  check.test(std::string(i18n::translate(language, "core-accounting.bankAccount")), profile.bankAccount,
             default_bank_accounts);
  check.test(std::string(i18n::translate(language, "core-accounting.cashAccount")), profile.cashAccount,
             default_cash_accounts);
  for (const ChartRow& row : category_account_rows()) {
    auto account = profile.categoryAccounts.find(std::string(row.key));
    if (account == profile.categoryAccounts.end()) continue;
    check.test(quoted_category(language, row.key), account->second, row);
  }
  // The findings come in a fixed order of bank, cash, categories and cases, and the tests compare
  // the list in that order.
  for (const auto& [category, cases] : profile.caseAccounts) {
    for (const ChartRow& row : income_case_rows()) {
      auto account = cases.find(std::string(row.key));
      if (account == cases.end()) continue;
      const std::string name = i18n::translate(
          language, "core-accounting.categoryCase",
          {{"category", quoted_category(language, category)}, {"case", case_name(language, row.key)}});
      check.test(name, account->second, row);
    }
  }
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return.
  return std::move(check.texts);
}

}  // namespace moraven::accounting
