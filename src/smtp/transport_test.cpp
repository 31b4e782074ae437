/*
 * Drives the SMTP client against a scripted server on this machine; each test that needs a server
 * starts its own, so spool and sign-in log begin empty. The helpers supply settings that point at
 * the server's port, options that trust its certificate authority, and a message with text and
 * attachment. A script maps a command to a reply code, or to "drop" or "stall", and so picks the
 * step at which a session fails. Because a send opens a trial session first, a script for EHLO,
 * AUTH or NOOP already strikes there, while MAIL, RCPT, DATA and END are reached only by the
 * sending itself.
 */
#include "smtp/transport.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "mail_message/checks.hpp"
#include "mail_message/mailbox.hpp"
#include "mail_message/test_support.hpp"
#include "smtp/test_server.hpp"

namespace moraven::smtp {
namespace {

using records::SmtpSecurity;
using testing::ServerMode;
using testing::SmtpTestServer;
using namespace std::chrono_literals;

// Settings the server accepts as they stand: "geheim" is the right password, and the host is the
// address its certificate names. Tests change single fields to provoke a failure.
records::SmtpConfiguration configuration_for(const SmtpTestServer& server, SmtpSecurity security) {
  return {.host = "127.0.0.1", .port = server.port(), .security = security, .username = "anna",
          .password = "geheim", .fromName = "Anna Muster", .fromEmail = "anna@firma.de"};
}

// Without the server's own authority as an extra anchor the TLS handshake would fail. Tests that
// run into the limit on purpose pass 1s or 2s, since a stalled step waits for all of it.
SmtpTransportOptions options_for(const SmtpTestServer& server, std::chrono::milliseconds limit = 10s) {
  return {.stepLimit = limit, .extraTrustAnchor = server.ca()};
}

// The body has a line with a lone dot, which would end the SMTP data early if it were sent
// unescaped, and bare line feeds, which are expected back as CRLF. Both builder results are
// dereferenced unchecked, so the inputs here must stay valid.
mail_message::MailMessage invoice_like_message() {
  auto draft = *mail_message::build_mail_envelope({.name = "Anna Muster", .address = "anna@firma.de"},
                                                  "kunde@example.com", "Rechnung RE-1");
  draft.body = mail_message::multipart(
      "mixed", {mail_message::text_part("plain", "Guten Tag,\n.\nanbei die Rechnung.\n"),
                mail_message::binary_part("application/pdf", "%PDF-1.7 rechnung", "attachment", "Rechnung RE-1.pdf")});
  return *mail_message::build_message(draft);
}

// Success becomes an empty string, so a status can be compared with an expected text in one step
// and a mismatch prints both.
std::string text_of(const Status& status) { return status ? "" : status.error(); }

TEST(SmtpTransport, AMailGoesOutOverImplicitTlsAndArrivesWithItsHeadersAndParts) {
  SmtpTestServer server(ServerMode::tls);
  ASSERT_TRUE(server.running());
  const auto message = invoice_like_message();
  const auto sent = send_smtp_message(configuration_for(server, SmtpSecurity::tls), message, options_for(server));
  // GoogleTest evaluates the streamed text only when the assertion fails, so error() is not read
  // from a successful result.
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->channel, "smtp");
  // The time of acceptance is written in UTC with a numeric offset, not with "Z".
  EXPECT_TRUE(sent->acceptedAt.find("+00:00") != std::string::npos) << sent->acceptedAt;
  const auto mails = server.spooled();
  // One mail from two connections: the trial session sends no envelope.
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(server.envelope(0), R"({"from": "anna@firma.de", "to": ["kunde@example.com"]})");
  const auto read = mail_message::testing::read_mail(mails[0]);
  ASSERT_TRUE(read.parsed);
  EXPECT_EQ(read.subject, "Rechnung RE-1");
  // The message keeps its id without the angle brackets that the header carries.
  EXPECT_EQ(read.messageId, "<" + message.messageId + ">");
  EXPECT_EQ(mail_message::testing::part_types(read),
            (std::vector<std::string>{"multipart/mixed", "text/plain", "application/pdf"}));
  // A line holding only "." reaches the server unchanged through the dot-stuffing.
  EXPECT_EQ(read.parts[1].content, "Guten Tag,\r\n.\r\nanbei die Rechnung.\r\n");
  EXPECT_EQ(read.parts[2].fileName, "Rechnung RE-1.pdf");
  EXPECT_EQ(read.parts[2].content, "%PDF-1.7 rechnung");
  EXPECT_EQ(server.auth_log(), "PLAIN\nPLAIN\n");  // the test connection and the sending
}

TEST(SmtpTransport, ALargeAttachmentArrivesWhole) {
  SmtpTestServer server(ServerMode::startTls);
  ASSERT_TRUE(server.running());
  std::string pdf = "%PDF-1.7\n";
  // Each multiple of 7 ends a line and starts the next with a dot: "0", then ".1 2 3 4 5 6 7",
  // then ".8 9 10 11 12 13 14". The loop stops a few bytes past 300,000, and the comparison at the
  // end would show a lost dot or a cut-off tail.
  for (int i = 0; pdf.size() < 300'000; ++i) pdf += std::to_string(i) + (i % 7 ? " " : "\n.");
  auto draft = *mail_message::build_mail_envelope({.name = "", .address = "anna@firma.de"}, "kunde@example.com", "Gross");
  draft.body = mail_message::multipart("mixed", {mail_message::text_part("plain", "Anbei."),
                                                 mail_message::binary_part("application/pdf", pdf, "attachment", "a.pdf")});
  const auto sent = send_smtp_message(configuration_for(server, SmtpSecurity::startTls),
                                      *mail_message::build_message(draft), options_for(server));
  ASSERT_TRUE(sent) << sent.error().message;
  const auto mails = server.spooled();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mail_message::testing::read_mail(mails[0]).parts[2].content, pdf);
}

TEST(SmtpTransport, StartTlsUpgradesThePlainConnectionAndLoginIsUsedWhenItIsAllThatIsOffered) {
  // The empty script leaves the replies alone; with the last argument set, the sign-in log below
  // must show LOGIN for both sessions.
  SmtpTestServer server(ServerMode::startTls, {}, true);
  ASSERT_TRUE(server.running());
  const auto sent =
      send_smtp_message(configuration_for(server, SmtpSecurity::startTls), invoice_like_message(), options_for(server));
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(server.spooled().size(), 1u);
  EXPECT_EQ(server.auth_log(), "LOGIN\nLOGIN\n");
}

TEST(SmtpTransport, CheckingAnAccountNormalisesItsSettingsAndSignsIn) {
  SmtpTestServer server(ServerMode::startTls);
  ASSERT_TRUE(server.running());
  auto configuration = configuration_for(server, SmtpSecurity::startTls);
  // The padding and capitals must be gone before the connection is made, or neither the host nor
  // the user name would match what the server expects.
  configuration.host = "  127.0.0.1 ";
  configuration.fromEmail = " Anna@Firma.DE ";
  configuration.username = " anna ";
  const auto checked = check_smtp_account(configuration, options_for(server));
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->host, "127.0.0.1");
  EXPECT_EQ(checked->fromEmail, "anna@firma.de");
  EXPECT_EQ(checked->username, "anna");
  // Checking an account ends with the trial session, so no mail may arrive.
  EXPECT_TRUE(server.spooled().empty());
}

