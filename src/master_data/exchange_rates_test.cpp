/*
 * Runs the rate functions and the commands above them against a scripted local HTTPS server and a
 * test workspace. The fixture points the service address in the settings at that server, so
 * requests take the real path through client, parser and cache. Some tests call the parsing,
 * fetching or cache functions directly to reach single rules. Dates are judged against a fixed
 * day, which keeps the expected limits stable.
 */
#include "master_data/exchange_rates.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "diagnostics/log.hpp"
#include "i18n/translate.hpp"
#include "master_data/bodies.hpp"
#include "master_data/https_stub.hpp"
#include "master_data/keys.hpp"
#include "master_data/network.hpp"
#include "master_data/test_support.hpp"

namespace moraven::master_data {
namespace {

using namespace std::chrono;
// A Wednesday; the date limits expected below, such as 2026-06-19, are counted from it.
constexpr year_month_day kToday = 2025y / 6 / 18;

// The data service's CSV as it answers a daily request.
std::string ecb_csv(std::initializer_list<std::pair<std::string, std::string>> rows,
                    std::string currency = "USD") {
  // Eight columns, of which the parser reads only CURRENCY, TIME_PERIOD and OBS_VALUE. The monthly
  // test can therefore use the same rows although KEY and FREQ say D.
  std::string out = "KEY,FREQ,CURRENCY,CURRENCY_DENOM,EXR_TYPE,EXR_SUFFIX,TIME_PERIOD,OBS_VALUE\r\n";
  for (const auto& [day, value] : rows)
    out += "EXR.D." + currency + ".EUR.SP00.A,D," + currency + ",EUR,SP00,A," + day + "," + value + "\r\n";
  return out;
}

// Prepares what each test needs: the server's certificate authority is trusted, its address is
// stored as the service to ask, and a diagnostics log is opened in the workspace's config folder.
// The destructor takes the trust back, since it is set outside the fixture object and would
// outlast it.
class ExchangeRates : public ::testing::Test {
 protected:
  ExchangeRates() {
    trust_test_authority(server.ca());
    commands.with_connection([&](database::Connection& c) {
      ASSERT_TRUE(database::write_setting(c, kEcbServiceSetting, server.base()));
    });
    log = std::make_shared<diagnostics::Diagnostics>(
        diagnostics::open_diagnostics(commands.workspace.folders().config).value());
  }
  ~ExchangeRates() override { trust_test_authority(std::nullopt); }
  Result<records::Quote> quote(std::string currency, std::string date) {
    return exchange_rate_quote_body(commands.workspace.storage(), currency, date, kToday, log.get());
  }
  test::HttpsStub server;
  test::Commands commands;
  // Declared last and so released first, before the workspace whose folder it was opened on.
  std::shared_ptr<diagnostics::Diagnostics> log;
};

TEST_F(ExchangeRates, requests_are_checked_before_any_network_use) {
  struct Case {
    std::string currency, date, key;
  };
  // The dates lie just outside the limits: 1998-12-31 is one day before the first accepted day and
  // 2026-06-20 one day after the last.
  for (const auto& c : {Case{"EUR", "2025-06-02", "core-receipts.euroNeedsNoRate"},
                        Case{"usd", "2025-06-02", "core-receipts.currencyChoiceInvalid"},
                        Case{"US", "2025-06-02", "core-receipts.currencyChoiceInvalid"},
                        Case{"USD", "1998-12-31", "core-receipts.rateDateInvalid"},
                        Case{"USD", "2026-06-20", "core-receipts.rateDateInvalid"},
                        Case{"USD", "kein Datum", "core-receipts.rateDateInvalid"}}) {
    auto refused = quote(c.currency, c.date);
    ASSERT_FALSE(refused) << c.date;
    EXPECT_EQ(refused.error(), i18n::translate(c.key)) << c.currency << " " << c.date;
  }
  // The two outermost days that are still accepted.
  EXPECT_TRUE(validate_quote_request("USD", "2026-06-19", kToday));
  EXPECT_TRUE(validate_quote_request("USD", "1999-01-01", kToday));
  // Neither the refused quotes nor the direct validations may have reached the server.
  EXPECT_TRUE(server.seen().empty());
  // In turn: six characters instead of seven, no such month, a two-digit year, and a month whose
  // first day lies after 2026-06-19.
  for (std::string_view month : {"2025-3", "2025-13", "25-03", "2026-07"})
    EXPECT_EQ(validate_monthly_request("USD", month, kToday).error(),
              i18n::translate("core-receipts.serviceMonthInvalid"))
        << month;
  EXPECT_EQ(validate_monthly_request("USD", "2025-06", kToday).error(),
            i18n::translate("core-receipts.monthlyRateNotFinal", {{"month", "06/2025"}}));
  EXPECT_TRUE(validate_monthly_request("USD", "2025-05", kToday));
}

TEST_F(ExchangeRates, a_sunday_gets_the_fridays_rate_and_it_is_cached) {
  // Both rows lie before the requested Sunday, so the later one, Friday the 13th, has to win.
  server.answer("/service/data/EXR/D.USD",
                {200, ecb_csv({{"2025-06-12", "1.1512"}, {"2025-06-13", "1.1536"}})});
  auto sunday = quote("USD", "2025-06-15");
  ASSERT_TRUE(sunday) << sunday.error();
  EXPECT_EQ(*sunday, (records::Quote{"USD", "2025-06-15", "2025-06-13", 1.1536, false}));
  // One request has to be enough, because its period already reaches back ten days, from
  // 2025-06-15 to 2025-06-05.
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].target,
            "/service/data/EXR/"
            "D.USD.EUR.SP00.A?startPeriod=2025-06-05&endPeriod=2025-06-15&format=csvdata&detail=dataonly");
  // Offline, the cache answers within ten days of the rate's date.
  server.answer("/service/data/EXR/D.USD", {503, "busy"});
  // The service now answers 503, so the rate can only come from the cache; it is three days old
  // and marked as cached.
  auto offline = quote("USD", "2025-06-16");
  ASSERT_TRUE(offline) << offline.error();
  EXPECT_EQ(*offline, (records::Quote{"USD", "2025-06-16", "2025-06-13", 1.1536, true}));
  // Eleven days after the stored rate, one more than select_quote allows. The message has to carry
  // the service's failure inside it.
  auto too_late = quote("USD", "2025-06-24");
  ASSERT_FALSE(too_late);
  EXPECT_EQ(too_late.error(), i18n::translate("core-receipts.noOfflineRate",
                                              {{"error", i18n::translate("core-receipts.ecbNoAnswer")}}));
}

