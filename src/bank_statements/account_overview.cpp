/*
 * Works out each account's balance and checks its stated balances against the imported lines.
 * bank_line_counts loads the accounts, has account_balances compute each one's state, then adds
 * the counts and latest dates from one grouped query and sorts. Dates are ISO texts throughout, so
 * the order of the map keys is the order of the days. Sums saturate instead of overflowing.
 */
#include "bank_statements/account_overview.hpp"

#include <algorithm>
#include <map>

#include "bank_statements/bank_events.hpp"
#include "i18n/labels.hpp"
#include "tax/cents.hpp"
#include "tax/dates.hpp"

namespace moraven::bank_statements {

namespace {

using DatedCents = std::map<std::string, std::int64_t>;

// The day before a date text; empty when the text is no date.
std::string day_before(std::string_view date) {
  const auto parsed = tax::parse_iso_date(date);
  return parsed ? tax::format_iso_date(tax::add_days(*parsed, -1)) : std::string();
}

std::string day_after_or_same(const std::string& date) {
  const auto parsed = tax::parse_iso_date(date);
  return parsed ? tax::format_iso_date(tax::add_days(*parsed, 1)) : date;
}

// The daily sums dated after `after` up to and including `until`.
std::int64_t sum_between(const DatedCents& daily, const std::string& after, const std::string* until) {
  // upper_bound leaves out the day `after` itself, because a stated balance already includes the
  // lines of its own day. A null `until` sums to the last line.
  std::int64_t sum = 0;
  for (auto it = daily.upper_bound(after); it != daily.end() && (until == nullptr || it->first <= *until);
       ++it)
    sum = tax::add_saturating(sum, it->second);
  return sum;
}

// The query must take the account id as ?1 and yield a date and an amount; a later row replaces an
// earlier one of the same date.
Result<DatedCents> dated_cents(database::Connection& connection, std::string_view sql,
                               const std::string& account_id) {
  DatedCents out;
  auto statement = TRY(connection.prepare(sql));
  TRY(statement.bind_all({account_id}));
  while (TRY(statement.step())) {
    std::string date = TRY(statement.text(0));
    out.insert_or_assign(std::move(date), TRY(statement.integer(1)));
  }
  return out;
}

}  // namespace

std::uint64_t& state_count_slot(LineCounts& counts, std::string_view state) {
  if (state == "awaiting") return counts.awaiting;
  if (state == "assigned") return counts.assigned;
  if (state == "private") return counts.privateLines;
  if (state == "ignored") return counts.ignored;
  return counts.open;
}

Result<BalanceState> account_balances(database::Connection& connection, const Account& account) {
  DatedCents stated;
  if (account.statedBalance) stated[account.statedBalance->date] = account.statedBalance->cents;
  // Runs after the account's own stated balance went in, so a bank_balances row of the same date
  // wins.
  for (auto& [date, cents] : TRY(dated_cents(
           connection, "SELECT date, cents FROM bank_balances WHERE account_id = ?1", account.id)))
    stated.insert_or_assign(date, cents);
  // A balance of the day before the start is kept as the opening balance: for a start on
  // 2026-01-01 that is 2025-12-31, and older ones go. A start that is no date gives an empty
  // boundary, which removes nothing.
  const std::string boundary = day_before(account.startDate);
  stated.erase(stated.begin(), stated.lower_bound(boundary));
  BalanceState state;
  if (stated.empty()) return state;

  const DatedCents daily = TRY(dated_cents(connection,
                                           "SELECT date, SUM(amount_cents) FROM bank_lines\n"
                                           "WHERE account_id = ?1 AND same_as IS NULL GROUP BY date",
                                           account.id));
  const auto& [last_date, last_cents] = *stated.rbegin();
  // Carries the latest stated balance forward: 50000 cents plus later lines of -1999 gives 48001,
  // dated by the last line if that is later.
  Balance balance{last_date, tax::add_saturating(last_cents, sum_between(daily, last_date, nullptr))};
  if (!daily.empty()) balance.date = tax::later_text(last_date, daily.rbegin()->first);
  state.balance = std::move(balance);

  // Compares neighbouring stated balances. From 50000 on 2026-01-05 to 62000 on 2026-01-07 the
  // balance moved by 12000; if the lines after the 5th up to the 7th sum to 10000, the gap runs
  // from 2026-01-06 to 2026-01-07 with 2000 cents. The first gap ends the loop, so completeUntil
  // stays at the balance before it. With a single stated balance both stay unset.
  for (auto previous = stated.begin(), next = std::next(previous); next != stated.end(); previous = next++) {
    const std::int64_t moved = tax::sub_saturating(next->second, previous->second);
    const std::int64_t difference =
        tax::sub_saturating(moved, sum_between(daily, previous->first, &next->first));
    if (difference != 0) {
      state.gap = BalanceGap{day_after_or_same(previous->first), next->first, difference};
      break;
    }
    state.completeUntil = next->first;
  }
  return state;
}

Result<std::vector<OverviewAccount>> bank_line_counts(database::Connection& connection) {
  std::vector<OverviewAccount> accounts;
  for (const auto& [id, account] : TRY(load_bank_accounts(connection))) {
    OverviewAccount entry{account};
    entry.balances = TRY(account_balances(connection, account));
    accounts.push_back(std::move(entry));
  }
  auto statement =
      TRY(connection.prepare("SELECT account_id, state, COUNT(*), MAX(date) FROM bank_lines\n"
                             "WHERE same_as IS NULL GROUP BY account_id, state"));
  while (TRY(statement.step())) {
    const std::string account_id = TRY(statement.text(0));
    auto found = std::ranges::find(accounts, account_id, &OverviewAccount::id);
    if (found == accounts.end()) continue;
    const std::string state = TRY(statement.text(1));
    // Adds instead of assigning, since several unknown states can share the open counter.
    state_count_slot(found->counts, state) += TRY(statement.non_negative(2));
    const std::string last = TRY(statement.text(3));
    // Rows come per state, so the account's latest date is the latest over its rows.
    found->lastDate = found->lastDate ? tax::later_text(*found->lastDate, last) : last;
  }
  std::ranges::stable_sort(accounts, [](const OverviewAccount& a, const OverviewAccount& b) {
    if (a.closed != b.closed) return !a.closed;
    return i18n::lower_case(a.name) < i18n::lower_case(b.name);
  });
  return accounts;
}

}  // namespace moraven::bank_statements