// Each case breaks the opening of the trial session at a different point: greeting, EHLO,
// STARTTLS, handshake or AUTH. They all give the same certain failure, because the sending session
// is never reached.
TEST(SmtpTransport, TheSignInAndTheConnectionFailInTheTestConnectionBeforeAnyMailData) {
  struct Case {
    ServerMode mode;
    SmtpSecurity security;
    std::map<std::string, std::string> script;
    std::string password;
  };
  const std::vector<Case> cases = {
      {ServerMode::tls, SmtpSecurity::tls, {}, "falsch"},                              // wrong password
      {ServerMode::tls, SmtpSecurity::tls, {{"AUTH", "535 5.7.8 no"}}, "geheim"},      // AUTH refused
      {ServerMode::plain, SmtpSecurity::startTls, {}, "geheim"},                       // no STARTTLS offered
      {ServerMode::startTls, SmtpSecurity::tls, {}, "geheim"},                         // TLS on a STARTTLS port
      {ServerMode::tls, SmtpSecurity::startTls, {}, "geheim"},                         // plain text on a TLS port
      {ServerMode::tls, SmtpSecurity::tls, {{"EHLO", "554 5.7.1 go away"}}, "geheim"},
      {ServerMode::startTls, SmtpSecurity::startTls, {{"STARTTLS", "454 4.7.0 TLS not available"}}, "geheim"},
      {ServerMode::startTls, SmtpSecurity::startTls, {{"AUTH", "drop"}}, "geheim"},
  };
  for (const auto& c : cases) {
    SmtpTestServer server(c.mode, c.script);
    ASSERT_TRUE(server.running());
    auto configuration = configuration_for(server, c.security);
    configuration.password = c.password;
    // The short limit matters for plain text on a TLS port: the client waits for a greeting while
    // the server waits for a handshake, so only the time limit ends it.
    const auto sent = send_smtp_message(configuration, invoice_like_message(), options_for(server, 2s));
    ASSERT_FALSE(sent);
    EXPECT_FALSE(sent.error().uncertain);
    EXPECT_EQ(sent.error().message, i18n::translate("core-mail.smtpConnectFailed"));
    EXPECT_TRUE(server.spooled().empty());
    // The account check shares the trial session with the sending, so the same settings must give
    // the same text.
    const auto checked = check_smtp_account(configuration, options_for(server, 2s));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), i18n::translate("core-mail.smtpConnectFailed"));
  }
}

