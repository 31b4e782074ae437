/*
 * Holds the questionnaire's answers as plain structs and maps them to JSON. Each record_form ties
 * a key to a field and says what its absence means: an always key must be there, a defaulted one
 * leaves the field's initial value, and an optional_default one leaves the optional empty. The
 * forms are strict, so an unknown key is refused. Reading settles only keys and value types;
 * whether a date, an IBAN or a code is acceptable is decided later, when build_registration makes
 * the ELSTER data.
 */
#pragma once
// The answers of the tax-registration questionnaire for a single business
// owner, as the interface sends them for one check or send; never stored.

#include <cstdint>
#include <optional>
#include <string>

#include "records/json_form.hpp"

namespace moraven::elster_filing {

// One shape for the home, the previous and the business address. The house number is text because
// it may hold a range: "12 - 14" is later split into 12 and 14.
struct RegistrationAddress {
  std::string street;
  std::string houseNumber;
  std::string postcode;
  std::string city;
};

// Serves for the owner and the spouse alike. Dates are text in the form 1990-04-01. The ID number
// may contain spaces, which are dropped in the ELSTER data: "12 345 678 901" becomes 12345678901.
struct RegistrationPerson {
  std::string salutation;
  std::string firstName;
  std::string lastName;
  std::string title;
  std::string birthName;
  std::string birthDate;
  std::string idNumber;
  std::string religion;
  std::string profession;
};

// All answers of one questionnaire. Texts that were not given stay empty, while the optional
// members tell "not given" apart from a value.
struct Registration {
  // Sending takes the office's number from here and needs four leading digits.
  std::string office;
  RegistrationPerson person;
  RegistrationAddress address;
  // A code kept as text, such as "002". When a status is given, build_registration also needs a
  // usable date in maritalSince and refuses an empty one.
  std::string maritalStatus;
  std::string maritalSince;
  // May be filled and still not be written: the same spouse appears in the data for status "002"
  // but not for "004".
  std::optional<RegistrationPerson> spouse;
  // A recent move calls for previousAddress: 2026-01-01 without one is refused, while text of
  // spaces alone counts as not given.
  std::string movedIn;
  std::optional<RegistrationAddress> previousAddress;
  std::string activity;
  std::string description;
  std::string businessName;
  std::string website;
  std::optional<RegistrationAddress> businessAddress;
  std::string startDate;
  std::string earlierBusiness;
  std::string earlierTaxNumber;
  // May be typed with spaces, hyphens and small letters; these are normalised when the data is
  // built.
  std::string iban;
  // Whole numbers only, and below zero for an expected loss, as in -2500. A fraction such as
  // 2500.5 is refused on reading.
  std::int64_t profitFirstYear = 0;
  std::int64_t profitNextYear = 0;
  // Optional, so that no wages differs from wages of 0. If only one year is given, the other is
  // written as 0.
  std::optional<std::int64_t> wagesFirstYear;
  std::optional<std::int64_t> wagesNextYear;
  std::int64_t turnoverFirstYear = 0;
  std::int64_t turnoverNextYear = 0;
  bool smallBusiness = false;
  std::int64_t vatPayable = 0;
  bool cashBasis = false;
  bool requestVatId = false;
};

constexpr auto record_form(records::FormOf<RegistrationAddress>) {
  return records::record("Address", records::Strict, records::always("street", &RegistrationAddress::street),
                         records::always("houseNumber", &RegistrationAddress::houseNumber),
                         records::always("postcode", &RegistrationAddress::postcode),
                         records::always("city", &RegistrationAddress::city));
}

// A spouse is read by the same form, so the required keys, religion and ID number among them,
// apply to both persons.
constexpr auto record_form(records::FormOf<RegistrationPerson>) {
  return records::record("Person", records::Strict, records::defaulted("salutation", &RegistrationPerson::salutation),
                         records::always("firstName", &RegistrationPerson::firstName),
                         records::always("lastName", &RegistrationPerson::lastName),
                         records::defaulted("title", &RegistrationPerson::title),
                         records::defaulted("birthName", &RegistrationPerson::birthName),
                         records::always("birthDate", &RegistrationPerson::birthDate),
                         records::always("idNumber", &RegistrationPerson::idNumber),
                         records::always("religion", &RegistrationPerson::religion),
                         records::defaulted("profession", &RegistrationPerson::profession));
}

// Null is accepted for the optional_default keys, such as "spouse", but refused for a defaulted
// one such as "maritalStatus", which may only be left out. A new field needs its entry here too,
// or its key is refused as unknown.
constexpr auto record_form(records::FormOf<Registration>) {
  return records::record(
      "Registration", records::Strict, records::always("office", &Registration::office),
      records::always("person", &Registration::person), records::always("address", &Registration::address),
      records::defaulted("maritalStatus", &Registration::maritalStatus),
      records::defaulted("maritalSince", &Registration::maritalSince),
      records::optional_default("spouse", &Registration::spouse),
      records::defaulted("movedIn", &Registration::movedIn),
      records::optional_default("previousAddress", &Registration::previousAddress),
      records::always("activity", &Registration::activity), records::always("description", &Registration::description),
      records::defaulted("businessName", &Registration::businessName),
      records::defaulted("website", &Registration::website),
      records::optional_default("businessAddress", &Registration::businessAddress),
      records::always("startDate", &Registration::startDate),
      records::defaulted("earlierBusiness", &Registration::earlierBusiness),
      records::defaulted("earlierTaxNumber", &Registration::earlierTaxNumber),
      records::always("iban", &Registration::iban), records::always("profitFirstYear", &Registration::profitFirstYear),
      records::always("profitNextYear", &Registration::profitNextYear),
      records::optional_default("wagesFirstYear", &Registration::wagesFirstYear),
      records::optional_default("wagesNextYear", &Registration::wagesNextYear),
      records::always("turnoverFirstYear", &Registration::turnoverFirstYear),
      records::always("turnoverNextYear", &Registration::turnoverNextYear),
      records::always("smallBusiness", &Registration::smallBusiness),
      records::defaulted("vatPayable", &Registration::vatPayable),
      records::defaulted("cashBasis", &Registration::cashBasis),
      records::defaulted("requestVatId", &Registration::requestVatId));
}

}  // namespace moraven::elster_filing
