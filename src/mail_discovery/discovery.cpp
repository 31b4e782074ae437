/*
 * Proposes mail server settings for an address, from built-in knowledge where possible and
 * otherwise from the network. Three autoconfig documents, the SRV records and the MX records are
 * then looked up at the same time, and the answers are ranked in a fixed order, so the speed of a
 * reply has no influence on the choice. A source that fails counts as one without a proposal. The
 * settings are shared by the process behind a mutex, and each discovery works on its own copy.
 */
#include "mail_discovery/discovery.hpp"

#include <algorithm>
#include <future>
#include <mutex>

#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "mail_discovery/dns.hpp"
#include "mail_discovery/providers.hpp"
#include "platform/http/http.hpp"

namespace moraven::mail_discovery {

namespace http = platform::http;

namespace {

constexpr std::chrono::seconds kDnsLimit{5};
// Given to the request and again to the reading of the body, so a larger document is dropped
// rather than parsed in part.
constexpr std::uint64_t kAutoconfigLimit = 262'144;

std::mutex settings_mutex;
// Returns a reference to the shared object, so callers hold `settings_mutex` for as long as they
// use it.
DiscoverySettings& current_settings() {
  static DiscoverySettings settings;
  return settings;
}

std::optional<MailServerGuess> fetch_autoconfig(const http::Client& client, const std::string& url,
                                                const MailAddress& address) {
  auto answer = client.send(http::Request(http::Method::get, url).limit(kAutoconfigLimit));
  if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
  const auto body = http::read_body_limited(std::move(*answer), kAutoconfigLimit);
  // The parser gets only valid UTF-8; a document in another encoding counts as not found.
  if (!body || !database::is_valid_utf8(*body)) return std::nullopt;
  return parse_autoconfig(*body, address);
}

// DNS names may end in a dot and ignore case, while the domain comparison is exact:
// "Mail.Example.ORG." becomes "mail.example.org". A target of "." becomes empty.
std::string normalised_target(std::string target) {
  while (!target.empty() && target.back() == '.') target.pop_back();
  std::transform(target.begin(), target.end(), target.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  return target;
}

std::optional<MailServerGuess> from_service_records(const std::optional<std::string>& servers, const MailAddress& address) {
  const auto lookup = [&](const std::string& service) -> std::optional<std::pair<std::string, std::uint16_t>> {
    // Each lookup runs in a thread of its own and opens its own resolver, so none is shared
    // between them.
    auto resolver = DnsResolver::open(servers);
    if (!resolver) return std::nullopt;
    // The closing dot makes the name absolute, as in "_imaps._tcp.example.org.", so no local
    // search domain is appended.
    const auto records = resolver->srv(service + "._tcp." + address.domain + ".", kDnsLimit);
    return records ? best_srv_target(*records, address.domain) : std::nullopt;
  };
  auto imaps = std::async(std::launch::async, lookup, "_imaps");
  auto submissions = std::async(std::launch::async, lookup, "_submissions");
  auto submission = std::async(std::launch::async, lookup, "_submission");
  const auto imap = imaps.get();
  const auto tls = submissions.get();
  const auto start_tls = submission.get();
  // A proposal needs both directions: an IMAP server and at least one way to send. Half a result
  // is dropped.
  if (!imap || (!tls && !start_tls)) return std::nullopt;
  // Direct TLS is preferred; STARTTLS is taken when no usable "_submissions" record exists.
  const auto& smtp = tls ? *tls : *start_tls;
  return MailServerGuess{address.domain, std::nullopt, address.address, address.address, imap->first, imap->second,
                         smtp.first, smtp.second, tls ? records::SmtpSecurity::tls : records::SmtpSecurity::startTls};
}

std::optional<MailServerGuess> from_mx_hosts(const std::optional<std::string>& servers, const MailAddress& address) {
  auto resolver = DnsResolver::open(servers);
  if (!resolver) return std::nullopt;
  auto records = resolver->mx(address.domain + ".", kDnsLimit);
  if (!records) return std::nullopt;
  // The lowest preference value is the preferred mail host, so it goes first; hosts with equal
  // values keep the order of the answer.
  std::stable_sort(records->begin(), records->end(),
                   [](const MxRecord& a, const MxRecord& b) { return a.preference < b.preference; });
  std::vector<std::string> hosts;
  for (const auto& record : *records) hosts.push_back(record.exchange);
  return known_mail_providers(address, hosts);
}

}  // namespace

// Hands out a copy, so a discovery already under way isn't affected when the settings are
// replaced.
DiscoverySettings discovery_settings() {
  std::lock_guard hold(settings_mutex);
  return current_settings();
}

void use_discovery_settings(DiscoverySettings settings) {
  std::lock_guard hold(settings_mutex);
  current_settings() = std::move(settings);
}

std::optional<std::pair<std::string, std::uint16_t>> best_srv_target(const std::vector<SrvRecord>& records,
                                                                     std::string_view domain) {
  const SrvRecord* best = nullptr;
  std::string best_target;
  for (const auto& record : records) {
    std::string target = normalised_target(record.target);
    // Only servers within the address's own domain are proposed. This also drops the empty target,
    // which in DNS says that the service isn't offered.
    if (!is_domain_or_subdomain(target, domain)) continue;
    // The lowest priority wins, then the highest weight, and the first record on a tie. Of
    // priority and weight 10/5, 10/20 and 20/90 the second is chosen. Unlike the weighted random
    // pick usual for SRV, the result is the same for the same answer.
    if (!best || record.priority < best->priority || (record.priority == best->priority && record.weight > best->weight)) {
      best = &record;
      best_target = std::move(target);
    }
  }
  if (!best) return std::nullopt;
  return std::make_pair(best_target, best->port);
}

Result<std::optional<MailServerGuess>> discover_mail_account(std::string_view email) {
  const MailAddress address = TRY(validate_mail_address(email));
  // Providers recognised by the address alone are answered without any network access.
  if (auto known = known_mail_providers(address, {})) return known;
  const DiscoverySettings settings = discovery_settings();
  auto builder = http::http_client_builder()
                     .connect_timeout(std::chrono::seconds(5))
                     .whole_timeout(std::chrono::seconds(8))
                     .connect_to(settings.connect_to);
  if (settings.trust_anchor) builder.trust_anchor(*settings.trust_anchor);
  auto client = builder.build();
  if (!client) return fail(i18n::translate("core-mail.discoveryUnavailable"));
  // The order is a ranking: the first of these that yields a guess is used, even if a later one
  // answered sooner.
  const std::vector<std::string> urls = {"https://autoconfig." + address.domain + "/mail/config-v1.1.xml",
                                         "https://" + address.domain + "/.well-known/autoconfig/mail/config-v1.1.xml",
                                         settings.isp_database + "/v1.1/" + address.domain};
  // The jobs refer to the client, the address and the settings above. Futures from std::async wait
  // in their destructors, and being declared later they are destroyed first, so those objects
  // outlast the jobs.
  std::vector<std::future<std::optional<MailServerGuess>>> documents;
  for (const auto& url : urls)
    documents.push_back(std::async(std::launch::async, [&, url] { return fetch_autoconfig(*client, url, address); }));
  auto services = std::async(std::launch::async, [&] { return from_service_records(settings.dns_servers, address); });
  auto mx = std::async(std::launch::async, [&] { return from_mx_hosts(settings.dns_servers, address); });
  std::vector<std::optional<MailServerGuess>> fetched;
  // Every result is collected before the choice, so the wait is that of the slowest source.
  for (auto& document : documents) fetched.push_back(document.get());
  const auto by_services = services.get();
  const auto by_mx = mx.get();
  // MX hosts that point to a provider with OAuth sign-in outrank even a published document; other
  // MX matches come after the documents.
  if (by_mx && by_mx->oauthProvider) return by_mx;
  for (const auto& guess : fetched)
    if (guess) return guess;
  if (by_mx) return by_mx;
  // May be empty: finding no settings is a success without a guess, not an error.
  return by_services;
}

}  // namespace moraven::mail_discovery
