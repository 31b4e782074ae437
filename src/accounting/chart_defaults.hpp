#pragma once
// The DATEV standard assignment of the charts of accounts SKR03 and SKR04
// for four-digit accounts: default accounts of the built-in categories, of
// bank and cash and of the income DATEV cases, the default tax keys, and
// the lookups that recognise a standard account.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "i18n/language.hpp"
#include "records/accounting_profile.hpp"

namespace moraven::accounting {

// 0 for "SKR03", 1 for "SKR04".
using ChartIndex = std::size_t;

inline constexpr std::array<std::string_view, 2> chart_names = {"SKR03", "SKR04"};

// A key (a category or a DATEV case) with its account in SKR03 and SKR04.
struct ChartRow {
  std::string_view key;
  std::array<std::string_view, 2> accounts;
};

inline constexpr ChartRow default_bank_accounts{"bankAccount", {"1200", "1800"}};
inline constexpr ChartRow default_cash_accounts{"cashAccount", {"1000", "1600"}};
inline constexpr ChartRow revenue_19_accounts{"income:standard-19", {"8400", "4400"}};

// The categories with their default accounts (49 rows).
std::span<const ChartRow> category_account_rows();
// The income DATEV cases with their revenue accounts (10 rows).
std::span<const ChartRow> income_case_rows();
// The seven income categories, "Anlagenverkauf" among them (it has no default account).
std::span<const std::string_view> income_categories();

// The chart of an exact chart text ("SKR03" or "SKR04"; no trimming, no case folding).
std::optional<ChartIndex> parse_chart(std::string_view chart);

std::optional<std::string_view> category_default_account(std::string_view category, ChartIndex chart);

// The DATEV case whose standard account in `chart` is `account`.
std::optional<std::string_view> default_case_of_account(std::string_view chart, std::string_view account);

// A standard account of the chart (the bank default or a category default) that no case owns.
bool is_non_case_standard_account(std::string_view chart, std::string_view account);

// The account that replaces the small-business revenue account of the chart.
std::optional<std::string_view> small_business_account_successor(std::string_view chart,
                                                                 std::string_view account);

// " (üblich SKR03 4930, SKR04 6815)": a leading space, SKR03 first whatever the profile's chart.
std::string usual_accounts_hint(i18n::Language language, const ChartRow& row);
// The hint of an income case of the table, else the empty text.
std::string usual_accounts_hint_for_case(i18n::Language language, std::string_view datev_case);
// The hint of a category of the table, else the empty text.
std::string category_default_accounts(i18n::Language language, std::string_view category);

// One text per account of the profile that is the other chart's standard account.
std::vector<std::string> check_datev_account_mapping(i18n::Language language,
                                                     const records::AccountingProfile& profile);

// The profile completed with the standard assignment of `chart`; nothing the
// user entered is replaced (an empty text counts as not entered).
Result<records::AccountingProfile> datev_standard(records::AccountingProfile profile, std::string_view chart);

}  // namespace moraven::accounting
