/*
 * Runs the connect_qonto and connect_paypal commands against a scripted local server and checks
 * what they leave behind. A test builds a scenario as JSON, starts a FakeServer with it, points
 * the process-wide service settings at that server and only then calls the command. It then
 * compares the reply with the stored bank lines, the stored connection and the requests the server
 * recorded. The refusal cases also check that a failed connect stores no new connection.
 */
#include "bank_fetch/fetch.hpp"

#include "bank_fetch/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank_fetch {
namespace {

using fints::testing::FakeServer;
using testing_support::OnlineBankWorkspace;

constexpr std::string_view kQontoIban = "FR4216958000012345678901234";

std::string services_script() { return std::string(MORAVEN_SOURCE_DIR) + "/src/bank_fetch/testdata/fake_services.py"; }

// `extra` lands inside transaction_info, right after the amount, so it must be empty or begin with
// a comma. Its braces stay single, because fmt unescapes doubled braces in the format string but
// not in arguments.
std::string paypal_detail(std::string_view id, std::string_view date, std::string_view value,
                          std::string_view extra = "") {
  return fmt::format(R"({{"transaction_info":{{"transaction_id":"{}","transaction_initiation_date":"{}",)"
                     R"("transaction_amount":{{"currency_code":"EUR","value":"{}"}}{}}}}})",
                     id, date, value, extra);
}

// The Qonto pages hold four transactions: q1 is a debit of 1999 cents, q2 is in USD, q3 is a
// credit of 12000 cents on the second page, and q4 has no settled_at. `paypal_windows` is a JSON
// object keyed by the start of a window, and `extra` adds top-level members, so it too needs a
// leading comma.
std::string services_scenario(std::string_view paypal_windows = "{}", std::string_view extra = "") {
  return fmt::format(
      R"({{"clientId":"app-1","secret":"geheim","qontoKey":"firma:schluessel","iban":"{}",)"
      R"("paypalWindows":{},)"
      R"("qontoPages":[[{{"transaction_id":"q1","amount_cents":1999,"side":"debit","currency":"EUR",)"
      R"("label":"Miete","reference":"Januar","settled_at":"2026-01-05T10:00:00.000Z","settled_balance_cents":50000,)"
      R"("transfer":{{"counterparty_account_number":"DE89 3704 0044 0532 0130 00"}}}},)"
      R"({{"transaction_id":"q2","amount_cents":500,"side":"credit","currency":"USD","settled_at":"2026-01-06T10:00:00Z"}}],)"
      R"([{{"transaction_id":"q3","amount_cents":12000,"side":"credit","currency":"EUR","label":"Kunde",)"
      R"("settled_at":"2026-01-07T10:00:00Z","settled_balance_cents":62000}},)"
      R"({{"transaction_id":"q4","amount_cents":100,"side":"credit","currency":"EUR"}}]]{}}})",
      kQontoIban, paypal_windows, extra);
}

class ServiceFetch : public OnlineBankWorkspace {
 protected:
  // PayPal and Qonto share the one fake server, while the FinTS address stays on a local port. The
  // server must already run, since its base address and certificate are read here. The settings
  // outlast the test, so each test sets its own.
  void use_services(const FakeServer& server) {
    use_bank_services({std::string(testing_support::kProduct), "https://127.0.0.1:1/fints", server.base(),
                       server.base(), server.ca()});
  }
};

TEST_F(ServiceFetch, AQontoKeyFetchesEveryPageWithItsBalancesAndIsStored) {
  FakeServer server(services_script(), services_scenario());
  ASSERT_TRUE(server.running());
  use_services(server);
  const auto id = giro(kQontoIban, "Qonto");
  // The blanks around the key are deliberate: the stored key and the authorization header below
  // must both come out as firma:schluessel.
  const auto done = call("connect_qonto", fmt::format(R"({{"accountId":"{}","key":"  firma:schluessel "}})", id));
  EXPECT_EQ(done.text(),
            R"({"kind":"done","imported":{"added":2,"known":0,"beforeStart":0,"skippedPending":0,"skippedForeign":1},)"
            R"("ibans":[],"notice":null})");
  // q1 arrives as a positive amount with side debit and an IBAN in groups of four. The stored line
  // must have the sign turned, 1999 to -1999, and the blanks removed from the IBAN.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_lines WHERE counterparty_iban = 'DE89370400440532013000' AND "
                  "amount_cents = -1999"),
            1);
  EXPECT_EQ(std::get<records::QontoConnection>(stored().at(id)).key, "firma:schluessel");
  // Coverage begins at the start date that giro() gives the account, which is also the
  // settled_at_from of the request below.
  EXPECT_EQ(std::get<records::QontoConnection>(stored().at(id)).coveredFrom, "2026-01-01");
  const auto requests = server.all_requests();
  // The page=2 at the end shows that the fetch went on past the first page, with the IBAN and the
  // date filter repeated.
  EXPECT_NE(requests.find("/v2/transactions?iban=FR4216958000012345678901234&status%5B%5D=completed&settled_at_from="
                          "2026-01-01T00%3A00%3A00.000Z&sort_by=settled_at%3Aasc&per_page=100&page=2"),
            std::string::npos)
      << requests;
  EXPECT_NE(requests.find(R"("authorization": "firma:schluessel")"), std::string::npos);
}

