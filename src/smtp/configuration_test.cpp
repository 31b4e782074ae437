/*
 * Pins down which SMTP settings are accepted, which text each refusal gives, and what normalizing
 * changes in the record. The cases start from one valid record and alter single fields, so a
 * failure points at the altered field. Size limits are tested on both sides of the boundary.
 */
#include "smtp/configuration.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::smtp {
namespace {

records::SmtpConfiguration valid() {
  return {.host = "smtp.example.com", .port = 587, .security = records::SmtpSecurity::startTls,
          .username = "Anna", .password = "geheim", .fromName = "Anna", .fromEmail = "anna@example.com"};
}

// Takes the record by value, so normalizing works on a copy; an empty result means the settings
// were accepted.
std::string failure_of(records::SmtpConfiguration configuration) {
  const auto status = normalize_smtp_configuration(configuration);
  return status ? "" : status.error();
}

TEST(SmtpConfiguration, ServerAddressesNeedAPortAndAPlainHostOfAtMost253Bytes) {
  EXPECT_TRUE(is_valid_server_address("smtp.example.com", 465));
  EXPECT_FALSE(is_valid_server_address("smtp.example.com", 0));
  EXPECT_FALSE(is_valid_server_address("smtp.example.com:587", 587));
  EXPECT_FALSE(is_valid_server_address("anna@smtp.example.com", 587));
  EXPECT_FALSE(is_valid_server_address("smtp.example.com/x", 587));
  EXPECT_FALSE(is_valid_server_address("smtp\r.example.com", 587));
  EXPECT_FALSE(is_valid_server_address("", 587));
  // The limit counts bytes and includes 253. Label lengths play no part in this check, so one run
  // of 253 letters passes.
  EXPECT_TRUE(is_valid_server_address(std::string(253, 'a'), 587));
  EXPECT_FALSE(is_valid_server_address(std::string(254, 'a'), 587));
}

TEST(SmtpConfiguration, EachUnusableSettingHasItsOwnText) {
  // Each call starts from a fresh valid record, so changes do not add up from case to case.
  auto with = [](auto change) {
    auto c = valid();
    change(c);
    return failure_of(c);
  };
  EXPECT_EQ(failure_of(valid()), "");
  EXPECT_EQ(with([](auto& c) { c.port = 0; }), i18n::translate("core-mail.smtpServerInvalid"));
  EXPECT_EQ(with([](auto& c) { c.host = "smtp.example.com:587"; }), i18n::translate("core-mail.smtpServerInvalid"));
  EXPECT_EQ(with([](auto& c) { c.username = std::string(320, 'u'); }), "");
  EXPECT_EQ(with([](auto& c) { c.username = std::string(321, 'u'); }), i18n::translate("core-mail.smtpLoginInvalid"));
  // Two blanks are trimmed to nothing before the check, so they count as a missing user.
  EXPECT_EQ(with([](auto& c) { c.username = "  "; }), i18n::translate("core-mail.smtpLoginInvalid"));
  EXPECT_EQ(with([](auto& c) { c.password = ""; }), i18n::translate("core-mail.smtpLoginInvalid"));
  EXPECT_EQ(with([](auto& c) { c.password = std::string(1025, 'p'); }), i18n::translate("core-mail.smtpLoginInvalid"));
  // The line break sits inside the name, where trimming cannot remove it.
  EXPECT_EQ(with([](auto& c) { c.fromName = "Anna\nMuster"; }), i18n::translate("core-mail.senderNameInvalid"));
  // This text comes from the mailbox parser, whose error is handed on unchanged.
  EXPECT_EQ(with([](auto& c) { c.fromEmail = "anna"; }), i18n::translate("core-mail.addressInvalid"));
}

TEST(SmtpConfiguration, HostAndSenderAreTrimmedAndLowerCasedWhileTheUserKeepsItsCase) {
  auto c = valid();
  c.host = "  SMTP.Example.COM ";
  c.fromEmail = " Anna@Example.COM";
  c.username = "  Anna.Muster ";
  c.fromName = " Anna ";
  // The blanks around the password must survive, unlike those around the other texts.
  c.password = " secret ";
  ASSERT_TRUE(normalize_smtp_configuration(c));
  EXPECT_EQ(c.host, "smtp.example.com");
  EXPECT_EQ(c.fromEmail, "anna@example.com");
  EXPECT_EQ(c.username, "Anna.Muster");
  EXPECT_EQ(c.fromName, "Anna");
  EXPECT_EQ(c.password, " secret ");
}

TEST(SmtpConfiguration, TlsServerNamesAreDnsNamesOrIpv4Addresses) {
  for (std::string_view name : {"smtp.example.com", "127.0.0.1", "mail-1.example", "localhost"})
    EXPECT_TRUE(is_tls_server_name(name)) << name;
  // In order: a character outside the allowed set, a label starting with "-", an empty label at
  // the end, at the start and in the middle, a non-ASCII letter, and no name at all.
  for (std::string_view name : {"mail_server.example", "-mail.example", "mail.", ".mail", "a..b", "mäil.example", ""})
    EXPECT_FALSE(is_tls_server_name(name)) << name;
}

}  // namespace
}  // namespace moraven::smtp
