/*
 * Fetches the settled transactions of one account page by page and turns them into a sorted
 * statement. The request loop decodes a page through the json_form tables into Page, then filters
 * and converts its transactions one after another. Settlement instants become German calendar
 * dates before they are compared or stored, so the statement's days follow local midnight, not
 * UTC. An error on any page ends the fetch and drops what earlier pages gave, so a caller gets a
 * statement or a message, not a mixture of both.
 */
#include "qonto/client.hpp"

#include <fmt/format.h>

#include "i18n/translate.hpp"
#include "outbox/events.hpp"
#include "records/json.hpp"
#include "tax/bank_values.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::qonto {

namespace {

using namespace std::chrono;
namespace http = platform::http;

struct Counterparty {
  std::optional<std::string> counterparty_account_number;
};
// The amount gets its sign from side during conversion. Up to five optional objects may describe
// the other party, and the fetch loop takes the account number from them.
struct Transaction {
  std::string transaction_id;
  std::int64_t amount_cents = 0;
  std::string side;
  std::string currency;
  std::optional<std::string> label, reference, settled_at;
  std::optional<std::int64_t> settled_balance_cents;
  std::optional<Counterparty> transfer, income, direct_debit, direct_debit_collection, swift_income;
};
struct Meta {
  std::optional<std::int64_t> next_page;
};
struct Page {
  std::vector<Transaction> transactions;
  Meta meta;
};

// The limit is given to the request and again to the JSON reader, so both work with the same bound
// for one page.
constexpr std::size_t kMaxPageBytes = 8388608;
constexpr int kMaxPages = 100;

std::string invalid() { return i18n::translate("core-receipts.qontoAnswerInvalid"); }

}  // namespace

}  // namespace moraven::qonto

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<qonto::Counterparty> = record("Counterparty", Lenient,
    optional("counterparty_account_number", &qonto::Counterparty::counterparty_account_number));
template <>
inline constexpr auto json_form<qonto::Transaction> = record("Transaction", Lenient,
    always("transaction_id", &qonto::Transaction::transaction_id),
    always("amount_cents", &qonto::Transaction::amount_cents),
    always("side", &qonto::Transaction::side),
    always("currency", &qonto::Transaction::currency),
    optional("label", &qonto::Transaction::label),
    optional("reference", &qonto::Transaction::reference),
    optional("settled_at", &qonto::Transaction::settled_at),
    optional("settled_balance_cents", &qonto::Transaction::settled_balance_cents),
    optional("transfer", &qonto::Transaction::transfer),
    optional("income", &qonto::Transaction::income),
    optional("direct_debit", &qonto::Transaction::direct_debit),
    optional("direct_debit_collection", &qonto::Transaction::direct_debit_collection),
    optional("swift_income", &qonto::Transaction::swift_income));
template <>
inline constexpr auto json_form<qonto::Meta> = record("Meta", Lenient,
    optional("next_page", &qonto::Meta::next_page));
template <>
inline constexpr auto json_form<qonto::Page> = record("Page", Lenient,
    always("transactions", &qonto::Page::transactions),
    always("meta", &qonto::Page::meta));
// clang-format on
}  // namespace moraven::records

