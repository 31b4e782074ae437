/*
 * Cleans an account's SMTP settings in place, then checks them and returns the first problem as a
 * translated text. The changes come before the checks, so a failed call still leaves the record
 * trimmed and lower-cased. The stricter certificate name check stands apart: a host such as
 * "mail_server.example" passes the normalizing but not that check.
 */
#include "smtp/configuration.hpp"

#include <arpa/inet.h>

#include <string>

#include "i18n/labels.hpp"
#include "i18n/translate.hpp"
#include "mail_message/mailbox.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::smtp {

bool is_valid_server_address(std::string_view host, std::uint16_t port) {
  return port != 0 && !host.empty() && host.size() <= 253 && host.find_first_of("/:@") == std::string_view::npos &&
         !mail_message::has_control_character(host);
}

bool is_tls_server_name(std::string_view host) {
  in_addr address{};
  if (inet_pton(AF_INET, std::string(host).c_str(), &address) == 1) return true;
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  // Runs one step past the end so that the last label is checked like one before a dot: "mail."
  // fails at i = 5 with an empty label.
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      // The empty label is tested first, which keeps host[i - 1] from being read at i = 0.
      if (label == 0 || label > 63 || host[i - 1] == '-' || host[i - label] == '-') return false;
      label = 0;
      continue;
    }
    const char c = host[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    ++label;
  }
  return true;
}

Status normalize_smtp_configuration(records::SmtpConfiguration& configuration) {
  // The password is the one text left untouched, since blanks may belong to it.
  configuration.host = i18n::lower_case(tax::trim_white_space(configuration.host));
  configuration.username = std::string(tax::trim_white_space(configuration.username));
  configuration.fromName = std::string(tax::trim_white_space(configuration.fromName));
  configuration.fromEmail = i18n::lower_case(tax::trim_white_space(configuration.fromEmail));
  if (!is_valid_server_address(configuration.host, configuration.port))
    return fail(i18n::translate("core-mail.smtpServerInvalid"));
  if (configuration.username.empty() || configuration.username.size() > 320 || configuration.password.empty() ||
      configuration.password.size() > 1024)
    return fail(i18n::translate("core-mail.smtpLoginInvalid"));
  if (!mail_message::is_valid_display_name(configuration.fromName))
    return fail(i18n::translate("core-mail.senderNameInvalid"));
  // Only a parse error matters here; the parsed mailbox is dropped.
  TRY(mail_message::parse_mailbox(configuration.fromEmail, std::nullopt));
  return {};
}

}  // namespace moraven::smtp
