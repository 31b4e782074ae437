/*
 * Turns a currency and a day or month into an exchange rate against the euro, in separate steps
 * that a caller strings together. The validate functions come first, because the path builders put
 * the currency into the URL unchanged. fetch_ecb_rates then brings the CSV text, and parse_ecb_csv
 * reduces it to rows that parse_daily_quotes and parse_monthly_rate shape into records.
 * cache_quote merges daily quotes into one stored JSON list, from which quote_exchange_rate
 * answers without the network. Today's date is passed in as an argument.
 */
#include "master_data/exchange_rates.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "master_data/import.hpp"
#include "master_data/network.hpp"

namespace moraven::master_data {

namespace {

using namespace std::chrono;

// Succeeds only if the whole text is used up: "2025-6-2" gives 2 June 2025, while "2025-02-30" has
// the right form but fails the calendar check.
std::optional<year_month_day> read_date(std::string_view text) {
  // YYYY-MM-DD with one or two digits for month and day.
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  auto number = [&](auto& out, int min_digits, int max_digits) {
    const char* start = p;
    auto r = std::from_chars(p, end, out);
    if (r.ec != std::errc() || r.ptr - start < min_digits || r.ptr - start > max_digits) return false;
    p = r.ptr;
    return true;
  };
  // Each test for the end stands before its *p++, so a text that stops early, such as "2025-06",
  // is refused without reading beyond it.
  if (!number(y, 4, 4) || p == end || *p++ != '-' || !number(m, 1, 2) || p == end || *p++ != '-' ||
      !number(d, 1, 2) || p != end)
    return std::nullopt;
  const year_month_day date{year{y}, month{m}, day{d}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// The zero padding makes text order equal date order, which the sort in cache_quote relies on.
std::string date_text(year_month_day date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

// Both ends count: with today at 2025-06-18 the last accepted day is 2026-06-19.
bool in_range(year_month_day date, year_month_day today) {
  const auto first = sys_days{1999y / 1 / 1};
  const auto last = sys_days{today} + days{366};
  return sys_days{date} >= first && sys_days{date} <= last;
}

std::string text(std::string_view key) { return i18n::translate(key); }

// Checks the form by hand first, because from_chars would also take "nan" or "inf" and would stop
// quietly before trailing characters. "5." and ".5" pass; "." and "1e" do not.
std::optional<double> read_decimal(std::string_view field) {
  if (field.empty()) return std::nullopt;
  std::size_t i = 0;
  if (field[i] == '+' || field[i] == '-') ++i;
  bool digits = false;
  while (i < field.size() && std::isdigit(static_cast<unsigned char>(field[i]))) {
    ++i;
    digits = true;
  }
  if (i < field.size() && field[i] == '.') {
    ++i;
    while (i < field.size() && std::isdigit(static_cast<unsigned char>(field[i]))) {
      ++i;
      digits = true;
    }
  }
  if (!digits) return std::nullopt;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    ++i;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < field.size() && std::isdigit(static_cast<unsigned char>(field[i]))) ++i;
    if (i == start) return std::nullopt;
  }
  if (i != field.size()) return std::nullopt;
  // from_chars does not accept a leading plus sign, so it is cut off here.
  const std::string copy(field.front() == '+' ? field.substr(1) : field);
  double value = 0;
  auto r = std::from_chars(copy.data(), copy.data() + copy.size(), value);
  if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return std::nullopt;
  // A number too large or too small for a double becomes infinity, which parse_ecb_csv then
  // refuses with its isfinite test.
  if (r.ec == std::errc::result_out_of_range) return HUGE_VAL;
  return value;
}

}  // namespace

Status validate_rate_currency(std::string_view currency) {
  const bool ok = currency.size() == 3 &&
                  std::all_of(currency.begin(), currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!ok) return fail(text("core-receipts.currencyChoiceInvalid"));
  // Rates are stated per euro, so the euro itself gets its own message instead of a lookup.
  if (currency == "EUR") return fail(text("core-receipts.euroNeedsNoRate"));
  return {};
}

Result<year_month_day> validate_quote_request(std::string_view currency, std::string_view date,
                                              year_month_day today) {
  TRY(validate_rate_currency(currency));
  auto read = read_date(date);
  if (!read || !in_range(*read, today)) return fail(text("core-receipts.rateDateInvalid"));
  return *read;
}

// Tells two refusals apart: a malformed or out-of-range month, and a well-formed month that is not
// over yet. On 2025-06-18, "2026-07" is out of range, "2025-06" is not final and "2025-05" passes.
Status validate_monthly_request(std::string_view currency, std::string_view month, year_month_day today) {
  TRY(validate_rate_currency(currency));
  const auto invalid = [] { return fail(text("core-receipts.serviceMonthInvalid")); };
  if (month.size() != 7) return invalid();
  auto first = read_date(std::string(month) + "-01");
  if (!first) return invalid();
  // The text must equal its own normal form, since monthly_rate_path and parse_monthly_rate use
  // the text itself and not the parsed date.
  if (fmt::format("{:04}-{:02}", static_cast<int>(first->year()), static_cast<unsigned>(first->month())) !=
      month)
    return invalid();
  if (!in_range(*first, today)) return invalid();
  const year_month_day this_month{today.year(), today.month(), day{1}};
  if (sys_days{*first} >= sys_days{this_month})
    return fail(i18n::translate("core-receipts.monthlyRateNotFinal", {{"month", format_month_label(month)}}));
  return {};
}

// Cuts by position, so the month must already have the form YYYY-MM: "2025-05" becomes "05/2025".
// A text shorter than five characters makes substr throw.
std::string format_month_label(std::string_view month) {
  return std::string(month.substr(5, 2)) + "/" + std::string(month.substr(0, 4));
}

// Asks for the ten days before the date as well, so a day without a rate can fall back on an
// earlier one: 2025-06-15 starts at 2025-06-05. select_quote accepts rates of the same age, so the
// two numbers belong together.
std::string daily_rate_path(std::string_view currency, year_month_day date) {
  const year_month_day start{sys_days{date} - days{10}};
  return fmt::format(
      "/service/data/EXR/D.{}.EUR.SP00.A?startPeriod={}&endPeriod={}&format=csvdata&detail=dataonly",
      currency, date_text(start), date_text(date));
}

std::string monthly_rate_path(std::string_view currency, std::string_view month) {
  return fmt::format(
      "/service/data/EXR/M.{}.EUR.SP00.A?startPeriod={}&endPeriod={}&format=csvdata&detail=dataonly",
      currency, month, month);
}

Result<std::string> fetch_ecb_rates(const std::string& base, const std::string& path,
                                    const std::string& not_found) {
  auto client = master_client_builder().whole_timeout(std::chrono::seconds(12)).build();
  if (!client) return fail(text("core-receipts.rateServiceUnstartable"));
  auto answer =
      client->send(platform::http::Request(platform::http::Method::get, base + path).limit(kRateBodyLimit));
  if (!answer) return fail(text("core-receipts.ecbUnreachable"));
  // Must come before the general status test, which would otherwise swallow the 404 and lose the
  // caller's own text.
  if (answer->status == 404) return fail(not_found);
  if (answer->status < 200 || answer->status > 299) return fail(text("core-receipts.ecbNoAnswer"));
  auto body = platform::http::read_body_limited(std::move(*answer), kRateBodyLimit);
  if (!body) {
    // Only an oversized body gets a message of its own; the other kinds share one.
    switch (body.error().kind) {
      case platform::http::BodyReadError::Kind::TooLarge:
        return fail(text("core-receipts.rateResponseTooLarge"));
      case platform::http::BodyReadError::Kind::Transport:
      case platform::http::BodyReadError::Kind::InvalidJson:
        return fail(text("core-receipts.ecbUnreadable"));
    }
  }
  return std::move(*body);
}

// Finds the columns by name, so their order and any extra columns do not matter. One bad row of
// the wanted currency fails the whole answer, but a table without rows for that currency succeeds
// with an empty list.
Result<std::vector<RateRow>> parse_ecb_csv(std::string_view body, std::string_view currency) {
  const auto records = csv_transfer::read_csv_records(body, ',');
  if (records.empty()) return fail(text("core-receipts.ecbWithoutDate"));
  if (!records.front().readable) return fail(text("core-receipts.ecbUnreadable"));
  const auto& header = records.front().cells;
  auto column = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return i;
    return std::nullopt;
  };
  // The order of these three lookups decides which message appears when several columns are
  // absent.
  const auto period = column("TIME_PERIOD");
  if (!period) return fail(text("core-receipts.ecbWithoutDate"));
  const auto value = column("OBS_VALUE");
  if (!value) return fail(text("core-receipts.ecbWithoutRate"));
  const auto code = column("CURRENCY");
  if (!code) return fail(text("core-receipts.ecbWithoutCurrency"));
  std::vector<RateRow> rows;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& r = records[i];
    // The reader yields one empty record for a final line break.
    if (i + 1 == records.size() && r.cells.size() == 1 && r.cells[0].empty()) break;
    // The shape is checked before the currency filter, so a broken row of another currency also
    // fails the answer.
    if (!r.readable || r.cells.size() != header.size()) return fail(text("core-receipts.ecbInvalidData"));
    // Skipping here, before the rate is read, means an unreadable rate of another currency does no
    // harm.
    if (r.cells[*code] != currency) continue;
    auto rate = read_decimal(r.cells[*value]);
    if (!rate || !std::isfinite(*rate) || *rate <= 0) return fail(text("core-receipts.ecbRateInvalid"));
    rows.push_back({r.cells[*period], *rate});
  }
  return rows;
}

