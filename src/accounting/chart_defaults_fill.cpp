// The command body of `datev_standard`: the standard assignment of a chart
// written into the gaps of a profile.

#include <algorithm>
#include <map>

#include "accounting/chart_defaults.hpp"
#include "i18n/translate.hpp"
#include "tax/euer_form.hpp"

namespace moraven::accounting {

namespace {

using records::AccountingProfile;

// Each row pairs a case with the key text that fill_tax_keys copies into the profile's taxKeys.
struct TaxKeyDefault {
  std::string_view datevCase;
  std::string_view key;
};

// This text is compared exactly, both with the table rows below and with what the user entered; in
// a row it also switches on the extra check in fill_tax_keys.
constexpr std::string_view automatic = "automatic";

// The income rows depend on the accounts in use and may be withheld, while the expense rows carry
// fixed keys that are written whenever the case has none.
constexpr TaxKeyDefault default_tax_keys[] = {
    {"income:standard-19", automatic},
    {"income:standard-7", automatic},
    {"income:standard-0", automatic},
    {"income:margin-19", automatic},
    {"income:reverse-charge-eu", automatic},
    {"income:reverse-charge-domestic", automatic},
    {"income:not-taxable-third-country", automatic},
    {"income:private-use", automatic},
    {"expense:standard-19", "9"},
    {"expense:standard-7", "8"},
    {"expense:reverse-charge-eu-19", "506"},
    {"expense:reverse-charge-eu-7", "507"},
    {"expense:reverse-charge-third-country-19", "511"},
    {"expense:reverse-charge-third-country-7", "512"},
    {"expense:reverse-charge-nondeductible-eu-19", "6506"},
    {"expense:reverse-charge-nondeductible-eu-7", "6507"},
    {"expense:reverse-charge-nondeductible-third-country-19", "6511"},
    {"expense:reverse-charge-nondeductible-third-country-7", "6512"},
    {"expense:intra-eu-acquisition-19", "701"},
    {"expense:intra-eu-acquisition-7", "702"},
    {"expense:intra-eu-acquisition-nondeductible-19", "6701"},
    {"expense:intra-eu-acquisition-nondeductible-7", "6702"},
};

// This has to be a named object because categories_agree_with_automatic forms a one-element span
// over its address.
constexpr std::string_view private_car_use_category = "Privatnutzung Kfz 19 % USt";

// An entry with the empty text counts as missing.
template <class Map>
const std::string* entered(const Map& map, std::string_view key) {
  // The result points at the text inside the map, so use it before that entry is changed or
  // erased.
  auto found = map.find(std::string(key));
  return found == map.end() || found->second.empty() ? nullptr : &found->second;
}

void fill_if_missing(std::map<std::string, std::string>& map, std::string_view key, std::string_view value) {
  // Indexing inserts an empty text for an absent key, so absent and empty entries take the same
  // path on the next line.
  std::string& slot = map[std::string(key)];
  if (slot.empty()) slot = value;
}

bool has_additional_bank_account(const AccountingProfile& profile, std::string_view account) {
  return std::ranges::any_of(profile.additionalBankAccounts, [&](const records::AccountingBankAccount& bank) {
    return bank.account == account;
  });
}

// Whether the user's tax key for the case still allows booking it on an automatic account.
bool allows_automatic_account(const AccountingProfile& profile, std::string_view datev_case) {
  const std::string* key = entered(profile.taxKeys, datev_case);
  // A missing key still allows it because fill_tax_keys may yet write automatic; an explicit key
  // such as 3 forbids it.
  return !key || *key == automatic;
}

// The account for the category and case wins over the category's general account, and an empty
// case entry falls through to the general one. With 8400 on the category and 8310 on its 7 % case,
// that case yields 8310 and a case without its own entry yields 8400.
std::optional<std::string> configured_account(const AccountingProfile& profile, std::string_view category,
                                              std::string_view datev_case) {
  if (auto cases = profile.caseAccounts.find(std::string(category)); cases != profile.caseAccounts.end()) {
    if (const std::string* account = entered(cases->second, datev_case)) return *account;
  }
  if (const std::string* account = entered(profile.categoryAccounts, category)) return *account;
  return std::nullopt;
}

// "automatic" fits a case when every category that books it uses the case's standard account.
bool categories_agree_with_automatic(const AccountingProfile& profile, ChartIndex chart,
                                     std::string_view datev_case) {
  std::span<const std::string_view> relevant = income_categories();
  // Private use is judged by the car category alone, so revenue categories with other accounts do
  // not affect it.
  if (datev_case == "income:private-use") relevant = std::span(&private_car_use_category, 1);
  const auto& case_rows = income_case_rows();
  const auto case_row = std::ranges::find(case_rows, datev_case, &ChartRow::key);
  for (std::string_view category : relevant) {
    auto configured = configured_account(profile, category, datev_case);
    // A category without any account cannot contradict the standard, so it is skipped.
    if (!configured) continue;
    auto default_account = category_default_account(category, chart);
    if (!default_account) return false;
    std::string_view expected = *default_account;
    // A category whose default is the 19 % revenue account is split by case, so the case row
    // replaces that default. In SKR03 a licence sale at 7 % is expected on 8300, not 8400; a case
    // without a row keeps the category default.
    if (*default_account == revenue_19_accounts.accounts[chart] && case_row != case_rows.end()) {
      expected = case_row->accounts[chart];
    }
    if (*configured != expected) return false;
  }
  return true;
}

void fill_bank_and_cash(AccountingProfile& profile, ChartIndex chart) {
  std::string_view bank = default_bank_accounts.accounts[chart];
  // The standard bank account is not used twice: if an additional account already holds it, the
  // main one stays empty.
  if (profile.bankAccount.empty() && !has_additional_bank_account(profile, bank)) profile.bankAccount = bank;
  std::string_view cash = default_cash_accounts.accounts[chart];
  // This runs after the bank account is filled, so the comparison also sees a value written just
  // above.
  if (profile.cashAccount.empty() && profile.bankAccount != cash &&
      !has_additional_bank_account(profile, cash)) {
    profile.cashAccount = cash;
  }
}

void fill_category_accounts(AccountingProfile& profile, ChartIndex chart) {
  for (const ChartRow& row : category_account_rows()) {
    std::string_view account = row.accounts[chart];
    auto datev_case = default_case_of_account(chart_names[chart], account);
    // A standard account that belongs to a case is left out when the user gave that case an
    // explicit key. With key 3 on income:standard-19, SKR03 categories do not receive 8400, while
    // 4930 belongs to no case and is still filled.
    if (datev_case && !allows_automatic_account(profile, *datev_case)) continue;
    fill_if_missing(profile.categoryAccounts, row.key, account);
  }
}

void fill_case_accounts(AccountingProfile& profile, ChartIndex chart) {
  std::vector<const ChartRow*> usable;
  for (const ChartRow& row : income_case_rows()) {
    if (allows_automatic_account(profile, row.key)) usable.push_back(&row);
  }
  for (std::string_view category : income_categories()) {
    // The chart's default decides here, not the account the user entered, so a category moved to
    // 8401 still gets its case accounts. A category without a default compares unequal and is
    // skipped.
    if (category_default_account(category, chart) != revenue_19_accounts.accounts[chart]) continue;
    std::map<std::string, std::string> cases;
    if (auto own = profile.caseAccounts.find(std::string(category)); own != profile.caseAccounts.end()) {
      cases = own->second;
    }
    for (const ChartRow* row : usable) fill_if_missing(cases, row->key, row->accounts[chart]);
    // Working on a copy and storing it only when it has entries avoids creating an empty map for a
    // category.
    if (!cases.empty()) profile.caseAccounts[std::string(category)] = std::move(cases);
  }
}

void fill_tax_keys(AccountingProfile& profile, ChartIndex chart) {
  for (const TaxKeyDefault& row : default_tax_keys) {
    if (entered(profile.taxKeys, row.datevCase)) continue;
    // The check reads the accounts already filled in. Without the case accounts, a user's 8401 on
    // a category would also be compared with 8300 for the 7 % case and withhold its key.
    if (row.key == automatic && !categories_agree_with_automatic(profile, chart, row.datevCase)) continue;
    profile.taxKeys[std::string(row.datevCase)] = row.key;
  }
}

void fill_euer_lines(AccountingProfile& profile) {
  for (const tax::StandardCategoryLine& line : tax::standard_category_lines()) {
    fill_if_missing(profile.euerFields, line.category, line.label);
  }
}

}  // namespace

// All refusals come before the first write, and the profile is taken by value, so a failed call
// returns only the message. An unset chart or account length is accepted and then set.
Result<AccountingProfile> datev_standard(AccountingProfile profile, std::string_view chart) {
  auto index = parse_chart(chart);
  if (!index) return fail(i18n::translate("core-accounting.chooseChart"));
  if (profile.chartOfAccounts && *profile.chartOfAccounts != chart) {
    return fail(i18n::translate("core-accounting.standardOfOtherChart",
                                {{"own", *profile.chartOfAccounts}, {"chart", chart}}));
  }
  if (profile.accountLength && *profile.accountLength != 4) {
    return fail(i18n::translate("core-accounting.standardAccountLength",
                                {{"length", static_cast<unsigned>(*profile.accountLength)}}));
  }
  profile.chartOfAccounts = std::string(chart);
  profile.accountLength = 4;
  fill_bank_and_cash(profile, *index);
  // Category and case accounts read the tax keys as the user left them.
  fill_category_accounts(profile, *index);
  // The tax keys must come after both account steps, since they are checked against the resulting
  // accounts.
  fill_case_accounts(profile, *index);
  fill_tax_keys(profile, *index);
  fill_euer_lines(profile);
  return profile;
}

}  // namespace moraven::accounting
