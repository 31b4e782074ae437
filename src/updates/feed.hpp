#pragma once
// The signed update feed: addresses, records, the checks in their order, the
// anti-rollback floor kept per feed address, and the check of a downloaded
// installer.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/json.hpp"
#include "updates/version.hpp"

namespace moraven::updates {

// A parsed https address.
struct Address {
  std::string text;  // the address as written
  std::string scheme, host, path, query;
  unsigned port = 443;  // the written port, or the scheme's default
};

struct FeedPlatform {
  std::string url;
  std::string signature;
};

struct Feed {
  std::string version;
  std::optional<std::string> notes;
  std::map<std::string, FeedPlatform> platforms;
};

struct Floor {
  std::string version;
};

struct VerifiedRelease {
  Address package;
  std::string signature;
  std::optional<std::string> notes;
  Version version;
};

inline constexpr std::string_view kFloorService = "de.moraven.updates";

// Parses any address (none when it does not parse).
[[nodiscard]] std::optional<Address> parse_address(std::string_view text);
// An https address with a host and no user, password or fragment.
[[nodiscard]] Result<Address> check_update_address(std::string_view text);
// The feed address with ".sig" after its path.
[[nodiscard]] std::string signature_address(const Address& feed);
// The package address when it lies on the feed's own server.
[[nodiscard]] std::optional<Address> check_download_address(std::string_view package, const Address& feed);

// None (nothing newer), a release, or the failure text.
[[nodiscard]] Result<std::optional<VerifiedRelease>> verify_update_feed(
    std::string_view feed_bytes, std::string_view signature_bytes, std::string_view public_key,
    const Address& feed, std::string_view target, const Version& program,
    const std::optional<Version>& floor);

[[nodiscard]] Result<std::optional<Version>> load_update_floor(const Address& feed);
[[nodiscard]] Status store_update_floor(const Address& feed, const Version& version);

// The version an installer archive carries: the content of its first member
// named "VERSION" (at the top or in one folder), trimmed of one line end.
[[nodiscard]] std::optional<std::string> installer_version_text(std::string_view archive);
[[nodiscard]] Status verify_update_archive(std::string_view installer, const VerifiedRelease& release,
                                           std::string_view public_key);

}  // namespace moraven::updates

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<updates::FeedPlatform> = record("Platform", Strict,
    always("url", &updates::FeedPlatform::url),
    always("signature", &updates::FeedPlatform::signature));
template <>
inline constexpr auto json_form<updates::Feed> = record("Feed", Strict,
    always("version", &updates::Feed::version),
    optional("notes", &updates::Feed::notes),
    always("platforms", &updates::Feed::platforms));
template <>
inline constexpr auto json_form<updates::Floor> = record("Floor", Strict,
    always("version", &updates::Floor::version));
// clang-format on
}  // namespace moraven::records
