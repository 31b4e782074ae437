/*
 * Checks the parts of the IMAP code that need no server: folder name decoding, list order, folder
 * selection, login settings and response parsing. Inputs are literals and results are compared
 * directly, with failing inputs placed next to the valid ones at each limit. Error texts are
 * looked up by the same translation keys the code uses.
 */
#include "imap/folder_names.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "imap/response.hpp"
#include "imap/session.hpp"

namespace moraven::imap {
namespace {

TEST(ImapFolderNames, ModifiedUtf7RunsDecodeAndMalformedNamesStayAsReceived) {
  // Pairs of raw name and expected display name. "AOQA9gD8" is 48 bits, the units 00E4 00F6 00FC,
  // hence "äöü". "2D3eAA" is 36 bits: the pair D83D DE00 and four zero bits left over.
  const std::pair<std::string, std::string> cases[] = {
      {"Entw&APw-rfe", "Entwürfe"},      {"A&-B", "A&B"},        {"INBOX", "INBOX"},
      {"&AOQA9gD8-", "äöü"},             {"Post&APw", "Post&APw"},  // no closing hyphen
      {"X&APw=-", "X&APw=-"},            {"X&AP-", "X&AP-"},         // "=" fill, odd byte count
      {"&2D3eAA-", "\xF0\x9F\x98\x80"},  {"&2D0-", "&2D0-"},         // a pair, an unpaired surrogate
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(decode_imap_folder_name(raw), shown) << raw;
}

TEST(ImapFolderNames, Utf16StepsReadPairsAndReportUnpairedSurrogates) {
  std::size_t at = 0;
  // The length is given because the bytes contain a zero, at which a plain C string would end.
  const std::string pair("\xD8\x3D\xDE\x00", 4);
  EXPECT_EQ(std::get<char32_t>(decode_utf16be_next(pair, at)), U'\U0001F600');
  EXPECT_TRUE(std::holds_alternative<std::monostate>(decode_utf16be_next(pair, at)));
  at = 0;
  const std::string broken("\xD8\x3D\x00\x41", 4);
  EXPECT_EQ(std::get<UnpairedSurrogate>(decode_utf16be_next(broken, at)).unit, 0xD83D);
  // The failed pair consumed only D83D, so the next call still finds 0041.
  EXPECT_EQ(std::get<char32_t>(decode_utf16be_next(broken, at)), U'A');
}

TEST(ImapFolderNames, ListsPutThePreferredFirstAndTheWholeMailboxLast) {
  std::vector<records::MailFolder> folders{
      {"b", "b"}, {"__all__", "Gesamt"}, {"INBOX", "INBOX"}, {"A", "A"}, {"b", "b"}};
  sorted_unique_folders(folders, "INBOX");
  std::vector<std::string> ids;
  for (const auto& f : folders) ids.push_back(f.id);
  // "A" comes before "b" by lower-cased name, the second "b" is dropped, and "__all__" goes last
  // although its name "Gesamt" would sort earlier than "INBOX".
  EXPECT_EQ(ids, (std::vector<std::string>{"INBOX", "A", "b", "__all__"}));
}

TEST(ImapFolderNames, ASelectionHasOneToTwentyNamesOfAtMost255Bytes) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back(" f" + std::to_string(i) + " ");
  // These five equal names from the first loop once their spaces are trimmed, so 25 entries shrink
  // to 20 and just fit.
  for (int i = 0; i < 5; ++i) names.push_back("f" + std::to_string(i));
  const auto twenty = normalize_selected_folders(names);
  ASSERT_TRUE(twenty) << twenty.error();
  EXPECT_EQ(twenty->size(), 20U);
  EXPECT_EQ(twenty->front(), "f0");
  // The 21st distinct name crosses the limit. A list of blanks ends up with no names and gets the
  // same count error.
  names.push_back("f20");
  EXPECT_EQ(normalize_selected_folders(names).error(), i18n::translate("core-mail.folderCount", {{"max", 20}}));
  EXPECT_EQ(normalize_selected_folders({" ", ""}).error(), i18n::translate("core-mail.folderCount", {{"max", 20}}));
  EXPECT_EQ(normalize_selected_folders({std::string(256, 'x')}).error(),
            i18n::translate("core-mail.selectedFolderInvalid"));
  EXPECT_TRUE(normalize_selected_folders({std::string(255, 'x')}));
}

TEST(ImapSettings, HostAndLoginAreTrimmedAndChecked) {
  ImapLogin login{.host = " IMAP.Example.COM ", .port = 993, .username = " anna ", .password = "geheim"};
  // The check rewrites the login it is given: host trimmed and lower-cased, username only trimmed.
  ASSERT_TRUE(check_imap_settings(login));
  EXPECT_EQ(login.host, "imap.example.com");
  EXPECT_EQ(login.username, "anna");
  const std::string server = i18n::translate("core-mail.imapServerInvalid");
  for (const std::string host : {"imap.example.com:993", "anna@example.com", "", "a/b"}) {
    ImapLogin bad{.host = host, .port = 993, .username = "anna", .password = "geheim"};
    EXPECT_EQ(check_imap_settings(bad).error(), server) << host;
  }
  ImapLogin no_port{.host = "imap.example.com", .port = 0, .username = "anna", .password = "x"};
  // Port 0 is reported as a server error, not as a login error, because it is checked together
  // with the host.
  EXPECT_EQ(check_imap_settings(no_port).error(), server);
  ImapLogin no_password{.host = "imap.example.com", .port = 993, .username = "anna", .password = ""};
  EXPECT_EQ(check_imap_settings(no_password).error(), i18n::translate("core-mail.imapLoginInvalid"));
}

TEST(ImapResponses, AResponseIsCompleteWithTheLiteralsItAnnounces) {
  const std::string fetch = "* 1 FETCH (UID 7 BODY[] {5}\r\nab\r\nc)\r\nM1 OK done\r\n";
  // The first line takes 29 bytes with its CRLF, so 30 bytes hold just one of the five announced
  // literal bytes.
  EXPECT_FALSE(complete_response_length(fetch.substr(0, 30)));
  const auto length = complete_response_length(fetch);
  ASSERT_TRUE(length);
  // The CRLF inside the literal does not end the response. It ends after ")" and its CRLF, at byte
  // 37, and the tagged line is left over.
  EXPECT_EQ(fetch.substr(*length), "M1 OK done\r\n");
  // The leading "* " is cut off, as the session does before parsing, so the items are "1", "FETCH"
  // and the list.
  const auto items = parse_response(fetch.substr(2, *length - 2));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3U);
  const auto& list = (*items)[2].items;
  ASSERT_EQ(list.size(), 4U);
  EXPECT_TRUE(list[2].is("body[]"));
  EXPECT_EQ(list[3].text, "ab\r\nc");
  const auto listed = parse_response(R"(LIST (\HasNoChildren \Sent) "/" "Mein \"Ordner\"")" "\r\n");
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[3].text, "Mein \"Ordner\"");
  EXPECT_EQ(response_code_number("OK [UIDVALIDITY 1797724146] UIDs valid", "UIDVALIDITY"), 1797724146U);
  // The code is found, but "x" is no number, so there is no value.
  EXPECT_FALSE(response_code_number("OK [UIDNEXT x] no", "UIDNEXT"));
  EXPECT_EQ(quoted_string(R"(ge"h\eim)"), R"("ge\"h\\eim")");
  EXPECT_FALSE(quoted_string("Sent\r\nX"));
}

}  // namespace
}  // namespace moraven::imap
