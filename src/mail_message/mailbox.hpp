#pragma once
// Mail addresses and the program's own Message-IDs: the plain address form
// a mail may be sent to, display names, and the recognisers the import uses
// to tell the mails this program sent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace moraven::mail_message {

// The pseudo-domain of the Message-IDs this program generates. It lies under
// the reserved label "local", which no mail server resolves; generating and
// recognising use the same value, so never change it.
inline constexpr std::string_view kLocalMailDomain = "mail.moraven.local";

struct Mailbox {
  std::optional<std::string> name;  // none when empty
  std::string address;
  friend bool operator==(const Mailbox&, const Mailbox&) = default;
};

// A plain address (local part "@" domain, no display name, no angle
// brackets) with an optional display name; else "core-mail.addressInvalid".
// The address is taken as it is: callers trim it first.
[[nodiscard]] Result<Mailbox> parse_mailbox(std::string_view address, std::optional<std::string_view> display_name);

// At most 200 characters and no control character (below 32, 127 to 159).
[[nodiscard]] bool is_valid_display_name(std::string_view text);

// Whether a text has a control character (below 32, 127 to 159).
[[nodiscard]] bool has_control_character(std::string_view text);

// The token of a Message-ID this program generated, none for any other.
[[nodiscard]] std::optional<std::string> own_message_id_token(std::string_view header);

// The text after the last "<", trimmed, without trailing ">", ASCII lower case.
[[nodiscard]] std::string angle_bracket_content(std::string_view header);

// Whether a mail with this Message-ID and sender is one this program sent
// from one of the addresses.
[[nodiscard]] bool references_own_message(std::optional<std::string_view> message_id,
                                          std::optional<std::string_view> sender,
                                          const std::vector<std::string>& addresses);

// A dispatch key: a UUID of 32 hexadecimal digits or in its hyphenated form.
[[nodiscard]] bool is_dispatch_key(std::string_view text);

}  // namespace moraven::mail_message
