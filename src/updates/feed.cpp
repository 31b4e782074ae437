/*
 * Decides whether a feed and the installer it names may be used. An address is parsed first, and
 * the feed's signature address is derived from it. The feed then passes its signature, format,
 * version floor, program version and package address in that order, each step relying on those
 * before it. The resulting release carries the signature and version that the downloaded archive
 * must match later. The floor is stored under the feed's address text and only rises, so each
 * address has its own.
 */
#include "updates/feed.hpp"

#include <curl/curl.h>

#include <memory>

#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "platform/http/http.hpp"
#include "storage/credential_store.hpp"
#include "updates/signature.hpp"

namespace moraven::updates {
namespace {

std::string part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

// part() returns an empty text for a missing part and for an empty one alike; this one tells
// whether the part is there at all.
bool has_part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  bool present = curl_url_get(url, which, &value, 0) == CURLUE_OK && value != nullptr;
  curl_free(value);
  return present;
}

std::string subject() { return i18n::translate("core-storage.subjectUpdateFloor"); }

}  // namespace

std::optional<Address> parse_address(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::nullopt;
  std::string owned(text);
  // The flag lets schemes that the library does not support parse too, so the caller can call them
  // insecure instead of not configured. Text without a scheme fails here.
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  Address out;
  out.text = owned;
  out.scheme = part(url.get(), CURLUPART_SCHEME);
  out.host = part(url.get(), CURLUPART_HOST);
  out.path = part(url.get(), CURLUPART_PATH);
  out.query = part(url.get(), CURLUPART_QUERY);
  char* port = nullptr;
  // With the default port filled in, an address without a port and the same one with ":443" both
  // give 443 under https and so compare as the same server.
  if (curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) {
    out.port = static_cast<unsigned>(std::strtoul(port, nullptr, 10));
  }
  curl_free(port);
  if (has_part(url.get(), CURLUPART_USER) || has_part(url.get(), CURLUPART_PASSWORD) ||
      has_part(url.get(), CURLUPART_FRAGMENT) || out.host.empty())
    out.scheme += "#notplain";  // marks an address that is not plain; never equals "https"
  return out;
}

Result<Address> check_update_address(std::string_view text) {
  auto address = parse_address(text);
  if (!address) return fail(i18n::translate("core-storage.updatesNotConfigured"));
  if (address->scheme != "https" || !platform::http::url_is_plain(text))
    return fail(i18n::translate("core-storage.updateAddressInsecure"));
  return *address;
}

std::string signature_address(const Address& feed) {
  std::string out = feed.scheme + "://" + feed.host;
  // A bare IPv6 host needs brackets, or the colon before the port could not be told from those
  // within the host.
  if (feed.host.find(':') != std::string::npos && !feed.host.starts_with('['))
    out = feed.scheme + "://[" + feed.host + "]";
  out += ":" + std::to_string(feed.port);
  out += feed.path + ".sig";
  if (!feed.query.empty()) out += "?" + feed.query;
  return out;
}

std::optional<Address> check_download_address(std::string_view package, const Address& feed) {
  auto address = parse_address(package);
  if (!address || address->scheme != "https" || !platform::http::url_is_plain(package)) return std::nullopt;
  // Path and query may differ from the feed's, but scheme, host and port may not: a feed on port
  // 443 cannot name a package on port 8443 of the same host.
  if (address->host != feed.host || address->port != feed.port || feed.scheme != "https") return std::nullopt;
  return address;
}

Result<std::optional<VerifiedRelease>> verify_update_feed(std::string_view feed_bytes,
                                                          std::string_view signature_bytes,
                                                          std::string_view public_key, const Address& feed,
                                                          std::string_view target, const Version& program,
                                                          const std::optional<Version>& floor) {
  // Comes before the parsing, so no content of an unsigned feed can influence the result or the
  // error text.
  if (!database::is_valid_utf8(signature_bytes) || !verify_detached_signature(feed_bytes, signature_bytes, public_key))
    return fail(i18n::translate("core-storage.feedUnsigned"));
  auto document = records::read_json<Feed>(feed_bytes);
  if (!document) return fail(i18n::translate("core-storage.feedFormatUnknown"));
  auto version = parse_version(document->version);
  if (!version) return fail(i18n::translate("core-storage.feedVersionInvalid"));
  // Comes before the comparison with the program: with a floor of 2.2.0, a feed for 2.1.0 is an
  // error and not merely "nothing newer". A version equal to the floor passes, since the current
  // release is read again at later checks.
  if (floor && compare(*version, *floor) < 0)
    return fail(i18n::translate("core-storage.feedBelowFloor",
                                {{"version", normal_form(*version)}, {"floor", normal_form(*floor)}}));
  // Comes before the platform lookup, so an old feed without an entry for this target means no
  // update and not a failure.
  if (compare(*version, program) <= 0) return std::optional<VerifiedRelease>{};
  auto entry = document->platforms.find(std::string(target));
  if (entry == document->platforms.end())
    return fail(i18n::translate("core-storage.feedWithoutPlatform",
                                {{"version", normal_form(*version)}, {"target", target}}));
  auto package = check_download_address(entry->second.url, feed);
  if (!package) return fail(i18n::translate("core-storage.feedAddressInvalid"));
  return std::optional<VerifiedRelease>(
      VerifiedRelease{std::move(*package), entry->second.signature, document->notes, std::move(*version)});
}

