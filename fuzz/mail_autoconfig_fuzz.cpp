// Feeds arbitrary bytes as a mail provider's autoconfig document. Nothing may
// crash; a proposal names an IMAP and an SMTP server with their ports and
// the address it was asked for.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "mail_discovery/providers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  static const mail_discovery::MailAddress address{"anna@firma.example", "anna", "firma.example"};
  const auto guess = mail_discovery::parse_autoconfig(fuzz::text_of(data, size), address);
  if (!guess) return 0;
  if (guess->emailAddress != address.address || guess->imapPort == 0 || guess->smtpPort == 0) std::abort();
  return 0;
}