Result<std::vector<records::Quote>> parse_daily_quotes(std::string_view body, std::string_view currency,
                                                       std::string_view date) {
  auto rows = TRY(parse_ecb_csv(body, currency));
  std::vector<records::Quote> quotes;
  for (const auto& row : rows) {
    auto day = read_date(row.period);
    if (!day) return fail(text("core-receipts.ecbDateInvalid"));
    // Writing the day anew turns "2025-6-3" into "2025-06-03", so equal days have equal text when
    // cache_quote compares them. The requested date is the same in each quote; the rate's own day
    // may be earlier.
    quotes.push_back({std::string(currency), std::string(date), date_text(*day), row.rate, false});
  }
  return quotes;
}

// Compares the period as text and takes the first match; an answer with no rows ends in the same
// message as one with other months only.
Result<records::MonthlyExchangeRate> parse_monthly_rate(std::string_view body, std::string_view currency,
                                                        std::string_view month) {
  auto rows = TRY(parse_ecb_csv(body, currency));
  for (const auto& row : rows)
    if (row.period == month)
      return records::MonthlyExchangeRate{std::string(currency), std::string(month), row.rate};
  return fail(i18n::translate("core-receipts.noMonthlyRateYet", {{"month", format_month_label(month)}}));
}

// Picks the latest rate day that is not after the requested one and at most ten days older. For a
// rate of 2025-06-13, a request for 2025-06-16 is served, while 2025-06-24 is eleven days away and
// gets nothing. An invalid request also yields nothing, without a reason.
std::optional<records::Quote> select_quote(const std::vector<records::Quote>& quotes,
                                           std::string_view currency, std::string_view date,
                                           year_month_day today) {
  auto asked = validate_quote_request(currency, date, today);
  if (!asked) return std::nullopt;
  const records::Quote* best = nullptr;
  std::optional<year_month_day> best_day;
  for (const auto& q : quotes) {
    if (q.currency != currency) continue;
    auto day = read_date(q.rateDate);
    if (!day || sys_days{*day} > sys_days{*asked}) continue;
    // With >= the later entry of the list wins when two have the same day.
    if (!best_day || sys_days{*day} >= sys_days{*best_day}) {
      best = &q;
      best_day = day;
    }
  }
  if (best == nullptr || sys_days{*asked} - sys_days{*best_day} > days{10}) return std::nullopt;
  // The result carries the date asked for now, not the one stored with the quote, and is marked as
  // cached whatever the entry said.
  return records::Quote{best->currency, std::string(date), best->rateDate, best->foreignUnitsPerEur, true};
}

