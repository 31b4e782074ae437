#include "diagnostics/redaction.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace moraven::diagnostics {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(Redaction, credentials_and_addresses_become_placeholders) {
  const Case cases[] = {
      {"GET https://api.example.org/cb?code=abc123&state=x failed", "GET <URL> failed"},
      {"open moraven://oauth/callback?code=1 now", "open <URL> now"},
      {"first line\nAuthorization: Bearer abc.def\nthird line", "first line <Zugangsdaten> third line"},
      {"Set-Cookie: session=1; Path=/", "<Zugangsdaten>"},
      {"sent Bearer a1", "sent <Zugangsdaten>"},
      {"login Basic dXNlcjpwYXNz= refused", "login <Zugangsdaten> refused"},
      {R"(answer {"access_token":"t0k3n","expires_in":3600})",
       R"(answer {"<Zugangsdaten>,"expires_in":3600})"},
      {"refresh_token=r1&client_secret=s2&x=1", "<Zugangsdaten>&<Zugangsdaten>&x=1"},
      {"password: hunter2, next", "<Zugangsdaten>, next"},
      {"Passwort='geheim 1'", "<Zugangsdaten>"},
      {"api-key=abc; rest", "<Zugangsdaten>; rest"},
      {std::string(47, 'a'), std::string(47, 'a')},
      {std::string(48, 'a'), "<Zugangsdaten>"},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY----- after", "<Zugangsdaten> after"},
      {"key -----BEGIN PRIVATE KEY-----\nMIIE never ends", "key <Zugangsdaten>"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_diagnostic_message(c.input), c.expected) << c.input;
}

// Secrets the program handles besides tokens: PINs and TANs of the bank
// dialog, bare secrets and keys, and short credentials behind any
// authorisation scheme in the middle of a text.
TEST(Redaction, pins_tans_secrets_keys_and_short_authorisation_values_are_caught) {
  const Case cases[] = {
      {"FinTS refused PIN: 12345", "FinTS refused <Zugangsdaten>"},
      {"tan=918273 rejected", "<Zugangsdaten> rejected"},
      {R"({"secret":"s3cr3t","ok":true})", R"({"<Zugangsdaten>,"ok":true})"},
      {"key: abc123", "<Zugangsdaten>"},
      {"X-Api-Key: k1", "X-<Zugangsdaten>"},
      {"request had Authorization: Token ab12 and failed", "request had <Zugangsdaten> and failed"},
      {"request had authorization: Bearer x and failed", "request had <Zugangsdaten> and failed"},
      {R"(headers {"Authorization": "Digest u=1"})", R"(headers {"<Zugangsdaten>})"},
      {"Proxy-Authorization=Negotiate YII", "<Zugangsdaten>"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_diagnostic_message(c.input), c.expected) << c.input;
}

TEST(Redaction, long_messages_are_cut_before_and_after_the_rules) {
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += "wort ";  // 10,000 characters
  auto prepared = redact_diagnostic_message(long_text);
  EXPECT_EQ(prepared.size(), 600u);
  EXPECT_EQ(redact_diagnostic_message(" \t\n\u3000 "), "");
  // The cut counts characters, not bytes.
  std::string umlauts;
  for (int i = 0; i < 700; ++i) umlauts += "\u00e4";
  EXPECT_EQ(redact_diagnostic_message(umlauts), std::string(first_characters(umlauts, 600)));
  EXPECT_EQ(first_characters(umlauts, 600).size(), 1200u);
  // A secret just behind the 8192nd character is never looked at, so it is never stored either.
  std::string padded = std::string(8190, 'x') + " token=abc";
  EXPECT_EQ(redact_diagnostic_message(padded).find("abc"), std::string::npos);
}

TEST(Redaction, broken_utf8_is_repaired_rather_than_refused) {
  EXPECT_EQ(redact_diagnostic_message("bad \xff\xfe byte password=x"),
            "bad \uFFFD\uFFFD byte <Zugangsdaten>");
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_TRUE(is_valid_utf8("\u20ac\U0001F600"));
}

TEST(Redaction, white_space_of_any_script_collapses_to_single_spaces) {
  EXPECT_EQ(collapse_whitespace("  a\r\n\tb\u00a0\u2003c  "), "a b c");
}

TEST(SupportRedaction, personal_data_becomes_placeholders) {
  const Case cases[] = {
      {R"(Fehler in C:\Daten\Meine Belege\Rechnung 2024.pdf gefunden)", "Fehler in <Pfad> gefunden"},
      {"see ~/x/y", "see <Pfad>"},
      {"/home/anna/Belege/scan.png missing", "<Pfad> missing"},
      {"Rechnung_2024-01.PDF", "<Datei>"},
      {"a.pdf, b.pdf", "<Datei><Datei>"},
      {"mail from anna.muster@example.de failed", "mail from <E-Mail> failed"},
      {"file:///tmp/x.pdf opened", "<Pfad> opened"},
      {"receipt 0f8fad5b-d9cb-469f-a165-70867728950e gone", "receipt <ID> gone"},
      {"receipt 0f8fad5b-d9cb-769f-a165-70867728950e gone",
       "receipt 0f8fad5b-d9cb-769f-a165-70867728950e gone"},
      {"Kunde \u201EMüller GmbH\u201C fehlt", "Kunde \u201E<Name>\u201C fehlt"},
      {"Kunde \u00ABMüller", "Kunde \u201E<Name>\u201C"},
      {"said \"hello\" twice", "said \u201E<Name>\u201C twice"},
      {"open \u201Cunclosed name", "open \u201E<Name>\u201C"},
      {"kept \u201E<Pfad>\u201C as is", "kept \u201E<Pfad>\u201C as is"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_for_support(c.input), c.expected) << c.input;
}

TEST(Redaction, threads_share_the_rules_built_once) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { results[i] = redact_for_support("token=x in /tmp/a/b.pdf"); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "<Zugangsdaten> in <Pfad>");
  EXPECT_EQ(&build_credential_redaction_rules(), &build_credential_redaction_rules());
}

}  // namespace
}  // namespace moraven::diagnostics
