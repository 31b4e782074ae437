/*
 * Lays out a financing month by month: rows for regular repayments already made, then planned rows
 * that spread what is still owed over the months left. Paid rows copy the recorded principal and
 * interest. Planned rows first get near-equal amounts; then a monthly rate is searched at which
 * these are worth the open principal, and that rate splits each amount. Amounts stay whole cents,
 * and doubles serve only the rate and the interest derived from it.
 */
#include "settlements/schedule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "tax/cents.hpp"
#include "tax/dates.hpp"

namespace moraven::settlements {

namespace {

using records::Entry;
using records::EntryKind;

// a ÷ b, halves away from zero; b > 0.
std::int64_t divide_rounded(std::int64_t a, std::int64_t b) {
  // 128 bits hold the doubled magnitude and the negated lowest value, which 64 would not. Working
  // on the magnitude rounds both signs alike: 5 ÷ 2 gives (10 + 2) ÷ 4 = 3, and -5 ÷ 2 gives -3.
  const __int128 magnitude = a < 0 ? -static_cast<__int128>(a) : static_cast<__int128>(a);
  const __int128 quotient = (magnitude * 2 + b) / (static_cast<__int128>(b) * 2);
  return static_cast<std::int64_t>(a < 0 ? -quotient : quotient);
}

// The nearest whole cent, held at the 64-bit limits; NaN gives 0.
std::int64_t rounded_cents(double value) {
  if (std::isnan(value)) return 0;
  // The bound lies just under 2^63, about 9.22e18, because llround has no defined result beyond
  // the 64-bit range.
  if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::llround(value));
}

// Counts `k` months from the first date, not from the row before, so a day clamped in a short
// month does not carry over to later rows.
std::string due_date(tax::Date first, std::size_t k) {
  const tax::Date due = tax::add_months_clamped(first, static_cast<int>(k));
  return tax::format_iso_date(due.ok() ? due : first);
}

// The agreed date wins, then the earliest regular repayment, so `regular` must come sorted, then a
// month after the payout. An agreed date that cannot be parsed does not fall through to the next
// source.
std::optional<tax::Date> first_due_date(const records::Settlement& settlement, const Entry& payout,
                                        const std::vector<const Entry*>& regular) {
  if (settlement.financingTerms->firstDueDate) return tax::parse_iso_date(*settlement.financingTerms->firstDueDate);
  if (!regular.empty()) return tax::parse_iso_date(regular.front()->date);
  const auto paid_out = tax::parse_iso_date(payout.date);
  if (!paid_out) return std::nullopt;
  const tax::Date month_later = tax::add_months_clamped(*paid_out, 1);
  return month_later.ok() ? month_later : *paid_out;
}

// How many rows can share `total` so that every one is at least a cent and
// the last one, which takes the rest, too.
std::int64_t plannable_rows(std::int64_t total, std::int64_t months) {
  // No more rows than cents, so the share never rounds to 0. Rounding up can still starve the last
  // row: 6 cents over 4 months give shares of 2, three of which use up all 6, so the loop settles
  // on 3 rows.
  std::int64_t rows = std::min(months, total);
  while (rows > 1 && (rows - 1) * std::max<std::int64_t>(divide_rounded(total, rows), 1) >= total) --rows;
  return rows;
}

// The first amount is discounted by one month, the second by two, so a higher rate gives a lower
// sum.
double present_value(const std::vector<std::int64_t>& amounts, double rate) {
  double sum = 0;
  double factor = 1;
  for (const std::int64_t amount : amounts) {
    factor *= 1 + rate;
    sum += static_cast<double>(amount) / factor;
  }
  return sum;
}

// The monthly rate at which the planned amounts are worth the principal.
double monthly_rate(const std::vector<std::int64_t>& amounts, std::int64_t principal) {
  std::int64_t plain = 0;
  for (const std::int64_t amount : amounts) plain = tax::add_saturating(plain, amount);
  const double owed = static_cast<double>(principal);
  if (principal >= plain) return 0;
  double lower = 0;
  double upper = 1;
  // Widens the range until its upper end makes the amounts worth no more than the principal; the
  // bisection below relies on the rate lying between both ends.
  for (int doubling = 0; doubling < 1100 && owed < present_value(amounts, upper); ++doubling) upper *= 2;
  for (int step = 0; step < 100; ++step) {
    const double middle = (lower + upper) / 2;
    if (owed < present_value(amounts, middle)) lower = middle;
    else upper = middle;
  }
  return (lower + upper) / 2;
}

}  // namespace

