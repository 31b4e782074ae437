/*
 * Checks the stored bank connections against the workspace's credential store. Tests write through
 * the connection functions and look at the outcome either as typed records, through stored(), or
 * as the raw text of the one credential that holds them all. They pin down how accounts with the
 * same login influence each other: a new PIN, a refusal mark or a removal reaches beyond the
 * account it was called for. The rules for automatic fetches and for PayPal credentials are tested
 * on plain values, with a fixed clock passed in.
 */
#include "bank_fetch/connections.hpp"

#include "bank_fetch/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank_fetch {
namespace {

using namespace std::chrono;
using records::Access;
using records::Connection;
using testing_support::OnlineBankWorkspace;

class StoredConnections : public OnlineBankWorkspace {};

// Leaves proven and the date fields at their defaults, so a test that needs a working access has
// to set proven itself.
Access login(std::string user = "kunde") {
  return Access{.url = "https://bank/fints", .bankCode = "12030000", .user = std::move(user), .pin = "1"};
}

std::string stored_text() {
  return storage::get_credential(std::string(kConnectionsService), std::string(kConnectionsAccount))
      .value()
      .value_or("<none>");
}

TEST_F(StoredConnections, TheDocumentReadsBackAsWrittenAndTheLastRemovalDeletesIt) {
  auto access = login();
  access.customer = "K1";
  ASSERT_TRUE(put_bank_connection("b", Connection(access)));
  ASSERT_TRUE(put_bank_connection("a", Connection(records::PaypalConnection{"id", "secret", std::nullopt})));
  // The account stored second comes first, since the text is ordered by account id. Unset optional
  // fields and a false proven leave no key behind, so a new default that gets written would break
  // this comparison.
  EXPECT_EQ(stored_text(), R"({"a":{"kind":"paypal","clientId":"id","secret":"secret"},)"
                           R"("b":{"kind":"fints","url":"https://bank/fints","bankCode":"12030000","user":"kunde",)"
                           R"("customer":"K1","pin":"1"}})");
  EXPECT_EQ(std::get<Access>(stored().at("b")), access);
  ASSERT_TRUE(remove_bank_connection("a"));
  ASSERT_TRUE(remove_bank_connection("b"));
  // Removing an account that is already gone counts as success.
  ASSERT_TRUE(remove_bank_connection("b"));
  EXPECT_EQ(stored_text(), "<none>");
}

TEST_F(StoredConnections, ADamagedDocumentIsReportedAndLeftAsItIs) {
  const auto subject = i18n::translate("core-receipts.bankConnectionsUnreadable");
  // The first text has an unknown kind, the second a FinTS access without its PIN. One bad entry
  // makes the whole document unreadable, and a write must then fail rather than replace the text
  // with only the new connection.
  for (const std::string damaged : {R"({"a":{"kind":"ebics"}})", R"({"a":{"kind":"fints","url":"u","bankCode":"1","user":"u"}})"}) {
    ASSERT_TRUE(storage::put_credential(std::string(kConnectionsService), std::string(kConnectionsAccount), damaged));
    EXPECT_EQ(load_bank_connections().error(), i18n::translate("core-storage.credentialDamaged", {{"subject", subject}}));
    EXPECT_FALSE(put_bank_connection("b", Connection(login())));
    EXPECT_EQ(stored_text(), damaged);
  }
  ASSERT_TRUE(storage::delete_credential(std::string(kConnectionsService), std::string(kConnectionsAccount)));
}

TEST_F(StoredConnections, ACompletedStepCarriesThePinToTheWholeLoginAndClearsItsMarks) {
  auto a = login();
  a.releaseWanted = true;
  a.refusedAt = "2026-01-01T00:00:00+00:00";
  a.fetchedAt = "2026-01-01T00:00:00+00:00";
  ASSERT_TRUE(put_bank_connection("a", Connection(a)));
  ASSERT_TRUE(put_bank_connection("b", Connection(a)));
  ASSERT_TRUE(put_bank_connection("c", Connection(login("other"))));
  // Accounts a and b share a login, c has another user. The completed step is reported for a
  // alone, yet b must receive the new PIN and lose both marks, while c keeps PIN "1".
  auto step = a;
  step.pin = "neu";
  ASSERT_TRUE(update_stored_access("a", step, true).value());
  const auto b = std::get<Access>(stored().at("b"));
  EXPECT_EQ(b.pin, "neu");
  EXPECT_FALSE(b.releaseWanted);
  EXPECT_FALSE(b.refusedAt);
  // The fetch time belongs to the account, not to the login: b keeps its old one and only a gets a
  // new one.
  EXPECT_EQ(b.fetchedAt, "2026-01-01T00:00:00+00:00");
  EXPECT_TRUE(std::get<Access>(stored().at("a")).proven);
  EXPECT_NE(std::get<Access>(stored().at("a")).fetchedAt, "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(std::get<Access>(stored().at("c")).pin, "1");
  // An unknown account is answered with false inside a successful result, which finish_fints_step
  // turns into its own error.
  EXPECT_FALSE(update_stored_access("missing", step, true).value());
}

TEST_F(StoredConnections, CoverageReachesBackAndTheRefusedMarkGoesOnlyToWorkingAccesses) {
  ASSERT_TRUE(put_bank_connection("a", Connection(records::QontoConnection{"k:s", std::nullopt})));
  // The fetch began on 2024-06-01 but the account starts on 2024-03-01, and the earlier start is
  // recorded. In the second call the fetch date 2024-01-15 is the earlier one and moves the
  // coverage further back.
  ASSERT_TRUE(extend_covered_from("a", "2024-06-01", "2024-03-01"));
  EXPECT_EQ(std::get<records::QontoConnection>(stored().at("a")).coveredFrom, "2024-03-01");
  ASSERT_TRUE(extend_covered_from("a", "2024-01-15", "2024-03-01"));
  EXPECT_EQ(std::get<records::QontoConnection>(stored().at("a")).coveredFrom, "2024-01-15");
  auto proven = login();
  proven.proven = true;
  ASSERT_TRUE(put_bank_connection("b", Connection(proven)));
  ASSERT_TRUE(put_bank_connection("c", Connection(login())));
  // Called for c, the mark lands on b: both have the same login, but only b is proven.
  ASSERT_TRUE(set_login_refused_at("c", "2026-01-01T00:00:00+00:00"));
  EXPECT_EQ(std::get<Access>(stored().at("b")).refusedAt, "2026-01-01T00:00:00+00:00");
  EXPECT_FALSE(std::get<Access>(stored().at("c")).refusedAt);
  EXPECT_EQ(remove_login_connections("b").value(), (std::vector<std::string>{"b", "c"}));
  // For a Qonto connection the account id is returned although the connection stays stored, as the
  // last check shows.
  EXPECT_EQ(remove_login_connections("a").value(), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(stored().contains("a"));
}

TEST_F(StoredConnections, AnAutomaticFetchWaitsSixHoursAfterAFetchAndAfterARefusal) {
  const auto now = sys_days{2026y / December / 19} + 12h;
  auto access = login();
  EXPECT_FALSE(auto_fetch_allowed(Connection(access), true, true, now));
  access.proven = true;
  EXPECT_TRUE(auto_fetch_allowed(Connection(access), true, true, now));
  // Five hours and 59 minutes before now, so still too early. The next value is exactly six hours
  // back and already allows a fetch.
  access.fetchedAt = "2026-12-19T06:01:00+00:00";
  EXPECT_FALSE(auto_fetch_allowed(Connection(access), true, true, now));
  access.fetchedAt = "2026-12-19T06:00:00Z";
  EXPECT_TRUE(auto_fetch_allowed(Connection(access), true, true, now));
  access.refusedAt = "2026-12-19T11:00:00+00:00";
  EXPECT_FALSE(auto_fetch_allowed(Connection(access), true, true, now));
  // A time that cannot be read does not hold the fetch back.
  access.refusedAt = "gestern";
  EXPECT_TRUE(auto_fetch_allowed(Connection(access), true, true, now));
  access.releaseWanted = true;
  EXPECT_FALSE(auto_fetch_allowed(Connection(access), true, true, now));
  // With the second argument false, the Qonto connection is held back and the PayPal one is not.
  EXPECT_FALSE(auto_fetch_allowed(Connection(records::QontoConnection{"k:s", std::nullopt}), false, true, now));
  EXPECT_TRUE(auto_fetch_allowed(Connection(records::PaypalConnection{"i", "s", std::nullopt}), false, true, now));
}

TEST_F(StoredConnections, PaypalCredentialsAreShortAndPlain) {
  // The client id may have 200 characters but not 201. An empty secret, a space and a tab are
  // refused as well.
  EXPECT_TRUE(check_paypal_credentials(std::string(200, 'a'), "s"));
  EXPECT_FALSE(check_paypal_credentials(std::string(201, 'a'), "s"));
  EXPECT_FALSE(check_paypal_credentials("a", ""));
  EXPECT_FALSE(check_paypal_credentials("a b", "s"));
  EXPECT_FALSE(check_paypal_credentials("a", "s\t"));
}

}  // namespace
}  // namespace moraven::bank_fetch
