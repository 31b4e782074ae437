/*
 * Pins down the rules for addresses, display names, own Message-IDs and dispatch keys that the
 * mail code builds on. The cases call free functions with literal input and share no state, so
 * they can run in any order. Parsing is covered first, then the functions that recognise a mail as
 * an answer to one of our own. Most rules are shown from both sides, with a value just inside the
 * limit next to one just outside.
 */
#include "mail_message/mailbox.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::mail_message {
namespace {

TEST(Mailbox, PlainAddressesOfTheMailStandardAreAccepted) {
  // Beyond the plain form these cover a plus tag, a quoted local part with a space, an escaped
  // quote inside quotes, an IP literal as domain and an apostrophe.
  for (std::string_view address : {"anna@example.com", "a.b+c@sub.example.de", "\"anna maria\"@example.com",
                                   "\"a\\\"b\"@example.com", "x@[192.0.2.1]", "o'neil@example.ie"}) {
    EXPECT_TRUE(parse_mailbox(address, std::nullopt).has_value()) << address;
  }
}

TEST(Mailbox, AnythingButAPlainAddressIsRefusedWithTheAddressText) {
  // A display name with angle brackets is refused too: the name goes in as the second argument.
  // Spaces around the address are not trimmed here, so callers have to trim first.
  for (std::string_view address :
       {"", "anna", "@example.com", "anna@", "Anna <anna@example.com>", "<anna@example.com>", "anna@@example.com",
        "an na@example.com", ".anna@example.com", "anna.@example.com", "an..na@example.com", "anna@example..com",
        " anna@example.com", "anna@exa mple.com", "\"anna@example.com", "anna\"@example.com"}) {
    const auto box = parse_mailbox(address, std::nullopt);
    // ASSERT rather than EXPECT, since the next line reads error(), which needs a result without a
    // value.
    ASSERT_FALSE(box.has_value()) << address;
    EXPECT_EQ(box.error(), i18n::translate("core-mail.addressInvalid"));
  }
}

TEST(Mailbox, QuotedLocalPartsRefuseLineBreaksTabsAndOtherControlCharacters) {
  // Quoting widens what a local part may hold, but a line break inside it would start a new header
  // line such as "Bcc:". The fourth case shows that a backslash before the CR does not make it
  // acceptable.
  for (std::string_view address : {"\"a\r\nBcc: x@evil.example\"@example.com", "\"a\nb\"@example.com",
                                   "\"a\tb\"@example.com", "\"a\\\rb\"@example.com", "\"a\x7f\"@example.com",
                                   "\"a\x01\"@example.com"}) {
    EXPECT_FALSE(parse_mailbox(address, std::nullopt).has_value()) << address;
  }
}

TEST(Mailbox, AnEmptyDisplayNameCountsAsNoneAndAControlCharacterIsRefused) {
  EXPECT_EQ(parse_mailbox("a@example.com", "")->name, std::nullopt);
  EXPECT_EQ(parse_mailbox("a@example.com", "Anna Muster")->name, "Anna Muster");
  // The name is refused as a whole; the control characters are not stripped to rescue it.
  EXPECT_FALSE(parse_mailbox("a@example.com", "Anna\r\nBcc: x").has_value());
}

TEST(Mailbox, DisplayNamesHaveAtMost200CharactersAndNoControlCharacter) {
  EXPECT_TRUE(is_valid_display_name(""));
  EXPECT_TRUE(is_valid_display_name(std::string(200, 'a')));
  EXPECT_FALSE(is_valid_display_name(std::string(201, 'a')));
  std::string umlauts;
  // 200 times "ä" is 400 bytes in UTF-8 and still passes, so the limit counts characters, not
  // bytes.
  for (int i = 0; i < 200; ++i) umlauts += "ä";
  EXPECT_TRUE(is_valid_display_name(umlauts));
  EXPECT_FALSE(is_valid_display_name("a\tb"));
  EXPECT_FALSE(is_valid_display_name("a\x7f"));
  EXPECT_FALSE(is_valid_display_name("a\xc2\x85"));  // U+0085
  EXPECT_TRUE(is_valid_display_name("a\xc2\xa0"));   // U+00A0 is no control character
}

TEST(Mailbox, OwnMessageIdsAreRecognisedWithOrWithoutBracketsAndInAnyCaseOfTheDomain) {
  // A UUID in its hyphenated form, 36 characters long, as build_mail_envelope puts before the "@".
  const std::string token = "0f8fad5b-d9cb-469f-a165-70867728950e";
  EXPECT_EQ(own_message_id_token("<" + token + "@" + std::string(kLocalMailDomain) + ">"), token);
  EXPECT_EQ(own_message_id_token("  " + token + "@MAIL.MORAVEN.LOCAL "), token);
  EXPECT_EQ(own_message_id_token("<<" + token + "@mail.moraven.local>>"), token);
  // An underscore is outside the token's alphabet; the token may be 1 to 64 characters long, which
  // the next three cases mark out.
  EXPECT_EQ(own_message_id_token("a_b@mail.moraven.local"), std::nullopt);
  EXPECT_EQ(own_message_id_token(std::string(65, 'a') + "@mail.moraven.local"), std::nullopt);
  EXPECT_EQ(own_message_id_token(std::string(64, 'a') + "@mail.moraven.local"), std::string(64, 'a'));
  EXPECT_EQ(own_message_id_token("@mail.moraven.local"), std::nullopt);
  EXPECT_EQ(own_message_id_token(token + "@example.com"), std::nullopt);
  EXPECT_EQ(own_message_id_token("{" + token + "}@mail.moraven.local"), std::nullopt);
}

TEST(Mailbox, AngleBracketContentIsTheLastBracketedValueInLowerCase) {
  EXPECT_EQ(angle_bracket_content("Anna <Anna@Example.COM>"), "anna@example.com");
  EXPECT_EQ(angle_bracket_content("  Anna@Example.com  "), "anna@example.com");
  // Of two bracketed values the last one counts, and the blanks before its ">" are dropped.
  // Without brackets, as in the case above, the whole trimmed text is the value.
  EXPECT_EQ(angle_bracket_content("a <b> <C@d.e  >  "), "c@d.e");
  EXPECT_EQ(angle_bracket_content("<x@y.z>>>"), "x@y.z");
}

TEST(Mailbox, AnOwnMessageNeedsTheLocalDomainAndOneOfTheSendingAddresses) {
  const std::vector<std::string> addresses = {"rechnung@firma.de"};
  EXPECT_TRUE(references_own_message("<abc@mail.moraven.local>", "Firma <Rechnung@Firma.de>", addresses));
  // Unlike own_message_id_token, this check takes the local domain in lower case only, while the
  // sender's address matches in either case.
  EXPECT_FALSE(references_own_message("<abc@MAIL.moraven.local>", "rechnung@firma.de", addresses));
  EXPECT_FALSE(references_own_message("<abc@example.com>", "rechnung@firma.de", addresses));
  EXPECT_FALSE(references_own_message("@mail.moraven.local>", "rechnung@firma.de", addresses));
  EXPECT_FALSE(references_own_message(std::nullopt, "rechnung@firma.de", addresses));
  EXPECT_FALSE(references_own_message("<abc@mail.moraven.local>", std::nullopt, addresses));
  EXPECT_FALSE(references_own_message("<abc@mail.moraven.local>", "other@firma.de", addresses));
}

TEST(Mailbox, DispatchKeysAreUuidsOfHexDigitsOrInTheHyphenatedForm) {
  EXPECT_TRUE(is_dispatch_key("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_TRUE(is_dispatch_key("0F8FAD5BD9CB469FA16570867728950E"));
  // Braces and the URN form would put characters into the Message-ID that
  // the import does not read back as an own token.
  EXPECT_FALSE(is_dispatch_key("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
  EXPECT_FALSE(is_dispatch_key("urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_FALSE(is_dispatch_key(" 0f8fad5b-d9cb-469f-a165-70867728950e"));
  // The right length and hyphens, but the last character "g" is no hex digit.
  EXPECT_FALSE(is_dispatch_key("0f8fad5b-d9cb-469f-a165-70867728950g"));
}

}  // namespace
}  // namespace moraven::mail_message
