/*
 * Turns a website or mail address into a data URL holding an image from that domain.
 * fetch_partner_logo picks the domain and hands it to download_logo, which reads the home page,
 * ranks the icons it links, appends two well-known paths and tries the list in order until the
 * bytes look like an image. Page and icons go through one Lookup, so they share a single deadline,
 * and every hop has its scheme and host address checked before a request is sent. Failures travel
 * as empty optionals, and a failed icon gives way to the next one.
 */
#include "master_data/logo.hpp"

// Has to stand before pcre2.h is included, as it selects the 8-bit versions of the functions and
// types used below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <pcre2.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>

#include "master_data/checks.hpp"
#include "master_data/keys.hpp"
#include "master_data/network.hpp"
#include "platform/http/http.hpp"

namespace moraven::master_data {

namespace {

using Clock = std::chrono::steady_clock;

// 512 KiB for the page and 256 KiB for an icon. Lookup::get turns a longer body into a TooLarge
// error, so an oversized page yields no links and an oversized icon is passed over.
constexpr std::uint64_t kPageLimit = 524288;
constexpr std::uint64_t kIconLimit = 262144;

// Mail providers, whose domain says nothing about the partner's own site. Entries must be lower
// case and without a leading dot: logo_domain lower-cases the address first and adds the dot
// itself to match subdomains.
constexpr std::array<std::string_view, 45> kFreeMailDomains = {
    "gmail.com",    "googlemail.com", "yahoo.com",    "yahoo.de",    "ymail.com",   "outlook.com",
    "outlook.de",   "hotmail.com",    "hotmail.de",   "live.com",    "live.de",     "msn.com",
    "icloud.com",   "me.com",         "mac.com",      "aol.com",     "aol.de",      "gmx.de",
    "gmx.net",      "gmx.at",         "gmx.ch",       "gmx.com",     "web.de",      "t-online.de",
    "freenet.de",   "arcor.de",       "posteo.de",    "mailbox.org", "vodafone.de", "online.de",
    "email.de",     "mail.de",        "kabelmail.de", "1und1.de",    "proton.me",   "protonmail.com",
    "tutanota.com", "tuta.io",        "zoho.com",     "yandex.com",  "mail.ru",     "bluewin.ch",
    "a1.net",       "chello.at",      "aon.at"};

// The cast matters: std::tolower is undefined for negative values, which bytes above 0x7F become
// where char is signed.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

using platform::http::UrlParts;
using platform::http::parse_url;
using platform::http::resolve_url;

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Copies the part and frees libcurl's string, so the caller owns an ordinary std::string. An
// absent part and an error both give nullopt.
std::optional<std::string> get_part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// Patterns compiled once and shared.
struct Pattern {
  // A pattern that fails to compile leaves `code` null, which for_each_match treats as having no
  // matches.
  explicit Pattern(const char* text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr);
  }
  pcre2_code* code = nullptr;
};

// Compiled on the first call; a local static is initialised once even when threads race. The \b
// keeps longer tag names out, and [^>]* lets a tag run over line breaks.
const Pattern& link_pattern() {
  static const Pattern p(R"((?is)<link\b[^>]*>)");
  return p;
}
// Group 1 is the name. The value lands in group 2 (double quotes), 3 (single quotes) or 4 (bare),
// and a match sets just one of these.
const Pattern& attribute_pattern() {
  static const Pattern p(R"re((?is)([a-z-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re");
  return p;
}

// Calls `each` with the ovector of every match, in order.
template <class F>
void for_each_match(const Pattern& pattern, std::string_view text, F each) {
  if (pattern.code == nullptr) return;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(pattern.code, nullptr), &pcre2_match_data_free);
  std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
      pcre2_match_context_create(nullptr), &pcre2_match_context_free);
  // Bounds the backtracking on a page from outside. Hitting the limit gives a negative code, which
  // ends the loop just as "no match" does.
  pcre2_set_match_limit(context.get(), 1000000);
  PCRE2_SIZE start = 0;
  while (start <= text.size()) {
    const int rc = pcre2_match(pattern.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0,
                               data.get(), context.get());
    if (rc < 0) return;
    const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data.get());
    auto group = [&](int g) -> std::optional<std::string_view> {
      // rc is one more than the highest group that matched, so later groups are ruled out before
      // their offsets are read. A double-quoted attribute gives rc 3, and groups 3 and 4 stop
      // here.
      if (g >= rc || v[2 * g] == PCRE2_UNSET) return std::nullopt;
      return text.substr(v[2 * g], v[2 * g + 1] - v[2 * g]);
    };
    each(group);
    // After an empty match the search moves on by one byte; otherwise it would find the same spot
    // again without end.
    start = v[1] > v[0] ? v[1] : v[0] + 1;
  }
}

