/*
 * Holds the standard accounts of the two charts as constant tables and answers lookups in both
 * directions: from a category or case to its accounts, and from an account back to its case. A
 * chart name is first turned into an index by parse_chart, and that index picks the column in each
 * table. An unknown chart, key or account gives an empty result, not an error. The hint functions
 * show the accounts of both charts, so they need no chart.
 */
#include "accounting/chart_defaults.hpp"

#include <algorithm>

#include "i18n/translate.hpp"

namespace moraven::accounting {

namespace {

// The first account is SKR03, the second SKR04. An account means something only together with its
// chart: 1800 is "Privatentnahmen" in SKR03 but the bank default in SKR04. Several categories
// share an account, such as the six with 8400 and 4400, so an account does not lead back to one
// category.
constexpr ChartRow category_rows[] = {
    {"Büro", {"4930", "6815"}},
    {"Fachliteratur", {"4940", "6820"}},
    {"Porto & Versand", {"4910", "6800"}},
    {"Arbeitsmittel", {"4985", "6845"}},
    {"Fahrtkosten", {"4673", "6673"}},
    {"Kfz-Leasing", {"4570", "6560"}},
    {"Kfz-Betriebskosten", {"4530", "6530"}},
    {"Bewirtung", {"4650", "6640"}},
    {"Bewirtung Mitarbeiter", {"4140", "6130"}},
    {"Geschenke", {"4630", "6610"}},
    {"Darlehenszinsen", {"2100", "7300"}},
    {"Bankgebühren", {"4970", "6855"}},
    {"Marketing", {"4600", "6600"}},
    {"Software", {"4964", "6837"}},
    {"Telefon & Internet", {"4920", "6805"}},
    {"Versicherung", {"4360", "6400"}},
    {"Miete & Pacht", {"4210", "6310"}},
    {"Sonstige Raumkosten", {"4280", "6345"}},
    {"Arbeitszimmer", {"4288", "6348"}},
    {"Wareneinkauf", {"3200", "5200"}},
    {"Löhne & Gehälter", {"4100", "6000"}},
    {"Sozialabgaben", {"4130", "6110"}},
    {"Fremdleistungen", {"3100", "5900"}},
    {"Rechts- & Steuerberatung", {"4950", "6825"}},
    {"Fortbildung", {"4945", "6821"}},
    {"Miete & Leasing (ohne Kfz)", {"4960", "6835"}},
    {"Sonstiges", {"4900", "6300"}},
    {"Dienstleistungen", {"8400", "4400"}},
    {"Warenverkauf", {"8400", "4400"}},
    {"Provisionen", {"8400", "4400"}},
    {"Lizenzen", {"8400", "4400"}},
    {"Erstattungen", {"8400", "4400"}},
    {"Sonstige Einnahmen", {"8400", "4400"}},
    {"Umsatzsteuer", {"1780", "3820"}},
    {"Privatsteuern", {"1810", "2150"}},
    {"Gewerbesteuer", {"4320", "7610"}},
    {"Anlage: Computer & Peripherie", {"0420", "0650"}},
    {"Anlage: Software", {"0027", "0135"}},
    {"Anlage: Büromöbel", {"0420", "0650"}},
    {"Anlage: Pkw", {"0320", "0520"}},
    {"Anlage: Telefon & Mobilgeräte", {"0490", "0690"}},
    {"Anlage: Sonstige Ausstattung", {"0490", "0690"}},
    {"Privatentnahmen", {"1800", "2100"}},
    {"Privateinlagen", {"1890", "2180"}},
    {"Geschenke nicht abziehbar", {"4635", "6620"}},
    {"Verpflegungspauschale", {"4674", "6674"}},
    {"Kilometerpauschale", {"4590", "6590"}},
    {"Privatnutzung Kfz 19 % USt", {"8921", "4645"}},
    {"Privatnutzung Kfz ohne USt", {"8924", "4639"}},
};

// The cases standard-19 and private-use are kept in tables of their own below, so a search here
// does not find them.
constexpr ChartRow income_case_table[] = {
    {"income:standard-7", {"8300", "4300"}},
    {"income:standard-0", {"8290", "4290"}},
    {"income:margin-19", {"8199", "4134"}},
    {"income:margin-rest", {"8197", "4132"}},
    {"income:reverse-charge-eu", {"8336", "4336"}},
    {"income:reverse-charge-domestic", {"8337", "4337"}},
    {"income:not-taxable-third-country", {"8338", "4338"}},
    {"income:intra-eu-supply", {"8125", "4125"}},
    {"income:intra-eu-new-vehicle", {"8135", "4135"}},
    {"income:small-business", {"8192", "4184"}},
};

// The accounts of the 19 % case: revenue and the two asset-sale accounts.
constexpr ChartRow standard_19_rows[] = {
    revenue_19_accounts,
    {"income:standard-19", {"8820", "4845"}},
    {"income:standard-19", {"8801", "6885"}},
};

// The same pair stands in category_rows under "Privatnutzung Kfz 19 % USt"; through this row the
// accounts count as owned by a case.
constexpr ChartRow private_use_row{"income:private-use", {"8921", "4645"}};

// Its accounts are not recognised as the case's.
constexpr std::string_view unrecognised_case = "income:margin-rest";

constexpr std::string_view income_category_names[] = {
    "Dienstleistungen", "Warenverkauf",   "Provisionen",        "Lizenzen",
    "Erstattungen",     "Anlagenverkauf", "Sonstige Einnahmen",
};

// In the order of chart_names, since the chart index is the subscript.
constexpr std::array<std::string_view, 2> small_business_successors = {"8195", "4185"};

// Matches the key exactly and returns the first hit, so keys have to be unique within a table. The
// pointer refers into the table passed in; null means not found.
const ChartRow* find_row(std::span<const ChartRow> rows, std::string_view key) {
  auto found = std::ranges::find(rows, key, &ChartRow::key);
  return found == rows.end() ? nullptr : &*found;
}

}  // namespace

// The spans view constant tables with static storage, so callers may keep them.
std::span<const ChartRow> category_account_rows() { return category_rows; }
std::span<const ChartRow> income_case_rows() { return income_case_table; }
std::span<const std::string_view> income_categories() { return income_category_names; }

// The position in chart_names is the index used as a column in all tables; reordering the names
// would swap the charts.
std::optional<ChartIndex> parse_chart(std::string_view chart) {
  for (ChartIndex index = 0; index < chart_names.size(); ++index) {
    if (chart_names[index] == chart) return index;
  }
  return std::nullopt;
}

// The index is not checked, so it has to come from parse_chart or be 0 or 1.
std::optional<std::string_view> category_default_account(std::string_view category, ChartIndex chart) {
  if (const ChartRow* row = find_row(category_rows, category)) return row->accounts[chart];
  return std::nullopt;
}

// In SKR03 the accounts 8400, 8820 and 8801 all lead to income:standard-19, and 8921 to
// income:private-use. Account 8197 gives no case, because the row income:margin-rest is skipped.
std::optional<std::string_view> default_case_of_account(std::string_view chart, std::string_view account) {
  auto index = parse_chart(chart);
  if (!index) return std::nullopt;
  auto owns = [&](const ChartRow& row) { return row.accounts[*index] == account; };
  for (const ChartRow& row : standard_19_rows) {
    if (owns(row)) return row.key;
  }
  for (const ChartRow& row : income_case_table) {
    if (row.key != unrecognised_case && owns(row)) return row.key;
  }
  if (owns(private_use_row)) return private_use_row.key;
  return std::nullopt;
}

// A case takes precedence over a category: in SKR03, 8400 gives false although six categories use
// it, while 4930 and the bank account 1200 give true.
bool is_non_case_standard_account(std::string_view chart, std::string_view account) {
  auto index = parse_chart(chart);
  // The chart is tested first because the lines below dereference the index.
  if (!index || default_case_of_account(chart, account)) return false;
  if (default_bank_accounts.accounts[*index] == account) return true;
  return std::ranges::any_of(category_rows,
                             [&](const ChartRow& row) { return row.accounts[*index] == account; });
}

// In SKR03, 8192 leads to 8195, and in SKR04, 4184 to 4185; any other account gives no successor.
std::optional<std::string_view> small_business_account_successor(std::string_view chart,
                                                                 std::string_view account) {
  auto index = parse_chart(chart);
  if (!index) return std::nullopt;
  // Not checked for null, since the row is part of the table above. Renaming or removing it there
  // requires a change here.
  const ChartRow* small_business = find_row(income_case_table, "income:small-business");
  if (small_business->accounts[*index] != account) return std::nullopt;
  return small_business_successors[*index];
}

// The blank is added here and not in the translation, so a caller can append the result to a
// sentence directly; an unknown key adds nothing at all.
std::string usual_accounts_hint(i18n::Language language, const ChartRow& row) {
  return " " + i18n::translate(language, "core-accounting.usualAccounts",
                               {{"chart", chart_names[0]},
                                {"account", row.accounts[0]},
                                {"otherChart", chart_names[1]},
                                {"otherAccount", row.accounts[1]}});
}

// For income:standard-19 and income:private-use the result is empty too, as only income_case_table
// is searched.
std::string usual_accounts_hint_for_case(i18n::Language language, std::string_view datev_case) {
  const ChartRow* row = find_row(income_case_table, datev_case);
  return row ? usual_accounts_hint(language, *row) : std::string();
}

// Returns the hint text for both charts; category_default_account gives the bare account of one.
std::string category_default_accounts(i18n::Language language, std::string_view category) {
  const ChartRow* row = find_row(category_rows, category);
  return row ? usual_accounts_hint(language, *row) : std::string();
}

}  // namespace moraven::accounting
