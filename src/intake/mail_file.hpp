#pragma once
// Mail files (.eml) handed to the intake: the scan that refuses a mail whose
// embedded messages are too many or hidden in ways different mail readers
// would read differently, and the few facts the intake takes from a mail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace moraven::intake {

// At most this many embedded-message declarations pass, in the whole tree.
inline constexpr std::uint64_t kMaxNestedMessages = 8;

// The text behind the colon of the header `name` found anywhere in the
// logical line, ASCII case-insensitively and with blanks inside the name
// skipped; none when it is not there.
std::optional<std::string_view> find_mail_header(std::string_view line, std::string_view name);

// Success, or the translated "core-mail.nestedMessages". `nested` counts the
// declarations over the whole recursion.
[[nodiscard]] Status check_nested_messages(std::string_view bytes, std::uint64_t& nested);
[[nodiscard]] Status check_nested_messages(std::string_view bytes);

// One part a mail carries besides its text: a file, or an attached mail.
struct MailPart {
  std::optional<std::string> fileName;
  std::string contentType;                 // "type/subtype" lower-cased; empty without one
  std::optional<std::string> disposition;  // "attachment", "inline", ...
  bool hasContentId = false;
  bool message = false;                    // an attached mail: `bytes` are its source
  std::string bytes;                       // decoded
};

struct MailFacts {
  // The first address of From (the first group member when From is a group).
  std::optional<std::string> fromName;
  std::optional<std::string> fromAddress;
  // The first text/plain body that is no attachment.
  std::optional<std::string> textBody;
  // The addresses of To and Cc.
  std::vector<std::string> recipients;
  std::optional<std::string> subject;
  // The Date in seconds since the epoch, when it reads.
  std::optional<std::int64_t> date;
  // Every header of the mail in its order, values unfolded and decoded.
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<MailPart> parts;

  // The last value of the header (names compared without letter case).
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// None when the scan refuses the mail or the mail parser cannot read it.
std::optional<MailFacts> parse_mail_message(std::string_view bytes);

// The mail's first text body, trimmed, when it is not empty.
std::optional<std::string> mail_body_text(std::string_view bytes);

}  // namespace moraven::intake
