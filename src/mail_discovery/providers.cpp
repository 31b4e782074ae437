/*
 * Makes proposals without touching the network, from a fixed provider table or from the text of an
 * autoconfig document. `known_mail_providers` walks the table in order, and the first row that
 * fits by MX host or by domain supplies the whole proposal. `parse_autoconfig` picks the first
 * suitable incoming and outgoing server and gives nothing unless both are complete and share one
 * login. Host names are compared byte by byte, so MX hosts must arrive in lower case and without a
 * trailing dot.
 */
#include "mail_discovery/providers.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "xml/limits.hpp"

namespace moraven::mail_discovery {

namespace {

// The providers' published host names and domains.
constexpr std::string_view kMicrosoftMxSuffix = ".protection.outlook.com";
// Matched as a whole, whereas the names in `kGoogleMx` also match with labels in front, such as
// "alt1.aspmx.l.google.com".
constexpr std::string_view kGoogleInbound = "smtp.google.com";
constexpr std::array<std::string_view, 2> kGoogleMx = {"aspmx.l.google.com", "gmail-smtp-in.l.google.com"};
constexpr std::array<std::string_view, 2> kGoogleDomains = {"gmail.com", "googlemail.com"};
// The leading dot makes the match begin at a label: "notyour-server.de" does not end with it.
constexpr std::string_view kHetznerSuffix = ".your-server.de";
constexpr std::string_view kStratoInbound = "smtpin.rzone.de";
constexpr std::string_view kNetcupSuffix = ".netcup.net";
constexpr std::array<std::string_view, 3> kIonosDomains = {"ionos.de", "kundenserver.de", "ui-dns.de"};

// The size test comes first and keeps the index from wrapping below zero. "xaspmx.l.google.com"
// ends with the 18 bytes of "aspmx.l.google.com", but the byte before them is "x" and not a dot,
// so it fails.
bool ends_behind_dot(std::string_view host, std::string_view name) {
  return host == name || (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
}

// The views do not own their text, so a row may only refer to literals or other static data.
// `imap` and `smtp` are either both set or both empty, because only `imap` is tested before the MX
// host replaces the two.
struct Row {
  std::string_view name;
  std::function<bool(std::string_view)> mx;
  std::vector<std::string_view> domains;
  std::string_view imap;  // empty: the matched MX host
  std::string_view smtp;
  std::uint16_t smtp_port;
  records::SmtpSecurity security;
  bool microsoft = false;
};

// The order counts, since the first matching row wins. A row without domains is reached through MX
// hosts alone. The table is built on the first call, which the language makes thread-safe.
const std::vector<Row>& rows() {
  using records::SmtpSecurity;
  static const std::vector<Row> table = {
      {"Microsoft 365 / Outlook", is_microsoft_mx_host, {}, "outlook.office365.com", "smtp.office365.com", 587,
       SmtpSecurity::startTls, true},
      {"Gmail / Google Workspace", is_google_mx_host, {kGoogleDomains.begin(), kGoogleDomains.end()}, "imap.gmail.com",
       "smtp.gmail.com", 465, SmtpSecurity::tls},
      {"Hetzner Mail", is_hetzner_mx_host, {}, "mail.your-server.de", "mail.your-server.de", 587,
       SmtpSecurity::startTls},
      {"STRATO Mail", is_strato_mx_host, {}, "imap.strato.de", "smtp.strato.de", 465, SmtpSecurity::tls},
      {"netcup Mail", is_netcup_mx_host, {}, "", "", 465, SmtpSecurity::tls},
      {"IONOS Mail", is_ionos_mx_host, {}, "imap.ionos.de", "smtp.ionos.de", 465, SmtpSecurity::tls},
  };
  return table;
}

// The result points into the tree of `root`, so the parsed document must outlive it. The root
// itself is never returned.
const xml::XmlElement* first_named(const xml::XmlElement& root, std::string_view name,
                                   const std::function<bool(const xml::XmlElement&)>& test) {
  for (const auto* element : xml::elements_in_order(root))
    if (element != &root && element->localName == name && test(*element)) return element;
  return nullptr;
}

// A missing child gives none, a child without text an empty string. The display name depends on
// this: its fallback is used only when the element is missing.
std::optional<std::string> child_text(const xml::XmlElement& element, std::string_view name) {
  const auto* child = element.first_child(name);
  if (!child) return std::nullopt;
  const auto text = child->text();
  return text ? std::optional<std::string>(std::string(*text)) : std::optional<std::string>(std::string());
}

// A server that lists no authentication is accepted. Once it lists some, one of them must be
// "password-cleartext" in any case of letters: "OAuth2" alone is refused, "OAuth2" followed by
// "Password-Cleartext" passes.
bool allows_password_cleartext(const xml::XmlElement& server) {
  bool any = false;
  for (const auto* child : server.child_elements()) {
    if (child->localName != "authentication") continue;
    any = true;
    std::string text(child->text().value_or(""));
    // `tolower` is undefined for negative values, hence the `unsigned char` parameter.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == "password-cleartext") return true;
  }
  return !any;
}

std::optional<std::uint16_t> port_of(std::string_view text) {
  // The digit test shuts out the signs and blanks that `stoul` would accept, and the five-digit
  // limit keeps it from overflowing. "99999" gets past this line and is refused by the range test
  // below.
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const unsigned long value = std::stoul(std::string(text));
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

bool is_microsoft_mx_host(std::string_view host) { return host.ends_with(kMicrosoftMxSuffix); }

bool is_google_mx_host(std::string_view host) {
  return host == kGoogleInbound ||
         std::any_of(kGoogleMx.begin(), kGoogleMx.end(), [&](std::string_view mx) { return ends_behind_dot(host, mx); });
}

bool is_hetzner_mx_host(std::string_view host) { return host.ends_with(kHetznerSuffix); }

bool is_strato_mx_host(std::string_view host) { return host == kStratoInbound; }

bool is_netcup_mx_host(std::string_view host) {
  // "mx" and the suffix take 13 characters, so "mx.netcup.net" is refused for having nothing in
  // between. Without the size test the subtraction below could wrap, and an empty middle would
  // pass `all_of`.
  if (host.size() <= 2 + kNetcupSuffix.size() || !host.starts_with("mx") || !host.ends_with(kNetcupSuffix)) return false;
  // For "mx2ef1.netcup.net" this is "2ef1". A dot is not alphanumeric, so the middle is a single
  // label.
  const std::string_view middle = host.substr(2, host.size() - 2 - kNetcupSuffix.size());
  return std::all_of(middle.begin(), middle.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Equal sizes mean that nothing stands between number and domain: "mx00.ionos.de" has 5 + 8
// characters and matches, "mx00.a.ionos.de" has 15 and does not.
bool is_ionos_mx_host(std::string_view host) {
  for (const auto domain : kIonosDomains)
    for (const std::string_view number : {"mx00.", "mx01."})
      if (host.size() == number.size() + domain.size() && host.starts_with(number) && host.ends_with(domain)) return true;
  return false;
}

// The order of the rows decides, not that of the MX hosts: if the hosts belong to two providers,
// the earlier row wins.
std::optional<MailServerGuess> known_mail_providers(const MailAddress& address, const std::vector<std::string>& mx_hosts) {
  for (const Row& row : rows()) {
    const auto mx = std::find_if(mx_hosts.begin(), mx_hosts.end(), [&](const std::string& h) { return row.mx(h); });
    std::string imap(row.imap), smtp(row.smtp);
    if (mx != mx_hosts.end()) {
      // Takes the host that matched, not the first in the list: "mail.firma.de" followed by
      // "mx2ef1.netcup.net" gives the latter for both servers.
      if (imap.empty()) imap = smtp = *mx;
    } else if (row.imap.empty() ||
               std::find(row.domains.begin(), row.domains.end(), address.domain) == row.domains.end()) {
      // A row without hosts of its own cannot be used through the domain, as there would be no
      // server to name.
      continue;
    }
    return MailServerGuess{std::string(row.name),
                           row.microsoft ? std::optional<std::string>("microsoft") : std::nullopt,
                           address.address, address.address, imap, 993, smtp, row.smtp_port, row.security};
  }
  return std::nullopt;
}

std::string fill_autoconfig_placeholders(std::string_view text, std::string_view address, std::string_view local_part) {
  std::string out(text);
  const auto replace_all = [&](std::string_view token, std::string_view value) {
    // The search goes on behind the inserted value, so a value that contains the token itself is
    // not expanded again and the loop ends.
    for (auto at = out.find(token); at != std::string::npos; at = out.find(token, at + value.size()))
      out.replace(at, token.size(), value);
  };
  replace_all("%EMAILADDRESS%", address);
  replace_all("%EMAILLOCALPART%", local_part);
  return out;
}

std::optional<MailServerGuess> parse_autoconfig(std::string_view document, const MailAddress& address) {
  const auto parsed = xml::parse_limited_xml(document);
  if (!parsed) return std::nullopt;
  // The provider may be the root element or lie below it. Only the first one is read, even if a
  // later one would have suitable servers.
  const auto* provider = parsed->root.localName == "emailProvider"
                             ? &parsed->root
                             : first_named(parsed->root, "emailProvider", [](const auto&) { return true; });
  if (!provider) return std::nullopt;
  // Type and socket type must match exactly, upper and lower case included. Unsuitable entries are
  // passed over, so a POP3 server listed before the IMAP server does no harm.
  const auto server = [&](std::string_view name, std::string_view type, std::vector<std::string_view> sockets) {
    return first_named(*provider, name, [&](const xml::XmlElement& e) {
      const auto socket = child_text(e, "socketType");
      return e.attribute("type") == type && socket &&
             std::find(sockets.begin(), sockets.end(), *socket) != sockets.end() && allows_password_cleartext(e);
    });
  };
  const auto* incoming = server("incomingServer", "imap", {"SSL"});
  const auto* outgoing = server("outgoingServer", "smtp", {"SSL", "STARTTLS"});
  if (!incoming || !outgoing) return std::nullopt;
  const auto imap_user = child_text(*incoming, "username");
  const auto smtp_user = child_text(*outgoing, "username");
  if (!imap_user || !smtp_user) return std::nullopt;
  const std::string username = fill_autoconfig_placeholders(*imap_user, address.address, address.local_part);
  if (username != fill_autoconfig_placeholders(*smtp_user, address.address, address.local_part)) return std::nullopt;
  // The last resort is the part of the address behind the at sign and not `address.domain`, which
  // holds the ASCII form ("xn--bcher-kva.de").
  std::string name = child_text(*provider, "displayName")
                         .value_or(child_text(*provider, "displayShortName")
                                       .value_or(address.address.substr(address.address.find('@') + 1)));
  const auto imap_host = child_text(*incoming, "hostname");
  const auto smtp_host = child_text(*outgoing, "hostname");
  // A missing port becomes an empty text, which `port_of` refuses; no default port is assumed.
  const auto imap_port = port_of(child_text(*incoming, "port").value_or(""));
  const auto smtp_port = port_of(child_text(*outgoing, "port").value_or(""));
  if (!imap_host || !smtp_host || !imap_port || !smtp_port) return std::nullopt;
  // `server` let only "SSL" and "STARTTLS" through, so anything else here is STARTTLS.
  const bool ssl = child_text(*outgoing, "socketType") == "SSL";
  return MailServerGuess{std::move(name), std::nullopt, address.address, username, *imap_host, *imap_port,
                         *smtp_host, *smtp_port, ssl ? records::SmtpSecurity::tls : records::SmtpSecurity::startTls};
}

}  // namespace moraven::mail_discovery