std::string replace_amp(std::string text) {
  std::size_t at = 0;
  while ((at = text.find("&amp;", at)) != std::string::npos) {
    text.replace(at, 5, "&");
    // Steps past the new "&", so text is decoded once: "&amp;amp;" becomes "&amp;" and not "&".
    ++at;
  }
  return text;
}

// Largest width in a `sizes` value: "16x16 192x192 any" gives 192, since "any" has no x. `found`
// tells a stated width of 0 from no width at all; it is set but never cleared, so the caller
// starts it at false. Expects lower-case text, as only a small x is looked for.
std::uint32_t width_of_sizes(std::string_view sizes, bool& found) {
  std::uint32_t best = 0;
  std::size_t i = 0;
  while (i < sizes.size()) {
    while (i < sizes.size() && std::isspace(static_cast<unsigned char>(sizes[i]))) ++i;
    std::size_t end = i;
    while (end < sizes.size() && !std::isspace(static_cast<unsigned char>(sizes[end]))) ++end;
    std::string_view word = sizes.substr(i, end - i);
    i = end;
    const auto x = word.find('x');
    if (x == std::string_view::npos) continue;
    std::string_view number = word.substr(0, x);
    // std::from_chars accepts no leading plus sign.
    if (number.starts_with('+')) number.remove_prefix(1);
    std::uint32_t width = 0;
    auto r = std::from_chars(number.data(), number.data() + number.size(), width);
    // The digits must fill the whole part before the x. "1a6x16" is skipped because parsing stops
    // at the "a", and a width beyond 32 bits because from_chars reports it as out of range.
    if (number.empty() || r.ec != std::errc() || r.ptr != number.data() + number.size()) continue;
    found = true;
    best = std::max(best, width);
  }
  return best;
}

// A public address (or, in tests, a loopback one).
bool address_may_be_contacted(std::string_view address, const LogoOptions& options) {
  const bool loopback = address.starts_with("127.") || address == "::1";
  return is_public_address(address) || (options.allow_loopback && loopback);
}

// All addresses the host resolves to must be public (or, in tests, loopback).
bool host_may_be_contacted(const std::string& host, const LogoOptions& options) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    // Names under "localhost" never leave the machine.
    return options.allow_loopback && (host == "localhost" || host.ends_with(".localhost"));
  }
  bool ok = true;
  // A single refused address refuses the host, as the connection might use any entry of the list.
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    // The list may mix IPv4 and IPv6, which keep the address bytes in different structures.
    const void* raw = a->ai_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    if (inet_ntop(a->ai_family, raw, text, sizeof text) == nullptr) {
      ok = false;
      break;
    }
    if (!address_may_be_contacted(text, options)) {
      ok = false;
      break;
    }
  }
  freeaddrinfo(found);
  return ok;
}

// `body` can hold an error while `status` and `final_url` are filled in, so callers have to test
// it separately.
struct Fetched {
  long status = 0;
  std::string final_url;
  std::optional<std::string> content_type;
  std::expected<std::string, platform::http::BodyReadError> body;
};

// Fetches URLs for one domain under one time budget. The 12 seconds start at construction and
// cover the page, its redirects and the icon tries together. A steady clock keeps the deadline
// unaffected by changes to the system time.
class Lookup {
 public:
  Lookup(std::string domain, LogoOptions options)
      : domain_(std::move(domain)), options_(options), deadline_(Clock::now() + std::chrono::seconds(12)) {}

