// Feeds arbitrary bytes as the VAT-ID service's JSON answer: read as the
// answer record and turned into a confirmation. Nothing may crash; a
// refusal has a text.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "master_data/vat_check.hpp"
#include "records/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  auto answer = records::read_json<records::Answer>(fuzz::text_of(data, size));
  if (!answer) return 0;
  auto confirmation = master_data::confirmation_of(*answer, "ATU12345678", "DE123456789");
  if (!confirmation && confirmation.error().empty()) std::abort();
  return 0;
}
