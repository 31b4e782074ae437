/*
 * Pins down which profiles the accounting checks accept and what they answer when they refuse.
 * Most tests are tables: a row starts from a default profile, changes it through a lambda and
 * compares the outcome with "ok" or one refusal text, looked up by translation key so that the
 * wording may change freely. Several rows fix the order of the checks by breaking two rules at
 * once and expecting the text of the earlier one. The DATEV tests work differently, since those
 * checks return a list of issues whose codes, texts and profile fields are compared.
 */
#include "accounting/profile_validation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "i18n/translate.hpp"

namespace moraven::accounting {
namespace {

using records::AccountingBankAccount;
using records::AccountingProfile;
using records::Contract;

// The two ids differ in their last digit, and the second is also written in upper case and braces,
// so that the accepted spellings of an id can be tested with it.
constexpr const char* kId = "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b";
constexpr const char* kOtherId = "{6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6C}";

// Folds success and refusal into one string, so that a failed expectation prints the refusal text
// itself. The error is read only when the status holds one.
std::string verdict(const AccountingProfile& profile) {
  Status checked = validate_accounting_profile(profile);
  return checked ? "ok" : checked.error();
}

// Serves keys without placeholders; a text that carries values, such as a year or a range, is
// built with i18n::translate in the test itself.
std::string text(std::string_view key) { return i18n::translate(key); }

// A row of a table. The change gets the profile by reference and edits it in place; the rows'
// lambdas take auto&, which becomes AccountingProfile& when they are stored here.
struct Case {
  std::string what;
  std::function<void(AccountingProfile&)> change;
  std::string expected;  // "ok" or the refusal text
};

// The profile is created inside the loop, so no row sees the changes of the row before it.
// EXPECT_EQ lets the remaining rows run after a failure, and the row's name tells which one
// failed.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    AccountingProfile profile;
    c.change(profile);
    EXPECT_EQ(verdict(profile), c.expected) << c.what;
  }
}

// The tables rest on this: if the default profile were refused, their "ok" rows would fail
// whatever the changed setting does.
TEST(ValidateAccountingProfile, the_default_profile_passes) { EXPECT_EQ(verdict(AccountingProfile{}), "ok"); }

// Three settings are wrong at once, and the refusal must be that of the profit method. Moving this
// check behind the tax model or the country would change the text the user gets.
TEST(ValidateAccountingProfile, the_profit_method_is_checked_before_anything_else) {
  AccountingProfile profile;
  profile.profitMethod = "accrual";
  profile.taxModel = "other";
  profile.country = "de";
  EXPECT_EQ(verdict(profile),
            i18n::translate("core-accounting.profitMethodUnsupported", {{"version", "2.0.0"}}));
}

// Years run from 2000 to 9999 with both ends allowed: 1999 and 10000 are refused, 2000 and 9999
// pass. A bad year is refused with the text of the setting it belongs to, so a wrong vatBasisFrom
// reads as an invalid VAT basis.
TEST(ValidateAccountingProfile, tax_model_vat_basis_and_years_keep_their_codes_and_range) {
  const std::string ok = "ok";
  expect_cases({
      {"tax model", [](auto& p) { p.taxModel = "kleinunternehmer"; },
       text("core-accounting.taxModelInvalid")},
      {"tax model exempt", [](auto& p) { p.taxModel = "tax-exempt"; }, ok},
      {"tax model 1999", [](auto& p) { p.taxModelFrom = 1999; }, text("core-accounting.taxModelInvalid")},
      {"tax model 10000", [](auto& p) { p.taxModelFrom = 10000; }, text("core-accounting.taxModelInvalid")},
      {"tax model 2000", [](auto& p) { p.taxModelFrom = 2000; }, ok},
      {"tax model 9999", [](auto& p) { p.taxModelFrom = 9999; }, ok},
      {"received", [](auto& p) { p.vatBasis = "received"; }, text("core-accounting.vatBasisInvalid")},
      {"agreed", [](auto& p) { p.vatBasis = "agreed"; }, ok},
      {"vat basis year", [](auto& p) { p.vatBasisFrom = 1999; }, text("core-accounting.vatBasisInvalid")},
      {"founding year", [](auto& p) { p.foundingYear = 10000; }, text("core-accounting.foundingYearInvalid")},
  });
}

