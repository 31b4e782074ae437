/*
 * Drives the online banking commands from connecting to disconnecting, mostly against a fake bank
 * whose scenario text decides how it answers. Commands are called by name with JSON, and their
 * effects are read from the stored connections, the imported lines, the requests the bank received
 * and the log. Connections planted with put_bank_connection stand for earlier successful fetches,
 * while connect goes through the command a user would trigger. A question left open by one call is
 * answered by the next call for the same account, so the order of calls within a test matters.
 */
#include "bank_fetch/fetch.hpp"

#include "bank_fetch/registries.hpp"
#include "bank_fetch/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank_fetch {
namespace {

using fints::testing::bank_scenario;
using fints::testing::FakeBank;
using testing_support::kIban;
using testing_support::OnlineBankWorkspace;

class OnlineFetch : public OnlineBankWorkspace {};

TEST_F(OnlineFetch, ADecoupledTanAndAPagedStatementBringTheLinesIntoTheAccount) {
  // Both the login and the statement need an approval, and each is still pending at the first
  // poll. That makes four continue calls: again, statement question, again, done.
  auto scenario = bank_scenario(R"("initTan": true, "decoupled": true, "pendingPolls": 1, "statementTan": true)");
  // Swaps the scenario's PIN, six characters with its quotes, for one that cannot turn up in the
  // log by chance. The searches for it below would otherwise prove little.
  scenario.replace(scenario.find("\"1234\""), 6, "\"Pq7-Zw9\"");
  FakeBank bank(scenario);
  ASSERT_TRUE(bank.running());
  use_bank(bank);
  const auto id = giro();
  const auto asked = ok(connect(id, bank, "Pq7-Zw9"));
  EXPECT_EQ(asked.find("kind")->as_string(), "tan");
  EXPECT_TRUE(asked.find("decoupled")->as_bool());
  EXPECT_FALSE(asked.find("again")->as_bool());
  EXPECT_TRUE(asked.find("onlyMethod")->as_bool());
  // A decoupled approval happens in the bank's app, so there is no picture to show, and the calls
  // below send a null TAN.
  EXPECT_TRUE(asked.find("image")->is_null());

  const auto again = ok(call("continue_bank_fetch", fmt::format(R"({{"accountId":"{}","tan":null}})", id)));
  EXPECT_TRUE(again.find("again")->as_bool());
  // The approval of the login, then the statement's own approval.
  const auto statement = ok(call("continue_bank_fetch", fmt::format(R"({{"accountId":"{}","tan":null}})", id)));
  EXPECT_EQ(statement.find("kind")->as_string(), "tan");
  // The login is approved but the statement is not, so nothing may have been imported yet.
  EXPECT_EQ(lines_of(id), 0);
  EXPECT_TRUE(ok(call("continue_bank_fetch", fmt::format(R"({{"accountId":"{}","tan":null}})", id)))
                  .find("again")
                  ->as_bool());
  const auto done = ok(call("continue_bank_fetch", fmt::format(R"({{"accountId":"{}","tan":null}})", id)));
  ASSERT_EQ(done.find("kind")->as_string(), "done") << records::write_value(done);
  EXPECT_EQ(done.find("imported")->find("added")->as_unsigned(), 2U);
  // The accounts the bank offered come back sorted and without duplicates, as finish_fints_step
  // prepares them.
  EXPECT_EQ(records::write_value(*done.find("ibans")), R"(["DE02120300000000202051","DE89370400440532013000"])");
  EXPECT_FALSE(done.find("notice")->is_null());
  EXPECT_EQ(lines_of(id), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_lines WHERE purpose LIKE '%Rechnung 17%'"), 1);

  // Finishing the dialog turns the new access into a proven one and records when it was fetched
  // and from which day it is covered.
  const auto access = std::get<records::Access>(stored().at(id));
  EXPECT_TRUE(access.proven);
  EXPECT_TRUE(access.fetchedAt);
  EXPECT_EQ(access.coveredFrom, "2026-01-01");
  EXPECT_EQ(access.systemId, "SYS-1");
  EXPECT_EQ(call("bank_connections", "{}").text(),
            fmt::format(R"({{"accounts":{{"{}":"fints"}},"fints":true,"bridge":{{"bankCode":"92020000",)"
                        R"("url":"https://127.0.0.1:1/fints"}},"releases":[]}})",
                        id));
  // Only the summary line reaches the log, and no PIN or TAN does.
  const auto log = log_text();
  EXPECT_NE(log.find("FinTS HKKAZ:7 (HKKAZ:7), TAN 942"), std::string::npos) << log;
  EXPECT_EQ(log.find("Pq7-Zw9"), std::string::npos);
  // The support report is a second way out for log content, so it is searched for the PIN as well.
  const auto report = support_report();
  EXPECT_NE(report.find("fints-fetch"), std::string::npos) << report;
  EXPECT_EQ(report.find("Pq7-Zw9"), std::string::npos);
}

TEST_F(OnlineFetch, ATypedTanIsSentTrimmedAndACancelledOneKeepsTheConnectionAndStoresNothing) {
  FakeBank bank(bank_scenario(R"("allowed": ["921"], "statementTan": true, "tan": "Xq7R2k")"));
  ASSERT_TRUE(bank.running());
  use_bank(bank);
  const auto id = giro();
  EXPECT_EQ(ok(connect(id, bank)).find("kind")->as_string(), "tan");
  // Cancelling gives up only the waiting dialog. The connection stays although it never completed
  // a fetch, so the user can start again without typing the access data.
  ok(call("cancel_bank_fetch", fmt::format(R"({{"accountId":"{}"}})", id)));
  EXPECT_EQ(call("continue_bank_fetch", fmt::format(R"({{"accountId":"{}","tan":"123456"}})", id)).text(),
            i18n::translate("core-receipts.fintsSessionGone"));
  // A late TAN finds no session, and that error must not remove the connection either.
  EXPECT_TRUE(stored().contains(id));
  EXPECT_EQ(lines_of(id), 0);

  EXPECT_EQ(ok(call("fetch_bank_lines", fmt::format(R"({{"accountId":"{}"}})", id))).find("kind")->as_string(), "tan");
  // The blanks around the TAN must be gone in what the bank receives, which the search through its
  // requests confirms.
  const auto done = ok(call("continue_bank_fetch", fmt::format(R"({{"accountId":"{}","tan":"  Xq7R2k "}})", id)));
  EXPECT_EQ(done.find("kind")->as_string(), "done");
  EXPECT_EQ(lines_of(id), 2);
  EXPECT_NE(bank.all_requests().find(R"("tan": "Xq7R2k")"), std::string::npos);
  EXPECT_EQ(log_text().find("Xq7R2k"), std::string::npos);
  EXPECT_EQ(support_report().find("Xq7R2k"), std::string::npos);
}

TEST_F(OnlineFetch, ARefusedPinStoresNoLineForgetsTheWholeLoginAndShowsTheBanksText) {
  FakeBank bank(bank_scenario(R"("pinCode": "9942")"));
  ASSERT_TRUE(bank.running());
  use_bank(bank);
  const auto id = giro();
  const auto other = giro("DE89370400440532013000", "Tagesgeld");
  // Planted directly as a proven access, so no replaced connection is held that could come back
  // after the refusal.
  ASSERT_TRUE(put_bank_connection(id, records::Connection(proven_access(bank, "alt"))));
  // The second account gets the same login. The refusal comes from a fetch for the first one
  // alone, yet both connections must go.
  ASSERT_TRUE(copy_bank_login(id, {other}));
  const auto refused = call("fetch_bank_lines", fmt::format(R"({{"accountId":"{}"}})", id));
  EXPECT_EQ(refused.text(), i18n::translate("core-receipts.fintsRefused", {{"message", "PIN gesperrt"}}));
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(lines_of(id), 0);
}

TEST_F(OnlineFetch, ARefusedInitialisationRestsAWorkingLoginAndAFailedNewOneBringsBackTheConnectionItReplaced) {
  FakeBank bank(bank_scenario(R"("initRefused": true)"));
  ASSERT_TRUE(bank.running());
  use_bank(bank);
  const auto id = giro();
  const records::Connection working(proven_access(bank));
  // This access is proven, so a refused initialisation leaves it stored and only sets refusedAt,
  // which holds automatic fetches back for a while.
  ASSERT_TRUE(put_bank_connection(id, working));
  const auto refused = call("fetch_bank_lines", fmt::format(R"({{"accountId":"{}"}})", id));
  EXPECT_EQ(refused.text(), i18n::translate("core-receipts.fintsRefused", {{"message", "Initialisierung fehlgeschlagen"}}));
  const auto rested = std::get<records::Access>(stored().at(id));
  EXPECT_TRUE(rested.refusedAt);

  // A new login typed over the working one fails in its dialog: the working one comes back.
  const auto failed = call("connect_bank", fmt::format(R"({{"accountId":"{}","access":{{"url":"{}","bankCode":"12030000",)"
                                                       R"("user":"neu","pin":"0000"}}}})",
                                                       id, bank.url()));
  EXPECT_FALSE(failed.ok());
  ASSERT_TRUE(stored().contains(id));
  // The user "kunde" belongs to the earlier access; the failed attempt used "neu".
  EXPECT_EQ(std::get<records::Access>(stored().at(id)).user, "kunde");

  // The same with another kind of connection: Qonto must come back unchanged, covered date
  // included, and must not be mistaken for the failed FinTS login and removed.
  const records::Connection qonto(records::QontoConnection{"firma:schluessel", "2026-01-01"});
  ASSERT_TRUE(put_bank_connection(id, qonto));
  EXPECT_FALSE(connect(id, bank).ok());
  EXPECT_EQ(stored().at(id), qonto);
  // Now there is nothing to bring back, so the failed attempt has to leave the account without a
  // connection.
  ASSERT_TRUE(remove_bank_connection(id));
  EXPECT_FALSE(connect(id, bank).ok());
  EXPECT_FALSE(stored().contains(id));
}

TEST_F(OnlineFetch, ConnectingRefusesAccessDataOfTheWrongFormAndStoresNothing) {
  FakeBank bank(bank_scenario());
  use_bank(bank);
  const auto id = giro();
  const std::string good = bank.url();
  // Each entry breaks one rule: no https, a user name in the address, a fragment, a bank code of
  // seven digits, of nine, with a letter, a blank user, an empty PIN, and a PIN with a euro sign,
  // which Latin-1 does not contain.
  const std::string cases[] = {
      R"({"url":"http://127.0.0.1/fints","bankCode":"12030000","user":"u","pin":"1"})",
      R"({"url":"https://a@127.0.0.1/fints","bankCode":"12030000","user":"u","pin":"1"})",
      R"({"url":"https://127.0.0.1/fints#x","bankCode":"12030000","user":"u","pin":"1"})",
      R"({"url":"https://127.0.0.1/fints","bankCode":"1203000","user":"u","pin":"1"})",
      R"({"url":"https://127.0.0.1/fints","bankCode":"120300000","user":"u","pin":"1"})",
      R"({"url":"https://127.0.0.1/fints","bankCode":"1203000a","user":"u","pin":"1"})",
      R"({"url":"https://127.0.0.1/fints","bankCode":"12030000","user":"  ","pin":"1"})",
      R"({"url":"https://127.0.0.1/fints","bankCode":"12030000","user":"u","pin":""})",
      R"({"url":"https://127.0.0.1/fints","bankCode":"12030000","user":"u","pin":"1€"})",
  };
  for (const auto& access : cases)
    EXPECT_EQ(call("connect_bank", fmt::format(R"({{"accountId":"{}","access":{}}})", id, access)).text(),
              i18n::translate("core-receipts.bankAccessInvalid"))
        << access;
  EXPECT_TRUE(stored().empty());
}

TEST_F(OnlineFetch, WithoutAProductIdentifierFintsIsOffAndConnectingRefused) {
  FakeBank bank(bank_scenario());
  // An identifier of the wrong form counts as none at all: fints is reported as false, the bridge
  // entry is missing from the answer, and connecting fails before anything is stored.
  use_bank(bank, "too-short");
  const auto id = giro();
  EXPECT_EQ(call("bank_connections", "{}").text(), R"({"accounts":{},"fints":false,"releases":[]})");
  EXPECT_EQ(connect(id, bank).text(), i18n::translate("core-receipts.fintsNotRegistered"));
  EXPECT_TRUE(stored().empty());
}

TEST_F(OnlineFetch, TwoOfferedMethodsAreAskedAndTheChoiceFetchesAgain) {
  FakeBank bank(bank_scenario(R"("allowed": ["921", "942"])"));
  ASSERT_TRUE(bank.running());
  use_bank(bank);
  const auto id = giro();
  const auto methods = ok(connect(id, bank));
  // Nothing was chosen before, hence the null in preferred.
  EXPECT_EQ(records::write_value(methods),
            R"({"kind":"methods","methods":[{"function":"942","name":"App-Freigabe"},)"
            R"({"function":"921","name":"pushTAN"}],"preferred":null})");
  // Exactly three digits are accepted; two, four or a leading space are not.
  for (const std::string bad : {"94", "9420", " 942"})
    EXPECT_EQ(call("choose_bank_tan_method", fmt::format(R"({{"accountId":"{}","function":"{}"}})", id, bad)).text(),
              i18n::translate("core-receipts.bankAccessInvalid"));
  const auto done = ok(call("choose_bank_tan_method", fmt::format(R"({{"accountId":"{}","function":"942"}})", id)));
  EXPECT_EQ(done.find("kind")->as_string(), "done");
  // Asking again clears the stored method but offers the previous one as preferred, so an
  // abandoned choice leaves no method set.
  const auto again = ok(call("rechoose_bank_tan_method", fmt::format(R"({{"accountId":"{}"}})", id)));
  EXPECT_EQ(again.find("preferred")->as_string(), "942");
  EXPECT_FALSE(std::get<records::Access>(stored().at(id)).method);
}

TEST_F(OnlineFetch, FetchesOfOneLoginNeverRunTogether) {
  records::Access access{.url = "https://bank", .bankCode = "12030000", .user = "kunde", .pin = "1"};
  const records::Connection connection(access);
  // The result is kept in a variable because the fetch counts as running while it exists.
  auto first = begin_bank_fetch("a", &connection);
  ASSERT_TRUE(first);
  // Another account, but the same login, so the bank would see two dialogs of one user at once.
  EXPECT_EQ(begin_bank_fetch("b", &connection).error(), i18n::translate("core-receipts.bankFetchRunning"));
  const records::Connection qonto(records::QontoConnection{"a:b", std::nullopt});
  EXPECT_TRUE(begin_bank_fetch("c", &qonto));
  // The account itself is also claimed: a is refused even with a connection that has nothing to do
  // with the running login.
  EXPECT_EQ(begin_bank_fetch("a", &qonto).error(), i18n::translate("core-receipts.bankFetchRunning"));
}

TEST_F(OnlineFetch, TheDirectoryAnswersExactCodesOnly) {
  EXPECT_EQ(call("fints_bank", R"({"bankCode":"10010010"})").text(),
            R"({"name":"Postbank Berlin","url":"https://hbci.postbank.de/banking/hbci.do"})");
  EXPECT_NE(call("fints_bank", R"({"bankCode":"33020000"})").text().find(R"("customerId":true)"), std::string::npos);
  EXPECT_NE(call("fints_bank", R"({"bankCode":"60050101"})").text().find(R"("customerId":false)"), std::string::npos);
  // An unknown code, a leading blank, a missing digit and a trailing blank all give null, since
  // the code is neither trimmed nor completed.
  for (const auto* code : {"92020000", " 10010010", "1001001", "70150000 "})
    EXPECT_EQ(call("fints_bank", fmt::format(R"({{"bankCode":"{}"}})", code)).text(), "null") << code;
  // The last line of the table, so the search must reach its end.
  EXPECT_NE(call("fints_bank", R"({"bankCode":"70150000"})").text(), "null");
}

TEST_F(OnlineFetch, SharingALoginNeedsAFintsSourceAndCopiesItWithoutFetchDates) {
  const auto id = giro();
  const auto other = giro("DE89370400440532013000", "Tagesgeld");
  ASSERT_TRUE(put_bank_connection(id, records::Connection(records::QontoConnection{"a:b", std::nullopt})));
  // A Qonto source has no login to share, and the error is the same as for an account without a
  // connection.
  EXPECT_EQ(call("share_bank_login", fmt::format(R"({{"from":"{}","accountIds":["{}"]}})", id, other)).text(),
            i18n::translate("core-receipts.bankConnectionMissing"));
  ASSERT_TRUE(put_bank_connection(id, records::Connection(records::Access{
                                          .url = "https://bank", .bankCode = "12030000", .user = "u", .pin = "1",
                                          .method = "942", .proven = true, .fetchedAt = "2026-01-01T00:00:00+00:00",
                                          .coveredFrom = "2026-01-01"})));
  // The copy takes over the login, the chosen method and the proof that it works. Fetch time and
  // coverage describe the source account's lines and must not carry over, or the new account's
  // older lines would look fetched already.
  ok(call("share_bank_login", fmt::format(R"({{"from":"{}","accountIds":["{}"]}})", id, other)));
  const auto copy = std::get<records::Access>(stored().at(other));
  EXPECT_EQ(copy.method, "942");
  EXPECT_TRUE(copy.proven);
  EXPECT_FALSE(copy.fetchedAt);
  EXPECT_FALSE(copy.coveredFrom);
  ok(call("disconnect_bank", fmt::format(R"({{"accountId":"{}"}})", other)));
  // Disconnecting an account that has no connection is not an error.
  ok(call("disconnect_bank", fmt::format(R"({{"accountId":"{}"}})", other)));
  EXPECT_FALSE(stored().contains(other));
}

TEST_F(OnlineFetch, ATanBeyondLatin1IsRefusedAndTheUnprovenConnectionGoes) {
  FakeBank bank(bank_scenario(R"("allowed": ["921"], "statementTan": true)"));
  ASSERT_TRUE(bank.running());
  use_bank(bank);
  const auto id = giro();
  EXPECT_EQ(ok(connect(id, bank)).find("kind")->as_string(), "tan");
  // The euro sign has no place in Latin-1, so the TAN cannot be sent. The access had not completed
  // a fetch yet, so the failure removes the connection and the dialog with it, and the next TAN
  // finds no session.
  EXPECT_EQ(call("continue_bank_fetch", fmt::format(R"({{"accountId":"{}","tan":"12€"}})", id)).text(),
            i18n::translate("core-receipts.fintsTanUnsendable"));
  EXPECT_FALSE(stored().contains(id));
  EXPECT_EQ(call("continue_bank_fetch", fmt::format(R"({{"accountId":"{}","tan":"123456"}})", id)).text(),
            i18n::translate("core-receipts.fintsSessionGone"));
}

}  // namespace
}  // namespace moraven::bank_fetch
