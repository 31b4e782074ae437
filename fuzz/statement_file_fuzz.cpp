// Feeds arbitrary bytes to the recognition of statement files: ZIP archives
// of camt files, camt XML and CSV. Nothing may crash; a refusal has a text,
// and an accepted statement has lines, sorted by date, within the rules.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/statement_checks.hpp"
#include "statement_files/statement_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  auto statement = statement_files::parse_statement(fuzz::text_of(data, size));
  if (!statement) {
    if (statement.error().empty()) std::abort();
    return 0;
  }
  if (statement->lines.empty()) std::abort();
  fuzz::check_statement(*statement, true, true);
  return 0;
}