namespace moraven::qonto {

// Only the first colon counts, so "login:sec:ret" passes with a secret that itself holds a colon.
// A colon at the start or as the last character means that one half is empty, and the key is
// refused.
bool check_qonto_key(std::string_view key) {
  const auto colon = key.find(':');
  return colon != std::string_view::npos && colon != 0 && colon + 1 != key.size() && !tax::has_space_or_control(key);
}

std::optional<year_month_day> last_sunday_of_month(int year, unsigned month) {
  const year_month_day_last last{std::chrono::year(year) / std::chrono::month(month) / std::chrono::last};
  // A month outside 1 to 12 gives no valid date and ends here, before the conversion to sys_days.
  if (!last.ok()) return std::nullopt;
  const sys_days day{last};
  const weekday wd{day};
  // The difference of two weekdays is 0 to 6 days, so the result stays in the month's last week.
  // 31 March 2026 is a Tuesday, two days after Sunday, which gives 29 March.
  return year_month_day{day - (wd - Sunday)};
}

year_month_day german_local_date(sys_seconds at) {
  const year_month_day utc{floor<days>(at)};
  const int y = static_cast<int>(utc.year());
  auto offset = hours(1);
  const auto march = last_sunday_of_month(y, 3);
  const auto october = last_sunday_of_month(y, 10);
  if (march && october) {
    // Both clock changes happen at 01:00 UTC. Summer time includes its first second and excludes
    // its last boundary, so 01:00:00 in October already counts as winter time.
    const auto summer_from = sys_days(*march) + hours(1);
    const auto summer_to = sys_days(*october) + hours(1);
    if (at >= summer_from && at < summer_to) offset = hours(2);
  }
  // The offset must be added before rounding down to the day: 30 June 23:30 UTC plus two hours is
  // 01:30 on 1 July.
  return year_month_day{floor<days>(at + offset)};
}

// The zero padding makes text order equal calendar order for four-digit years, which the start
// date comparison and the balance map rely on.
std::string iso_date(year_month_day day) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

Result<statement_files::ParsedStatement> fetch_qonto_statement(const http::Client& client, std::string_view base,
                                                               std::string_view key, std::string_view iban,
                                                               std::string_view start_date) {
  if (!check_qonto_key(key)) return fail(i18n::translate("core-receipts.qontoKeyInvalid"));
  statement_files::ParsedStatement statement;
  std::map<std::string, std::int64_t> balances;
  const auto from = std::string(start_date) + "T00:00:00.000Z";
  for (int page = 1;;) {
    // Ascending settlement order matters beyond the display: the balance kept for a day is the
    // last one read.
    const auto address = fmt::format("{}/v2/transactions?iban={}&status%5B%5D=completed&settled_at_from={}"
                                     "&sort_by=settled_at%3Aasc&per_page=100&page={}",
                                     base, http::query_component(iban), http::query_component(from), page);
    auto answer = client.send(http::RepeatableRequest::get(address).header("Authorization", std::string(key)).limit(kMaxPageBytes));
    if (!answer) return fail(i18n::translate("core-receipts.qontoUnreachable"));
    switch (answer->status) {
      case 200: break;
      case 400:
      case 422: return fail(invalid());
      case 401:
      case 403: return fail(i18n::translate("core-receipts.qontoRefused"));
      case 404: return fail(i18n::translate("core-receipts.qontoAccountUnknown", {{"iban", std::string(iban)}}));
      default: return fail(i18n::translate("core-receipts.qontoUnreachable"));
    }
    auto read = http::read_json_limited<Page>(std::move(*answer), kMaxPageBytes);
    if (!read) return fail(invalid());
    // Transactions without a settlement time, or with one that cannot be parsed, are passed over
    // without failing the fetch.
    for (const auto& t : read->transactions) {
      if (!t.settled_at) continue;
      const auto millis = outbox::parse_rfc3339_millis(*t.settled_at);
      if (!millis) continue;
      const auto date = iso_date(german_local_date(floor<seconds>(sys_time<milliseconds>(milliseconds(*millis)))));
      if (date < start_date) continue;
      // Foreign currency lines are only counted. This comes before the balance is noted, so their
      // balances never enter the daily figures.
      if (t.currency != "EUR") {
        ++statement.skipped_foreign;
        continue;
      }
      // Later transactions of the same day overwrite earlier ones, leaving the day's closing
      // balance. It stands before the zero check, so a transaction of 0 cents still contributes
      // its balance.
      if (t.settled_balance_cents) balances[date] = *t.settled_balance_cents;
      std::int64_t amount = 0;
      if (t.side == "debit") {
        amount = -t.amount_cents;
      } else if (t.side == "credit") {
        amount = t.amount_cents;
      } else {
        // Without a known side the sign of the amount is undecided, so the whole fetch fails
        // instead of guessing.
        return fail(invalid());
      }
      if (amount == 0) continue;
      std::optional<std::string> counterparty_iban;
      // The first object that carries an account number wins. One that is present without a number
      // does not stop the search.
      for (const auto* candidate : {&t.transfer, &t.income, &t.direct_debit, &t.direct_debit_collection, &t.swift_income}) {
        if (!*candidate || !(*candidate)->counterparty_account_number) continue;
        counterparty_iban = tax::normalize_iban(*(*candidate)->counterparty_account_number);
        break;
      }
      statement_files::push_statement_line(statement, date, amount, t.label.value_or(""), t.reference.value_or(""),
                                           counterparty_iban, t.transaction_id);
    }
    const auto next = read->meta.next_page;
    // Only the directly following page is accepted, so an answer that repeats or goes back to a
    // page number cannot keep the loop running. After page 100 a next page of 101 exceeds the
    // limit and ends it.
    if (!next || *next != page + 1 || *next > kMaxPages) break;
    page = static_cast<int>(*next);
  }
  // The map is ordered by its ISO date keys, so the balances are appended from the oldest day to
  // the newest.
  for (const auto& [date, cents] : balances) statement.balances.push_back({date, cents});
  statement_files::sort_statement(statement);
  return statement;
}

}  // namespace moraven::qonto