// None without terms, a term in months, a financing entry or a usable first date. A financing
// settled early gives fewer rows than its term.
std::optional<std::vector<ScheduledInstalment>> financing_instalment_schedule(const records::Settlement& settlement) {
  if (!settlement.financingTerms || !settlement.financingTerms->termMonths) return std::nullopt;
  const std::size_t months = *settlement.financingTerms->termMonths;
  const std::int64_t total = settlement.financingTerms->totalRepaymentCents;
  const auto payout = std::find_if(settlement.entries.begin(), settlement.entries.end(),
                                   [](const Entry& entry) { return entry.kind == EntryKind::financing; });
  if (payout == settlement.entries.end()) return std::nullopt;

  std::vector<const Entry*> repayments;
  for (const Entry& entry : settlement.entries)
    if (entry.kind == EntryKind::repayment) repayments.push_back(&entry);
  std::sort(repayments.begin(), repayments.end(),
            [](const Entry* a, const Entry* b) { return std::tie(a->date, a->id) < std::tie(b->date, b->id); });
  std::vector<const Entry*> regular;
  for (const Entry* entry : repayments)
    if (!entry->specialRepayment) regular.push_back(entry);

  const auto first = first_due_date(settlement, *payout, regular);
  if (!first) return std::nullopt;

  std::vector<ScheduledInstalment> rows;
  for (const Entry* entry : regular) {
    // Special repayments get no row, and regular ones beyond the term are left out.
    if (rows.size() == months) break;
    rows.push_back({.number = static_cast<std::uint16_t>(rows.size() + 1),
                    .dueDate = due_date(*first, rows.size()),
                    .amountCents = tax::add_saturating(entry->amountCents, entry->interestCents),
                    .principalCents = entry->amountCents,
                    .interestCents = entry->interestCents,
                    .paidEntryId = entry->id});
  }

  std::int64_t principal = payout->amountCents;
  std::int64_t remaining = total;
  // Special repayments count here too: they lower what the planned rows must cover.
  for (const Entry* entry : repayments) {
    principal = tax::sub_saturating(principal, entry->amountCents);
    remaining = tax::sub_saturating(remaining, tax::add_saturating(entry->amountCents, entry->interestCents));
  }
  if (rows.size() == months || principal <= 0 || remaining <= 0) return rows;

  const std::int64_t planned = plannable_rows(remaining, static_cast<std::int64_t>(months - rows.size()));
  const std::int64_t share = std::max<std::int64_t>(divide_rounded(remaining, planned), 1);
  std::vector<std::int64_t> amounts(static_cast<std::size_t>(planned), share);
  // The last row absorbs the rounding: 1000 cents in 3 rows give 333, 333 and 334.
  amounts.back() = remaining - (planned - 1) * share;

  const double rate = monthly_rate(amounts, principal);
  // The interest still to be spread. With 100 principal and two rows of 60 the pool is 20 and the
  // rate about 13.07 %: the first row takes 13 interest and 47 principal, the last the remaining 7
  // and 53.
  std::int64_t pool = std::max<std::int64_t>(tax::sub_saturating(remaining, principal), 0);
  for (std::size_t j = 0; j < amounts.size(); ++j) {
    std::int64_t interest = j + 1 == amounts.size()
                                ? pool
                                : std::min(rounded_cents(static_cast<double>(principal) * rate), pool);
    // Keeps the principal part of a row from going negative.
    interest = std::clamp<std::int64_t>(interest, 0, amounts[j]);
    const std::size_t k = rows.size();
    rows.push_back({.number = static_cast<std::uint16_t>(k + 1),
                    .dueDate = due_date(*first, k),
                    .amountCents = amounts[j],
                    .principalCents = amounts[j] - interest,
                    .interestCents = interest});
    principal -= amounts[j] - interest;
    pool -= interest;
  }
  return rows;
}

}  // namespace moraven::settlements
