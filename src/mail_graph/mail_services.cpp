/*
 * Keeps one process-wide set of Microsoft mail settings behind a mutex and builds the sign-in and
 * token addresses from a set passed in. Readers get a copy, so a later replacement leaves a set
 * already handed out unchanged.
 */
#include "mail_graph/mail_services.hpp"

#include <mutex>

#include "updates/check.hpp"

namespace moraven::mail_graph {

namespace {

std::mutex services_mutex;

// Call only with services_mutex held: the reference is to the shared object.
MailServices& current() {
  static MailServices services{.open_browser = [](const std::string& url) {
    return updates::open_url_in_browser(url, "").has_value();
  }};
  return services;
}

}  // namespace

MailServices mail_services() {
  std::lock_guard hold(services_mutex);
  return current();
}

void use_mail_services(MailServices services) {
  std::lock_guard hold(services_mutex);
  current() = std::move(services);
}

std::string microsoft_authorize_url(const MailServices& services) {
  return services.identity_base + "/common/oauth2/v2.0/authorize";
}

std::string microsoft_token_url(const MailServices& services) {
  return services.identity_base + "/common/oauth2/v2.0/token";
}

}  // namespace moraven::mail_graph
