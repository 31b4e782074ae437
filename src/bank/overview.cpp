/*
 * Loads the bank overview and sums the private withdrawals and deposits of a date range. Both
 * loaders read the accounting profile and let country_bank_rules pick the rule set for its
 * country: the overview copies the booking options and receipt categories from it, and the totals
 * end early where the set has them switched off. A failed read ends either loader through TRY, so
 * no half-filled result is returned.
 */
#include "bank/overview.hpp"

#include <algorithm>
#include <map>

#include "bank_statements/bank_events.hpp"
#include "bank_statements/projection.hpp"
#include "i18n/labels.hpp"
#include "tax/cents.hpp"
#include "workspace/settings.hpp"

namespace moraven::bank {

// Returns a reference to a function-local static, so it stays valid after the call. The code is
// compared exactly: "de" or an empty text gets the rules for other countries.
const CountryBankRules& country_bank_rules(std::string_view country) {
  // Stands before the two rule sets because both copy it while they are initialised.
  static const std::vector<std::string> kNeedsReceipt = {"Bewirtung", "Geschenke", "Anlagenverkauf"};
  // The values are kind, incoming, category and taxed. Tax options carry no category, and incoming
  // "other" is the one taxed option.
  static const CountryBankRules kGermany{
      {{BookingKind::fees, false, "Bankgebühren", false},
       {BookingKind::interest, false, "Darlehenszinsen", false},
       {BookingKind::tax, false, std::nullopt, false},
       {BookingKind::other, false, "Sonstiges", false},
       {BookingKind::interest, true, "Sonstige Einnahmen", false},
       {BookingKind::tax, true, std::nullopt, false},
       {BookingKind::other, true, "Sonstige Einnahmen", true}},
      kNeedsReceipt,
      true};
  // Differs from the German set in three ways: no tax options, incoming "other" untaxed, and no
  // private totals.
  static const CountryBankRules kOther{{{BookingKind::fees, false, "Bankgebühren", false},
                                        {BookingKind::interest, false, "Darlehenszinsen", false},
                                        {BookingKind::other, false, "Sonstiges", false},
                                        {BookingKind::interest, true, "Sonstige Einnahmen", false},
                                        {BookingKind::other, true, "Sonstige Einnahmen", false}},
                                       kNeedsReceipt,
                                       false};
  return country == "DE" ? kGermany : kOther;
}

Result<BankOverview> load_bank_overview(database::Connection& connection) {
  BankOverview overview;
  overview.accounts = TRY(bank_statements::bank_line_counts(connection));
  for (auto& active : TRY(bank_statements::load_bank_rules(connection))) overview.rules.push_back(active.rule);
  // Sorts without regard to case. Being stable, it keeps the loaded order for names that differ in
  // case alone, such as "Miete" and "miete".
  std::ranges::stable_sort(overview.rules, {}, [](const Rule& rule) { return i18n::lower_case(rule.counterparty); });
  const auto profile = TRY(workspace::load_accounting_profile(connection));
  const CountryBankRules& rules = country_bank_rules(profile.country);
  overview.bookings = rules.bookings;
  overview.needsReceipt = rules.needsReceipt;
  return overview;
}

// One pass over the lines notes the latest date per account, counts the undecided lines and adds
// up the private amounts. Both ends of the range are included, and dates compare as text, so they
// need the year-month-day form.
Result<std::optional<PrivateTotals>> private_line_totals(database::Connection& connection, const std::string& from,
                                                         const std::string& to) {
  const auto profile = TRY(workspace::load_accounting_profile(connection));
  if (!country_bank_rules(profile.country).privateTotals) return std::optional<PrivateTotals>();
  const auto accounts = TRY(bank_statements::load_bank_accounts(connection));

  PrivateTotals totals;
  std::map<std::string, std::string> latest;
  // Rows with same_as set are duplicates of another line; leaving them out counts a booking once.
  auto statement = TRY(connection.prepare(
      "SELECT account_id, date, amount_cents, state, decision_json FROM bank_lines\n"
      "WHERE same_as IS NULL AND date BETWEEN ?1 AND ?2"));
  TRY(statement.bind_all({from, to}));
  // Withdrawals are kept as positive cents: -5000 adds 5000. The saturating subtraction negates
  // even the smallest 64-bit value without overflow.
  const auto add = [&](std::int64_t cents) {
    if (cents < 0)
      totals.withdrawalsCents = tax::add_saturating(totals.withdrawalsCents, tax::sub_saturating(0, cents));
    else
      totals.depositsCents = tax::add_saturating(totals.depositsCents, cents);
  };
  while (TRY(statement.step())) {
    const std::string account = TRY(statement.text(0));
    if (!accounts.contains(account)) continue;
    const std::string date = TRY(statement.text(1));
    // Noted before the state is looked at, so open and ignored lines also move the account's
    // latest date.
    auto [noted, inserted] = latest.try_emplace(account, date);
    if (!inserted && date > noted->second) noted->second = date;
    const std::string state = TRY(statement.text(3));
    if (state == "open" || state == "awaiting") {
      ++totals.open;
      continue;
    }
    if (state == "ignored") continue;
    // Stays empty when the column is null or its JSON cannot be read; the state text alone then
    // decides below.
    std::optional<records::Decision> decision;
    if (const auto text = TRY(statement.optional_text(4))) {
      if (auto read = records::read_json<records::Decision>(*text)) decision = std::move(*read);
    }
    // A split line counts with its private parts, not its full amount: a line of -10000 with a
    // private part of -3000 adds 3000 to the withdrawals.
    if (const auto* assigned = decision ? std::get_if<records::AssignedDecision>(&*decision) : nullptr) {
      for (const records::Part& part : assigned->parts)
        if (const auto* own = std::get_if<records::PrivatePart>(&part)) add(own->amountCents);
    } else if (state == "private") {
      add(TRY(statement.integer(2)));
    }
  }
  if (latest.empty()) return std::optional<PrivateTotals>();
  for (const auto& [account, date] : latest) {
    totals.accounts.push_back(account);
    // Keeps the earliest of the accounts' latest dates. With accounts reaching 2025-03-31 and
    // 2025-03-20 the result is 2025-03-20, the last day up to which both have lines.
    if (!totals.until || date < *totals.until) totals.until = date;
  }
  return std::optional<PrivateTotals>(std::move(totals));
}

}  // namespace moraven::bank
