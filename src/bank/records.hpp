/*
 * Defines plain structs for the bank commands and, at the end, ties their members to JSON keys. A
 * member added to one of these structs needs an entry in its json_form as well, or it does not
 * take part in reading and writing. The forms stand in moraven::records because a template
 * specialisation has to be declared in a namespace enclosing the template. A few of them describe
 * types of bank_statements, which the overview and the line page contain.
 */
#pragma once
// The records the bank commands read from the interface and answer to it:
// a listed line and its page, the duplicate question, the overview with its
// booking options, the private totals, an account draft and a confirmation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bank_statements/account_overview.hpp"
#include "bank_statements/bank_records.hpp"
#include "records/json.hpp"
#include "records/variants.hpp"

namespace moraven::bank {

using bank_statements::Account;
using bank_statements::Balance;
using bank_statements::Rule;

// The order is tied to json_codes below, whose texts name no enumerator and so pair up by
// position. privateLine avoids the C++ keyword; its text is "private".
enum class LineState { open, awaiting, assigned, privateLine, ignored };

// One group head as the lists and the decision commands answer it.
struct BankLineRow {
  std::string id;
  std::string accountId;
  std::string date;
  // Signed cents: money leaving the account is negative.
  std::int64_t amountCents = 0;
  std::string counterparty;
  std::optional<std::string> counterpartyIban;
  std::string purpose;
  LineState state = LineState::open;
  std::optional<records::Decision> decision;
  // What a caller hands back as expectedVersions when it decides or releases the line, so that a
  // change in between is noticed.
  std::vector<std::string> versions;
  bool conflicted = false;
  std::optional<std::string> ruleId;
  std::vector<std::string> partLabels;
  std::uint64_t duplicates = 0;
  // Has one entry for a line booked as a bank fee; releasing that line takes the payment back.
  std::vector<records::PartOrigin> takesBack;
  // True while the decision names a recorded payment that has not arrived here; releasing such a
  // line is refused unless the caller forgoes taking the payment back.
  bool waits = false;
};

struct PageRequest {
  std::uint64_t page = 0;
  std::uint64_t pageSize = 0;
  std::optional<std::string> accountId;
  std::optional<LineState> state;
  std::string search;
};

// The counts have one number per LineState, beside the lines of the page itself.
struct LinePage {
  std::vector<BankLineRow> items;
  std::uint64_t totalItems = 0;
  bank_statements::LineCounts counts;
};

struct DuplicateTwin {
  std::string id;
  std::string date;
  std::string counterparty;
  std::string purpose;
  std::string family;
  LineState state = LineState::open;
};

struct DuplicateCandidates {
  std::vector<DuplicateTwin> same;
  std::vector<DuplicateTwin> candidates;
};

// Paired by position with its json_codes, as LineState is.
enum class BookingKind { fees, interest, tax, other };

// country_bank_rules fills this by position. incoming and taxed are both bool, so swapping the two
// members would still compile and silently change the options.
struct BookingOption {
  BookingKind kind = BookingKind::other;
  bool incoming = false;
  // Empty for the tax bookings, which name no category.
  std::optional<std::string> category;
  bool taxed = false;
};

// The rules come sorted by counterparty without regard to case. The bookings and needsReceipt
// depend on the country of the profile, not on the accounts.
struct BankOverview {
  std::vector<bank_statements::OverviewAccount> accounts;
  std::vector<Rule> rules;
  std::vector<BookingOption> bookings;
  std::vector<std::string> needsReceipt;
};

// Both sums are zero or positive, the direction being in the member name: a private line of -3000
// raises withdrawalsCents by 3000.
struct PrivateTotals {
  std::int64_t withdrawalsCents = 0;
  std::int64_t depositsCents = 0;
  // Ids of the known accounts with at least one line in the range, whether or not any of these
  // lines is private.
  std::vector<std::string> accounts;
  // The earliest of the latest line dates of these accounts, so one account that lags behind holds
  // it back.
  std::optional<std::string> until;
  // Counts awaiting lines as well as open ones; deciding them may still change the sums.
  std::uint64_t open = 0;
};

// The id is optional because a new account has none yet; the review tests create theirs without
// it.
struct AccountDraft {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> iban;
  std::optional<std::string> bookingAccount;
  std::string startDate;
  std::optional<Balance> statedBalance;
  bool closed = false;
};

struct Confirmation {
  std::string lineId;
  // Versions the caller last saw. If they no longer fit the line, the confirmation is refused and
  // the others sent with it are not kept either. A freshly delivered line is confirmed with an
  // empty list.
  std::vector<std::string> expectedVersions;
  std::vector<records::PartInput> parts;
};

// The view points at a string literal, so it may be kept after the call.
std::string_view line_state_name(LineState state);
// "awaiting", "assigned", "private" and "ignored" name their states; any other text is open.
LineState stored_line_state(std::string_view text);

}  // namespace moraven::bank

