/*
 * Runs the Graph client and the token renewal against a fake Microsoft server. A test stores a
 * sign-in, steers the fake through control(), works through a real GraphClient and then reads the
 * fake's counters to see what reached the server. The expiry given to store() decides the path: a
 * past date renews on opening, a far one only after a rejection, and none uses the token as it is.
 */
#include "mail_graph/graph_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "mail_graph/test_support.hpp"

namespace moraven::mail_graph {
namespace {

class GraphClientTest : public test::WithFakeMicrosoft {
 protected:
  // A stored sign-in whose access token the fake does not know.
  void store(const std::string& id, std::optional<std::string> expires, std::optional<std::string> refresh = "rt-1") {
    // ASSERT_TRUE leaves only this helper, not the test that called it, and needs a function
    // returning void.
    ASSERT_TRUE(write_mail_token(id, Token{"stale", std::move(refresh), std::move(expires), false}));
  }
  GraphClient graph(const std::string& id) {
    auto token = open_mail_token(id, fake.client());
    // EXPECT instead of ASSERT, as this function returns a value.
    EXPECT_TRUE(token.has_value()) << token.error();
    return new_graph_client(token.value());
  }
};

TEST_F(GraphClientTest, the_folder_walk_follows_the_pages_through_a_throttled_answer_and_names_children_under_their_parent) {
  store("walk", "2020-01-01T00:00:00Z");  // run out: renewed before use
  auto client = graph("walk");
  const auto folders = walk_graph_folders(client, {}).value();
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& f : folders) seen.emplace_back(f.id, f.name);
  // Breadth first puts the inbox's child last, behind its parent's siblings. Its path starts with
  // the inbox's display name, not with the id "inbox".
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"inbox", "Posteingang"},
                                                                    {"AAArchiv", "archiv"},
                                                                    {"AARechnungen", "Rechnungen"},
                                                                    {"Sub/1", "Posteingang / Belege"}}));
  EXPECT_NE(fake.stats().find(R"("renewals": 1)"), std::string::npos) << fake.stats();
  const Token stored = read_mail_token("walk").value().value();
  EXPECT_NE(stored.accessToken, "stale");
  EXPECT_EQ(stored.refreshToken, "rt-1");  // the renewal answer carried none: the stored one stays
  EXPECT_TRUE(stored.expiresAt.has_value());
}

TEST_F(GraphClientTest, a_rejected_token_is_renewed_once_per_operation_and_a_second_rejection_reaches_the_caller) {
  // The date is far ahead, so opening does not renew. The first read is rejected for the unknown
  // token "stale", and that uses up the one renewal.
  store("expired", "2999-01-01T00:00:00+00:00");
  auto client = graph("expired");
  ASSERT_TRUE(std::holds_alternative<GraphFolder>(graph_get<GraphFolder>(client, "/me/mailFolders/inbox?$select=id")));
  // Has to follow the successful read: the renewed token is now refused as well, and this
  // operation may not renew again.
  fake.control(R"({"expireAccess": true})");
  const auto again = graph_get<GraphFolder>(client, "/me/mailFolders/inbox?$select=id");
  ASSERT_TRUE(std::holds_alternative<GraphError>(again));
  EXPECT_EQ(std::get<GraphError>(again).text, graph_api_error("Microsoft Graph", 401));
  // A 401 is not among the statuses that may pass, so the caller is not told to try again.
  EXPECT_FALSE(client.retry_hint);
  EXPECT_NE(fake.stats().find(R"("renewals": 1)"), std::string::npos) << fake.stats();
}

TEST_F(GraphClientTest, a_next_link_to_another_origin_is_refused_and_the_token_never_goes_there) {
  // Without an expiry and a refresh token nothing can be renewed, so the fake is told to accept
  // "stale" itself.
  store("foreign", std::nullopt, std::nullopt);  // used as stored
  fake.control(R"({"valid": ["stale"], "foreignLink": true})");
  auto client = graph("foreign");
  const auto walk = walk_graph_folders(client, {});
  ASSERT_FALSE(walk.has_value());
  // The text comes from the address check in graph_send, which refuses the link before a request
  // is made; the counter below confirms that no token arrived elsewhere.
  EXPECT_EQ(walk.error(), i18n::translate("core-mail.apiAnswerInvalid", {{"provider", "Microsoft Graph"}}));
  EXPECT_NE(fake.stats().find(R"("leaked": 0)"), std::string::npos) << fake.stats();
  EXPECT_FALSE(is_graph_address("https://localhost:1/v1.0/me"));
  EXPECT_TRUE(is_graph_address(fake.base() + "/v1.0/me/mailFolders"));
}

TEST_F(GraphClientTest, two_operations_that_find_the_same_token_run_out_renew_it_once) {
  store("shared", "2020-01-01T00:00:00Z");
  // Read once and given to both threads, so each starts from the same run-out token, even if the
  // other has already stored a new one.
  const Token stored = read_mail_token("shared").value().value();
  // Filled with a failure beforehand, so a thread that wrote nothing would show. Each thread
  // writes only its own element, and the results are read after both joins.
  std::vector<Result<std::shared_ptr<MailTokenState>>> states(2, fail(std::string("not run")));
  std::thread first([&] { states[0] = mail_access_token(stored, fake.client(), "shared"); });
  std::thread second([&] { states[1] = mail_access_token(stored, fake.client(), "shared"); });
  first.join();
  second.join();
  ASSERT_TRUE(states[0] && states[1]);
  EXPECT_EQ((*states[0])->access_token(), (*states[1])->access_token());
  EXPECT_NE(fake.stats().find(R"("renewals": 1)"), std::string::npos) << fake.stats();
}

TEST_F(GraphClientTest, a_token_run_out_without_refresh_token_or_without_the_apps_registration_is_not_renewed) {
  const Token old{"a", std::nullopt, "2020-01-01T00:00:00Z", false};
  EXPECT_EQ(mail_access_token(old, fake.client(), "x").error(),
            i18n::translate("core-mail.signInExpired", {{"provider", "Microsoft"}}));
  use_mail_services(MailServices{fake.base(), fake.base() + "/v1.0", "", {}, {}});
  // An expiry that cannot be read as a time counts as run out: the call goes on to renewal and
  // fails there for the missing registration.
  const Token renewable{"a", "rt-1", "not a time", false};
  EXPECT_EQ(mail_access_token(renewable, fake.client(), "x").error(),
            i18n::translate("core-mail.clientIdMissing", {{"provider", "Microsoft"}}));
  // '=' is 0x3D and '/' is 0x2F; the four signs at the end stay as they are.
  EXPECT_EQ(graph_path_segment("a b=/c*-._"), "a+b%3D%2Fc*-._");
}

}  // namespace
}  // namespace moraven::mail_graph
