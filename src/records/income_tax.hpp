/*
 * Holds plain value structs and, for each of them, a compile-time form that ties JSON keys to
 * members. `IncomeTaxInputs` nests the person, child and business records; `PartnerHandover`
 * reuses the person and business records, and `Envelope` describes the container around the
 * hand-over. A record nested in another is read and written by its own form, so changing a small
 * form changes the text of each record that holds it. All forms are strict: a reader that does not
 * know a new key refuses the whole record. Field order in a form sets the written order and the
 * meaning of the array form.
 */
#pragma once
// The income-tax inputs of one year beside the business figures, and the
// partner hand-over file that carries one partner's inputs to the other.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/form_helpers.hpp"
#include "records/json.hpp"

namespace moraven::records {

// A label with an amount in cents, 1234 for 12.34. It serves wage expenses, union fees, insurance,
// childcare and household services alike, so a new key here reaches all of them.
struct Expense {
  std::string label;
  std::int64_t cents = 0;
  // Compares member by member. Records that hold an expense default their own comparison as well,
  // and theirs would become deleted if this one went away.
  friend bool operator==(const Expense&, const Expense&) = default;
};

// `party` comes last and starts as false, so a donation built from a recipient and an amount alone
// is not marked.
struct Donation {
  std::string recipient;
  std::int64_t cents = 0;
  bool party = false;
  friend bool operator==(const Donation&, const Donation&) = default;
};

// Both amounts are stored side by side; neither is computed from the other here.
struct CraftsmanInvoice {
  std::string label;
  std::int64_t invoiceCents = 0;
  std::int64_t labourCents = 0;
  friend bool operator==(const CraftsmanInvoice&, const CraftsmanInvoice&) = default;
};

struct IllnessCost {
  std::string label;
  std::int64_t cents = 0;
  // Kept beside `cents` and not subtracted from it: a cost of 10000 with 3000 reimbursed is stored
  // as these two numbers.
  std::int64_t reimbursedCents = 0;
  friend bool operator==(const IllnessCost&, const IllnessCost&) = default;
};

// One way to work.
struct Commute {
  // Left out of the JSON when empty, like `from` and `to`, while `place` is written even when it
  // is empty.
  std::string employer;
  std::string place;
  std::string from;
  std::string to;
  // This and the two distances are unsigned 16-bit whole numbers, so each ends at 65535 and cannot
  // hold a fraction of a kilometer.
  std::uint16_t days = 0;
  std::uint16_t kilometers = 0;
  std::uint16_t carKilometers = 0;
  friend bool operator==(const Commute&, const Commute&) = default;
};

// Held as an optional by `PersonInputs`, which keeps a person without wages apart from one whose
// amounts are all zero.
struct Wages {
  std::uint8_t taxClass = 0;
  std::int64_t grossCents = 0;
  std::int64_t wageTaxCents = 0;
  std::int64_t solidarityCents = 0;
  std::int64_t churchTaxCents = 0;
  std::int64_t partnerChurchTaxCents = 0;
  std::vector<Commute> commutes;
  // For this amount and the next, zero and not given are the same: 0 writes no key, and a missing
  // key reads as 0.
  std::int64_t commuteTaxFreeCents = 0;
  std::int64_t commuteFlatTaxedCents = 0;
  // Optional, so that 0 days can be told from no entry: the first is written as 0, the second
  // leaves no key.
  std::optional<std::uint16_t> homeOfficeDays;
  // Holds at most one entry, in contrast to the list that follows.
  std::optional<Expense> unionFees;
  std::vector<Expense> expenses;
  friend bool operator==(const Wages&, const Wages&) = default;
};

// Each amount starts at zero, so a default object already means that nothing was entered. That is
// why `PersonInputs` can hold it by value and needs no optional.
struct InsuranceContributions {
  std::int64_t pensionEmployeeCents = 0;
  std::int64_t pensionEmployerCents = 0;
  std::int64_t professionalPensionCents = 0;
  std::int64_t pensionOwnCents = 0;
  std::int64_t ruerupCents = 0;
  std::int64_t healthEmployeeCents = 0;
  std::int64_t careEmployeeCents = 0;
  std::int64_t healthSubsidyCents = 0;
  std::int64_t careSubsidyCents = 0;
  std::int64_t unemploymentCents = 0;
  std::int64_t statutoryHealthCents = 0;
  std::int64_t statutorySickPayCents = 0;
  std::int64_t statutoryCareCents = 0;
  std::int64_t statutoryExtraCents = 0;
  std::int64_t privateHealthCents = 0;
  std::int64_t privateCareCents = 0;
  std::int64_t privateExtraCents = 0;
  std::int64_t refundedCents = 0;
  bool noSubsidy = false;
  friend bool operator==(const InsuranceContributions&, const InsuranceContributions&) = default;
};

// `PersonInputs` wraps this in an optional, so having no entry is expressed by its absence and not
// by a `degree` of 0.
struct Disability {
  std::uint8_t degree = 0;
  bool walking = false;
  bool exceptionalWalking = false;
  bool severe = false;
  bool careLevelHigh = false;
  bool before2026 = false;
  friend bool operator==(const Disability&, const Disability&) = default;
};

// Used for both partners and for the hand-over file, so a change here affects the yearly inputs
// and the exchanged data together. Empty text stands for not given in `title` and `occupation`;
// the nested records and the last two amounts use optionals.
struct PersonInputs {
  std::string idNumber;
  std::string firstName;
  std::string lastName;
  std::string title;
  std::string birthDate;
  std::string religion;
  std::string occupation;
  std::optional<Wages> wages;
  InsuranceContributions insurance;
  std::vector<Expense> disabilityInsurance;
  std::vector<Expense> otherInsurance;
  std::optional<Disability> disability;
  // Zero is a value of its own in this amount and the next: an entered 0 is written, an unset one
  // is not.
  std::optional<std::int64_t> donationsTransmittedCents;
  std::optional<std::int64_t> riesterIncomeCents;
  friend bool operator==(const PersonInputs&, const PersonInputs&) = default;
};

struct ChildInputs {
  std::string idNumber;
  std::string firstName;
  std::string birthDate;
  std::string familyOffice;
  std::int64_t childBenefitCents = 0;
  std::optional<Expense> childcare;
  // Text and not an amount, unlike the other allowance and benefit figures. An empty string still
  // counts as present and is written.
  std::optional<std::string> riesterAllowance;
  bool foster = false;
  friend bool operator==(const ChildInputs&, const ChildInputs&) = default;
};

// Only `measureCents` is a plain number and has to be in the JSON; the other three may be unknown,
// so {"measureCents":0} is the shortest object that reads.
struct PartnerTradeTax {
  std::optional<std::int64_t> earningsCents;
  std::int64_t measureCents = 0;
  std::optional<std::uint16_t> rate;
  std::optional<std::int64_t> tradeTaxCents;
  friend bool operator==(const PartnerTradeTax&, const PartnerTradeTax&) = default;
};

// `profitCents` is signed, so a loss fits as a negative number. An absent `tradeTax` differs from
// one whose measure is zero.
struct PartnerBusiness {
  std::string activity;
  std::string description;
  std::int64_t profitCents = 0;
  std::optional<PartnerTradeTax> tradeTax;
  friend bool operator==(const PartnerBusiness&, const PartnerBusiness&) = default;
};

// The root record of one year. It has no year member of its own, whereas the hand-over record
// does, so whoever stores it has to keep track of the year separately.
struct IncomeTaxInputs {
  PersonInputs personA;
  // Has the same type as the person in `PartnerHandover`, as `partnerBusiness` has the type of its
  // business, so either can be assigned without conversion.
  std::optional<PersonInputs> personB;
  std::optional<std::string> marriedSince;
  std::string street;
  std::string houseNumber;
  std::string houseNumberSuffix;
  std::string postcode;
  std::string city;
  std::string phone;
  std::string iban;
  bool accountOfB = false;
  std::int64_t churchTaxPaidCents = 0;
  std::int64_t churchTaxRefundedCents = 0;
  std::vector<Donation> donations;
  std::vector<Expense> householdServices;
  std::vector<CraftsmanInvoice> craftsmen;
  std::vector<IllnessCost> illnessCosts;
  std::vector<ChildInputs> children;
  std::optional<PartnerBusiness> partnerBusiness;
  // Empty means not given and leaves no key, as for `phone` and `houseNumberSuffix`; `street`,
  // `city` and `iban` are written even when empty.
  std::string taxNumber;
  bool outOfScope = false;
  friend bool operator==(const IncomeTaxInputs&, const IncomeTaxInputs&) = default;
};

// What one partner hands to the other for a joint return.
struct PartnerHandover {
  // The 0 is only the state of a fresh object; the key has to be present when reading.
  std::int32_t year = 0;
  PersonInputs person;
  std::optional<PartnerBusiness> business;
  friend bool operator==(const PartnerHandover&, const PartnerHandover&) = default;
};

// The sealed container of the hand-over file.
struct Envelope {
  // Starts empty, so code that builds an envelope has to set it to `partner_handover_format`
  // itself. `version` in contrast starts at its value.
  std::string format;
  std::uint8_t version = 2;
  std::string salt;
  std::string nonce;
  std::string data;
  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// The fixed format tag of the hand-over container (24 characters).
inline constexpr std::string_view partner_handover_format = "moraven-partner-handover";

// --- JSON forms. Keys written always but read as zero when absent are
// `defaulted`; those left out when zero are `unless_default`.
// clang-format off

template <>
inline constexpr auto json_form<Expense> = record("Expense", Strict,
    always("label", &Expense::label),
    always("cents", &Expense::cents));

// Despite its name, `unless_true` leaves the key out when the member is false. A donation of 500
// to "x" is written as {"recipient":"x","cents":500}, and `party` appears only when it is true.
template <>
inline constexpr auto json_form<Donation> = record("Donation", Strict,
    always("recipient", &Donation::recipient),
    always("cents", &Donation::cents),
    unless_true("party", &Donation::party));

// All three keys are required, so an invoice with no labour share still has to say 0.
template <>
inline constexpr auto json_form<CraftsmanInvoice> = record("CraftsmanInvoice", Strict,
    always("label", &CraftsmanInvoice::label),
    always("invoiceCents", &CraftsmanInvoice::invoiceCents),
    always("labourCents", &CraftsmanInvoice::labourCents));

// `reimbursedCents` may be missing on reading and becomes 0, but the writer adds it, so a
// rewritten record can be longer than its source.
template <>
inline constexpr auto json_form<IllnessCost> = record("IllnessCost", Strict,
    always("label", &IllnessCost::label),
    always("cents", &IllnessCost::cents),
    defaulted("reimbursedCents", &IllnessCost::reimbursedCents));

// `days` and `kilometers` are written even at 0, while a `carKilometers` of 0 disappears when the
// record is written again.
template <>
inline constexpr auto json_form<Commute> = record("Commute", Strict,
    unless_empty("employer", &Commute::employer),
    always("place", &Commute::place),
    unless_empty("from", &Commute::from),
    unless_empty("to", &Commute::to),
    always("days", &Commute::days),
    always("kilometers", &Commute::kilometers),
    unless_default("carKilometers", &Commute::carKilometers));

// The first three keys are required. The `defaulted` ones are written even at zero, which sets
// them apart from the two commute amounts that are dropped at zero.
template <>
inline constexpr auto json_form<Wages> = record("Wages", Strict,
    always("taxClass", &Wages::taxClass),
    always("grossCents", &Wages::grossCents),
    always("wageTaxCents", &Wages::wageTaxCents),
    defaulted("solidarityCents", &Wages::solidarityCents),
    defaulted("churchTaxCents", &Wages::churchTaxCents),
    defaulted("partnerChurchTaxCents", &Wages::partnerChurchTaxCents),
    unless_empty("commutes", &Wages::commutes),
    unless_default("commuteTaxFreeCents", &Wages::commuteTaxFreeCents),
    unless_default("commuteFlatTaxedCents", &Wages::commuteFlatTaxedCents),
    unless_absent("homeOfficeDays", &Wages::homeOfficeDays),
    unless_absent("unionFees", &Wages::unionFees),
    unless_empty("expenses", &Wages::expenses));

// The form's name is "Insurance" and not the C++ type name, so texts that quote the form name
// would change if the two were aligned. An empty object reads as all zeros and is written back
// with its eighteen amounts but without `noSubsidy`.
template <>
inline constexpr auto json_form<InsuranceContributions> = record("Insurance", Strict,
    defaulted("pensionEmployeeCents", &InsuranceContributions::pensionEmployeeCents),
    defaulted("pensionEmployerCents", &InsuranceContributions::pensionEmployerCents),
    defaulted("professionalPensionCents", &InsuranceContributions::professionalPensionCents),
    defaulted("pensionOwnCents", &InsuranceContributions::pensionOwnCents),
    defaulted("ruerupCents", &InsuranceContributions::ruerupCents),
    defaulted("healthEmployeeCents", &InsuranceContributions::healthEmployeeCents),
    defaulted("careEmployeeCents", &InsuranceContributions::careEmployeeCents),
    defaulted("healthSubsidyCents", &InsuranceContributions::healthSubsidyCents),
    defaulted("careSubsidyCents", &InsuranceContributions::careSubsidyCents),
    defaulted("unemploymentCents", &InsuranceContributions::unemploymentCents),
    defaulted("statutoryHealthCents", &InsuranceContributions::statutoryHealthCents),
    defaulted("statutorySickPayCents", &InsuranceContributions::statutorySickPayCents),
    defaulted("statutoryCareCents", &InsuranceContributions::statutoryCareCents),
    defaulted("statutoryExtraCents", &InsuranceContributions::statutoryExtraCents),
    defaulted("privateHealthCents", &InsuranceContributions::privateHealthCents),
    defaulted("privateCareCents", &InsuranceContributions::privateCareCents),
    defaulted("privateExtraCents", &InsuranceContributions::privateExtraCents),
    defaulted("refundedCents", &InsuranceContributions::refundedCents),
    unless_true("noSubsidy", &InsuranceContributions::noSubsidy));

// Only `degree` is required; each flag that is missing reads as false, so {"degree":50} is
// complete.
template <>
inline constexpr auto json_form<Disability> = record("Disability", Strict,
    always("degree", &Disability::degree),
    unless_true("walking", &Disability::walking),
    unless_true("exceptionalWalking", &Disability::exceptionalWalking),
    unless_true("severe", &Disability::severe),
    unless_true("careLevelHigh", &Disability::careLevelHigh),
    unless_true("before2026", &Disability::before2026));

// `insurance` may be missing on reading and then takes its zero state, yet it is written as a full
// object even if nothing was entered. An absent `wages` leaves no key.
template <>
inline constexpr auto json_form<PersonInputs> = record("PersonInputs", Strict,
    always("idNumber", &PersonInputs::idNumber),
    always("firstName", &PersonInputs::firstName),
    always("lastName", &PersonInputs::lastName),
    unless_empty("title", &PersonInputs::title),
    always("birthDate", &PersonInputs::birthDate),
    always("religion", &PersonInputs::religion),
    unless_empty("occupation", &PersonInputs::occupation),
    unless_absent("wages", &PersonInputs::wages),
    defaulted("insurance", &PersonInputs::insurance),
    unless_empty("disabilityInsurance", &PersonInputs::disabilityInsurance),
    unless_empty("otherInsurance", &PersonInputs::otherInsurance),
    unless_absent("disability", &PersonInputs::disability),
    unless_absent("donationsTransmittedCents", &PersonInputs::donationsTransmittedCents),
    unless_absent("riesterIncomeCents", &PersonInputs::riesterIncomeCents));

template <>
inline constexpr auto json_form<ChildInputs> = record("ChildInputs", Strict,
    always("idNumber", &ChildInputs::idNumber),
    always("firstName", &ChildInputs::firstName),
    always("birthDate", &ChildInputs::birthDate),
    always("familyOffice", &ChildInputs::familyOffice),
    always("childBenefitCents", &ChildInputs::childBenefitCents),
    unless_absent("childcare", &ChildInputs::childcare),
    unless_absent("riesterAllowance", &ChildInputs::riesterAllowance),
    unless_true("foster", &ChildInputs::foster));

// The optional amounts surround the required one, so the array form needs null in first place when
// `earningsCents` is absent.
template <>
inline constexpr auto json_form<PartnerTradeTax> = record("PartnerTradeTax", Strict,
    unless_absent("earningsCents", &PartnerTradeTax::earningsCents),
    always("measureCents", &PartnerTradeTax::measureCents),
    unless_absent("rate", &PartnerTradeTax::rate),
    unless_absent("tradeTaxCents", &PartnerTradeTax::tradeTaxCents));

template <>
inline constexpr auto json_form<PartnerBusiness> = record("PartnerBusiness", Strict,
    always("activity", &PartnerBusiness::activity),
    always("description", &PartnerBusiness::description),
    always("profitCents", &PartnerBusiness::profitCents),
    unless_absent("tradeTax", &PartnerBusiness::tradeTax));

// `personA` is the one nested record that must be present. Empty lists leave no key, so an input
// without children or donations reads the same whether the key is missing or holds an empty list.
template <>
inline constexpr auto json_form<IncomeTaxInputs> = record("IncomeTaxInputs", Strict,
    always("personA", &IncomeTaxInputs::personA),
    unless_absent("personB", &IncomeTaxInputs::personB),
    unless_absent("marriedSince", &IncomeTaxInputs::marriedSince),
    always("street", &IncomeTaxInputs::street),
    always("houseNumber", &IncomeTaxInputs::houseNumber),
    unless_empty("houseNumberSuffix", &IncomeTaxInputs::houseNumberSuffix),
    always("postcode", &IncomeTaxInputs::postcode),
    always("city", &IncomeTaxInputs::city),
    unless_empty("phone", &IncomeTaxInputs::phone),
    always("iban", &IncomeTaxInputs::iban),
    unless_true("accountOfB", &IncomeTaxInputs::accountOfB),
    defaulted("churchTaxPaidCents", &IncomeTaxInputs::churchTaxPaidCents),
    defaulted("churchTaxRefundedCents", &IncomeTaxInputs::churchTaxRefundedCents),
    unless_empty("donations", &IncomeTaxInputs::donations),
    unless_empty("householdServices", &IncomeTaxInputs::householdServices),
    unless_empty("craftsmen", &IncomeTaxInputs::craftsmen),
    unless_empty("illnessCosts", &IncomeTaxInputs::illnessCosts),
    unless_empty("children", &IncomeTaxInputs::children),
    unless_absent("partnerBusiness", &IncomeTaxInputs::partnerBusiness),
    unless_empty("taxNumber", &IncomeTaxInputs::taxNumber),
    unless_true("outOfScope", &IncomeTaxInputs::outOfScope));

// `person` is required in full, including the keys its own form demands; `business` may be
// missing.
template <>
inline constexpr auto json_form<PartnerHandover> = record("PartnerHandover", Strict,
    always("year", &PartnerHandover::year),
    always("person", &PartnerHandover::person),
    unless_absent("business", &PartnerHandover::business));

// Requires all five keys, `version` included, although the struct has a default for it. The form
// checks types only and does not compare `format` with the tag constant.
template <>
inline constexpr auto json_form<Envelope> = record("Envelope", Strict,
    always("format", &Envelope::format),
    always("version", &Envelope::version),
    always("salt", &Envelope::salt),
    always("nonce", &Envelope::nonce),
    always("data", &Envelope::data));

// clang-format on

}  // namespace moraven::records
