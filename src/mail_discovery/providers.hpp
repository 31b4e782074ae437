#pragma once
// The well-known mail providers, recognised by the address's domain or by
// the domain's MX hosts, and the reading of an autoconfig document.

#include <optional>
#include <string>
#include <vector>

#include "mail_discovery/guess.hpp"

namespace moraven::mail_discovery {

// MX tests of the provider table's rows.
[[nodiscard]] bool is_microsoft_mx_host(std::string_view host);
[[nodiscard]] bool is_google_mx_host(std::string_view host);
[[nodiscard]] bool is_hetzner_mx_host(std::string_view host);
[[nodiscard]] bool is_strato_mx_host(std::string_view host);
[[nodiscard]] bool is_netcup_mx_host(std::string_view host);
[[nodiscard]] bool is_ionos_mx_host(std::string_view host);

// The first row of the table that an MX host or the domain matches.
[[nodiscard]] std::optional<MailServerGuess> known_mail_providers(const MailAddress& address,
                                                                  const std::vector<std::string>& mx_hosts);

// "%EMAILADDRESS%" and then "%EMAILLOCALPART%" replaced.
[[nodiscard]] std::string fill_autoconfig_placeholders(std::string_view text, std::string_view address,
                                                       std::string_view local_part);
// The proposal of an autoconfig document: its first IMAP server over TLS and
// its first SMTP server over TLS or STARTTLS, both with a password login and
// one user name; none when the document offers no such pair.
[[nodiscard]] std::optional<MailServerGuess> parse_autoconfig(std::string_view document, const MailAddress& address);

}  // namespace moraven::mail_discovery
