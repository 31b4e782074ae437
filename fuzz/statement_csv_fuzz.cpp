// Feeds arbitrary bytes to the CSV reader of statement files. Nothing may
// crash; a refusal has a text, and what is read keeps the line rules.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/statement_checks.hpp"
#include "statement_files/csv_statement.hpp"
#include "statement_files/statement_date.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view bytes = fuzz::text_of(data, size);
  auto statement = statement_files::parse_csv_statement(bytes);
  if (!statement) {
    if (statement.error().empty()) std::abort();
  } else {
    fuzz::check_statement(*statement, false, true);
  }
  if (auto date = statement_files::parse_statement_date(bytes.substr(0, 40));
      date && !tax::is_canonical_date(*date))
    std::abort();
  return 0;
}