// These settings share one refusal text, which does not say which bound was broken. A row
// therefore changes a single setting, so that a refusal can be traced to it.
TEST(ValidateAccountingProfile, descriptive_settings_outside_their_bounds_make_the_profile_invalid) {
  const std::string invalid = text("core-accounting.profileInvalid");
  const std::string ok = "ok";
  // Hints may repeat: 1000 equal ones pass and only the count of 1001 is refused. An extension may
  // have no amount, and an amount may reach 9,999,999,999,999 but not one more, nor fall below
  // zero. Its year may carry a plus sign, which the keys of fiscal-year changes may not.
  expect_cases({
      {"tax office of three digits", [](auto& p) { p.taxOffice = "123"; }, invalid},
      {"tax office with a letter", [](auto& p) { p.taxOffice = "12a4"; }, invalid},
      {"tax office", [](auto& p) { p.taxOffice = "2166"; }, ok},
      {"activity", [](auto& p) { p.activity = "farming"; }, invalid},
      {"activity self-employed", [](auto& p) { p.activity = "self-employed"; }, ok},
      // Counted in characters: 100 umlauts are 200 bytes.
      {"100 characters",
       [](auto& p) {
         // The string constructor with a count repeats a single byte, so a character of two bytes
         // has to be appended in a loop.
         for (int i = 0; i < 100; ++i) p.businessDescription += "ä";
       },
       ok},
      {"101 characters", [](auto& p) { p.businessDescription = std::string(101, 'x'); }, invalid},
      {"vat period", [](auto& p) { p.vatPeriod = "monthly"; }, invalid},
      {"vat period year", [](auto& p) { p.vatPeriodFrom = 1999; }, invalid},
      {"empty hint", [](auto& p) { p.hiddenHints = {""}; }, invalid},
      {"long hint", [](auto& p) { p.hiddenHints = {std::string(101, 'h')}; }, invalid},
      {"1001 hints", [](auto& p) { p.hiddenHints.assign(1001, "vat:2025-Q1:x"); }, invalid},
      {"1000 hints", [](auto& p) { p.hiddenHints.assign(1000, "vat:2025-Q1:x"); }, ok},
      {"extension key with sign", [](auto& p) { p.vatExtensions["+2025"] = std::nullopt; }, ok},
      {"extension key", [](auto& p) { p.vatExtensions["2025a"] = std::nullopt; }, invalid},
      {"extension year", [](auto& p) { p.vatExtensions["1999"] = std::nullopt; }, invalid},
      {"extension amount", [](auto& p) { p.vatExtensions["2025"] = 9'999'999'999'999; }, ok},
      {"extension too large", [](auto& p) { p.vatExtensions["2025"] = 10'000'000'000'000; }, invalid},
      {"extension negative", [](auto& p) { p.vatExtensions["2025"] = -1; }, invalid},
  });
}

// Country and start month share one refusal text, chart and account length another. The account
// length is checked even when no chart is set, as the row with length 9 shows.
TEST(ValidateAccountingProfile, country_start_month_chart_and_account_length) {
  const std::string country = text("core-accounting.countryOrFiscalYearInvalid");
  // The bounds 4 and 8 are part of the text, so changing the allowed account lengths means
  // changing them here too.
  const std::string chart =
      i18n::translate("core-accounting.chartOrAccountLengthInvalid", {{"from", 4}, {"to", 8}});
  expect_cases({
      {"lower-case country", [](auto& p) { p.country = "de"; }, country},
      {"three letters", [](auto& p) { p.country = "DEU"; }, country},
      {"month 0", [](auto& p) { p.fiscalYearStartMonth = 0; }, country},
      {"month 13", [](auto& p) { p.fiscalYearStartMonth = 13; }, country},
      {"month 12", [](auto& p) { p.fiscalYearStartMonth = 12; }, "ok"},
      {"length 9 without chart", [](auto& p) { p.accountLength = 9; }, chart},
      {"length 3", [](auto& p) { p.accountLength = 3; }, chart},
      {"other chart", [](auto& p) { p.chartOfAccounts = "SKR49"; }, chart},
      {"SKR04 with length 8",
       [](auto& p) {
         p.chartOfAccounts = "SKR04";
         p.accountLength = 8;
       },
       "ok"},
  });
}

