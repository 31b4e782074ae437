// Feeds arbitrary text to the MT940 reader of the online fetch. Nothing may
// crash; a refusal has a text, and what is read keeps the line rules and
// one balance per day.

#include <cstdlib>
#include <set>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/statement_checks.hpp"
#include "statement_files/mt940.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  auto statement = statement_files::parse_mt940(fuzz::text_of(data, size));
  if (!statement) {
    if (statement.error().empty()) std::abort();
    return 0;
  }
  fuzz::check_statement(*statement, false, false);
  std::set<std::string> days;
  for (const auto& balance : statement->balances)
    if (!days.insert(balance.date).second) std::abort();
  return 0;
}
