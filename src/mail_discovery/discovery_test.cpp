/*
 * Runs `discover_mail_account` from end to end against a DNS server and an HTTPS server that run
 * as Python processes on loopback ports. The fixture writes certificates, autoconfig documents and
 * a zone into a temporary directory, starts both servers on them and then points the shared
 * discovery settings there; the teardown puts the default settings back. Several sources know the
 * same domain under different display names, so the returned proposal shows which source won. The
 * last test goes through the command dispatcher instead and compares the JSON text.
 */
#include "mail_discovery/discovery.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "testing/local_https.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::mail_discovery {
// Declared here by hand, so a changed parameter list shows up only when the test is linked.
void register_commands(app::CommandRegistry& registry);

namespace {

namespace fs = std::filesystem;

// The names the test certificates are made for and whose port 443 is redirected to the local
// server. Domains without a document are listed too, so that requests for them also end at that
// server.
const std::vector<std::string> kHosts = {"autoconfig.firma.test", "firma.test", "isp.test", "autoconfig.ms.test",
                                         "ms.test", "autoconfig.srv.test", "srv.test", "autoconfig.leer.test",
                                         "leer.test", "autoconfig.only.test", "only.test"};

// Both submission records of srv.test have priority 0, and the foreign one has the higher weight
// (9 against 1): it would win if targets outside the domain were not dropped first.
constexpr const char* kZone = R"(firma.test. 60 IN MX 10 mail.firma.test.
ms.test. 60 IN MX 0 ms-test.mail.protection.outlook.com.
_imaps._tcp.srv.test. 60 IN SRV 0 1 993 imap.srv.test.
_submission._tcp.srv.test. 60 IN SRV 0 1 587 smtp.srv.test.
_submission._tcp.srv.test. 60 IN SRV 0 9 2587 smtp.elsewhere.test.
_imaps._tcp.only.test. 60 IN SRV 0 1 993 imap.only.test.
)";

// Both servers carry the same user name, because `parse_autoconfig` refuses a document whose two
// logins differ.
std::string document(const std::string& name, const std::string& host) {
  return "<clientConfig><emailProvider id=\"x\"><displayName>" + name +
         "</displayName><incomingServer type=\"imap\"><hostname>imap." + host +
         "</hostname><port>993</port><socketType>SSL</socketType><username>%EMAILADDRESS%</username></incomingServer>"
         "<outgoingServer type=\"smtp\"><hostname>smtp." + host +
         "</hostname><port>465</port><socketType>SSL</socketType><username>%EMAILADDRESS%</username></outgoingServer>"
         "</emailProvider></clientConfig>";
}

// A DNS server and an HTTPS server of the test on loopback ports, and the
// discovery pointed at both.
class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = dir_.path();
    ASSERT_TRUE(moraven::testing::make_test_certificates(root, kHosts));
    fs::create_directories(root / "documents");
    const auto put = [&](const std::string& name, const std::string& text) {
      std::ofstream(root / "documents" / name) << text;
    };
    // firma.test has a document under its own autoconfig host and one under the database's host;
    // only the display name and the hosts inside tell them apart.
    put("autoconfig.firma.test_mail_config-v1.1.xml", document("Firma", "firma.test"));
    put("isp.test_v1.1_firma.test", document("Datenbank", "isp.test"));
    put("ms.test_.well-known_autoconfig_mail_config-v1.1.xml", document("Eigene", "ms.test"));
    std::ofstream(root / "zone") << kZone;
    dns_ = moraven::testing::start_python_server({std::string(MORAVEN_SOURCE_DIR) + "/src/mail_discovery/testdata/fake_dns.py",
                                                  (root / "zone").string()});
    https_ = moraven::testing::start_python_server(
        {std::string(MORAVEN_SOURCE_DIR) + "/src/mail_discovery/testdata/fake_autoconfig.py",
         (root / "server.pem").string(), (root / "server.key").string(), (root / "documents").string()});
    // The settings below are built from both port numbers, so the set-up ends here if either
    // server has none.
    ASSERT_GT(dns_.port, 0);
    ASSERT_GT(https_.port, 0);
    DiscoverySettings settings;
    settings.isp_database = "https://isp.test";
    settings.dns_servers = "127.0.0.1:" + std::to_string(dns_.port);
    settings.trust_anchor = root / "ca.pem";
    for (const auto& host : kHosts) settings.connect_to.push_back(host + ":443:127.0.0.1:" + std::to_string(https_.port));
    use_discovery_settings(settings);
  }
  void TearDown() override {
    // The settings outlive the fixture, so the ones that name its directory and ports must not
    // stay behind for a later test.
    use_discovery_settings({});
    moraven::testing::stop_server(dns_);
    moraven::testing::stop_server(https_);
  }

  moraven::testing::TempDir dir_;
  moraven::testing::ServerProcess dns_, https_;
};

TEST_F(Discovery, each_source_answers_in_its_order_and_a_domain_with_nothing_gives_none) {
  // An autoconfig document at the first address wins over the database's.
  const auto firma = discover_mail_account("anna@firma.test").value().value();
  EXPECT_EQ(firma.providerName, "Firma");
  EXPECT_EQ(firma.imapHost, "imap.firma.test");
  // MX hosts of the OAuth provider win over a document of the domain's own.
  const auto ms = discover_mail_account("anna@ms.test").value().value();
  // An autoconfig proposal leaves `oauthProvider` empty, so this value alone shows that the
  // provider table answered and not the document "Eigene".
  EXPECT_EQ(ms.oauthProvider, "microsoft");
  // Service records within the domain; the target elsewhere does not count.
  EXPECT_EQ(discover_mail_account("anna@srv.test").value(),
            (MailServerGuess{"srv.test", std::nullopt, "anna@srv.test", "anna@srv.test", "imap.srv.test", 993,
                             "smtp.srv.test", 587, records::SmtpSecurity::startTls}));
  // An IMAP service record alone proposes nothing; nor does a domain without anything.
  EXPECT_EQ(discover_mail_account("anna@only.test").value(), std::nullopt);
  // Finding nothing is a success that holds no proposal, so `value()` is compared with `nullopt`
  // and no error is expected.
  EXPECT_EQ(discover_mail_account("anna@leer.test").value(), std::nullopt);
}

TEST_F(Discovery, the_command_answers_through_the_dispatcher_and_a_known_domain_needs_no_network) {
  // This replaces the fixture's settings as a whole, so its trust anchor and redirections are gone
  // too. The gmail.com row matches by the domain and needs no MX host.
  use_discovery_settings({.isp_database = "https://isp.test", .dns_servers = "127.0.0.1:1"});
  app::Application app(app::RuntimeOptions{1, 2});
  register_commands(app.commands());
  const auto known = app::invoke_command(app, "discover_mail_account", R"({"email":" Anna@GMAIL.com "})");
  ASSERT_TRUE(known.ok()) << known.text();
  // The whole text is compared, which also fixes the order of the fields and the written-out null
  // of `oauthProvider`.
  EXPECT_EQ(known.text(),
            R"({"providerName":"Gmail / Google Workspace","oauthProvider":null,"emailAddress":"anna@gmail.com",)"
            R"("username":"anna@gmail.com","imapHost":"imap.gmail.com","imapPort":993,"smtpHost":"smtp.gmail.com",)"
            R"("smtpPort":465,"smtpSecurity":"tls"})");
  const auto refused = app::invoke_command(app, "discover_mail_account", R"({"email":"anna@"})");
  EXPECT_FALSE(refused.ok());
  app.shutdown();
}

}  // namespace
}  // namespace moraven::mail_discovery