  // Makes up to four requests, so three redirects can be followed. Each round checks the current
  // URL afresh, since a redirect may name a new host, and takes its timeout from what is left:
  // with 3 seconds remaining, the request gets 3 and not 5.
  std::optional<Fetched> get(std::string url, std::uint64_t limit) {
    for (int requested = 1; requested <= 4; ++requested) {
      auto parts = parse_url(url);
      if (!parts || parts->scheme != "https" || !host_may_be_contacted(parts->host, options_))
        return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      // The address the connection really goes to is checked again, so a
      // name that answers differently on the second lookup cannot reach an
      // inner address.
      auto client = master_client_builder()
                        .connect_timeout(std::chrono::seconds(5))
                        .whole_timeout(std::min<std::chrono::milliseconds>(left, std::chrono::seconds(5)))
                        .peer_filter([options = options_](std::string_view address) {
                          return address_may_be_contacted(address, options);
                        })
                        .build();
      if (!client) return std::nullopt;
      // The test port goes into the request only. `url` stays without it, so redirects and icon
      // links resolve against the plain address.
      auto answer =
          client->send(platform::http::Request(platform::http::Method::get, with_port(url)).limit(limit));
      if (!answer) return std::nullopt;
      // A redirect that has no Location, cannot be resolved or leaves the domain is not followed.
      // It falls through and is returned with its 3xx status, which download_logo accepts neither
      // as a page nor as an icon.
      if (answer->status >= 300 && answer->status <= 399) {
        if (auto location = answer->header("Location")) {
          auto target = resolve_url(url, *location);
          if (target && url_within_domain(target->full, domain_)) {
            if (requested == 4) return std::nullopt;  // a fourth redirect fails the request
            url = target->full;
            continue;
          }
        }
      }
      Fetched out{answer->status, url, answer->header("Content-Type"), std::move(answer->body)};
      // Replaces only the body, so the status and final URL of an oversized answer stay usable.
      if (out.body && out.body->size() > limit)
        out.body =
            std::unexpected(platform::http::BodyReadError{platform::http::BodyReadError::Kind::TooLarge, ""});
      return out;
    }
    return std::nullopt;
  }

 private:
  // Tests reach their local server on its own port.
  std::string with_port(const std::string& url) const {
    // When libcurl cannot parse or rebuild the URL, the unchanged one is used.
    if (!options_.port) return url;
    UrlHandle u(curl_url(), &curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
    (void)curl_url_set(u.get(), CURLUPART_PORT, std::to_string(*options_.port).c_str(), 0);
    return get_part(u.get(), CURLUPART_URL).value_or(url);
  }

  std::string domain_;
  LogoOptions options_;
  Clock::time_point deadline_;
};

// Parameters and casing do not matter, so "Text/HTML; charset=utf-8" passes. A header with control
// characters or non-ASCII bytes is refused whole.
bool html_content_type(const std::optional<std::string>& type) {
  if (!type) return false;
  for (char c : *type)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return ascii_lower(*type).find("text/html") != std::string::npos;
}

}  // namespace