// Two refusals compete for these fields. Length and line breaks are judged first and make the
// profile invalid; only then do other non-digits get the text about digits. So 32 letters are
// short enough and fail on the digits, while 33 digits fail on the length. A plus sign is refused
// here, although the range check further down reads "+7" as a client number.
TEST(ValidateAccountingProfile, datev_numbers_and_accounts_are_short_texts_of_digits) {
  const std::string invalid = text("core-accounting.profileInvalid");
  const std::string digits = text("core-accounting.datevNumbersDigitsOnly");
  expect_cases({
      // Too long is refused as too long, before the digits are looked at.
      {"33 digits", [](auto& p) { p.advisorNumber = std::string(33, '1'); }, invalid},
      {"32 letters", [](auto& p) { p.clientNumber = std::string(32, 'a'); }, digits},
      {"line break", [](auto& p) { p.cashAccount = "12\n00"; }, invalid},
      {"letter in the adviser number", [](auto& p) { p.advisorNumber = "12a45"; }, digits},
      {"sign in the clearing account", [](auto& p) { p.clearingAccount = "+1360"; }, digits},
      {"unknown case", [](auto& p) { p.caseAccounts["Bürobedarf"]["expense:standard-20"] = "4930"; },
       invalid},
      {"known case", [](auto& p) { p.caseAccounts["Bürobedarf"]["expense:standard-19"] = "4930"; }, "ok"},
      {"65 tax keys",
       [](auto& p) {
         // The keys must differ, from case0 to case64, because assigning to a key that is already
         // there replaces its entry and the map would stay below 65.
         for (int i = 0; i < 65; ++i) p.taxKeys["case" + std::to_string(i)] = "9";
       },
       invalid},
      {"129 categories",
       [](auto& p) {
         for (int i = 0; i < 129; ++i) p.categoryAccounts["c" + std::to_string(i)] = "4900";
       },
       invalid},
  });
}

TEST(ValidateAccountingProfile, additional_bank_accounts_need_an_id_a_name_and_an_account) {
  const std::string invalid = text("core-accounting.additionalBankAccountsInvalid");
  // Returns a change that replaces the list with this one account. The account is captured by
  // value, because the returned lambda runs long after the parameter is gone.
  auto with = [](AccountingBankAccount account) {
    return [account](AccountingProfile& p) { p.additionalBankAccounts = {account}; };
  };
  // An id may be written with hyphens, in braces, with the urn:uuid: prefix or as 32 bare hex
  // digits, in either case. A name of only spaces and tabs counts as blank.
  expect_cases({
      {"hyphenated id", with({kId, "Tagesgeld", "1210"}), "ok"},
      {"id in braces", with({kOtherId, "Tagesgeld", "1210"}), "ok"},
      {"id as urn", with({std::string("urn:uuid:") + kId, "Tagesgeld", "1210"}), "ok"},
      {"id without hyphens", with({"6f1c2a9e3b4d4e5f8a7b1c2d3e4f5a6b", "Tagesgeld", "1210"}), "ok"},
      {"no id", with({"konto-1", "Tagesgeld", "1210"}), invalid},
      {"blank name", with({kId, " \t ", "1210"}), invalid},
      {"long name", with({kId, std::string(81, 'n'), "1210"}), invalid},
      {"name with a line break", with({kId, "Tages\ngeld", "1210"}), invalid},
      {"no account", with({kId, "Tagesgeld", ""}), invalid},
      {"17 digits", with({kId, "Tagesgeld", std::string(17, '1')}), invalid},
      {"17 accounts",
       [](auto& p) {
         // The accounts run from 1210 to 1226 but share one id. The text for too many accounts is
         // expected, not the one for a repeated id, so the count must be checked before the ids
         // are compared.
         for (int i = 0; i < 17; ++i)
           p.additionalBankAccounts.push_back({kId, "Konto", std::to_string(1210 + i)});
       },
       invalid},
  });
}

