/*
 * Parses mail addresses and recognises the program's own mails by their Message-ID. An address is
 * split where its local part ends, then each side is checked against the unquoted form or its
 * quoted or bracketed one; nothing is repaired on the way. The header functions are more lenient:
 * they strip white space and angle brackets before they compare. All of them work on bytes, and
 * the case folding covers ASCII letters only.
 */
#include "mail_message/mailbox.hpp"

#include <algorithm>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_message {

namespace {

bool is_atext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// One or more runs of atext joined by single dots.
bool is_dot_atom(std::string_view text) {
  // Refusing a dot at the end also keeps text[i + 1] below within the text.
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (text[i + 1] == '.') return false;
    } else if (!is_atext(text[i])) {
      return false;
    }
  }
  return true;
}

// A quoted local part: printable ASCII and spaces, "\" before any of them.
// Folding white space and every other control character (CR, LF, TAB
// included) are refused: they could end the header the address stands in.
bool is_quoted_string(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  // Stops before the closing quote, so a quote met inside the loop is an unescaped one and makes
  // the text invalid.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c > 126) return false;
    if (c == '"') return false;
    if (c == '\\') {
      // In "a\" with its quotes, four characters long, the backslash is at index 2, and 2 + 2
      // reaches the size: the string would have no closing quote left.
      if (i + 2 >= text.size()) return false;  // the escape would take the closing quote
      const auto next = static_cast<unsigned char>(text[++i]);
      if (next < 32 || next > 126) return false;
    }
  }
  return true;
}

// Checks only the brackets and the characters between them, not whether they form an IP address.
bool is_domain_literal(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  for (char ch : text.substr(1, text.size() - 2)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\') return false;
  }
  return true;
}

// Where the local part ends: after its closing quote, or at the first "@".
std::size_t local_part_end(std::string_view address) {
  // An unquoted local part cannot contain "@", so the first one ends it. A second "@" falls into
  // the domain and is refused there.
  if (!address.starts_with('"')) return address.find('@');
  for (std::size_t i = 1; i < address.size(); ++i) {
    // Skips the escaped character, so an escaped quote does not end the local part.
    if (address[i] == '\\') {
      ++i;
    } else if (address[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast, a platform with signed char would see the bytes of "ü" as negative and
    // take them for control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool is_valid_display_name(std::string_view text) {
  return tax::character_count(text) <= 200 && !has_control_character(text);
}

Result<Mailbox> parse_mailbox(std::string_view address, std::optional<std::string_view> display_name) {
  const auto invalid = [] { return fail(i18n::translate("core-mail.addressInvalid")); };
  const std::size_t end = local_part_end(address);
  // A quoted local part may end the whole text, which makes end equal to the size; that is tested
  // before address[end] is read. For "a@b"@example.com, quotes included, end is 5, the position of
  // the second "@".
  if (end == std::string_view::npos || end >= address.size() || address[end] != '@') return invalid();
  const std::string_view local = address.substr(0, end);
  const std::string_view domain = address.substr(end + 1);
  if (!(is_dot_atom(local) || is_quoted_string(local))) return invalid();
  if (!(is_dot_atom(domain) || is_domain_literal(domain))) return invalid();
  Mailbox mailbox{.address = std::string(address)};
  // An empty display name counts as none, so the mailbox's name stays unset.
  if (display_name && !display_name->empty()) {
    if (!is_valid_display_name(*display_name)) return invalid();
    mailbox.name = std::string(*display_name);
  }
  return mailbox;
}

std::optional<std::string> own_message_id_token(std::string_view header) {
  std::string_view text = tax::trim_white_space(header);
  while (text.starts_with('<')) text.remove_prefix(1);
  while (text.ends_with('>')) text.remove_suffix(1);
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || !equals_ignoring_ascii_case(text.substr(at + 1), kLocalMailDomain))
    return std::nullopt;
  const std::string_view token = text.substr(0, at);
  // The token has 1 to 64 characters, all ASCII letters, digits or hyphens.
  if (token.empty() || token.size() > 64) return std::nullopt;
  for (char c : token) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return std::nullopt;
  }
  return std::string(token);
}

std::string angle_bracket_content(std::string_view header) {
  const std::size_t open = header.rfind('<');
  std::string_view text = tax::trim_white_space(open == std::string_view::npos ? header : header.substr(open + 1));
  while (text.ends_with('>')) text.remove_suffix(1);
  text = tax::trim_white_space(text);
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool references_own_message(std::optional<std::string_view> message_id, std::optional<std::string_view> sender,
                            const std::vector<std::string>& addresses) {
  if (!message_id) return false;
  std::string_view id = tax::trim_white_space(*message_id);
  while (id.ends_with('>')) id.remove_suffix(1);
  const std::string suffix = "@" + std::string(kLocalMailDomain);
  // Something must stand before the "@", so the bare suffix is not enough.
  if (id.size() <= suffix.size() || !id.ends_with(suffix)) return false;
  if (!sender) return false;
  const std::string address = angle_bracket_content(*sender);
  // The sender's address is in lower case by now, so the addresses must be passed in lower case to
  // match.
  return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

bool is_dispatch_key(std::string_view text) {
  // The hyphenated form has 36 characters, so a text of 32 can only be the plain one and needs no
  // second test.
  if (text.size() == 32) return std::all_of(text.begin(), text.end(), is_hex);
  return database::is_uuid_text(text);
}

}  // namespace moraven::mail_message