// Wants at least two labels of 1 to 63 letters, digits or hyphens. "acme.de." fails because its
// closing dot leaves an empty last label.
bool is_plausible_domain(std::string_view text) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    labels.push_back(
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels.size() < 2) return false;
  for (auto label : labels) {
    if (label.empty() || label.size() > 63) return false;
    for (char c : label)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  const auto last = labels.back();
  return std::any_of(last.begin(), last.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// A website that is not blank decides alone; if it proves unusable, the mail address is not
// consulted.
std::optional<std::string> logo_domain(std::string_view website, std::string_view email) {
  const std::string site = trim_text(website);
  if (!site.empty()) {
    const std::string url = site.find("://") != std::string::npos ? site : "https://" + site;
    auto parts = parse_url(url);
    if (!parts || parts->host.empty() || !is_plausible_domain(parts->host)) return std::nullopt;
    return parts->host;
  }
  const std::string mail = trim_text(email);
  const auto at = mail.rfind('@');
  if (at == std::string::npos) return std::nullopt;
  const std::string domain = ascii_lower(mail.substr(at + 1));
  // Checked for mail addresses only, so a partner whose website is itself a provider keeps that
  // domain.
  for (auto free : kFreeMailDomains)
    if (domain == free || domain.ends_with("." + std::string(free))) return std::nullopt;
  if (!is_plausible_domain(domain)) return std::nullopt;
  return domain;
}

bool url_within_domain(std::string_view url, std::string_view domain) {
  if (domain.starts_with("www.")) domain.remove_prefix(4);
  auto parts = parse_url(url);
  if (!parts || !is_plausible_domain(parts->host)) return false;
  // The added dot makes the suffix begin at a label boundary.
  return parts->host == domain || parts->host.ends_with("." + std::string(domain));
}

// Collects the attributes first and judges them afterwards, because they may come in any order. A
// repeated attribute keeps its last value.
std::optional<IconCandidate> parse_icon_link(std::string_view tag, std::string_view base_url,
                                             std::string_view domain) {
  std::string rel, href, type, sizes;
  for_each_match(attribute_pattern(), tag, [&](auto group) {
    const std::string name = ascii_lower(*group(1));
    std::string value(group(2)   ? *group(2)
                      : group(3) ? *group(3)
                      : group(4) ? *group(4)
                                 : std::string_view{});
    value = replace_amp(trim_text(value));
    if (name == "rel") rel = ascii_lower(value);
    if (name == "href") href = value;
    if (name == "type") type = ascii_lower(value);
    if (name == "sizes") sizes = ascii_lower(value);
  });
  bool apple = false;
  bool icon = false;
  std::size_t i = 0;
  while (i < rel.size()) {
    while (i < rel.size() && std::isspace(static_cast<unsigned char>(rel[i]))) ++i;
    std::size_t end = i;
    while (end < rel.size() && !std::isspace(static_cast<unsigned char>(rel[end]))) ++end;
    const std::string_view word = std::string_view(rel).substr(i, end - i);
    // The prefix also takes in apple-touch-icon-precomposed. "icon" must be a whole word, so
    // "shortcut icon" counts and "mask-icon" does not.
    if (word.starts_with("apple-touch-icon")) apple = true;
    if (word == "icon") icon = true;
    i = end;
  }
  if (!apple && !icon) return std::nullopt;
  // SVG is dropped by type here and by path below: image_type does not recognise it, so it would
  // waste one of the few tries.
  if (href.empty() || type.find("svg") != std::string::npos) return std::nullopt;
  auto url = resolve_url(base_url, href);
  if (!url || url->scheme != "https" || ascii_lower(url->path).ends_with(".svg") ||
      !url_within_domain(url->full, domain))
    return std::nullopt;
  bool found = false;
  std::uint32_t priority = width_of_sizes(sizes, found);
  // Without a usable size, an apple-touch icon ranks as 180 wide and a plain one as 0, behind
  // plain icons that state a width.
  if (!found) priority = apple ? 180 : 0;
  return IconCandidate{priority, apple, url->full};
}

std::vector<std::string> icon_candidates(std::string_view page, std::string_view base_url,
                                         std::string_view domain) {
  std::vector<IconCandidate> found;
  for_each_match(link_pattern(), page, [&](auto group) {
    if (auto candidate = parse_icon_link(*group(0), base_url, domain)) found.push_back(std::move(*candidate));
  });
  // Apple-touch icons lead whatever their size: one of 180 comes before a plain one of 512. The
  // stable sort keeps page order among equals.
  std::stable_sort(found.begin(), found.end(), [](const IconCandidate& a, const IconCandidate& b) {
    if (a.appleTouch != b.appleTouch) return a.appleTouch;
    return a.priority > b.priority;
  });
  std::vector<std::string> urls;
  for (auto& c : found) urls.push_back(std::move(c.url));
  return urls;
}

std::optional<std::string> image_type(std::string_view b) {
  // substr stops at the end of `b`, so data shorter than the prefix simply compares unequal.
  auto starts = [&](std::string_view prefix) { return b.substr(0, prefix.size()) == prefix; };
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("\x89PNG")) return "image/png";
  if (starts("GIF8")) return "image/gif";
  // Bytes 4 to 7 hold a length and are skipped. The size test has to come first, as substr(8, 4)
  // throws on fewer than 8 bytes.
  if (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  // The length is given because the text starts with a NUL; read as a plain literal it would be an
  // empty prefix that matches all input.
  if (starts(std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
  return std::nullopt;
}

bool is_public_address(std::string_view address) {
  unsigned char v6[16];
  unsigned char v4[4];
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(address);
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) {
    if (v4[0] == 0 || v4[0] == 10 || v4[0] == 127 || v4[0] >= 224) return false;
    if (v4[0] == 169 && v4[1] == 254) return false;
    // Keeps the top four bits, which covers 172.16 to 172.31: 31 & 0xF0 is 16, while 32 & 0xF0 is
    // 32.
    if (v4[0] == 172 && (v4[1] & 0xF0) == 16) return false;
    if (v4[0] == 192 && v4[1] == 168) return false;
    if (v4[0] == 100 && (v4[1] & 0xC0) == 64) return false;  // shared address space of providers
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), v6) == 1) {
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(kMapped, kMapped + 12, v6)) {
      char inner[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, v6 + 12, inner, sizeof inner);
      return is_public_address(inner);
    }
    // Fifteen zero bytes followed by 0 (::) or 1 (::1).
    const bool unspecified_or_loopback =
        std::all_of(v6, v6 + 15, [](unsigned char c) { return c == 0; }) && (v6[15] == 0 || v6[15] == 1);
    if (unspecified_or_loopback) return false;
    if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) return false;  // link-local
    if ((v6[0] & 0xFE) == 0xFC) return false;                   // unique local
    if (v6[0] == 0xFF) return false;                            // multicast
    return true;
  }
  return false;
}