TEST_F(ServiceFetch, QontoRefusalsLeaveNoConnectionButGiveBackTheOneReplaced) {
  FakeServer server(services_script(), services_scenario());
  ASSERT_TRUE(server.running());
  use_services(server);
  const auto id = giro(kQontoIban, "Qonto");
  // These keys break the form in four ways: no colon, nothing before it, nothing after it, and a
  // blank inside. Each gets the message for an invalid key, unlike the well-formed firma:falsch
  // below, which gets the one for a refusal.
  for (const auto* key : {"firma", ":x", "x:", "fir ma:x"})
    EXPECT_EQ(call("connect_qonto", fmt::format(R"({{"accountId":"{}","key":"{}"}})", id, key)).text(),
              i18n::translate("core-receipts.qontoKeyInvalid"));
  EXPECT_EQ(call("connect_qonto", fmt::format(R"({{"accountId":"{}","key":"firma:falsch"}})", id)).text(),
            i18n::translate("core-receipts.qontoRefused"));
  EXPECT_TRUE(stored().empty());
  // With a working connection in place, a failed connect must leave the old key stored, not the
  // refused one and not an empty entry.
  ASSERT_TRUE(put_bank_connection(id, records::Connection(records::QontoConnection{"firma:schluessel", "2026-01-01"})));
  EXPECT_FALSE(call("connect_qonto", fmt::format(R"({{"accountId":"{}","key":"firma:falsch"}})", id)).ok());
  EXPECT_EQ(std::get<records::QontoConnection>(stored().at(id)).key, "firma:schluessel");

  // The key is right here, but the scenario's account has another IBAN, so the message names the
  // IBAN that was looked for.
  const auto other = giro("DE02120300000000202051", "Giro");
  EXPECT_EQ(call("connect_qonto", fmt::format(R"({{"accountId":"{}","key":"firma:schluessel"}})", other)).text(),
            i18n::translate("core-receipts.qontoAccountUnknown", {{"iban", "DE02120300000000202051"}}));
  // An account without an IBAN has nothing to match against the Qonto accounts and gets a message
  // of its own.
  const auto cash = account(R"({"name":"Kasse","startDate":"2026-01-01"})");
  EXPECT_EQ(call("connect_qonto", fmt::format(R"({{"accountId":"{}","key":"firma:schluessel"}})", cash)).text(),
            i18n::translate("core-receipts.bankConnectionNeedsIban"));
}

