/*
 * Checks sending a mail through Graph against the local fake: a rejected token leads to one
 * renewal and a second try, and a refusal tells whether the mail may have left. The tests store a
 * token first, send through the fake's client, then compare the result with the fake's recorded
 * statistics.
 */
#include "mail_graph/graph_send.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "mail_graph/mail_token.hpp"
#include "mail_graph/test_support.hpp"

namespace moraven::mail_graph {
namespace {

class GraphSend : public test::WithFakeMicrosoft {
 protected:
  void store(bool can_send) {
    // The far expiry keeps the clock from causing a renewal, so only the fake's rejection of
    // "stale" can.
    ASSERT_TRUE(write_mail_token("sender", Token{"stale", "rt-1", "2999-01-01T00:00:00+00:00", can_send}));
  }
};

TEST_F(GraphSend, a_rejected_token_is_renewed_once_and_the_mail_goes_out_in_base64) {
  store(true);
  const auto sent = send_graph_mail("sender", "Subject: Rechnung\r\n\r\nHallo", fake.client());
  ASSERT_TRUE(sent.has_value()) << sent.error().message;
  EXPECT_EQ(sent->channel, "microsoft");
  const std::string stats = fake.stats();
  EXPECT_NE(stats.find(R"("sent": ["U3ViamVjdDogUmVjaG51bmcNCg0KSGFsbG8="])"), std::string::npos) << stats;
  EXPECT_NE(stats.find(R"("renewals": 1)"), std::string::npos) << stats;
}

TEST_F(GraphSend, refusals_say_whether_the_mail_may_have_left) {
  store(false);
  auto sent = send_graph_mail("sender", "x", fake.client());
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), (records::MailSendFailure{
                              false, i18n::translate("core-mail.sendNotGranted", {{"provider", "Microsoft"}})}));
  store(true);
  // 3,145,728 bytes make exactly 4,194,304 Base64 characters, the limit; one byte more adds a
  // block of four and exceeds it.
  EXPECT_EQ(send_graph_mail("sender", std::string(3'145'729, 'a'), fake.client()).error().message,
            i18n::translate("core-mail.microsoftTooLarge"));
  EXPECT_NE(fake.stats().find(R"("sent": [])"), std::string::npos) << fake.stats();  // nothing reached Graph
  // 503 lies outside 400 to 499, so delivery stays uncertain; 404 rules it out.
  for (const long status : {503L, 404L}) {
    fake.control(R"({"sendStatus": )" + std::to_string(status) + "}");
    sent = send_graph_mail("sender", "x", fake.client());
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), send_rejected_error("Microsoft Graph", status));
    EXPECT_EQ(sent.error().uncertain, status == 503);
  }
}

}  // namespace
}  // namespace moraven::mail_graph