TEST(SmtpTransport, TheServerCertificateMustBeTrusted) {
  SmtpTestServer server(ServerMode::tls);
  ASSERT_TRUE(server.running());
  // The same server and settings as in a successful send, only without the extra anchor: the
  // system store alone does not vouch for the test authority.
  SmtpTransportOptions untrusted{.stepLimit = 5s, .extraTrustAnchor = std::nullopt};
  const auto sent = send_smtp_message(configuration_for(server, SmtpSecurity::tls), invoice_like_message(), untrusted);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, i18n::translate("core-mail.smtpConnectFailed"));
  // The certificate names 127.0.0.1, not "localhost".
  auto by_name = configuration_for(server, SmtpSecurity::tls);
  by_name.host = "localhost";
  // The anchor is trusted this time, so what fails is the match between host name and certificate.
  EXPECT_FALSE(send_smtp_message(by_name, invoice_like_message(), options_for(server, 5s)));
  EXPECT_TRUE(server.spooled().empty());
}

// These scripts leave the trial session alone and strike in the second one. A 4xx counts as a
// refusal just like a 5xx: the server has answered and did not take the mail.
TEST(SmtpTransport, AReplyCodeDuringTheSendingIsARefusalAndAnythingElseIsUncertain) {
  struct Case {
    std::map<std::string, std::string> script;
    // Follows the kind of fault, not the step: a connection dropped at MAIL is uncertain too,
    // although no message data had been sent by then.
    bool uncertain;
    std::string key;
  };
  const std::vector<Case> cases = {
      {{{"MAIL", "451 4.3.0 try later"}}, false, "core-mail.smtpRejected"},
      {{{"RCPT", "550 5.1.1 unknown user"}}, false, "core-mail.smtpRejected"},
      {{{"DATA", "554 5.5.1 no data"}}, false, "core-mail.smtpRejected"},
      {{{"END", "552 5.3.4 too big"}}, false, "core-mail.smtpRejected"},
      {{{"END", "451 4.3.0 later"}}, false, "core-mail.smtpRejected"},
      {{{"END", "drop"}}, true, "core-mail.smtpUncertain"},
      {{{"MAIL", "drop"}}, true, "core-mail.smtpUncertain"},
      {{{"END", "stall"}}, true, "core-mail.smtpUncertain"},
  };
  for (const auto& c : cases) {
    SmtpTestServer server(ServerMode::tls, c.script);
    ASSERT_TRUE(server.running());
    const auto sent = send_smtp_message(configuration_for(server, SmtpSecurity::tls), invoice_like_message(),
                                        options_for(server, 2s));
    ASSERT_FALSE(sent) << c.key;
    EXPECT_EQ(sent.error().uncertain, c.uncertain) << c.script.begin()->first << " " << c.script.begin()->second;
    EXPECT_EQ(sent.error().message, i18n::translate(c.key));
  }
}