TEST_F(ServiceFetch, PaypalReadsThePagesOfAWindowWithFeesAndRefusesAWrongSecret) {
  // January is served as two pages with one transaction each, and P1 also carries a fee of -0.59.
  const auto windows = fmt::format(R"({{"2026-01-01T00:00:00Z":{{"total":2,"pages":[[{}],[{}]]}}}})",
                                   paypal_detail("P1", "2026-01-03T10:00:00+0000", "10.00",
                                                 R"(,"fee_amount":{"currency_code":"EUR","value":"-0.59"})"),
                                   paypal_detail("P2", "2026-01-04T10:00:00+0000", "-5.00"));
  FakeServer server(services_script(), services_scenario(windows));
  ASSERT_TRUE(server.running());
  use_services(server);
  const auto id = account(R"({"name":"PayPal","startDate":"2026-01-01"})");
  // A blank inside the client id and an id of 201 characters are both turned down as invalid
  // credentials, whereas the wrong secret after them yields the refusal message.
  EXPECT_EQ(call("connect_paypal", fmt::format(R"({{"accountId":"{}","clientId":"app 1","secret":"x"}})", id)).text(),
            i18n::translate("core-receipts.paypalCredentialsInvalid"));
  EXPECT_EQ(call("connect_paypal", fmt::format(R"({{"accountId":"{}","clientId":"{}","secret":"x"}})", id,
                                               std::string(201, 'a')))
                .text(),
            i18n::translate("core-receipts.paypalCredentialsInvalid"));
  EXPECT_EQ(call("connect_paypal", fmt::format(R"({{"accountId":"{}","clientId":"app-1","secret":"falsch"}})", id)).text(),
            i18n::translate("core-receipts.paypalRefused"));
  EXPECT_TRUE(stored().empty());

  const auto done =
      ok(call("connect_paypal", fmt::format(R"({{"accountId":"{}","clientId":" app-1 ","secret":"geheim"}})", id)));
  // Two transactions make three lines: 10.00 and -5.00, plus the fee of P1 as a line of its own
  // with -59 cents and PayPal as counterparty.
  EXPECT_EQ(done.find("imported")->find("added")->as_unsigned(), 3U);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_lines WHERE amount_cents = -59 AND counterparty = 'PayPal'"), 1);
  EXPECT_EQ(std::get<records::PaypalConnection>(stored().at(id)).clientId, "app-1");
  const auto requests = server.all_requests();
  EXPECT_NE(requests.find("/v1/reporting/transactions?start_date=2026-01-01T00%3A00%3A00Z&end_date=2026-02-01T00%3A00%3A00Z"
                          "&fields=transaction_info%2Cpayer_info&page_size=500&page=2"),
            std::string::npos)
      << requests;
  // The window has two pages, so a request for a third would mean that the paging does not stop at
  // the end.
  EXPECT_EQ(requests.find("start_date=2026-01-01T00%3A00%3A00Z&end_date=2026-02-01T00%3A00%3A00Z&fields=transaction_info"
                          "%2Cpayer_info&page_size=500&page=3"),
            std::string::npos);
  // The next window begins at the very instant the January window ends, so no time between them is
  // left out.
  EXPECT_NE(requests.find("start_date=2026-02-01T00%3A00%3A00Z"), std::string::npos);
}

TEST_F(ServiceFetch, APaypalWindowBeyondTheSearchLimitFailsInsteadOfLosingLines) {
  // A total of 25 lies beyond the 20 pages the fetch will read, although the scenario spells out a
  // single page.
  const auto windows = fmt::format(R"({{"2026-01-01T00:00:00Z":{{"total":25,"pages":[[{}]]}}}})",
                                   paypal_detail("P1", "2026-01-03T10:00:00+0000", "10.00"));
  FakeServer server(services_script(), services_scenario(windows));
  ASSERT_TRUE(server.running());
  use_services(server);
  const auto id = account(R"({"name":"PayPal","startDate":"2026-01-01"})");
  EXPECT_EQ(call("connect_paypal", fmt::format(R"({{"accountId":"{}","clientId":"app-1","secret":"geheim"}})", id)).text(),
            i18n::translate("core-receipts.paypalTooManyTransactions"));
  // P1 was readable, yet neither it nor the connection may be kept, as a partial import would look
  // complete.
  EXPECT_EQ(lines_of(id), 0);
  EXPECT_TRUE(stored().empty());
  const auto pages = server.all_requests();
  // The closing quote ends the recorded address, so the search matches page 20 exactly and not a
  // longer number that begins with 20.
  EXPECT_NE(pages.find("page_size=500&page=20\""), std::string::npos);
  EXPECT_EQ(pages.find("page_size=500&page=21\""), std::string::npos);
}

}  // namespace
}  // namespace moraven::bank_fetch
