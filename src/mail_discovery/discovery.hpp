#pragma once
// `discover_mail_account`: the proposal for a new address from the built-in
// providers, the autoconfig documents, the service records and the MX hosts
// of its domain. Blocking: the network sources run side by side on threads
// of their own and the call waits for all of them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mail_discovery/guess.hpp"

namespace moraven::mail_discovery {

struct DiscoverySettings {
  std::string isp_database = "https://autoconfig.thunderbird.net";
  // The DNS servers ("127.0.0.1:5353"); none: the system's configuration.
  std::optional<std::string> dns_servers;
  // Certificates trusted besides the system's, and connections sent
  // elsewhere (the tests' servers; see `ClientSettings::connect_to`).
  std::optional<std::filesystem::path> trust_anchor;
  std::vector<std::string> connect_to;
};

[[nodiscard]] DiscoverySettings discovery_settings();
void use_discovery_settings(DiscoverySettings settings);

// The first target of the records that lies in the mail domain: the lowest
// priority, then the highest weight, then the earliest.
[[nodiscard]] std::optional<std::pair<std::string, std::uint16_t>> best_srv_target(const std::vector<struct SrvRecord>& records,
                                                                                   std::string_view domain);

// The proposal, or none when no source found one; an unusable address or no
// HTTP client is a failure.
[[nodiscard]] Result<std::optional<MailServerGuess>> discover_mail_account(std::string_view email);

}  // namespace moraven::mail_discovery