Result<std::optional<Version>> load_update_floor(const Address& feed) {
  auto stored = TRY(storage::load_credential_json<Floor>(std::string(kFloorService), feed.text, subject()));
  if (!stored) return std::optional<Version>{};
  auto version = parse_version(stored->version);
  // A stored floor that cannot be read is an error; taking it for an absent one would let older
  // feeds through again.
  if (!version) return fail(storage::credential_damaged_error(subject()));
  return std::optional<Version>(std::move(*version));
}

Status store_update_floor(const Address& feed, const Version& version) {
  auto current = TRY(load_update_floor(feed));
  // Keeps the floor from sinking: with 2.2.0 stored, neither 2.1.0 nor 2.2.0 writes anything. A
  // floor that fails to load is not overwritten either.
  if (current && compare(*current, version) >= 0) return {};
  return storage::store_credential_json(std::string(kFloorService), feed.text, Floor{normal_form(version)},
                                        subject());
}

std::optional<std::string> installer_version_text(std::string_view archive) {
  // An uncompressed POSIX tar archive: 512-byte headers, contents padded to 512.
  std::size_t at = 0;
  while (at + 512 <= archive.size()) {
    std::string_view header = archive.substr(at, 512);
    if (header.find_first_not_of('\0') == std::string_view::npos) return std::nullopt;  // end of archive
    std::string_view name = header.substr(0, 100);
    name = name.substr(0, name.find('\0'));
    std::string_view prefix = header.substr(345, 155);
    prefix = prefix.substr(0, prefix.find('\0'));
    std::string full = prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
    std::string_view size_field = header.substr(124, 12);
    std::uint64_t size = 0;
    for (char c : size_field) {
      if (c == '\0' || c == ' ') break;
      // The size is octal text, so "00000000006" is 6. Any other character ends the search, as the
      // next header could not be located.
      if (c < '0' || c > '7') return std::nullopt;
      size = size * 8 + static_cast<std::uint64_t>(c - '0');
    }
    char type = header[156];
    std::string_view base = full;
    if (base.starts_with("./")) base.remove_prefix(2);
    auto slash = base.find('/');
    bool top_or_one_folder =
        slash == std::string_view::npos || base.find('/', slash + 1) == std::string_view::npos;
    auto last = base.substr(base.rfind('/') == std::string_view::npos ? 0 : base.rfind('/') + 1);
    if ((type == '0' || type == '\0') && top_or_one_folder && last == "VERSION") {
      // The first matching member decides: if it is cut off or longer than 64 bytes, the result is
      // none and no later one is tried.
      if (at + 512 + size > archive.size() || size > 64) return std::nullopt;
      std::string_view value = archive.substr(at + 512, size);
      if (value.ends_with('\n')) value.remove_suffix(1);
      if (value.ends_with('\r')) value.remove_suffix(1);
      return std::string(value);
    }
    // Rounds up to whole blocks: 0 bytes take none, 6 take one and 513 take two. The bound is
    // checked before `at` moves, so a header claiming more than the archive holds ends the walk.
    std::uint64_t blocks = (size + 511) / 512;
    if (blocks > (archive.size() - at) / 512) return std::nullopt;
    at += 512 + blocks * 512;
  }
  return std::nullopt;
}

Status verify_update_archive(std::string_view installer, const VerifiedRelease& release,
                             std::string_view public_key) {
  if (!verify_detached_signature(installer, release.signature, public_key))
    return fail(i18n::translate("core-storage.archiveSignatureMismatch"));
  auto bundled = installer_version_text(installer);
  if (!bundled || !database::is_valid_utf8(*bundled))
    return fail(i18n::translate("core-storage.archiveVersionUnreadable"));
  auto version = parse_version(*bundled);
  // Both tests must hold, so versions that rank as equal but differ in their normal form are
  // refused as well.
  if (!version || compare(*version, release.version) != 0 ||
      normal_form(*version) != normal_form(release.version))
    return fail(i18n::translate("core-storage.archiveVersionMismatch",
                                {{"bundled", *bundled}, {"version", normal_form(release.version)}}));
  return {};
}

}  // namespace moraven::updates
