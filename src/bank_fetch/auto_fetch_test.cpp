#include "bank_fetch/auto_fetch.hpp"

#include "bank_fetch/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank_fetch {
namespace {

using fints::testing::bank_scenario;
using fints::testing::FakeBank;
using testing_support::OnlineBankWorkspace;

class AutoFetch : public OnlineBankWorkspace {
 protected:
  records::Connection working(const FakeBank& bank, std::string pin = "1234") {
    auto access = proven_access(bank, std::move(pin));
    access.methods = {"942"};
    return records::Connection(std::move(access));
  }
  app::Reply run(bool qonto = true, bool paypal = true) {
    return call("auto_fetch_bank_lines", fmt::format(R"({{"qonto":{},"paypal":{}}})", qonto, paypal));
  }
};

TEST_F(AutoFetch, OnlyDueAccountsAreFetchedAndAQuestionWaitsForTheUser) {
  FakeBank bank(bank_scenario());
  ASSERT_TRUE(bank.running());
  use_bank(bank);
  EXPECT_EQ(run().text(), R"({"added":0,"asked":0,"refused":[]})");
  const auto id = giro();
  const auto qonto = account(R"({"name":"Qonto","startDate":"2026-01-01"})");
  ASSERT_TRUE(put_bank_connection(qonto, records::Connection(records::QontoConnection{"a:b", std::nullopt})));
  ASSERT_TRUE(put_bank_connection(id, working(bank)));
  EXPECT_EQ(run(false, false).text(), R"({"added":2,"asked":0,"refused":[]})");
  EXPECT_EQ(lines_of(id), 2);
  // Fetched just now: not due again.
  EXPECT_EQ(run(false, false).text(), R"({"added":0,"asked":0,"refused":[]})");

  bank.set_scenario(bank_scenario(R"("initTan": true)"));
  auto access = std::get<records::Access>(stored().at(id));
  access.fetchedAt = "2026-01-01T00:00:00+00:00";
  ASSERT_TRUE(put_bank_connection(id, records::Connection(access)));
  EXPECT_EQ(run(false, false).text(), R"({"added":0,"asked":1,"refused":[]})");
  EXPECT_TRUE(std::get<records::Access>(stored().at(id)).releaseWanted);
  EXPECT_NE(call("bank_connections", "{}").text().find(fmt::format(R"("releases":["{}"])", id)), std::string::npos);
  EXPECT_EQ(call("continue_bank_fetch", fmt::format(R"({{"accountId":"{}","tan":null}})", id)).text(),
            i18n::translate("core-receipts.fintsSessionGone"));
}

TEST_F(AutoFetch, ARefusedLoginIsReportedOnceWithTheNamesOfItsAccounts) {
  FakeBank bank(bank_scenario(R"("pinCode": "9942")"));
  ASSERT_TRUE(bank.running());
  use_bank(bank);
  const auto id = giro();
  const auto other = giro("DE89370400440532013000", "Tagesgeld");
  ASSERT_TRUE(put_bank_connection(id, working(bank, "alt")));
  ASSERT_TRUE(copy_bank_login(id, {other}));
  const auto message = i18n::translate("core-receipts.fintsRefused", {{"message", "PIN gesperrt"}});
  EXPECT_EQ(ok(run()).find("refused")->as_array().size(), 1U);
  EXPECT_TRUE(stored().empty());
  const auto expected = i18n::translate("core-receipts.bankAutoFetchRefused", {{"account", id < other ? "Giro, Tagesgeld" : "Tagesgeld, Giro"}, {"message", message}});
  ASSERT_TRUE(put_bank_connection(id, working(bank, "alt")));
  ASSERT_TRUE(copy_bank_login(id, {other}));
  const auto again = ok(run());
  ASSERT_EQ(again.find("refused")->as_array().size(), 1U);
  EXPECT_EQ(again.find("refused")->as_array()[0].as_string(), expected);
}

TEST_F(AutoFetch, ABankThatDoesNotAnswerInTimeIsUnreachable) {
  FakeBank bank(bank_scenario(R"("stall": 5)"));
  ASSERT_TRUE(bank.running());
  use_bank(bank);
  auto services = bank_services();
  services.request_limit = std::chrono::milliseconds(500);
  use_bank_services(services);
  const auto id = giro();
  ASSERT_TRUE(put_bank_connection(id, working(bank)));
  EXPECT_EQ(call("fetch_bank_lines", fmt::format(R"({{"accountId":"{}"}})", id)).text(),
            i18n::translate("core-receipts.fintsUnreachable"));
  EXPECT_TRUE(stored().contains(id));
}

}  // namespace
}  // namespace moraven::bank_fetch
