/*
 * Decides whether an accounting profile can be accepted and which of its settings stand in the way
 * of a DATEV export. The profile check runs its tests in a fixed order and returns the first
 * failure as a translated message, while contracts are checked by a separate call. The DATEV check
 * gathers findings that point to the settings concerned, and a small wrapper reduces them to the
 * first message. Everything is worked out from the profile passed in, which stays unchanged.
 */
#include "accounting/profile_validation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string_view>

#include "accounting/datev_cases.hpp"
#include "accounting/year_inputs_checks.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "tax/dates.hpp"
#include "tax/profile_settings.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::accounting {

namespace {

using records::AccountingProfile;

// The release named where a profit method other than cash accounting is refused.
constexpr std::string_view program_version = "2.0.0";
constexpr std::int64_t first_year = 2000;
constexpr std::int64_t last_year = 9999;
constexpr std::uint8_t shortest_account_length = 4;
constexpr std::uint8_t longest_account_length = 8;
// In euros this is 99,999,999,999.99.
constexpr std::int64_t largest_special_prepayment_cents = 9'999'999'999'999;

// Compared with the ASCII range because std::isdigit depends on the locale and is undefined for
// negative char values.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII digits; the empty text passes.
bool digits_only(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

bool digits_of_length(std::string_view text, std::size_t shortest, std::size_t longest) {
  // Both lengths are inclusive. A shortest length of 1 is what refuses the empty text, as
  // digits_only lets it pass.
  return text.size() >= shortest && text.size() <= longest && digits_only(text);
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool is_year(std::int64_t year) { return year >= first_year && year <= last_year; }

bool year_or_absent(const std::optional<std::int32_t>& year) { return !year || is_year(*year); }

template <class T>
bool one_of(const T& value, std::initializer_list<std::string_view> allowed) {
  // The comparison is exact, so "Standard" does not match "standard".
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

bool absent_or_one_of(const std::optional<std::string>& value,
                      std::initializer_list<std::string_view> allowed) {
  return !value || one_of(*value, allowed);
}

// An optional "+" or "-", then at least one digit, within the 32-bit range.
std::optional<std::int64_t> whole_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    // The sign goes before the digits are checked, so a lone "-" becomes empty and "+-5" still
    // holds a sign; both are refused.
    text.remove_prefix(1);
  }
  if (text.empty() || !digits_only(text)) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing, however long the text.
    // 2147483648 itself passes here because its negative is a valid 32-bit number; without the
    // minus the range check below refuses it.
    if (value > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

// An optional "+", then digits (leading zeros allowed), within the unsigned 32-bit range.
std::optional<std::uint32_t> datev_number(std::string_view text) {
  // A minus is left in place and fails the digit check. "+0001001" gives 1001.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !digits_only(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The five DATEV numbers and accounts that are kept as texts.
std::array<const std::string*, 5> datev_texts(const AccountingProfile& profile) {
  // The pointers lead into the profile, so the array must not outlive it.
  return {&profile.advisorNumber, &profile.clientNumber, &profile.bankAccount, &profile.clearingAccount,
          &profile.cashAccount};
}

bool descriptive_fields_valid(const AccountingProfile& profile) {
  // The hints are measured in bytes, the business description below in characters, so an umlaut
  // there counts once.
  bool hints_valid = profile.hiddenHints.size() <= 1000 &&
                     std::all_of(profile.hiddenHints.begin(), profile.hiddenHints.end(),
                                 [](const std::string& hint) { return !hint.empty() && hint.size() <= 100; });
  bool extensions_valid =
      std::all_of(profile.vatExtensions.begin(), profile.vatExtensions.end(), [](const auto& entry) {
        // The keys are texts and must hold a year. The amount may be missing, and zero is allowed.
        std::optional<std::int64_t> year = whole_number(entry.first);
        return year && is_year(*year) &&
               (!entry.second || (*entry.second >= 0 && *entry.second <= largest_special_prepayment_cents));
      });
  return (!profile.taxOffice || digits_of_length(*profile.taxOffice, 4, 4)) &&
         absent_or_one_of(profile.activity, {"trade", "profession", "self-employed"}) &&
         tax::character_count(profile.businessDescription) <= 100 &&
         absent_or_one_of(profile.vatPeriod, {"quarterly", "yearly"}) &&
         year_or_absent(profile.vatPeriodFrom) && hints_valid && extensions_valid;
}

bool is_datev_case(std::string_view identifier) {
  const auto cases = datev_cases();
  return std::find(cases.begin(), cases.end(), identifier) != cases.end();
}

bool mapping_sizes_valid(const AccountingProfile& profile) {
  const auto texts = datev_texts(profile);
  // Only length and line breaks are checked here; the digits are checked later, under a message of
  // their own.
  bool texts_valid = std::all_of(texts.begin(), texts.end(), [](const std::string* text) {
    return text->size() <= 32 && !has_line_break(*text);
  });
  bool cases_known =
      std::all_of(profile.caseAccounts.begin(), profile.caseAccounts.end(), [](const auto& category) {
        // An unknown case name refuses the whole profile.
        return std::all_of(category.second.begin(), category.second.end(),
                           [](const auto& entry) { return is_datev_case(entry.first); });
      });
  return texts_valid && profile.categoryAccounts.size() <= 128 && profile.caseAccounts.size() <= 128 &&
         cases_known && profile.taxKeys.size() <= 64 && profile.euerFields.size() <= 128;
}

bool bank_account_valid(const records::AccountingBankAccount& account) {
  // Trimming first makes a name of blanks count as empty, and the limit of 80 bytes applies to
  // what is left.
  std::string_view name = tax::trim_white_space(account.name);
  return database::parses_as_uuid(account.id) && !name.empty() && name.size() <= 80 &&
         !has_line_break(name) && digits_of_length(account.account, 1, 16);
}

bool bank_accounts_unique(const AccountingProfile& profile) {
  // The set holds views into the profile's own texts, so comparing copies nothing.
  std::set<std::string_view> seen;
  // An empty account passes without being recorded, so a bank and a cash account that are both
  // unset do not clash. A second insert of the same text returns false. The clearing account takes
  // no part in the comparison.
  auto first_time = [&](std::string_view account) { return account.empty() || seen.insert(account).second; };
  if (!first_time(profile.bankAccount) || !first_time(profile.cashAccount)) return false;
  return std::all_of(
      profile.additionalBankAccounts.begin(), profile.additionalBankAccounts.end(),
      [&](const records::AccountingBankAccount& account) { return first_time(account.account); });
}

bool bank_account_ids_unique(const AccountingProfile& profile) {
  // Checked apart from the account numbers because the id tells the entries apart: two accounts
  // with different numbers must not share one.
  std::set<std::string_view> ids;
  return std::all_of(
      profile.additionalBankAccounts.begin(), profile.additionalBankAccounts.end(),
      [&](const records::AccountingBankAccount& account) { return ids.insert(account.id).second; });
}

// Empty, or at most 16 digits.
bool account_text_valid(const std::string& account) {
  return account.empty() || digits_of_length(account, 1, 16);
}

bool mapped_accounts_valid(const AccountingProfile& profile) {
  for (const auto& [category, account] : profile.categoryAccounts)
    if (!account_text_valid(account)) return false;
  for (const auto& [category, accounts] : profile.caseAccounts)
    for (const auto& [datev_case, account] : accounts)
      if (!account_text_valid(account)) return false;
  // A tax key may be the word "automatic" in place of digits.
  for (const auto& [datev_case, key] : profile.taxKeys)
    if (key != "automatic" && !account_text_valid(key)) return false;
  return true;
}

bool euer_fields_valid(const AccountingProfile& profile) {
  return std::all_of(profile.euerFields.begin(), profile.euerFields.end(), [](const auto& entry) {
    return entry.first.size() <= 100 && entry.second.size() <= 160 && !has_line_break(entry.second);
  });
}

bool not_negative(const std::optional<double>& amount) {
  // An infinite amount would pass the comparison with zero, so it is refused by isfinite.
  return !amount || (std::isfinite(*amount) && *amount >= 0);
}

bool tax_reserve_valid(const AccountingProfile& profile) {
  return not_negative(profile.otherTaxableIncome) && not_negative(profile.taxPrepayments) &&
         (!profile.tradeTaxRate || (*profile.tradeTaxRate >= 200 && *profile.tradeTaxRate <= 1000));
}

bool fiscal_year_changes_valid(const AccountingProfile& profile) {
  return profile.fiscalYearChanges.size() <= 16 &&
         std::all_of(profile.fiscalYearChanges.begin(), profile.fiscalYearChanges.end(),
                     [](const auto& change) {
                       std::optional<std::int64_t> year = whole_number(change.first);
                       // The key must have exactly four digits, so "+2025" and "02025" are refused
                       // although whole_number reads them. With keys of one length, their text
                       // order is also the order of the years. The parsed year is tested before it
                       // is read.
                       return digits_of_length(change.first, 4, 4) && year && is_year(*year) &&
                              change.second >= 1 && change.second <= 12;
                     });
}

// A change must move the start month away from the one in force before it.
Status fiscal_year_changes_move_the_start(const AccountingProfile& profile) {
  // The walk begins with the profile's own start month and carries along the month in force. With
  // a start in July, a change to 1 in 2025 is accepted, but a further change to 1 in 2030 fails
  // because January already applies.
  unsigned month = profile.fiscalYearStartMonth;
  for (const auto& [year, start] : profile.fiscalYearChanges) {
    if (start == month)
      return fail(i18n::translate("core-accounting.fiscalYearChangeUnchanged", {{"year", year}}));
    month = start;
  }
  return {};
}

Status refuse(std::string_view key) { return fail(i18n::translate(key)); }

bool contract_valid(const records::Contract& contract) {
  // Written as a negated comparison so that an amount that is not a number is refused along with
  // zero and negative ones.
  if (tax::trim_white_space(contract.vendor).empty() || !(contract.grossAmount > 0)) return false;
  if (!one_of(contract.rhythm, {"monthly", "quarterly", "yearly"}) || !tax::parse_iso_date(contract.nextDate))
    return false;
  // ISO dates compare as texts in the order of their days, which holds because both were parsed
  // first. An end on the next due date itself is allowed.
  if (contract.until && (!tax::parse_iso_date(*contract.until) || *contract.until < contract.nextDate))
    return false;
  return !contract.kind || *contract.kind == "income";
}

// A DATEV number of the profile and the range it must lie in.
struct NumberRule {
  std::string_view code;
  // A pointer to the member lets one loop read any number the table names.
  std::string records::AccountingProfile::*field;
  // The same member as text, handed on in the finding so that it can point to the setting.
  std::string_view fieldName;
  // Both ends of the range are allowed values.
  std::uint32_t from;
  std::uint32_t to;
  std::string_view messageKey;
};

constexpr NumberRule number_rules[] = {
    {"datev-advisor", &AccountingProfile::advisorNumber, "advisorNumber", 1001, 9'999'999,
     "core-accounting.advisorNumberInvalid"},
    {"datev-client", &AccountingProfile::clientNumber, "clientNumber", 1, 99'999,
     "core-accounting.clientNumberInvalid"},
};

// The first account text longer than `longest` bytes, in the order the
// settings show them.
std::optional<std::string> first_long_account(const AccountingProfile& profile, std::size_t longest) {
  // The order of this list decides which account is named when several are too long. Pointers
  // avoid copying the texts; only the one returned is copied.
  std::vector<const std::string*> accounts = {&profile.bankAccount, &profile.clearingAccount,
                                              &profile.cashAccount};
  for (const auto& bank : profile.additionalBankAccounts) accounts.push_back(&bank.account);
  for (const auto& [category, account] : profile.categoryAccounts) accounts.push_back(&account);
  for (const auto& [category, by_case] : profile.caseAccounts)
    for (const auto& [datev_case, account] : by_case) accounts.push_back(&account);
  for (const std::string* account : accounts)
    if (account->size() > longest) return *account;
  return std::nullopt;
}

}  // namespace

// The first failed check decides the message, so moving a check changes what a profile with
// several mistakes is told. Some steps also prepare later ones, as the month range does for the
// fiscal-year changes.
Status validate_accounting_profile(const AccountingProfile& profile) {
  if (profile.profitMethod != "cash")
    return fail(i18n::translate("core-accounting.profitMethodUnsupported", {{"version", program_version}}));
  if (!one_of(profile.taxModel, {"standard", "small-business", "tax-exempt"}) ||
      !year_or_absent(profile.taxModelFrom))
    return refuse("core-accounting.taxModelInvalid");
  // An absent basis is accepted; when one is set, "agreed" is the only value allowed.
  if ((profile.vatBasis && *profile.vatBasis != "agreed") || !year_or_absent(profile.vatBasisFrom))
    return refuse("core-accounting.vatBasisInvalid");
  if (!year_or_absent(profile.foundingYear)) return refuse("core-accounting.foundingYearInvalid");
  if (!descriptive_fields_valid(profile)) return refuse("core-accounting.profileInvalid");
  const std::string& country = profile.country;
  // Two capital letters from A to Z are required, so "de" is refused. Whether the country exists
  // is not checked.
  bool country_valid = country.size() == 2 && std::all_of(country.begin(), country.end(),
                                                          [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!country_valid || profile.fiscalYearStartMonth < 1 || profile.fiscalYearStartMonth > 12)
    return refuse("core-accounting.countryOrFiscalYearInvalid");
  bool length_valid = !profile.accountLength || (*profile.accountLength >= shortest_account_length &&
                                                 *profile.accountLength <= longest_account_length);
  if (!absent_or_one_of(profile.chartOfAccounts, {"SKR03", "SKR04"}) || !length_valid)
    return fail(i18n::translate("core-accounting.chartOrAccountLengthInvalid",
                                {{"from", shortest_account_length}, {"to", longest_account_length}}));
  if (!mapping_sizes_valid(profile)) return refuse("core-accounting.profileInvalid");
  const auto texts = datev_texts(profile);
  if (!std::all_of(texts.begin(), texts.end(), [](const std::string* text) { return digits_only(*text); }))
    return refuse("core-accounting.datevNumbersDigitsOnly");
  // Each account must be valid by itself before the accounts are compared with one another below.
  if (profile.additionalBankAccounts.size() > 16 ||
      !std::all_of(profile.additionalBankAccounts.begin(), profile.additionalBankAccounts.end(),
                   bank_account_valid))
    return refuse("core-accounting.additionalBankAccountsInvalid");
  if (!bank_accounts_unique(profile)) return refuse("core-accounting.bankAccountTwice");
  if (!bank_account_ids_unique(profile)) return refuse("core-accounting.bankAccountIdTwice");
  if (!mapped_accounts_valid(profile)) return refuse("core-accounting.accountsDigitsOnly");
  if (!euer_fields_valid(profile)) return refuse("core-accounting.euerFieldInvalid");
  // A legal form brings the tax assessment with it: once the form is set, the assessment must be
  // "single" or "joint". Without a form the assessment is not looked at here.
  if (profile.legalForm) {
    if (*profile.legalForm != "einzelunternehmen") return refuse("core-accounting.taxReserveSoleTraderOnly");
    if (!profile.taxAssessment || !one_of(*profile.taxAssessment, {"single", "joint"}))
      return refuse("core-accounting.taxAssessmentMissing");
  }
  if (!tax_reserve_valid(profile)) return refuse("core-accounting.taxReserveInvalid");
  if (!fiscal_year_changes_valid(profile)) return refuse("core-accounting.fiscalYearChangesInvalid");
  // TRY returns a failure at once. The walk comes after the check of the changes, so it meets only
  // years and months in range.
  TRY(fiscal_year_changes_move_the_start(profile));
  // Comes last because the fiscal settings are derived from the start month and the changes, which
  // have passed their checks by now.
  return validate_year_inputs(profile.years, tax::fiscal_settings_of(profile));
}

Status validate_contracts(const AccountingProfile& profile) {
  // The profile check does not look at contracts, so a caller that needs both must call both.
  if (!std::all_of(profile.contracts.begin(), profile.contracts.end(), contract_valid))
    return refuse("core-accounting.contractInvalid");
  return {};
}

std::vector<ReadinessIssue> validate_datev_numbers(const AccountingProfile& profile, DatevNumbers numbers) {
  std::vector<ReadinessIssue> issues;
  for (const NumberRule& rule : number_rules) {
    const std::string& text = profile.*rule.field;
    // An empty number is passed over only when the numbers are optional. Otherwise it goes on,
    // yields no value and becomes a finding like a number out of range.
    if (text.empty() && numbers == DatevNumbers::optional) continue;
    std::optional<std::uint32_t> number = datev_number(text);
    // For the advisor number, 1001 passes and 1000 is reported.
    if (number && *number >= rule.from && *number <= rule.to) continue;
    push_issue(issues, rule.code, issue_texts(rule.messageKey, {{"from", rule.from}, {"to", rule.to}}),
               std::nullopt, ProfileField{std::string(rule.fieldName), std::nullopt, std::nullopt});
  }
  if (profile.accountLength) {
    // Accounts may be one digit longer than the chosen length: with a length of 4, five digits
    // pass and six are reported. Only the first such account becomes a finding.
    const unsigned length = *profile.accountLength;
    if (std::optional<std::string> account = first_long_account(profile, length + 1))
      push_issue(issues, "datev-account",
                 issue_texts("core-accounting.accountTooLong",
                             {{"account", *account}, {"longest", length + 1}, {"length", length}}));
  }
  for (const auto& [datev_case, key] : profile.taxKeys) {
    // "automatic" is longer than four characters but is a setting and not a key, so it is left
    // out.
    if (key.size() <= 4 || key == "automatic") continue;
    push_issue(issues, "datev-tax-key", issue_texts("core-accounting.taxKeyTooLong", {{"key", key}}),
               std::nullopt, ProfileField{"taxKeys", std::nullopt, datev_case});
    // One finding is enough; later long keys are not listed.
    break;
  }
  return issues;
}

std::optional<std::string> first_datev_number_error(const AccountingProfile& profile) {
  // Empty numbers count as not yet entered and give no error here.
  std::vector<ReadinessIssue> issues = validate_datev_numbers(profile, DatevNumbers::optional);
  if (issues.empty()) return std::nullopt;
  // Findings are added in the order of numbers, account length and tax keys, so a wrong number is
  // named before a long account. The list is local, so its text can be moved out.
  return std::move(issues.front().message);
}

}  // namespace moraven::accounting
