#pragma once
// The SMTP settings of an account as sending checks and stores them.

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "records/mail.hpp"

namespace moraven::smtp {

// A port other than 0 and a host of 1 to 253 bytes without "/", ":", "@"
// and control characters (the incoming server is checked the same way).
[[nodiscard]] bool is_valid_server_address(std::string_view host, std::uint16_t port);

// Whether the host can be the name a server certificate is checked against:
// an IPv4 address or a DNS name of ASCII letters, digits and "-".
[[nodiscard]] bool is_tls_server_name(std::string_view host);

// Trims and lower-cases host and sender address, trims user and sender
// name, then checks server, login, sender name and sender address.
[[nodiscard]] Status normalize_smtp_configuration(records::SmtpConfiguration& configuration);

}  // namespace moraven::smtp
