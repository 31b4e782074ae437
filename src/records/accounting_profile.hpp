/*
 * Holds plain value types for the accounting settings and, for each of them, a json_form constant
 * that ties JSON keys to members. The types nest: a profile owns its contracts, its bank accounts
 * and a map of year inputs, which in turn may hold a company car and trade tax inputs. Inner types
 * and their forms stand before the outer ones that use them. Nothing here checks ranges, date
 * formats or references; a value only has to fit its member's type.
 */
#pragma once
// The accounting profile: the company's tax and accounting settings, with the
// recurring contracts and per-year inputs it keeps. The form accepts any text
// in its coded fields; the accounting core checks the codes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/form_helpers.hpp"
#include "records/json.hpp"

namespace moraven::records {

// A recurring contract the user plans by hand; amounts in euros.
struct Contract {
  std::string id;
  std::string vendor;
  // Kept as a double, unlike the whole cents of the year inputs, and compared exactly by the
  // equality below.
  double grossAmount = 0;
  double vatRate = 0;
  std::string category;
  std::string rhythm;  // "monthly", "quarterly", "yearly"
  // Free text here, like the other dates in this header; the type does not enforce a format.
  std::string nextDate;
  // Absent is different from 0, and the type itself would allow values up to 255.
  std::optional<std::uint8_t> day;
  std::optional<std::string> until;
  std::optional<std::string> kind;  // "income", or none for an expense
  bool turnover = false;
  // Compares every member, so a new one takes part by itself. Its JSON entry further down must be
  // added by hand.
  friend bool operator==(const Contract&, const Contract&) = default;
};

// Used inside the year inputs, so each year can describe its own car or none.
struct CompanyCar {
  std::uint32_t listPrice = 0;  // whole euros
  std::uint8_t listPricePercent = 0;
  // The default 0 lies outside 1 to 12, so a month that was never filled in differs from January.
  // The same holds for toMonth.
  std::uint8_t fromMonth = 0;
  std::uint8_t toMonth = 0;
  bool inputVat = false;
  bool logbook = false;
  // Optional, so that no entry stays distinct from an entered 0 percent.
  std::optional<std::uint8_t> privatePercent;
  std::optional<std::uint8_t> commutePercent;
  friend bool operator==(const CompanyCar&, const CompanyCar&) = default;
};

// The two flags default to false and everything else to absent, so a fresh object carries no
// figures. Amounts are whole cents in signed 64-bit integers, which keeps sums free of binary
// rounding.
struct TradeTaxInputs {
  bool severalMunicipalities = false;
  bool outOfScope = false;
  std::optional<std::string> premisesPostcode;
  std::optional<std::string> premisesCity;
  std::optional<std::int64_t> licencesCents;
  std::optional<std::int64_t> licencesForeignCents;
  std::optional<std::int64_t> propertyTaxCents;
  std::optional<std::int64_t> lossCarryforwardCents;
  std::optional<std::string> beganOn;
  friend bool operator==(const TradeTaxInputs&, const TradeTaxInputs&) = default;
};

// The inputs of one fiscal year that no receipt carries.
struct YearInputs {
  // Every member of this type is optional, so code that reads it must tell a missing answer from
  // an entered 0. The integer types limit the size only: this one would take 65535 days in a year.
  std::optional<std::uint16_t> homeOfficeDays;
  std::optional<std::uint8_t> officeMonths;
  std::optional<std::uint16_t> shortTripDays;
  std::optional<std::uint16_t> fullTripDays;
  // Wider than the other distance and day counts, which end at 65535.
  std::optional<std::uint32_t> businessKilometers;
  std::optional<std::uint16_t> commuteDays;
  std::optional<std::uint16_t> commuteKilometers;
  // The car is present or absent as a whole; once present, its plain members have their defaults.
  std::optional<CompanyCar> companyCar;
  std::optional<std::int64_t> furtherWithdrawalsCents;
  std::optional<std::int64_t> furtherDepositsCents;
  // Three states: not answered, no and yes. Testing the optional itself only tells whether there
  // is an answer; the value has to be read separately.
  std::optional<bool> propertyWithdrawn;
  std::optional<TradeTaxInputs> tradeTax;
  friend bool operator==(const YearInputs&, const YearInputs&) = default;
};

// A vector of these does not prevent two entries with the same id.
struct AccountingBankAccount {
  std::string id;
  std::string name;
  // Text rather than a number, so leading zeros are kept.
  std::string account;
  friend bool operator==(const AccountingBankAccount&, const AccountingBankAccount&) = default;
};

// A profile built with no arguments is already usable as a start: cash, standard, DE and a fiscal
// year from month 1, with the rest empty, false or absent. Equality covers all members, nested
// ones included.
struct AccountingProfile {
  std::vector<Contract> contracts;
  std::string profitMethod = "cash";
  std::string taxModel = "standard";
  // taxModelFrom, vatBasisFrom and vatPeriodFrom each accompany the member before them, but
  // nothing here ties the two: either can be set alone.
  std::optional<std::int32_t> taxModelFrom;
  std::optional<std::string> vatBasis;
  std::optional<std::int32_t> vatBasisFrom;
  std::optional<std::int32_t> foundingYear;
  std::string country = "DE";
  std::uint8_t fiscalYearStartMonth = 1;
  // The keys are text and the map sorts them as text, which matches the order of numbers only
  // while all keys have the same length.
  std::map<std::string, std::uint8_t> fiscalYearChanges;
  std::optional<std::string> chartOfAccounts;
  std::optional<std::uint8_t> accountLength;
  // Advisor and client numbers are text as well, so leading zeros survive and an empty text stands
  // for no entry.
  std::string advisorNumber;
  std::string clientNumber;
  std::string advisorContact;
  std::string advisorEmail;
  std::optional<std::string> advisorRhythm;
  std::string bookkeeperContact;
  std::string bookkeeperEmail;
  std::string bankAccount;
  // Kept beside bankAccount, which is a plain text of its own and not an element of this list.
  std::vector<AccountingBankAccount> additionalBankAccounts;
  std::string clearingAccount;
  std::string cashAccount;
  std::map<std::string, std::string> categoryAccounts;
  // Two levels of keys. Looking up with operator[] would add an empty inner map and make the
  // profile differ from its stored state, so reads should use find.
  std::map<std::string, std::map<std::string, std::string>> caseAccounts;
  std::map<std::string, std::string> taxKeys;
  std::map<std::string, std::string> euerFields;
  std::optional<std::string> legalForm;
  std::optional<std::string> taxAssessment;
  // This and the next two are optional doubles, so an estimate input that is missing stays apart
  // from 0. They use floating point, not cents like the year inputs.
  std::optional<double> otherTaxableIncome;
  std::optional<double> taxPrepayments;
  std::optional<double> tradeTaxRate;
  // An entry whose members are all absent is still an entry: the profile then differs from one
  // without that key.
  std::map<std::string, YearInputs> years;
  // An unset value is distinct from false, unlike marginScheme below, which has only two states.
  std::optional<bool> datev;
  std::optional<std::string> taxOffice;
  std::optional<std::string> activity;
  std::string businessDescription;
  // The value is optional within the map, so there are three cases: no key, a key without an
  // amount, and a key with one. A test for the key alone does not show that an amount exists.
  std::map<std::string, std::optional<std::int64_t>> vatExtensions;
  // Order and repeated entries count when two profiles are compared.
  std::vector<std::string> hiddenHints;
  std::optional<std::string> vatPeriod;
  std::optional<std::int32_t> vatPeriodFrom;
  bool marginScheme = false;
  friend bool operator==(const AccountingProfile&, const AccountingProfile&) = default;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_form<Contract> = record("Contract", Strict,
    always("id", &Contract::id),
    always("vendor", &Contract::vendor),
    always("grossAmount", &Contract::grossAmount),
    always("vatRate", &Contract::vatRate),
    always("category", &Contract::category),
    always("rhythm", &Contract::rhythm),
    always("nextDate", &Contract::nextDate),
    unless_absent("day", &Contract::day),
    unless_absent("until", &Contract::until),
    unless_absent("kind", &Contract::kind),
    unless_true("turnover", &Contract::turnover));

// Lenient, as the year inputs that hold it.
template <>
inline constexpr auto json_form<CompanyCar> = record("CompanyCar", Lenient,
    always("listPrice", &CompanyCar::listPrice),
    always("listPricePercent", &CompanyCar::listPricePercent),
    always("fromMonth", &CompanyCar::fromMonth),
    always("toMonth", &CompanyCar::toMonth),
    always("inputVat", &CompanyCar::inputVat),
    always("logbook", &CompanyCar::logbook),
    unless_absent("privatePercent", &CompanyCar::privatePercent),
    unless_absent("commutePercent", &CompanyCar::commutePercent));

// Strict, although the year inputs that hold it are Lenient, so the setting of the outer form is
// not repeated for this inner object. No key is declared with always, unlike in the company car's
// form.
template <>
inline constexpr auto json_form<TradeTaxInputs> = record("TradeTaxInputs", Strict,
    unless_true("severalMunicipalities", &TradeTaxInputs::severalMunicipalities),
    unless_true("outOfScope", &TradeTaxInputs::outOfScope),
    unless_absent("premisesPostcode", &TradeTaxInputs::premisesPostcode),
    unless_absent("premisesCity", &TradeTaxInputs::premisesCity),
    unless_absent("licencesCents", &TradeTaxInputs::licencesCents),
    unless_absent("licencesForeignCents", &TradeTaxInputs::licencesForeignCents),
    unless_absent("propertyTaxCents", &TradeTaxInputs::propertyTaxCents),
    unless_absent("lossCarryforwardCents", &TradeTaxInputs::lossCarryforwardCents),
    unless_absent("beganOn", &TradeTaxInputs::beganOn));

// Lenient: a later version's year inputs still read.
template <>
inline constexpr auto json_form<YearInputs> = record("YearInputs", Lenient,
    unless_absent("homeOfficeDays", &YearInputs::homeOfficeDays),
    unless_absent("officeMonths", &YearInputs::officeMonths),
    unless_absent("shortTripDays", &YearInputs::shortTripDays),
    unless_absent("fullTripDays", &YearInputs::fullTripDays),
    unless_absent("businessKilometers", &YearInputs::businessKilometers),
    unless_absent("commuteDays", &YearInputs::commuteDays),
    unless_absent("commuteKilometers", &YearInputs::commuteKilometers),
    unless_absent("companyCar", &YearInputs::companyCar),
    unless_absent("furtherWithdrawalsCents", &YearInputs::furtherWithdrawalsCents),
    unless_absent("furtherDepositsCents", &YearInputs::furtherDepositsCents),
    unless_absent("propertyWithdrawn", &YearInputs::propertyWithdrawn),
    unless_absent("tradeTax", &YearInputs::tradeTax));

// All three keys are declared with always, so an account with empty texts has the same keys as a
// filled one.
template <>
inline constexpr auto json_form<AccountingBankAccount> = record("AccountingBankAccount", Strict,
    always("id", &AccountingBankAccount::id),
    always("name", &AccountingBankAccount::name),
    always("account", &AccountingBankAccount::account));

// The seven keys written as null (chart, account length, the estimate
// inputs) need their elements in the array form; the array may end after
// `tradeTaxRate`.
template <>
inline constexpr auto json_form<AccountingProfile> = record("AccountingProfile", Strict,
    unless_empty("contracts", &AccountingProfile::contracts),
    always("profitMethod", &AccountingProfile::profitMethod),
    always("taxModel", &AccountingProfile::taxModel),
    unless_absent("taxModelFrom", &AccountingProfile::taxModelFrom),
    unless_absent("vatBasis", &AccountingProfile::vatBasis),
    unless_absent("vatBasisFrom", &AccountingProfile::vatBasisFrom),
    unless_absent("foundingYear", &AccountingProfile::foundingYear),
    always("country", &AccountingProfile::country),
    always("fiscalYearStartMonth", &AccountingProfile::fiscalYearStartMonth),
    unless_empty("fiscalYearChanges", &AccountingProfile::fiscalYearChanges),
    optional("chartOfAccounts", &AccountingProfile::chartOfAccounts),
    optional("accountLength", &AccountingProfile::accountLength),
    always("advisorNumber", &AccountingProfile::advisorNumber),
    always("clientNumber", &AccountingProfile::clientNumber),
    unless_empty("advisorContact", &AccountingProfile::advisorContact),
    unless_empty("advisorEmail", &AccountingProfile::advisorEmail),
    unless_absent("advisorRhythm", &AccountingProfile::advisorRhythm),
    unless_empty("bookkeeperContact", &AccountingProfile::bookkeeperContact),
    unless_empty("bookkeeperEmail", &AccountingProfile::bookkeeperEmail),
    always("bankAccount", &AccountingProfile::bankAccount),
    always("additionalBankAccounts", &AccountingProfile::additionalBankAccounts),
    always("clearingAccount", &AccountingProfile::clearingAccount),
    unless_empty("cashAccount", &AccountingProfile::cashAccount),
    always("categoryAccounts", &AccountingProfile::categoryAccounts),
    unless_empty("caseAccounts", &AccountingProfile::caseAccounts),
    always("taxKeys", &AccountingProfile::taxKeys),
    always("euerFields", &AccountingProfile::euerFields),
    optional("legalForm", &AccountingProfile::legalForm),
    optional("taxAssessment", &AccountingProfile::taxAssessment),
    optional("otherTaxableIncome", &AccountingProfile::otherTaxableIncome),
    optional("taxPrepayments", &AccountingProfile::taxPrepayments),
    optional("tradeTaxRate", &AccountingProfile::tradeTaxRate),
    unless_empty("years", &AccountingProfile::years),
    unless_absent("datev", &AccountingProfile::datev),
    unless_absent("taxOffice", &AccountingProfile::taxOffice),
    unless_absent("activity", &AccountingProfile::activity),
    unless_empty("businessDescription", &AccountingProfile::businessDescription),
    unless_empty("vatExtensions", &AccountingProfile::vatExtensions),
    unless_empty("hiddenHints", &AccountingProfile::hiddenHints),
    unless_absent("vatPeriod", &AccountingProfile::vatPeriod),
    unless_absent("vatPeriodFrom", &AccountingProfile::vatPeriodFrom),
    unless_true("marginScheme", &AccountingProfile::marginScheme));

// clang-format on

}  // namespace moraven::records
