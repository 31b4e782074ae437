/*
 * Finds accounts where an automatic tax case meets bookings that do not fit it.
 * datev_case_accounts groups the period's bookings by account, gathers the automatic cases of each
 * account from the profile and the whole fiscal year, and lets the standard chart overrule them
 * where it knows the account. What does not fit becomes one problem text, and accounts that
 * neither chart list knows become a second text. check_automatic_accounts does this once in the
 * interface language and once in German, then files the first text as a blocker and the second as
 * a warning.
 */
#include "accounting/automatic_accounts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "accounting/chart_defaults.hpp"
#include "accounting/datev_cases.hpp"
#include "i18n/translate.hpp"

namespace moraven::accounting {

namespace {

using Labels = std::set<std::string>;

constexpr std::string_view private_car_use_category = "Privatnutzung Kfz 19 % USt";

// Both conditions are needed: the case takes a tax key at all, and the profile sets that key to
// the word "automatic". A case without an entry in the profile is not automatic.
bool is_automatic(const records::AccountingProfile& profile, std::string_view datev_case) {
  if (!case_takes_tax_key(datev_case)) return false;
  auto key = profile.taxKeys.find(std::string(datev_case));
  return key != profile.taxKeys.end() && key->second == "automatic";
}

// Bookings of another kind or without an account are ignored both for the groups and for the
// booked cases.
bool takes_part(const Booking& booking) {
  return (booking.kind == "income" || booking.kind == "expense") && !booking.account.empty();
}

template <class Texts>
std::string joined(const Texts& texts, std::string_view separator) {
  return fmt::format("{}", fmt::join(texts, separator));
}

// The automatic cases of each account as the profile and the fiscal year's bookings show them.
class AutomaticCases {
 public:
  AutomaticCases(i18n::Language language, const records::AccountingProfile& profile)
      : language_(language), profile_(profile) {}

  // Collects the accounts set for single cases first, then the cases that fall back to a
  // category's general account.
  void add_profile_cases() {
    for (const auto& [category, cases] : profile_.caseAccounts) {
      for (const auto& [datev_case, account] : cases) {
        // Profile entries carry no VAT rate, so cases with this ending are left to
        // add_booked_cases, which takes the rate from the booking.
        if (!datev_case.ends_with("standard-other")) add_profile_entry(datev_case, account);
      }
    }
    for (std::string_view category : income_categories())
      add_category_default(category, "income:standard-19");
    add_category_default(private_car_use_category, "income:private-use");
  }

  void add_booked_cases(std::span<const Booking> bookings) {
    for (const Booking& booking : bookings) {
      if (!takes_part(booking) || !is_automatic(profile_, booking.datevCase)) continue;
      // Labels form a set, so many bookings of the same case and rate count once.
      by_account_[booking.account].insert(tax_case_label(language_, booking.datevCase, booking.vatRate));
    }
  }

  // Hands out the map itself, not a copy, because datev_case_accounts replaces entries in it.
  std::map<std::string, Labels>& by_account() { return by_account_; }

 private:
  void add_profile_entry(std::string_view datev_case, const std::string& account) {
    if (account.empty() || !is_automatic(profile_, datev_case)) return;
    by_account_[account].insert(tax_case_label(language_, datev_case, std::nullopt));
  }

  // A category without an account of its own for the case books the case on its category account.
  void add_category_default(std::string_view category, std::string_view datev_case) {
    auto cases = profile_.caseAccounts.find(std::string(category));
    if (cases != profile_.caseAccounts.end()) {
      auto own = cases->second.find(std::string(datev_case));
      // An account set for this very case wins and was already added by the loop over
      // caseAccounts. An empty one counts as not set and falls through to the category account.
      if (own != cases->second.end() && !own->second.empty()) return;
    }
    auto account = profile_.categoryAccounts.find(std::string(category));
    if (account != profile_.categoryAccounts.end()) add_profile_entry(datev_case, account->second);
  }

