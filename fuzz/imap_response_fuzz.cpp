// Feeds arbitrary bytes as what an IMAP server sends: each complete response
// (its literals included) is cut off and read into its parts. Nothing may
// crash; a complete response takes at least one byte and never more than
// it was given.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "imap/response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  std::string_view rest = fuzz::text_of(data, size);
  while (!rest.empty()) {
    const auto length = imap::complete_response_length(rest);
    if (!length) break;
    if (*length == 0 || *length > rest.size()) std::abort();
    const std::string_view response = rest.substr(0, *length);
    (void)imap::parse_response(response);
    (void)imap::response_code_number(response, "UIDVALIDITY");
    rest.remove_prefix(*length);
  }
  return 0;
}
