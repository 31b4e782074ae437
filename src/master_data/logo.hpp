#pragma once
// A partner's logo from its own web site: the domain of its website or
// business mail address, the icon links of the home page, the first icon
// that is an image, answered as a data URL. Every problem ends in "no logo".
//
// The lookup only connects to public addresses: a domain that resolves to a
// loopback, private or link-local address is not contacted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moraven::master_data {

struct IconCandidate {
  std::uint32_t priority = 0;
  bool appleTouch = false;
  std::string url;
};

// Options of one lookup call. Both exist for tests against a local server
// only; the command always uses the defaults.
struct LogoOptions {
  bool allow_loopback = false;
  std::optional<std::uint16_t> port;
};

[[nodiscard]] std::optional<std::string> logo_domain(std::string_view website, std::string_view email);
[[nodiscard]] bool is_plausible_domain(std::string_view text);
[[nodiscard]] bool url_within_domain(std::string_view url, std::string_view domain);
[[nodiscard]] std::optional<IconCandidate> parse_icon_link(std::string_view tag, std::string_view base_url,
                                                           std::string_view domain);
[[nodiscard]] std::vector<std::string> icon_candidates(std::string_view page, std::string_view base_url,
                                                       std::string_view domain);
// "image/png" and the like, from the first bytes.
[[nodiscard]] std::optional<std::string> image_type(std::string_view bytes);
// Whether an address (text form) may be contacted: not loopback, private,
// link-local, unspecified or multicast.
[[nodiscard]] bool is_public_address(std::string_view address);

[[nodiscard]] std::optional<std::string> download_logo(const std::string& domain,
                                                       const LogoOptions& options = {});
[[nodiscard]] std::optional<std::string> fetch_partner_logo(std::string_view website, std::string_view email,
                                                            const LogoOptions& options = {});

}  // namespace moraven::master_data
