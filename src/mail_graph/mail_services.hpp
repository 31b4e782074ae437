#pragma once
// The build's settings of Microsoft 365 mail: the identity platform and
// Graph addresses and the application's registration there. This build
// carries no registration, so a sign-in answers "core-mail.clientIdMissing";
// tests put their local servers and a client id in their place.

#include <functional>
#include <string>

namespace moraven::mail_graph {

struct MailServices {
  std::string identity_base = "https://login.microsoftonline.com";
  std::string graph_base = "https://graph.microsoft.com/v1.0";
  std::string client_id;
  std::string client_secret;  // none: a public client
  // Shows the sign-in page in the system browser; false when it cannot.
  std::function<bool(const std::string& url)> open_browser;
};

[[nodiscard]] MailServices mail_services();
// Replaces the settings for the rest of the process (the tests' servers).
void use_mail_services(MailServices services);

[[nodiscard]] std::string microsoft_authorize_url(const MailServices& services);
[[nodiscard]] std::string microsoft_token_url(const MailServices& services);

}  // namespace moraven::mail_graph
