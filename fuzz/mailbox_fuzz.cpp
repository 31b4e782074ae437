// Feeds arbitrary bytes as a mail address with a display name (the part
// after the first NUL byte), and as a header that may hold an own Message-ID.
// Nothing may crash; an accepted address never carries a line break or any
// other control character, and an own token only letters, digits and "-".

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "mail_message/mailbox.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view text = fuzz::text_of(data, size);
  const auto parts = fuzz::parts_of(text, std::string_view("\0", 1), 2);
  const std::optional<std::string_view> name = parts.size() > 1 ? std::optional(parts[1]) : std::nullopt;
  if (const auto box = mail_message::parse_mailbox(parts[0], name)) {
    if (mail_message::has_control_character(box->address)) std::abort();
    if (box->name && !mail_message::is_valid_display_name(*box->name)) std::abort();
  } else if (box.error().empty()) {
    std::abort();
  }
  if (const auto token = mail_message::own_message_id_token(text)) {
    if (token->empty() || token->size() > 64) std::abort();
    for (char c : *token)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) std::abort();
  }
  (void)mail_message::angle_bracket_content(text);
  (void)mail_message::references_own_message(text, text, {"anna@example.com"});
  return 0;
}
