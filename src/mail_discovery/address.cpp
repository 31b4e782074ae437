/*
 * Checks a typed mail address and splits it into the parts that discovery works with. The text is
 * trimmed and lower-cased first, then its shape is tested, and last its domain is converted to an
 * ASCII host that must be a dotted name and not an IP address. The order matters, because each
 * later test relies on the form the earlier steps produced.
 */
#include <unicode/ucasemap.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <memory>

#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "mail_discovery/guess.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_discovery {

namespace {

// The empty locale gives ICU's language-neutral rules, so the result doesn't depend on the user's
// system language.
std::optional<std::string> lower_case(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  if (U_FAILURE(status)) return std::nullopt;
  // Lower-casing can lengthen UTF-8: "İ" grows from two bytes to three. A result that didn't fit
  // would come back as a failure, not cut short.
  std::string out(text.size() * 3 + 4, '\0');
  status = U_ZERO_ERROR;
  const int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

bool has_control_character(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    std::size_t length = 0;
    // Text that isn't valid UTF-8 is refused in the same way as a control character.
    if (!database::decode_utf8(text, at, code, length)) return true;
    // Works on code points because U+0080 to U+009F take two bytes each in UTF-8 and a byte test
    // would confuse them with parts of letters.
    if (code <= 0x1F || (code >= 0x7F && code <= 0x9F)) return true;
    at += length;
  }
  return false;
}

// The domain as a URL host: its ASCII form, none when it is no host.
std::optional<std::string> ascii_host(std::string_view domain) {
  if (domain.empty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status), &uidna_close);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  const int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                                out.data(), static_cast<int32_t>(out.size()), &info, &status);
  // Hyphen rules do not apply to URL hosts.
  const std::uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // ICU reports a bad name in `info.errors` while the status still says success, so both have to
  // be checked.
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  // The conversion runs without the strict ASCII host rules and lets these characters through; in
  // the URLs built from the domain they would change its meaning.
  if (out.empty() || out.find_first_of(" #%/:<>?@[\\]^|") != std::string::npos) return std::nullopt;
  return out;
}

// A host that the URL rules read as an IPv4 address: its last label is a number.
bool looks_like_ipv4(std::string_view host) {
  std::string_view last = host;
  if (!last.empty() && last.back() == '.') last.remove_suffix(1);
  const auto dot = last.rfind('.');
  if (dot != std::string_view::npos) last = last.substr(dot + 1);
  if (last.empty()) return false;
  if (last.starts_with("0x") || last.starts_with("0X"))
    return std::all_of(last.begin() + 2, last.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  return std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<MailAddress> validate_mail_address(std::string_view text) {
  const auto lowered = lower_case(tax::trim_white_space(text));
  if (!lowered) return fail(i18n::translate("core-mail.addressInvalid"));
  const std::string& address = *lowered;
  const auto at = address.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size())
    return fail(i18n::translate("core-mail.addressIncomplete"));
  // Lengths are in bytes after lower-casing: `at` equals the size of the local part, so 64 bytes
  // still pass.
  if (address.find('@', at + 1) != std::string::npos || has_control_character(address) || at > 64 ||
      address.size() > 254)
    return fail(i18n::translate("core-mail.addressInvalid"));
  const std::string_view domain = std::string_view(address).substr(at + 1);
  if (domain.starts_with("[")) return fail(i18n::translate("core-mail.discoveryDomainRequired"));
  const auto host = ascii_host(domain);
  if (!host) return fail(i18n::translate("core-mail.domainInvalid"));
  // Tested on the converted host, since the conversion maps full-width digits to plain ones.
  if (looks_like_ipv4(*host)) return fail(i18n::translate("core-mail.discoveryDomainRequired"));
  if (*host == "localhost" || host->find('.') == std::string::npos)
    return fail(i18n::translate("core-mail.discoveryPublicDomainRequired"));
  // The full address keeps its domain in the typed script, lower-cased, while the last value is
  // the ASCII form for DNS and URLs.
  return MailAddress{address, address.substr(0, at), *host};
}

// The dot before the suffix is required: "mail.example.org" belongs to "example.org",
// "myexample.org" does not. The comparison is by bytes, so both sides must already be in lower
// case.
bool is_domain_or_subdomain(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

}  // namespace moraven::mail_discovery
