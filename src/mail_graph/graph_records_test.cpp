/*
 * Pins down which JSON bodies the Graph records and the stored mail token accept, and what missing
 * or null keys turn into. The bodies are given as text and read through records::read_json, with
 * no server involved. The cases guard the choice between always, optional and defaulted in the
 * forms: changing one of them should make a case here fail.
 */
#include "mail_graph/graph_records.hpp"

#include <gtest/gtest.h>

#include "mail_graph/mail_token.hpp"

namespace moraven::mail_graph {
namespace {

// T has to be named at the call, as the body does not reveal it.
template <class T>
bool reads(std::string_view body) {
  return records::read_json<T>(body).has_value();
}

TEST(GraphRecords, a_message_with_only_an_id_reads_with_its_defaults) {
  // The null deltaLink is there on purpose: for an optional key it must read the same as the
  // missing nextLink.
  const auto page = records::read_json<GraphPage<GraphMessage>>(R"({"value":[{"id":"m1"}],"@odata.deltaLink":null})").value();
  ASSERT_EQ(page.value.size(), 1u);
  const GraphMessage& message = page.value[0];
  EXPECT_FALSE(message.internetMessageId || message.from || message.removed || message.isRead || message.hasAttachments);
  EXPECT_TRUE(message.toRecipients.empty() && message.ccRecipients.empty());
  EXPECT_FALSE(page.nextLink || page.deltaLink);
}

TEST(GraphRecords, answers_are_taken_whole_or_refused_whole) {
  struct Case {
    const char* body;
    bool accepted;
  };
  // Each body differs from a valid page in one point, so a failure names the rule that changed.
  // The printed body tells which case it was.
  const Case pages[] = {
      {R"({"value":[]})", true},
      {R"({"@odata.nextLink":"https://x"})", false},                       // no value
      {R"({"value":[{"id":"m","toRecipients":null}]})", false},            // a list may not be null
      {R"({"value":[{"id":"m","@removed":{"reason":"deleted"}}]})", true},
      {R"({"value":[{"id":"m","from":{}}]})", false},                      // a sender needs its address record
      {R"({"value":[{"id":"m","from":{"emailAddress":{}}}]})", true},
      {R"({"value":[{"id":"m","id":"n"}]})", false},                       // a named key twice
      {R"({"value":[{"Id":"m"}]})", false},                                // other capitals are another key
      {R"({"value":[{"id":"m","extra":{"a":[1,{"b":2}]}}]})", true},
      {R"({"value":[]} x)", false},
  };
  for (const auto& c : pages) EXPECT_EQ(reads<GraphPage<GraphMessage>>(c.body), c.accepted) << c.body;
  // 1e3 is the whole number 1000 but is refused for the way it is written. The null pair shows
  // optional keys beside a defaulted one, which may not be null.
  const Case attachments[] = {
      {R"({"id":"a","name":null,"contentType":null})", true},
      {R"({"id":"a","@odata.type":null})", false},
      {R"({"id":"a","size":-1})", false},
      {R"({"id":"a","size":1.5})", false},
      {R"({"id":"a","size":1e3})", false},
  };
  for (const auto& c : attachments) EXPECT_EQ(reads<GraphAttachment>(c.body), c.accepted) << c.body;
  const auto attachment = records::read_json<GraphAttachment>(R"({"id":"a","name":null})").value();
  EXPECT_EQ(attachment.name.value_or(""), "");
  EXPECT_EQ(attachment.size, 0u);
  const auto folder = records::read_json<GraphFolder>(R"({"id":"f"})").value();
  EXPECT_EQ(folder.name(), "");
  EXPECT_EQ(folder.childFolderCount, 0u);
  // The id is the one key a folder cannot do without, as the walk builds the address of the
  // children from it.
  EXPECT_FALSE(reads<GraphFolder>(R"({"displayName":"x"})"));
  EXPECT_EQ(records::read_json<GraphProfile>(R"({"mail":null})").value().mail.value_or(""), "");
}

TEST(MailTokenRecord, a_newer_programs_token_with_more_keys_stays_usable_but_one_without_can_send_is_damaged) {
  // "tenant" is not known to Token and is skipped, so the rest of the token stays usable.
  const auto newer = records::read_json<Token>(
      R"({"accessToken":"a","refreshToken":null,"expiresAt":"2030-01-01T00:00:00+00:00","canSend":true,"tenant":"x"})");
  ASSERT_TRUE(newer.has_value());
  EXPECT_TRUE(newer->canSend);
  EXPECT_FALSE(newer->refreshToken.has_value());
  // canSend has no default: a token without it is refused instead of being taken for one that may
  // not send.
  EXPECT_FALSE(reads<Token>(R"({"accessToken":"a"})"));
  EXPECT_FALSE(reads<Token>(R"({"accessToken":"a","canSend":true,"canSend":false})"));
  const Token token{"a", std::nullopt, std::nullopt, false};
  // Compared as one string, so the order of the keys and the written-out nulls are fixed as well.
  EXPECT_EQ(records::write_json(token), R"({"accessToken":"a","refreshToken":null,"expiresAt":null,"canSend":false})");
}

TEST(MailTokenRecord, the_scopes_ask_for_sending_only_when_the_account_sends) {
  // The text is compared whole, so order and spaces count too; sending only adds Mail.Send at the
  // end.
  EXPECT_EQ(microsoft_mail_scopes(false), "offline_access openid profile email User.Read Mail.Read");
  EXPECT_EQ(microsoft_mail_scopes(true), "offline_access openid profile email User.Read Mail.Read Mail.Send");
}

}  // namespace
}  // namespace moraven::mail_graph
