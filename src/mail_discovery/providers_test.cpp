/*
 * Checks the parts of the discovery that need no server: the address check, the provider table,
 * the reading of autoconfig documents and the choice among service records. The addresses pass
 * through `validate_mail_address` first, so the table and the parser get them in the form they
 * rely on. `autoconfig` and `server` put the XML together from pieces, which leaves each case
 * showing the detail it is about.
 */
#include "mail_discovery/providers.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "mail_discovery/discovery.hpp"
#include "mail_discovery/dns.hpp"

namespace moraven::mail_discovery {
namespace {

// Only for addresses that are meant to pass the check.
MailAddress address_of(const std::string& text) { return validate_mail_address(text).value(); }

TEST(MailAddressCheck, an_address_is_trimmed_lowered_and_needs_a_public_mail_domain) {
  const auto address = address_of("  Anna.Muster@Example.ORG ");
  EXPECT_EQ(address.address, "anna.muster@example.org");
  EXPECT_EQ(address.local_part, "anna.muster");
  EXPECT_EQ(address.domain, "example.org");
  // The domain takes its ASCII form, the one DNS queries use.
  EXPECT_EQ(address_of("info@bücher.de").domain, "xn--bcher-kva.de");
  struct Case {
    std::string text;
    const char* key;
  };
  // The keys tell the kinds of refusal apart: a missing half, a malformed address, a malformed
  // domain, an IP address in place of a domain, and a domain of a single label. In "an\x01na" the
  // escape ends before the "n", which is no hexadecimal digit, so the text holds one control
  // character.
  const std::vector<Case> cases = {
      {"anna@", "core-mail.addressIncomplete"},
      {"@example.org", "core-mail.addressIncomplete"},
      {"anna", "core-mail.addressIncomplete"},
      {"a@b@example.org", "core-mail.addressInvalid"},
      {std::string(65, 'a') + "@example.org", "core-mail.addressInvalid"},
      {"an\x01na@example.org", "core-mail.addressInvalid"},
      {"anna@exa mple.org", "core-mail.domainInvalid"},
      {"anna@192.168.1.1", "core-mail.discoveryDomainRequired"},
      {"anna@[::1]", "core-mail.discoveryDomainRequired"},
      {"anna@localhost", "core-mail.discoveryPublicDomainRequired"},
      {"anna@intranet", "core-mail.discoveryPublicDomainRequired"},
  };
  for (const auto& c : cases) {
    const auto result = validate_mail_address(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    // Compared through the translation, so a reworded message does not break the test but a
    // different key does.
    EXPECT_EQ(result.error(), i18n::translate(c.key)) << c.text;
  }
  // The other side of the limit: 64 characters before the at sign pass, the 65 above do not.
  EXPECT_TRUE(validate_mail_address(std::string(64, 'a') + "@example.org").has_value());
}

TEST(KnownMailProviders, a_provider_is_known_by_its_domain_or_by_the_mx_hosts) {
  const auto gmail = known_mail_providers(address_of("anna@gmail.com"), {}).value();
  EXPECT_EQ(gmail.providerName, "Gmail / Google Workspace");
  EXPECT_EQ(gmail.smtpPort, 465);
  // Without MX hosts only the domain can match, and firma.de stands in no row.
  EXPECT_FALSE(known_mail_providers(address_of("anna@firma.de"), {}).has_value());
  // The name in the table is "aspmx.l.google.com"; the label in front of it is allowed.
  EXPECT_EQ(known_mail_providers(address_of("anna@firma.de"), {"alt1.aspmx.l.google.com"}).value().imapHost,
            "imap.gmail.com");
  const auto microsoft = known_mail_providers(address_of("anna@firma.de"), {"firma-de.mail.protection.outlook.com"}).value();
  EXPECT_EQ(microsoft.oauthProvider, "microsoft");
  EXPECT_EQ(microsoft.smtpSecurity, records::SmtpSecurity::startTls);
  // The first host belongs to no provider, which shows that the matching host is taken and not the
  // head of the list.
  const auto netcup = known_mail_providers(address_of("anna@firma.de"), {"mail.firma.de", "mx2ef1.netcup.net"}).value();
  EXPECT_EQ(netcup.imapHost, "mx2ef1.netcup.net");
  EXPECT_EQ(netcup.smtpHost, "mx2ef1.netcup.net");
  // Nothing stands between "mx" and the suffix, where at least one letter or digit is required.
  EXPECT_FALSE(is_netcup_mx_host("mx.netcup.net"));
  EXPECT_TRUE(is_ionos_mx_host("mx01.kundenserver.de"));
  EXPECT_FALSE(is_ionos_mx_host("mx02.kundenserver.de"));
  EXPECT_TRUE(is_hetzner_mx_host("www123.your-server.de"));
  EXPECT_TRUE(is_strato_mx_host("smtpin.rzone.de"));
}

// An empty `name` leaves the display name out and so leads to the fallback.
std::string autoconfig(const std::string& incoming, const std::string& outgoing, const std::string& name = "<displayName>Firma Mail</displayName>") {
  return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"firma.de\">" + name + incoming +
         outgoing + "</emailProvider></clientConfig>";
}

// The host is made from `type`, so "imap" gives "imap.firma.de". `extra` goes in just before the
// closing tag and carries the authentication elements.
std::string server(const std::string& kind, const std::string& type, const std::string& socket, int port,
                   const std::string& user = "%EMAILADDRESS%", const std::string& extra = "") {
  return "<" + kind + " type=\"" + type + "\"><hostname>" + type + ".firma.de</hostname><port>" + std::to_string(port) +
         "</port><socketType>" + socket + "</socketType><username>" + user + "</username>" + extra + "</" + kind + ">";
}

TEST(Autoconfig, the_first_imap_server_over_tls_and_smtp_server_with_one_login_make_the_proposal) {
  const auto address = address_of("anna@firma.de");
  const auto imap = server("incomingServer", "imap", "SSL", 993);
  // The POP3 server stands first and has to be passed over.
  const auto guess = parse_autoconfig(autoconfig(server("incomingServer", "pop3", "SSL", 995) + imap,
                                                 server("outgoingServer", "smtp", "STARTTLS", 587)),
                                      address)
                         .value();
  EXPECT_EQ(guess, (MailServerGuess{"Firma Mail", std::nullopt, "anna@firma.de", "anna@firma.de", "imap.firma.de", 993,
                                    "smtp.firma.de", 587, records::SmtpSecurity::startTls}));
  // With neither a display name nor a short one, the domain of the address is the name.
  EXPECT_EQ(parse_autoconfig(autoconfig(imap, server("outgoingServer", "smtp", "SSL", 465), ""), address)->providerName,
            "firma.de");
  const std::vector<std::string> refused = {
      autoconfig(server("incomingServer", "imap", "STARTTLS", 143), server("outgoingServer", "smtp", "SSL", 465)),
      autoconfig(server("incomingServer", "imap", "SSL", 993, "%EMAILADDRESS%", "<authentication>OAuth2</authentication>"),
                 server("outgoingServer", "smtp", "SSL", 465)),
      autoconfig(imap, server("outgoingServer", "smtp", "SSL", 465, "%EMAILLOCALPART%")),
      autoconfig(imap, server("outgoingServer", "smtp", "SSL", 99999)),
      autoconfig(server("incomingServer", "imap", "SSL", 0), server("outgoingServer", "smtp", "SSL", 465)),
      "<not xml",
  };
  for (const auto& document : refused) EXPECT_FALSE(parse_autoconfig(document, address).has_value()) << document;
  // One accepted login among several is enough, whatever its case, and a login by local part is
  // fine as long as both servers use it.
  EXPECT_TRUE(parse_autoconfig(autoconfig(server("incomingServer", "imap", "SSL", 993, "%EMAILLOCALPART%",
                                                 "<authentication>OAuth2</authentication><authentication>Password-Cleartext</authentication>"),
                                          server("outgoingServer", "smtp", "SSL", 465, "%EMAILLOCALPART%")),
                               address)
                  .has_value());
}

TEST(ServiceRecords, the_lowest_priority_then_the_highest_weight_within_the_mail_domain_wins) {
  // The first record has the best priority but lies outside the domain and drops out. Priority 10
  // then beats 20, weight 9 beats 5, and of the two records with weight 9 the earlier one wins,
  // with port 994. Its target comes back without the trailing dot.
  const std::vector<SrvRecord> records = {{0, 50, 993, "imap.elsewhere.de."},
                                          {10, 5, 993, "Slow.Firma.de."},
                                          {10, 9, 994, "fast.firma.de."},
                                          {10, 9, 995, "later.firma.de."},
                                          {20, 0, 993, "firma.de."}};
  EXPECT_EQ(best_srv_target(records, "firma.de"), std::make_pair(std::string("fast.firma.de"), std::uint16_t{994}));
  // The target ends with the bytes of "firma.de" but has no dot before them, so it counts as
  // foreign and no record is left.
  EXPECT_FALSE(best_srv_target({{0, 0, 993, "notfirma.de"}}, "firma.de").has_value());
  EXPECT_TRUE(is_domain_or_subdomain("firma.de", "firma.de"));
  EXPECT_FALSE(is_domain_or_subdomain("xfirma.de", "firma.de"));
}

}  // namespace
}  // namespace moraven::mail_discovery
