/*
 * Fetches the transactions of a PayPal account over HTTP and turns them into a bank statement in
 * euro cents. The client credentials are first exchanged for an access token, which then
 * authorises searches that walk from the start date to now in windows, page by page. Every
 * transaction found is added to one statement, while the balances gather in a map by date and join
 * the statement at the end, before it is sorted. Any failed request or unreadable answer ends the
 * fetch with a translated message, so no partial statement is returned.
 */
#include "paypal/client.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <limits>

#include "app/payload_bytes.hpp"
#include "i18n/translate.hpp"
#include "qonto/client.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::paypal {

namespace {

using namespace std::chrono;
namespace http = platform::http;
using records::paypal::Detail;
using records::paypal::SearchPage;

constexpr std::uint64_t kTokenBytes = 65536;
constexpr std::uint64_t kPageBytes = 16777216;
// 31 days of 86400 seconds, the longest span one search asks for.
constexpr seconds kWindow{2678400};

struct Token {
  std::string access_token;
};

std::string invalid() { return i18n::translate("core-receipts.paypalAnswerInvalid"); }

std::string text_of(sys_seconds at) { return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", at); }

std::optional<sys_seconds> start_of(std::string_view date) {
  std::tm tm{};
  const std::string text(date);
  if (text.size() != 10 || strptime(text.c_str(), "%Y-%m-%d", &tm) == nullptr) return std::nullopt;
  const year_month_day day{year(tm.tm_year + 1900), month(static_cast<unsigned>(tm.tm_mon + 1)),
                           std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
  // The parsed day may not exist in its month: 2026-02-31 can get this far and is refused here.
  if (!day.ok()) return std::nullopt;
  return sys_seconds(sys_days(day));
}

// "2026-01-05T10:00:00+0000" as a UTC instant.
std::optional<sys_seconds> initiation_instant(std::string_view text) {
  // The fields below are read at fixed positions, so the length has to be checked before any of
  // them is touched.
  if (text.size() != 24) return std::nullopt;
  const auto day = start_of(text.substr(0, 10));
  if (!day || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto h = number(11, 2), m = number(14, 2), s = number(17, 2), oh = number(20, 2), om = number(22, 2);
  // Second 60 is let through for leap seconds and simply runs into the next minute in the sum
  // below.
  if (!h || !m || !s || !oh || !om || *h > 23 || *m > 59 || *s > 60 || (text[19] != '+' && text[19] != '-'))
    return std::nullopt;
  // The offset says how far local time is ahead of UTC, so it is subtracted: 10:00:00+0200 becomes
  // 08:00:00 UTC, and 10:00:00-0200 becomes 12:00:00.
  const auto offset = minutes((*oh * 60 + *om) * (text[19] == '-' ? -1 : 1));
  return *day + hours(*h) + minutes(*m) + seconds(*s) - offset;
}

std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(tax::trim_white_space(*text)) : std::string();
}

}  // namespace

}  // namespace moraven::paypal

namespace moraven::records {
// Has to stand before the token answer is read below, since that read needs the specialisation for
// Token.
template <>
inline constexpr auto json_form<::moraven::paypal::Token> =
    record("Token", Lenient, always("access_token", &::moraven::paypal::Token::access_token));
}  // namespace moraven::records

namespace moraven::paypal {

// Works on digits alone, without floating point, so that no cent is lost to rounding. "-12.5"
// gives whole 12, thus 1200, plus fraction 50, negated to -1250. "12" and "12." both give 1200,
// while ".5", a third decimal or a sum that does not fit gives nothing.
std::optional<std::int64_t> parse_paypal_money(std::string_view text) {
  text = tax::trim_white_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto dot = text.find('.');
  const auto whole = text.substr(0, dot);
  auto decimals = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() || decimals.size() > 2) return std::nullopt;
  std::int64_t cents = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying, because signed overflow is undefined: the next step fits only
    // while cents is at most (max - digit) / 10.
    if (cents > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    cents = cents * 10 + (c - '0');
  }
  if (cents > std::numeric_limits<std::int64_t>::max() / 100) return std::nullopt;
  cents *= 100;
  std::int64_t fraction = 0;
  // Always two rounds, with a missing decimal read as 0, so that ".5" after the whole part means
  // 50 cents and not 5.
  for (std::size_t i = 0; i < 2; ++i) {
    const char c = i < decimals.size() ? decimals[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    fraction = fraction * 10 + (c - '0');
  }
  if (cents > std::numeric_limits<std::int64_t>::max() - fraction) return std::nullopt;
  cents += fraction;
  return negative ? -cents : cents;
}

// Takes the first source that holds more than white space: the full name, then given name and
// surname joined, then the e-mail address, which is used as it stands. The result is empty if
// there is none of them.
std::string paypal_counterparty_name(const std::optional<records::paypal::Payer>& payer) {
  if (!payer) return {};
  if (const auto& name = payer->payer_name) {
    if (name->alternate_full_name && !tax::trim_white_space(*name->alternate_full_name).empty())
      return *name->alternate_full_name;
    std::string joined;
    for (const auto* part : {&name->given_name, &name->surname})
      if (*part) joined += (joined.empty() ? "" : " ") + **part;
    if (!tax::trim_white_space(joined).empty()) return joined;
  }
  return payer->email_address.value_or("");
}

// Adds up to two lines for one transaction, one for the fee and one for the amount. What is
// skipped, by status, date or currency, returns success, and an unreadable instant, amount or euro
// fee is a failure. A missing status counts like "S".
Status paypal_transactions_to_lines(statement_files::ParsedStatement& statement,
                                    std::map<std::string, std::int64_t>& balances, const Detail& detail,
                                    std::string_view start_date) {
  const auto& info = detail.transaction_info;
  if (info.transaction_status && *info.transaction_status != "S") return {};
  const auto at = initiation_instant(info.transaction_initiation_date);
  if (!at) return fail(invalid());
  // The booking day is the German one: 23:30 UTC on 5 January is already 6 January. ISO dates sort
  // as text, so the comparison with the start date needs no parsing.
  const auto date = qonto::iso_date(qonto::german_local_date(*at));
  if (date < start_date) return {};
  if (info.transaction_amount.currency_code != "EUR") {
    ++statement.skipped_foreign;
    return {};
  }
  const auto amount = parse_paypal_money(info.transaction_amount.value);
  if (!amount) return fail(invalid());
  std::int64_t fee = 0;
  if (info.fee_amount && info.fee_amount->currency_code == "EUR") {
    const auto read = parse_paypal_money(info.fee_amount->value);
    if (!read) return fail(invalid());
    fee = *read;
  }
  // An unreadable balance is ignored, unlike an amount. A later transaction of the same date
  // overwrites the entry, so the order of the calls decides which balance stands.
  if (info.ending_balance)
    if (const auto balance = parse_paypal_money(info.ending_balance->value)) balances[date] = *balance;
  std::string purpose;
  for (const auto* part : {&info.transaction_subject, &info.transaction_note, &info.invoice_id})
    if (auto text = trimmed(*part); !text.empty()) purpose += (purpose.empty() ? "" : " ") + text;
  auto name = paypal_counterparty_name(detail.payer_info);
  // The fee keeps its stated sign and gets an ID of its own, so the two lines of a transaction
  // stay distinct: 100.00 with a fee of -3.20 gives lines of -320 and 10000.
  if (fee != 0)
    statement_files::push_statement_line(statement, date, fee, "PayPal", purpose.empty() ? "Gebühr" : "Gebühr " + purpose,
                                         std::nullopt, info.transaction_id + "-fee");
  if (*amount != 0)
    statement_files::push_statement_line(statement, date, *amount, name.empty() ? "PayPal" : name, purpose,
                                         std::nullopt, info.transaction_id);
  return {};
}

Result<statement_files::ParsedStatement> fetch_paypal_statement(const http::Client& client, std::string_view base,
                                                                std::string_view client_id, std::string_view secret,
                                                                std::string_view start_date, sys_seconds now) {
  const auto start = start_of(start_date);
  if (!start) return fail(invalid());
  const std::string pair = std::string(client_id) + ":" + std::string(secret);
  auto token_request = http::Request(http::Method::post, std::string(base) + "/v1/oauth2/token");
  token_request
      .header("Authorization",
              "Basic " + app::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size())))
      .header("Content-Type", "application/x-www-form-urlencoded")
      .body("grant_type=client_credentials")
      .limit(kTokenBytes);
  auto token_answer = client.send(token_request);
  if (!token_answer) return fail(i18n::translate("core-receipts.paypalUnreachable"));
  if (token_answer->status == 400 || token_answer->status == 401 || token_answer->status == 403)
    return fail(i18n::translate("core-receipts.paypalRefused"));
  if (token_answer->status != 200) return fail(i18n::translate("core-receipts.paypalUnreachable"));
  const auto token = http::read_json_limited<Token>(std::move(*token_answer), kTokenBytes);
  if (!token) return fail(invalid());