// A home page that fails or is not HTML does not end the search; the list then holds just the two
// fallback paths.
std::optional<std::string> download_logo(const std::string& domain, const LogoOptions& options) {
  platform::http::install_tls_provider();
  const std::string page_url = "https://" + domain + "/";
  if (!parse_url(page_url)) return std::nullopt;
  Lookup lookup(domain, options);
  std::string base = page_url;
  std::vector<std::string> candidates;
  if (auto page = lookup.get(page_url, kPageLimit)) {
    // Links are resolved against the address that finally served the page, which may differ after
    // a redirect.
    base = page->final_url;
    if (page->status >= 200 && page->status <= 299 && html_content_type(page->content_type) && page->body)
      candidates = icon_candidates(*page->body, base, domain);
  }
  // These come last, so four distinct linked icons use up the tries before either path is reached.
  for (std::string_view fallback : {"/apple-touch-icon.png", "/favicon.ico"})
    if (auto url = resolve_url(base, fallback)) candidates.push_back(url->full);
  // Drops neighbouring repeats without reordering, so the ranking stays intact.
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::size_t tried = 0;
  for (const auto& url : candidates) {
    // Failed tries count too, which caps the icon lookups at four.
    if (tried++ == 4) break;
    auto icon = lookup.get(url, kIconLimit);
    if (!icon || icon->status < 200 || icon->status > 299 || !icon->body) continue;
    auto type = image_type(*icon->body);
    if (!type) continue;
    return "data:" + *type + ";base64," + encode_base64(*icon->body);
  }
  return std::nullopt;
}

std::optional<std::string> fetch_partner_logo(std::string_view website, std::string_view email,
                                              const LogoOptions& options) {
  auto domain = logo_domain(website, email);
  if (!domain) return std::nullopt;
  return download_logo(*domain, options);
}

}  // namespace moraven::master_data