// Bank, cash and additional bank accounts must differ from one another.
TEST(ValidateAccountingProfile, each_bank_account_once_and_each_additional_id_once) {
  expect_cases({
      {"bank twice",
       [](auto& p) {
         p.bankAccount = "1200";
         p.additionalBankAccounts = {{kId, "Zweitkonto", "1200"}};
       },
       text("core-accounting.bankAccountTwice")},
      {"cash equals bank",
       [](auto& p) {
         p.bankAccount = "1200";
         p.cashAccount = "1200";
       },
       text("core-accounting.bankAccountTwice")},
      {"clearing equals bank",
       [](auto& p) {
         // The clearing account stands outside the uniqueness rule and may equal the bank account.
         p.bankAccount = "1200";
         p.clearingAccount = "1200";
       },
       "ok"},
      {"same id",
       [](auto& p) {
         // The account numbers differ here, so the repeated id alone causes the refusal, which has
         // a text of its own.
         p.additionalBankAccounts = {{kId, "Eins", "1210"}, {kId, "Zwei", "1220"}};
       },
       text("core-accounting.bankAccountIdTwice")},
  });
}

// An empty category account passes, as does the word "automatic" for a tax key, but no other word.
// A tax key of five digits passes as well: the limit of four digits belongs to
// validate_datev_numbers, which reports it as an issue instead of refusing the profile.
TEST(ValidateAccountingProfile, mapped_accounts_tax_keys_and_euer_lines) {
  const std::string digits = text("core-accounting.accountsDigitsOnly");
  const std::string euer = text("core-accounting.euerFieldInvalid");
  expect_cases({
      {"category account", [](auto& p) { p.categoryAccounts["Bürobedarf"] = "49x0"; }, digits},
      {"empty category account", [](auto& p) { p.categoryAccounts["Bürobedarf"] = ""; }, "ok"},
      {"case account",
       [](auto& p) { p.caseAccounts["Reisekosten"]["expense:standard-7"] = std::string(17, '4'); }, digits},
      {"automatic tax key", [](auto& p) { p.taxKeys["expense:standard-19"] = "automatic"; }, "ok"},
      {"five-digit tax key", [](auto& p) { p.taxKeys["expense:standard-19"] = "12345"; }, "ok"},
      {"tax key word", [](auto& p) { p.taxKeys["expense:standard-19"] = "auto"; }, digits},
      {"euer value of 160 bytes", [](auto& p) { p.euerFields["Porto"] = std::string(160, 'k'); }, "ok"},
      {"euer value of 161 bytes", [](auto& p) { p.euerFields["Porto"] = std::string(161, 'k'); }, euer},
      {"euer key of 101 bytes", [](auto& p) { p.euerFields[std::string(101, 'k')] = "Kz 280"; }, euer},
      {"euer value with a line break", [](auto& p) { p.euerFields["Porto"] = "Kz 280\r"; }, euer},
  });
}

