// Feeds arbitrary bytes as a mail file (.eml): the nesting scan that guards
// imports, the MIME reader for sender and text, and the receipt file gate.
// Nothing may crash; a mail the scan refuses is never read as deeper than
// the limit.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "intake/file_checks.hpp"
#include "intake/mail_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view bytes = fuzz::text_of(data, size);
  std::uint64_t nested = 0;
  auto scan = intake::check_nested_messages(bytes, nested);
  if (!scan && scan.error().empty()) std::abort();
  if (scan && nested > intake::kMaxNestedMessages) std::abort();
  (void)intake::parse_mail_message(bytes);
  (void)intake::mail_body_text(bytes);
  auto gate = intake::check_receipt_file("nachricht.eml", "message/rfc822", bytes);
  if (!gate && gate.error().empty()) std::abort();
  return 0;
}
