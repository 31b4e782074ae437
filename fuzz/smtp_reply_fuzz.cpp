// Feeds arbitrary bytes as what an SMTP server sends: the replies one after
// another and the extensions of each as if it answered EHLO. Nothing may
// crash; a complete reply takes at least one byte and never more than it
// was given, and its code lies between 200 and 599.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "smtp/reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  std::string_view rest = fuzz::text_of(data, size);
  while (!rest.empty()) {
    const auto read = smtp::read_reply(rest);
    if (read.state != smtp::ReplyState::complete) break;
    if (read.consumed == 0 || read.consumed > rest.size()) std::abort();
    if (read.reply.code < 200 || read.reply.code > 599 || read.reply.lines.empty()) std::abort();
    (void)smtp::extensions_of(read.reply);
    rest.remove_prefix(read.consumed);
  }
  return 0;
}