  i18n::Language language_;
  // Held by reference, so the profile must outlive this object.
  const records::AccountingProfile& profile_;
  std::map<std::string, Labels> by_account_;
};

std::string categories_text(i18n::Language language, const std::vector<const Booking*>& group) {
  // The set sorts the names and drops repeats; its views point into the bookings, which must stay
  // alive meanwhile.
  std::set<std::string_view> categories;
  for (const Booking* booking : group) categories.insert(booking->category);
  std::vector<std::string> quoted;
  for (std::string_view category : categories) {
    quoted.push_back(quoted_category(language, category));
  }
  return joined(quoted, ", ");
}

}  // namespace

AutomaticAccountTexts datev_case_accounts(i18n::Language language, std::span<const Booking> period_bookings,
                                          std::span<const Booking> fiscal_year_bookings,
                                          const records::AccountingProfile& profile) {
  std::optional<std::string> chart;
  // The chart is consulted only for four-digit accounts. Otherwise it stays unset and every
  // account is judged by profile and bookings alone.
  if (profile.chartOfAccounts && profile.accountLength == 4) chart = *profile.chartOfAccounts;

  std::map<std::string, std::vector<const Booking*>> groups;
  for (const Booking& booking : period_bookings) {
    if (takes_part(booking)) groups[booking.account].push_back(&booking);
  }

  AutomaticCases automatic(language, profile);
  automatic.add_profile_cases();
  // The whole fiscal year counts, so an automatic case booked in another month still marks an
  // account used in this period.
  automatic.add_booked_cases(fiscal_year_bookings);
  auto& cases_by_account = automatic.by_account();

  std::vector<std::string> problems;
  std::vector<std::string> shared;
  std::set<std::string> unknown;
  for (const auto& [account, group] : groups) {
    const std::string categories = categories_text(language, group);
    std::string place;
    const auto default_case = chart ? default_case_of_account(*chart, account) : std::nullopt;
    if (default_case) {
      // Replaces whatever profile and bookings collected, since the chart decides for its own
      // accounts. One label remains, so the check below takes the single-case branch.
      cases_by_account[account] = {tax_case_label(language, *default_case, std::nullopt)};
      place = i18n::translate(language, "core-accounting.inChart", {{"chart", *chart}});
    } else if (chart && is_non_case_standard_account(*chart, account)) {
      // The chart knows this account as one without a tax case, so a booking that relies on an
      // automatic key contradicts it. That is a problem by itself, and the continue skips the
      // check for shared accounts.
      Labels keyed_automatic;
      for (const Booking* booking : group) {
        if (is_automatic(profile, booking->datevCase)) {
          keyed_automatic.insert(tax_case_label(language, booking->datevCase, booking->vatRate));
        }
      }
      if (!keyed_automatic.empty()) {
        problems.push_back(i18n::translate(language, "core-accounting.automaticKeyWithoutAutomaticAccount",
                                           {{"cases", joined(keyed_automatic, ", ")},
                                            {"account", account},
                                            {"categories", categories},
                                            {"chart", *chart}}));
      }
      continue;
    } else {
      // The chart gives no answer here, so the account is noted for the warning if a booking in
      // the period relies on it being automatic.
      for (const Booking* booking : group) {
        if (is_automatic(profile, booking->datevCase)) unknown.insert(account);
      }
      place = i18n::translate(language, "core-accounting.byProfile");
    }

    auto found = cases_by_account.find(account);
    // No automatic case is tied to the account, so any mix of bookings is fine for this check.
    if (found == cases_by_account.end()) continue;
    const Labels& cases = found->second;
    if (cases.size() == 1) {
      Labels others;
      for (const Booking* booking : group) {
        // A booking with an explicit tax key goes among the others without a comparison, even if
        // its case matches the automatic one.
        if (!booking->taxKey.empty()) {
          others.insert(case_label_with_tax_key(language, *booking));
          continue;
        }
        // The rate goes into the label, so a booking fits only if the resulting text equals the
        // account's label.
        std::string label = tax_case_label(language, booking->datevCase, booking->vatRate);
        if (!cases.contains(label)) others.insert(std::move(label));
      }
      if (others.empty()) continue;
      shared.push_back(i18n::translate(language, "core-accounting.automaticAccountWithOthers",
                                       {{"account", account},
                                        {"categories", categories},
                                        {"place", place},
                                        {"cases", joined(cases, ", ")},
                                        {"others", joined(others, ", ")}}));
    } else {
      // Two or more automatic cases on one account conflict whatever the period's bookings are.
      // This happens, for example, when income:standard-19 and income:private-use are both
      // automatic, have different labels and fall back to the same category account.
      shared.push_back(i18n::translate(language, "core-accounting.automaticAccountForCases",
                                       {{"account", account},
                                        {"categories", categories},
                                        {"place", place},
                                        {"cases", joined(cases, ", ")}}));
    }
  }

  // All shared accounts go into one sentence frame, placed after the problems found per account.
  if (!shared.empty()) {
    problems.push_back(i18n::translate(language, "core-accounting.automaticAccountsShared",
                                       {{"accounts", joined(shared, " ")}}));
  }
  AutomaticAccountTexts texts;
  // Both texts stay unset when there is nothing to report, which is what the caller tests.
  if (!problems.empty()) texts.problem = joined(problems, " ");
  if (!unknown.empty()) {
    texts.unknownAccounts = i18n::translate(language, "core-accounting.automaticAccountsUnknown",
                                            {{"accounts", joined(unknown, ", ")}});
  }
  return texts;
}

void check_automatic_accounts(std::span<const Booking> period_bookings,
                              std::span<const Booking> fiscal_year_bookings,
                              const records::AccountingProfile& profile,
                              std::vector<ReadinessIssue>& blockers, std::vector<ReadinessIssue>& warnings) {
  AutomaticAccountTexts shown =
      datev_case_accounts(i18n::interface_language(), period_bookings, fiscal_year_bookings, profile);
  // The labels are translated while they are collected, so the German text needs a full second
  // run.
  AutomaticAccountTexts german =
      datev_case_accounts(i18n::Language::de, period_bookings, fiscal_year_bookings, profile);
  if (shown.problem) {
    // The German text is settled before the next call moves the shown text away, because the
    // fallback copies from it.
    std::string german_text = german.problem.value_or(*shown.problem);
    push_issue(blockers, "automatic-account", std::move(*shown.problem), std::move(german_text));
  }
  if (shown.unknownAccounts) {
    std::string german_text = german.unknownAccounts.value_or(*shown.unknownAccounts);
    push_issue(warnings, "automatic-account-unknown", std::move(*shown.unknownAccounts),
               std::move(german_text));
  }
}

}  // namespace moraven::accounting
