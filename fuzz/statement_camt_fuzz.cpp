// Feeds arbitrary bytes to the camt reader, as one document and as the
// documents of an online answer cut at "\n--\n". Nothing may crash; a
// refusal has a text, and what is read keeps the line rules.

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/statement_checks.hpp"
#include "statement_files/camt_statement.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view bytes = fuzz::text_of(data, size);
  statement_files::ParsedStatement statement;
  if (auto read = statement_files::parse_camt(bytes, statement); !read && read.error().empty()) std::abort();
  std::vector<std::string> documents;
  for (auto part : fuzz::parts_of(bytes, "\n--\n", 4)) documents.emplace_back(part);
  auto answer = statement_files::parse_fints_camt(documents);
  if (!answer) {
    if (answer.error().empty()) std::abort();
  } else {
    if (!answer->from_camt) std::abort();
    fuzz::check_statement(*answer, true, true);
  }
  return 0;
}