// An absent setting and unreadable JSON both count as an empty cache, so the next cache_quote
// simply replaces the damaged text. Only a failed database read is an error.
Result<std::vector<records::Quote>> read_rate_cache(database::Connection& connection) {
  auto stored = TRY(database::read_setting(connection, kRateCacheSetting));
  if (!stored) return std::vector<records::Quote>{};
  auto quotes = records::read_json<std::vector<records::Quote>>(*stored);
  if (!quotes) return std::vector<records::Quote>{};
  return std::move(*quotes);
}

// Reads the whole list, merges and writes it back as one setting. Currency and rate day identify
// an entry, so a newer quote replaces the old one, even within the same batch.
Status cache_quote(database::Connection& connection, const std::vector<records::Quote>& quotes) {
  auto cache = TRY(read_rate_cache(connection));
  for (const auto& q : quotes) {
    auto same = std::find_if(cache.begin(), cache.end(), [&](const records::Quote& c) {
      return c.currency == q.currency && c.rateDate == q.rateDate;
    });
    if (same != cache.end()) {
      *same = q;
    } else {
      cache.push_back(q);
    }
  }
  // Newest first, so that the cut below removes the oldest rates. The dates are compared as text,
  // which needs the padded form from date_text.
  std::stable_sort(cache.begin(), cache.end(), [](const records::Quote& a, const records::Quote& b) {
    if (a.rateDate != b.rateDate) return a.rateDate > b.rateDate;
    return a.currency > b.currency;
  });
  if (cache.size() > kRateCacheLimit) cache.resize(kRateCacheLimit);
  return database::write_setting(connection, kRateCacheSetting, records::write_json(cache));
}

// Looks only in the cache. An empty optional means no usable rate or an invalid request; an error
// means the cache could not be read from the database.
Result<std::optional<records::Quote>> quote_exchange_rate(database::Connection& connection,
                                                          std::string_view currency, std::string_view date,
                                                          year_month_day today) {
  auto cache = TRY(read_rate_cache(connection));
  return select_quote(cache, currency, date, today);
}

}  // namespace moraven::master_data
