// Feeds arbitrary bytes as an answer of the tax office's transfer: read as
// the list of provided pre-filled items, as the data packets of one item and
// as the mailbox's notices. Nothing may crash; a refusal has a text, and
// what is read keeps to what the answer holds.

#include <cstdlib>

#include "elster_filing/mailbox.hpp"
#include "elster_filing/vast_answers.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven::elster_filing;
  const std::string_view answer = moraven::fuzz::text_of(data, size);
  auto refused = [](const auto& read) { return !read && read.error().empty(); };

  const auto items = parse_vast_list(answer);
  if (refused(items)) std::abort();
  if (items)
    for (const ProvidedItem& item : *items)
      if (item.id.size() > size || item.kind.size() > size) std::abort();

  const auto packets = parse_data_packets(answer);
  if (refused(packets)) std::abort();
  if (packets)
    for (const std::string& packet : *packets)
      if (packet.size() > size) std::abort();

  const auto notices = parse_notices(answer);
  if (refused(notices)) std::abort();
  if (notices)
    for (const MailboxNotice& notice : *notices)
      if (notice.id.size() > size || notice.files.size() > size) std::abort();
  return 0;
}
