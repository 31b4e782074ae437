// Feeds arbitrary bytes as an incoming mail that may be a delivery report, a
// reply or a quote decision, and as Date and References headers. Nothing may
// crash, and every token a signal carries is one of our own Message-ID tokens.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "mail_import/reply_signals.hpp"
#include "mail_message/mailbox.hpp"

namespace {

void check_token(const std::string& token) {
  if (!moraven::mail_message::own_message_id_token(token + "@" + std::string(moraven::mail_message::kLocalMailDomain)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view text = fuzz::text_of(data, size);
  if (const auto signal = mail_import::bounced_message_ids(text, {"anna@example.com"})) {
    if (const auto* bounce = std::get_if<mail_signals::Bounce>(&*signal)) check_token(bounce->token);
    if (const auto* reply = std::get_if<mail_signals::Reply>(&*signal))
      for (const auto& token : reply->tokens) check_token(token);
  }
  for (const auto& token : mail_signals::own_message_tokens(text)) check_token(token);
  (void)mail_signals::parse_mail_date(text);
  (void)mail_import::subject_words(text);
  return 0;
}
