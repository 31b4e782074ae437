#pragma once
// The settings the discovery proposes for a new mail address, and the
// address checked and taken apart.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "records/json.hpp"
#include "records/mail.hpp"

namespace moraven::mail_discovery {

struct MailServerGuess {
  std::string providerName;
  std::optional<std::string> oauthProvider;  // "microsoft" for the browser sign-in
  std::string emailAddress;
  std::string username;
  std::string imapHost;
  std::uint16_t imapPort = 993;
  std::string smtpHost;
  std::uint16_t smtpPort = 0;
  records::SmtpSecurity smtpSecurity = records::SmtpSecurity::tls;
  friend bool operator==(const MailServerGuess&, const MailServerGuess&) = default;
};

constexpr auto record_form(records::FormOf<MailServerGuess>) {
  return records::record("MailServerGuess", records::Strict,
                         records::always("providerName", &MailServerGuess::providerName),
                         records::optional("oauthProvider", &MailServerGuess::oauthProvider),
                         records::always("emailAddress", &MailServerGuess::emailAddress),
                         records::always("username", &MailServerGuess::username),
                         records::always("imapHost", &MailServerGuess::imapHost),
                         records::always("imapPort", &MailServerGuess::imapPort),
                         records::always("smtpHost", &MailServerGuess::smtpHost),
                         records::always("smtpPort", &MailServerGuess::smtpPort),
                         records::always("smtpSecurity", &MailServerGuess::smtpSecurity));
}

struct MailAddress {
  std::string address;     // trimmed, lower case
  std::string local_part;  // before the at sign
  std::string domain;      // in ASCII form
};

// The address trimmed and in lower case, with a public mail domain.
[[nodiscard]] Result<MailAddress> validate_mail_address(std::string_view text);

// The host equals the domain or ends with "." and the domain (bytes compared).
[[nodiscard]] bool is_domain_or_subdomain(std::string_view host, std::string_view domain);

}  // namespace moraven::mail_discovery