namespace moraven::records {

// clang-format off
template <>
inline constexpr auto json_codes<bank::LineState> = codes("open", "awaiting", "assigned", "private", "ignored");

// Texts in the order of the enumerators; a new kind has to go to the same position in both lists.
template <>
inline constexpr auto json_codes<bank::BookingKind> = codes("fees", "interest", "tax", "other");

template <>
inline constexpr auto json_form<bank::BankLineRow> = record("BankLineRow", Strict,
    always("id", &bank::BankLineRow::id),
    always("accountId", &bank::BankLineRow::accountId),
    always("date", &bank::BankLineRow::date),
    always("amountCents", &bank::BankLineRow::amountCents),
    always("counterparty", &bank::BankLineRow::counterparty),
    optional("counterpartyIban", &bank::BankLineRow::counterpartyIban),
    always("purpose", &bank::BankLineRow::purpose),
    always("state", &bank::BankLineRow::state),
    optional("decision", &bank::BankLineRow::decision),
    always("versions", &bank::BankLineRow::versions),
    always("conflicted", &bank::BankLineRow::conflicted),
    optional("ruleId", &bank::BankLineRow::ruleId),
    always("partLabels", &bank::BankLineRow::partLabels),
    always("duplicates", &bank::BankLineRow::duplicates),
    always("takesBack", &bank::BankLineRow::takesBack),
    always("waits", &bank::BankLineRow::waits));

// The filters use the defaulting entries, unlike page and pageSize. An unset accountId or state
// stays distinct from a value.
template <>
inline constexpr auto json_form<bank::PageRequest> = record("PageRequest", Strict,
    always("page", &bank::PageRequest::page),
    always("pageSize", &bank::PageRequest::pageSize),
    optional_default("accountId", &bank::PageRequest::accountId),
    optional_default("state", &bank::PageRequest::state),
    defaulted("search", &bank::PageRequest::search));

// The member is called privateLines, but its key is "private", the same word as the code of the
// state it counts.
template <>
inline constexpr auto json_form<bank_statements::LineCounts> = record("StateCounts", Strict,
    always("open", &bank_statements::LineCounts::open),
    always("awaiting", &bank_statements::LineCounts::awaiting),
    always("assigned", &bank_statements::LineCounts::assigned),
    always("private", &bank_statements::LineCounts::privateLines),
    always("ignored", &bank_statements::LineCounts::ignored));

template <>
inline constexpr auto json_form<bank::LinePage> = record("LinePage", Strict,
    always("items", &bank::LinePage::items),
    always("totalItems", &bank::LinePage::totalItems),
    always("counts", &bank::LinePage::counts));

template <>
inline constexpr auto json_form<bank::DuplicateTwin> = record("DuplicateTwin", Strict,
    always("id", &bank::DuplicateTwin::id),
    always("date", &bank::DuplicateTwin::date),
    always("counterparty", &bank::DuplicateTwin::counterparty),
    always("purpose", &bank::DuplicateTwin::purpose),
    always("family", &bank::DuplicateTwin::family),
    always("state", &bank::DuplicateTwin::state));

template <>
inline constexpr auto json_form<bank::DuplicateCandidates> = record("DuplicateCandidates", Strict,
    always("same", &bank::DuplicateCandidates::same),
    always("candidates", &bank::DuplicateCandidates::candidates));

// The name given to the record differs from the C++ type, so a search for one does not find the
// other.
template <>
inline constexpr auto json_form<bank::BookingOption> = record("BookingTemplate", Strict,
    always("kind", &bank::BookingOption::kind),
    always("incoming", &bank::BookingOption::incoming),
    optional("category", &bank::BookingOption::category),
    always("taxed", &bank::BookingOption::taxed));

template <>
inline constexpr auto json_form<bank_statements::BalanceGap> = record("BalanceGap", Strict,
    always("from", &bank_statements::BalanceGap::from),
    always("to", &bank_statements::BalanceGap::to),
    always("cents", &bank_statements::BalanceGap::cents));

template <>
inline constexpr auto json_form<bank_statements::BalanceState> = record("BalanceInfo", Strict,
    optional("balance", &bank_statements::BalanceState::balance),
    optional("completeUntil", &bank_statements::BalanceState::completeUntil),
    optional("gap", &bank_statements::BalanceState::gap));

namespace bank_detail {
using bank_statements::OverviewAccount;
// Turns a pointer to a member of Account into one for OverviewAccount, which has to derive from
// Account for the cast to compile. Writing &OverviewAccount::id would not help: for an inherited
// member that expression still has the type of a pointer into Account, and the record needs its
// members to belong to one type.
template <class M>
constexpr M OverviewAccount::* of_account(M bank_statements::Account::* member) {
  return static_cast<M OverviewAccount::*>(member);
}
}  // namespace bank_detail

// The inherited account members and the overview's own counts, lastDate and balances stand side by
// side in one object, not in a nested account.
template <>
inline constexpr auto json_form<bank_statements::OverviewAccount> = record("AccountOverview", Strict,
    always("id", bank_detail::of_account(&bank_statements::Account::id)),
    always("name", bank_detail::of_account(&bank_statements::Account::name)),
    unless_absent("iban", bank_detail::of_account(&bank_statements::Account::iban)),
    unless_absent("bookingAccount", bank_detail::of_account(&bank_statements::Account::bookingAccount)),
    always("startDate", bank_detail::of_account(&bank_statements::Account::startDate)),
    unless_absent("statedBalance", bank_detail::of_account(&bank_statements::Account::statedBalance)),
    unless_true("closed", bank_detail::of_account(&bank_statements::Account::closed)),
    unless_true("removed", bank_detail::of_account(&bank_statements::Account::removed)),
    always("counts", &bank_statements::OverviewAccount::counts),
    optional("lastDate", &bank_statements::OverviewAccount::lastDate),
    always("balances", &bank_statements::OverviewAccount::balances));

template <>
inline constexpr auto json_form<bank::BankOverview> = record("BankOverview", Strict,
    always("accounts", &bank::BankOverview::accounts),
    always("rules", &bank::BankOverview::rules),
    always("bookings", &bank::BankOverview::bookings),
    always("needsReceipt", &bank::BankOverview::needsReceipt));

template <>
inline constexpr auto json_form<bank::PrivateTotals> = record("PrivateTotals", Strict,
    always("withdrawalsCents", &bank::PrivateTotals::withdrawalsCents),
    always("depositsCents", &bank::PrivateTotals::depositsCents),
    always("accounts", &bank::PrivateTotals::accounts),
    optional("until", &bank::PrivateTotals::until),
    always("open", &bank::PrivateTotals::open));

// The review tests create an account from name, iban and startDate alone; the remaining keys use
// the defaulting entries.
template <>
inline constexpr auto json_form<bank::AccountDraft> = record("AccountDraft", Strict,
    optional_default("id", &bank::AccountDraft::id),
    always("name", &bank::AccountDraft::name),
    optional_default("iban", &bank::AccountDraft::iban),
    optional_default("bookingAccount", &bank::AccountDraft::bookingAccount),
    always("startDate", &bank::AccountDraft::startDate),
    optional_default("statedBalance", &bank::AccountDraft::statedBalance),
    defaulted("closed", &bank::AccountDraft::closed));

template <>
inline constexpr auto json_form<bank::Confirmation> = record("Confirmation", Strict,
    always("lineId", &bank::Confirmation::lineId),
    always("expectedVersions", &bank::Confirmation::expectedVersions),
    always("parts", &bank::Confirmation::parts));
// clang-format on

}  // namespace moraven::records
