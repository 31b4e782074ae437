#pragma once
// Reading the stored pre-filled tax data documents of a person: the address,
// bank account and tax number they give, and the situations they show that
// need the user's attention.

#include <string>
#include <string_view>
#include <vector>

namespace moraven::elster_filing {

struct VastAddress {
  std::string street;
  std::string houseNumber;
  std::string houseNumberSuffix;
  std::string postcode;
  std::string city;
  std::string iban;
  std::string taxNumber;
  friend bool operator==(const VastAddress&, const VastAddress&) = default;
};

// Documents that are no XML are skipped by both readers.
VastAddress read_vast_address(const std::vector<std::string>& documents);
// The sorted tags ("benefits", "pensions", ...) found, each once.
std::vector<std::string> read_prefilled_tax_data(const std::vector<std::string>& documents);

}  // namespace moraven::elster_filing