TEST(SmtpTransport, OnceTheMessageDataIsAcceptedARefusingOrSilentQuitChangesNothing) {
  for (const std::string quit : {"421 4.3.2 shutting down", "554 5.0.0 no", "stall", "drop"}) {
    // The script also applies to the QUIT of the trial session. That answer must be ignored as
    // well, or the send would stop before the real connection.
    SmtpTestServer server(ServerMode::tls, {{"QUIT", quit}});
    ASSERT_TRUE(server.running());
    const auto sent = send_smtp_message(configuration_for(server, SmtpSecurity::tls), invoice_like_message(),
                                        options_for(server, 2s));
    EXPECT_TRUE(sent) << quit << ": " << sent.error().message;
    EXPECT_EQ(server.spooled().size(), 1u) << quit;
  }
}

// EHLO belongs to opening the trial session, so the timeout counts as a certain connection
// failure, not as an uncertain sending.
TEST(SmtpTransport, AStalledServerEndsTheTestConnectionWithinTheStepLimit) {
  SmtpTestServer server(ServerMode::tls, {{"EHLO", "stall"}});
  ASSERT_TRUE(server.running());
  const auto started = std::chrono::steady_clock::now();
  const auto sent = send_smtp_message(configuration_for(server, SmtpSecurity::tls), invoice_like_message(),
                                      options_for(server, 1s));
  ASSERT_FALSE(sent);
  EXPECT_FALSE(sent.error().uncertain);
  EXPECT_EQ(sent.error().message, i18n::translate("core-mail.smtpConnectFailed"));
  // Leaves room for a slow machine at a limit of 1s, yet would catch a send that fell back to the
  // default of 60s per step.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// Signing in succeeds here and only NOOP fails, which must give the text for a closed connection
// instead of the one for a failed connect. A 421 counts like silence, since only a 2xx passes.
TEST(SmtpTransport, AServerThatStopsAnsweringTheProbeIsClosed) {
  for (const std::string probe : {"drop", "421 4.3.2 closing", "stall"}) {
    SmtpTestServer server(ServerMode::tls, {{"NOOP", probe}});
    ASSERT_TRUE(server.running());
    const auto transport = build_smtp_transport(configuration_for(server, SmtpSecurity::tls), options_for(server, 1s));
    ASSERT_TRUE(transport) << transport.error();
    EXPECT_EQ(text_of(test_smtp_connection(*transport)), i18n::translate("core-mail.smtpClosed")) << probe;
  }
}

TEST(SmtpTransport, HostsThatCannotNameATlsServerAreRefusedBeforeConnecting) {
  // The underscore makes the host name invalid. No server is started: the refusal has to come
  // before any connection.
  records::SmtpConfiguration configuration{.host = "mail_server.example", .port = 465, .security = SmtpSecurity::tls,
                                           .username = "a", .password = "b", .fromName = "", .fromEmail = "a@b.de"};
  const auto sent = send_smtp_message(configuration, invoice_like_message());
  ASSERT_FALSE(sent);
  EXPECT_FALSE(sent.error().uncertain);
  EXPECT_EQ(sent.error().message, i18n::translate("core-mail.smtpNameInvalid"));
}

}  // namespace
}  // namespace moraven::smtp
