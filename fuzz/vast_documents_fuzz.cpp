// Feeds arbitrary bytes as stored pre-filled tax data documents, cut into
// documents at each "\n--\n": the address, bank account and tax number they
// give, and the situations they show. Nothing may crash, and each situation
// is named once, in order.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "elster_filing/vast_documents.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  std::vector<std::string> documents;
  for (std::string_view part : fuzz::parts_of(fuzz::text_of(data, size), "\n--\n", 8)) documents.emplace_back(part);

  const elster_filing::VastAddress address = elster_filing::read_vast_address(documents);
  for (const std::string* field : {&address.street, &address.houseNumber, &address.houseNumberSuffix,
                                   &address.postcode, &address.city, &address.iban, &address.taxNumber})
    if (field->size() > size) std::abort();

  const std::vector<std::string> situations = elster_filing::read_prefilled_tax_data(documents);
  if (!std::ranges::is_sorted(situations) || std::ranges::adjacent_find(situations) != situations.end())
    std::abort();
  return 0;
}