TEST_F(ExchangeRates, a_good_quote_is_answered_even_when_its_cache_cannot_be_written) {
  server.answer("/service/data/EXR/D.USD", {200, ecb_csv({{"2025-06-13", "1.1536"}})});
  // The trigger makes only writes of the cache setting fail; its literal key must match
  // kRateCacheSetting, or the test would no longer provoke the failure.
  commands.with_connection([](database::Connection& c) {
    ASSERT_TRUE(c.execute(
        "CREATE TRIGGER refuse_rates BEFORE INSERT ON settings WHEN NEW.key = 'exchange_rate_cache' "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;"));
  });
  auto answered = quote("USD", "2025-06-13");
  ASSERT_TRUE(answered) << answered.error();
  // Not marked as cached, so the answer came from the service.
  EXPECT_FALSE(answered->cached);
  // The failed write must not vanish: exactly one event is expected in the log file that the
  // fixture opened.
  auto events = diagnostics::read_diagnostic_events(commands.workspace.folders().config / "diagnostics" /
                                                    "events.jsonl");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].area, "exchange_rates");
}

TEST_F(ExchangeRates, answers_of_the_service_are_judged_by_their_form) {
  struct Case {
    std::string body;
    std::string key;
  };
  // Each body breaks one rule. "13.06.2025" gets through parse_ecb_csv, which does not look into
  // the period, and fails only when parse_daily_quotes reads the date. The row "a,b" has two cells
  // where the header has eight.
  const Case cases[] = {
      {"", "core-receipts.ecbWithoutDate"},
      {"TIME_PERIOD,OBS_VALUE\r\n2025-06-13,1.1\r\n", "core-receipts.ecbWithoutCurrency"},
      {ecb_csv({{"2025-06-13", "0"}}), "core-receipts.ecbRateInvalid"},
      {ecb_csv({{"2025-06-13", "-1"}}), "core-receipts.ecbRateInvalid"},
      {ecb_csv({{"2025-06-13", "NaN"}}), "core-receipts.ecbRateInvalid"},
      {ecb_csv({{"2025-06-13", ""}}), "core-receipts.ecbRateInvalid"},
      {ecb_csv({{"13.06.2025", "1.1"}}), "core-receipts.ecbDateInvalid"},
      {ecb_csv({{"2025-06-13", "1.1"}}) + "a,b\r\n", "core-receipts.ecbInvalidData"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_daily_quotes(c.body, "USD", "2025-06-13");
    ASSERT_FALSE(parsed) << c.body;
    EXPECT_EQ(parsed.error(), i18n::translate(c.key)) << c.body;
  }
  // The pound row has the unreadable rate "x", yet the answer is good, because rows of other
  // currencies are skipped before their rate is read.
  auto mixed =
      parse_daily_quotes(ecb_csv({{"2025-06-13", "x"}}, "GBP") + ecb_csv({{"2025-06-13", "1.25"}}).substr(83),
                         "USD", "2025-06-13");
  ASSERT_TRUE(mixed) << mixed.error();
  ASSERT_EQ(mixed->size(), 1u);
  EXPECT_EQ((*mixed)[0].foreignUnitsPerEur, 1.25);
}

TEST_F(ExchangeRates, large_bodies_and_other_statuses_fail_with_their_texts) {
  // One byte above kRateBodyLimit, while the next body meets it exactly and has to pass.
  server.answer("/big", {200, std::string(262145, 'x')});
  server.answer("/fits", {200, std::string(262144, 'x')});
  server.answer("/moved", {301, ""});
  EXPECT_EQ(fetch_ecb_rates(server.base(), "/big", "nf").error(),
            i18n::translate("core-receipts.rateResponseTooLarge"));
  // Only the fetch is tested here; the text is no CSV and would fail in the parser.
  EXPECT_TRUE(fetch_ecb_rates(server.base(), "/fits", "nf"));
  EXPECT_EQ(fetch_ecb_rates(server.base(), "/moved", "nf").error(),
            i18n::translate("core-receipts.ecbNoAnswer"));
  // No answer is scripted for this path, so the stub sends 404 and the caller's own text comes
  // back.
  EXPECT_EQ(fetch_ecb_rates(server.base(), "/nothing", "nf").error(), "nf");
}

TEST_F(ExchangeRates, the_monthly_average_comes_through_the_dispatcher) {
  server.answer("/service/data/EXR/M.USD", {200, ecb_csv({{"2025-05", "1.1278"}})});
  // The command takes its day from this clock; with June 2025 as the current month, May is
  // complete and may be asked for.
  set_master_clock(Clock::fixed(sys_days{kToday}));
  auto reply = commands.call("monthly_exchange_rate", R"({"currency":"USD","month":"2025-05"})");
  // Only the dollar path is scripted, so the pound request meets a 404.
  auto missing = commands.call("monthly_exchange_rate", R"({"currency":"GBP","month":"2025-05"})");
  // Set back before the first ASSERT, since a failing one leaves the test at once and would pass
  // the fixed clock on to later tests.
  set_master_clock(Clock::system());
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(reply.text(), R"({"currency":"USD","month":"2025-05","foreignUnitsPerEur":1.1278})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.text(),
            i18n::translate("core-receipts.noMonthlyRateFor", {{"currency", "GBP"}, {"month", "05/2025"}}));
}

TEST_F(ExchangeRates, the_cache_keeps_the_newest_512_rates_one_per_currency_and_day) {
  commands.with_connection([](database::Connection& c) {
    // A damaged cache has to count as empty, so the first cache_quote below still succeeds.
    ASSERT_TRUE(database::write_setting(c, kRateCacheSetting, "not json"));
    std::vector<records::Quote> many;
    // Fills the cache to its limit with consecutive days, from 2020-01-01 to 2021-05-26.
    for (int i = 0; i < 512; ++i) {
      const year_month_day day{sys_days{2020y / 1 / 1} + days{i}};
      many.push_back({"USD", "x",
                      fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day())),
                      1.0, false});
    }
    ASSERT_TRUE(cache_quote(c, many));
    // Would be entry 513 and is the oldest, so it is dropped again and 2020-01-01 stays last.
    ASSERT_TRUE(cache_quote(c, {{"USD", "y", "2019-12-31", 2.0, false}}));
    auto cache = read_rate_cache(c).value();
    ASSERT_EQ(cache.size(), 512u);
    EXPECT_EQ(cache.back().rateDate, "2020-01-01");
    // The first quote is new and pushes out 2020-01-01. The second has a day already stored and
    // replaces that entry, so the count stays at 512 and the last entry now reads "again".
    ASSERT_TRUE(
        cache_quote(c, {{"USD", "z", "2022-01-01", 3.0, false}, {"USD", "again", "2020-01-02", 4.0, false}}));
    cache = read_rate_cache(c).value();
    ASSERT_EQ(cache.size(), 512u);
    EXPECT_EQ(cache.front().rateDate, "2022-01-01");
    EXPECT_EQ(cache.back().rateDate, "2020-01-02");
    EXPECT_EQ(cache.back().requestedDate, "again");
  });
}

}  // namespace
}  // namespace moraven::master_data