// An assessment is demanded only once the legal form is "einzelunternehmen"; without a legal form
// its value is not looked at, so "anything" passes. The trade tax rate may lie from 200 to 1000,
// both included, and income may be zero but not negative. Not-a-number needs its own row because
// it compares false with both bounds, so a test for "below 200 or above 1000" would let it
// through.
TEST(ValidateAccountingProfile, the_tax_reserve_settings) {
  const std::string invalid = text("core-accounting.taxReserveInvalid");
  expect_cases({
      {"gmbh", [](auto& p) { p.legalForm = "gmbh"; }, text("core-accounting.taxReserveSoleTraderOnly")},
      {"sole trader without assessment", [](auto& p) { p.legalForm = "einzelunternehmen"; },
       text("core-accounting.taxAssessmentMissing")},
      {"sole trader assessed jointly",
       [](auto& p) {
         p.legalForm = "einzelunternehmen";
         p.taxAssessment = "joint";
       },
       "ok"},
      {"assessment without legal form", [](auto& p) { p.taxAssessment = "anything"; }, "ok"},
      {"rate 199.99", [](auto& p) { p.tradeTaxRate = 199.99; }, invalid},
      {"rate 1000.01", [](auto& p) { p.tradeTaxRate = 1000.01; }, invalid},
      {"rate 200", [](auto& p) { p.tradeTaxRate = 200; }, "ok"},
      {"rate 1000", [](auto& p) { p.tradeTaxRate = 1000; }, "ok"},
      {"rate not a number", [](auto& p) { p.tradeTaxRate = std::nan(""); }, invalid},
      {"negative income", [](auto& p) { p.otherTaxableIncome = -0.01; }, invalid},
      {"infinite prepayments", [](auto& p) { p.taxPrepayments = INFINITY; }, invalid},
      {"no income", [](auto& p) { p.otherTaxableIncome = 0; }, "ok"},
  });
}

// A key is exactly four digits naming a year from 2000 on, and its month must differ from the
// start month in force just before it.
TEST(ValidateAccountingProfile, fiscal_year_changes_name_a_year_and_move_the_start) {
  const std::string invalid = text("core-accounting.fiscalYearChangesInvalid");
  expect_cases({
      {"signed key",
       [](auto& p) {
         p.fiscalYearChanges = {{"+2025", 7}};
       },
       invalid},
      {"key with a space",
       [](auto& p) {
         p.fiscalYearChanges = {{"2025 ", 7}};
       },
       invalid},
      {"three digits",
       [](auto& p) {
         p.fiscalYearChanges = {{"925", 7}};
       },
       invalid},
      {"before 2000",
       [](auto& p) {
         p.fiscalYearChanges = {{"1999", 7}};
       },
       invalid},
      {"month 13",
       [](auto& p) {
         p.fiscalYearChanges = {{"2025", 13}};
       },
       invalid},
      {"17 changes",
       [](auto& p) {
         // The months alternate between 1 and 7, since i % 2 is multiplied by 6 before 1 is added.
         // The first change, January for 2030, already matches the default start month, yet the
         // general refusal is expected, so the count is checked before the months are compared.
         for (int i = 0; i < 17; ++i) p.fiscalYearChanges[std::to_string(2030 + i)] = 1 + i % 2 * 6;
       },
       invalid},
      {"the same month twice",
       [](auto& p) {
         // The change for 2025 moves the start from January to July; the one for 2027 then finds
         // July in force, so 2027 is the year named in the text.
         p.fiscalYearChanges = {{"2025", 7}, {"2027", 7}};
       },
       i18n::translate("core-accounting.fiscalYearChangeUnchanged", {{"year", "2027"}})},
      {"back to January",
       [](auto& p) {
         // January passes although it is the profile's own start month, because the comparison is
         // with the change for 2025 and not with that setting.
         p.fiscalYearChanges = {{"2025", 7}, {"2027", 1}};
       },
       "ok"},
      {"the start month itself",
       [](auto& p) {
         p.fiscalYearChanges = {{"2025", 1}};
       },
       i18n::translate("core-accounting.fiscalYearChangeUnchanged", {{"year", "2025"}})},
  });
}

TEST(ValidateAccountingProfile, the_year_inputs_are_checked_last) {
  AccountingProfile profile;
  // The key is no plain year, which alone is enough to refuse the profile.
  profile.years["2025-Q1"] = records::YearInputs{};
  EXPECT_EQ(verdict(profile), text("core-accounting.yearInputsYearInvalid"));
  // The bad year key stays in place, so the country's refusal now shows that the year inputs come
  // after it.
  profile.country = "de";
  EXPECT_EQ(verdict(profile), text("core-accounting.countryOrFiscalYearInvalid"));
}