  statement_files::ParsedStatement statement;
  std::map<std::string, std::int64_t> balances;
  // Each window starts where the last one ended, and the final one is cut at now. From 1 January
  // to 10 February the searches cover 1 January to 1 February, then 1 to 10 February. A start that
  // is not before now makes no search and gives an empty statement.
  for (auto window = *start; window < now;) {
    const auto end = std::min(window + kWindow, now);
    std::uint32_t total = 0;
    for (unsigned page = 1;; ++page) {
      const auto address = fmt::format(
          "{}/v1/reporting/transactions?start_date={}&end_date={}&fields=transaction_info%2Cpayer_info"
          "&page_size=500&page={}",
          base, http::query_component(text_of(window)), http::query_component(text_of(end)), page);
      auto answer = client.send(http::RepeatableRequest::get(address)
                                    .header("Authorization", "Bearer " + token->access_token)
                                    .limit(kPageBytes));
      if (!answer) return fail(i18n::translate("core-receipts.paypalUnreachable"));
      // A 401 means the token was not accepted, whereas a 403 gets its own message about the
      // missing right to search.
      switch (answer->status) {
        case 200: break;
        case 400:
        case 422: return fail(invalid());
        case 401: return fail(i18n::translate("core-receipts.paypalRefused"));
        case 403: return fail(i18n::translate("core-receipts.paypalNoSearch"));
        default: return fail(i18n::translate("core-receipts.paypalUnreachable"));
      }
      auto read = http::read_json_limited<SearchPage>(std::move(*answer), kPageBytes);
      if (!read) return fail(invalid());
      for (const auto& detail : read->transaction_details)
        TRY(paypal_transactions_to_lines(statement, balances, detail, start_date));
      total = read->total_pages;
      // With a total of 3, pages 1 to 3 are read. A total of 0 stops after the first page, and the
      // cap bounds the loop whatever total the answer claims.
      if (!(page < total && page < kMaxPagesPerWindow)) break;
    }
    // A window holds more than the search gives out: its transactions beyond would be lost for good.
    if (total > kMaxPagesPerWindow) return fail(i18n::translate("core-receipts.paypalTooManyTransactions"));
    window = end;
  }
  // The map is ordered by its ISO dates, so the balances are appended from oldest to newest.
  for (const auto& [date, cents] : balances) statement.balances.push_back({date, cents});
  statement_files::sort_statement(statement);
  return statement;
}

}  // namespace moraven::paypal
