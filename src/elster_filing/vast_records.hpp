#pragma once
// Completing a person's income-tax inputs from the stored pre-filled tax
// data documents: names and birth date where none are given, religion,
// wage statements with their employers, insurance contributions, the basic
// pension contract, disability data and donations.

#include <string>
#include <vector>

#include "records/income_tax.hpp"

namespace moraven::elster_filing {

records::PersonInputs read_vast_records(records::PersonInputs person, const std::vector<std::string>& documents);

}  // namespace moraven::elster_filing