TEST(ValidateContracts, every_contract_needs_partner_amount_rhythm_and_dates_in_order) {
  // Builds a valid monthly contract for the rows to spoil. The values are matched to the members
  // by position, so reordering the members of Contract means reordering them here.
  auto contract = [] {
    return Contract{"c1", "Vermieter", 950, 0, "Miete", "monthly", "2025-03-01", {}, {}, {}, false};
  };
  // A flag is enough instead of an expected text, because a refused contract gives the same text
  // whatever is wrong with it.
  struct ContractCase {
    std::string what;
    std::function<void(Contract&)> change;
    bool valid;
  };
  // Dates must exist in the calendar, so 2025-02-30 is refused despite its correct form. The end
  // may fall on the next date itself, 2025-03-01, but not on the day before. The kind may be
  // "income", while "expense" as a word is refused.
  const std::vector<ContractCase> cases = {
      {"as it is", [](Contract&) {}, true},
      {"blank partner", [](Contract& c) { c.vendor = "  "; }, false},
      {"no amount", [](Contract& c) { c.grossAmount = 0; }, false},
      {"amount not a number", [](Contract& c) { c.grossAmount = std::nan(""); }, false},
      {"weekly", [](Contract& c) { c.rhythm = "weekly"; }, false},
      {"no such day", [](Contract& c) { c.nextDate = "2025-02-30"; }, false},
      {"until that day", [](Contract& c) { c.until = "2025-03-01"; }, true},
      {"until the day before", [](Contract& c) { c.until = "2025-02-28"; }, false},
      {"until no date", [](Contract& c) { c.until = "2026-13-01"; }, false},
      {"income", [](Contract& c) { c.kind = "income"; }, true},
      {"expense written out", [](Contract& c) { c.kind = "expense"; }, false},
  };
  for (const ContractCase& c : cases) {
    AccountingProfile profile;
    // Only the second contract is changed, so a check that stopped after the first would fail the
    // refused rows. Both carry the id c1, and the unchanged row still passes: ids are not compared
    // here.
    profile.contracts = {contract(), contract()};
    c.change(profile.contracts.back());
    Status checked = validate_contracts(profile);
    EXPECT_EQ(checked.has_value(), c.valid) << c.what;
    if (!checked) {
      EXPECT_EQ(checked.error(), text("core-accounting.contractInvalid"));
    }
  }
}

// The codes of the issues in their order.
std::vector<std::string> codes(const std::vector<ReadinessIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& issue : issues) out.push_back(issue.code);
  return out;
}

// Adviser numbers run from 1001 to 9999999 and client numbers from 1 to 99999. When both are
// wrong, the adviser issue comes first.
TEST(ValidateDatevNumbers, adviser_and_client_numbers_lie_in_their_ranges) {
  struct NumberCase {
    std::string advisor;
    std::string client;
    std::vector<std::string> expected;
  };
  // The value counts, not the spelling: "0001001" is read as 1001 and "+7" as 7, while a lone "+"
  // is no number. The twenty nines do not fit into 64 bits and must be reported, not wrap round
  // into the range.
  const std::vector<NumberCase> cases = {
      {"1000", "1", {"datev-advisor"}},
      {"0001001", "99999", {}},
      {"9999999", "+7", {}},
      {"10000000", "0", {"datev-advisor", "datev-client"}},
      {"+", "100000", {"datev-advisor", "datev-client"}},
      {"99999999999999999999", "1", {"datev-advisor"}},
  };
  for (const NumberCase& c : cases) {
    AccountingProfile profile;
    profile.advisorNumber = c.advisor;
    profile.clientNumber = c.client;
    EXPECT_EQ(codes(validate_datev_numbers(profile, DatevNumbers::required)), c.expected) << c.advisor;
  }
}

TEST(ValidateDatevNumbers, empty_numbers_count_as_missing_only_where_they_are_required) {
  AccountingProfile profile;
  EXPECT_TRUE(validate_datev_numbers(profile, DatevNumbers::optional).empty());
  EXPECT_EQ(first_datev_number_error(profile), std::nullopt);
  const auto issues = validate_datev_numbers(profile, DatevNumbers::required);
  // An assertion, since the test would otherwise go on to call front and back on a list that may
  // be empty.
  ASSERT_EQ(codes(issues), (std::vector<std::string>{"datev-advisor", "datev-client"}));
  const ReadinessIssue& advisor = issues.front();
  EXPECT_EQ(advisor.message,
            i18n::translate("core-accounting.advisorNumberInvalid", {{"from", 1001}, {"to", 9999999}}));
  // The German text is kept beside the one in the interface language, whichever language that is.
  EXPECT_EQ(advisor.messageDe, i18n::translate(i18n::Language::de, "core-accounting.advisorNumberInvalid",
                                               {{"from", 1001}, {"to", 9999999}}));
  EXPECT_EQ(advisor.severity, IssueSeverity::action);
  EXPECT_EQ(advisor.receiptId, std::nullopt);
  ASSERT_TRUE(advisor.profileField);
  EXPECT_EQ(advisor.profileField->field, "advisorNumber");
  EXPECT_EQ(issues.back().profileField->field, "clientNumber");
  // A number out of range gives the same text as a missing one. The client number is still empty,
  // but first_datev_number_error does not count that.
  profile.advisorNumber = "1000";
  EXPECT_EQ(first_datev_number_error(profile), advisor.message);
}

// An account may have one digit more than the account length: with length 4, "12000" passes and
// "121000" is too long.
TEST(ValidateDatevNumbers, the_first_account_longer_than_the_account_length_allows) {
  AccountingProfile profile;
  profile.accountLength = 4;
  profile.bankAccount = "12000";
  EXPECT_TRUE(validate_datev_numbers(profile, DatevNumbers::optional).empty());
  // Four accounts are now too long, but only one issue is expected. Additional bank accounts are
  // looked at before the mapped ones, so "121000" is named.
  profile.categoryAccounts = {{"A", "490000"}, {"B", "480000"}};
  profile.caseAccounts["C"]["expense:standard-19"] = "4700000";
  profile.additionalBankAccounts = {{kId, "Zweitkonto", "121000"}};
  auto issues = validate_datev_numbers(profile, DatevNumbers::optional);
  ASSERT_EQ(codes(issues), std::vector<std::string>{"datev-account"});
  EXPECT_EQ(issues[0].message, i18n::translate("core-accounting.accountTooLong",
                                               {{"account", "121000"}, {"longest", 5}, {"length", 4}}));
  EXPECT_EQ(issues[0].profileField, std::nullopt);
  // With that account gone, category A is the next one found, ahead of category B and of the case
  // accounts.
  profile.additionalBankAccounts.clear();
  issues = validate_datev_numbers(profile, DatevNumbers::optional);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message, i18n::translate("core-accounting.accountTooLong",
                                               {{"account", "490000"}, {"longest", 5}, {"length", 4}}));
  // Without an account length no account is too long.
  profile.accountLength.reset();
  EXPECT_TRUE(validate_datev_numbers(profile, DatevNumbers::optional).empty());
}

TEST(ValidateDatevNumbers, the_first_tax_key_of_more_than_four_digits) {
  AccountingProfile profile;
  // The entry "automatic" is longer than four characters but is not measured. "99999" is the first
  // key that is too long, and "123456" after it goes unreported.
  profile.taxKeys = {{"expense:reverse-charge-eu-19", "automatic"},
                     {"expense:standard-19", "99999"},
                     {"income:standard-19", "123456"},
                     {"income:standard-7", "9"}};
  const auto issues = validate_datev_numbers(profile, DatevNumbers::optional);
  ASSERT_EQ(codes(issues), std::vector<std::string>{"datev-tax-key"});
  EXPECT_EQ(issues[0].message, i18n::translate("core-accounting.taxKeyTooLong", {{"key", "99999"}}));
  ASSERT_TRUE(issues[0].profileField);
  EXPECT_EQ(issues[0].profileField->field, "taxKeys");
  // The issue also carries the tax case, so that the one wrong entry among the tax keys can be
  // found.
  EXPECT_EQ(issues[0].profileField->taxCase, "expense:standard-19");
  // Tax keys count as DATEV number errors too; the empty adviser and client numbers do not get in
  // the way.
  EXPECT_EQ(first_datev_number_error(profile), issues[0].message);
}

}  // namespace
}  // namespace moraven::accounting
