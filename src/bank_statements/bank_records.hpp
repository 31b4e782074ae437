/*
 * Pairs plain structs with the forms that map them to JSON. For each record a record_form
 * overload, chosen by its FormOf argument, names the keys and the members they fill, and
 * enum_codes does the same for LineSource. BankEvent is the outer record: its change member holds
 * one of the alternatives of BankChange, which carry the other records. A new member also needs a
 * line in its form, and readers without that line refuse events that contain the key.
 */
#pragma once
// The records of the bank event log: accounts, statement lines, stated
// balances and counterparty rules, the change each event carries and the
// event itself. Read strictly: a key the record does not have refuses it.

#include <cstdint>
#include <optional>
#include <string>

#include "records/json.hpp"
#include "records/variants.hpp"

namespace moraven::bank_statements {

struct Balance {
  std::string date;  // YYYY-MM-DD
  // Whole cents avoid rounding; 97500 stands for 975.00.
  std::int64_t cents = 0;
  friend bool operator==(const Balance&, const Balance&) = default;
};

// The declaration order matters to code that uses designated initialisers, which must name members
// in this order.
struct Account {
  std::string id;
  std::string name;
  std::optional<std::string> iban;
  std::optional<std::string> bookingAccount;
  std::string startDate;  // YYYY-MM-DD
  std::optional<Balance> statedBalance;
  // A closed account is still loaded and is listed after the open ones, whereas load_bank_accounts
  // leaves a removed one out.
  bool closed = false;
  bool removed = false;
  friend bool operator==(const Account&, const Account&) = default;
};

struct Line {
  std::string id;
  std::string date;
  // Signed: -2500 takes a balance of 100000 down to 97500.
  std::int64_t amountCents = 0;
  std::string counterparty;
  std::optional<std::string> counterpartyIban;
  std::string purpose;
  std::optional<std::string> reference;
  friend bool operator==(const Line&, const Line&) = default;
};

struct Rule {
  std::string id;
  std::optional<std::string> counterpartyIban;
  std::string counterparty;
  // Removal is recorded as a further state with this flag set, as for accounts; the log itself
  // keeps the earlier events.
  bool removed = false;
  friend bool operator==(const Rule&, const Rule&) = default;
};

// Where the lines of a delivery came from.
enum class LineSource { camtFile, csvFile, fintsCamt, fintsMt940, qonto, paypal };

using BankChange = records::BankChangeOf<Account, Line, Balance, Rule, LineSource>;

struct BankEvent {
  std::uint8_t formatVersion = 3;
  std::string eventId;
  std::string deviceId;
  std::optional<std::string> person;
  std::string occurredAt;
  // Events are replayed by ascending revision. It need not be unique, as eventId decides between
  // equal values.
  std::uint64_t revision = 0;
  BankChange change;
};

// clang-format off
constexpr auto record_form(records::FormOf<Balance>) {
  return records::record("Balance", records::Strict,
    records::always("date", &Balance::date),
    records::always("cents", &Balance::cents));
}

// Keys marked always must be present. The others may be missing and then leave the member at its
// default, so an account with just id, name and startDate is complete.
constexpr auto record_form(records::FormOf<Account>) {
  return records::record("Account", records::Strict,
    records::always("id", &Account::id),
    records::always("name", &Account::name),
    records::unless_absent("iban", &Account::iban),
    records::unless_absent("bookingAccount", &Account::bookingAccount),
    records::always("startDate", &Account::startDate),
    records::unless_absent("statedBalance", &Account::statedBalance),
    records::unless_true("closed", &Account::closed),
    records::unless_true("removed", &Account::removed));
}

// Counterparty and purpose are required keys, so a line without such text has to carry an empty
// string.
constexpr auto record_form(records::FormOf<Line>) {
  return records::record("Line", records::Strict,
    records::always("id", &Line::id),
    records::always("date", &Line::date),
    records::always("amountCents", &Line::amountCents),
    records::always("counterparty", &Line::counterparty),
    records::unless_absent("counterpartyIban", &Line::counterpartyIban),
    records::always("purpose", &Line::purpose),
    records::unless_absent("reference", &Line::reference));
}

constexpr auto record_form(records::FormOf<Rule>) {
  return records::record("Rule", records::Strict,
    records::always("id", &Rule::id),
    records::unless_absent("counterpartyIban", &Rule::counterpartyIban),
    records::always("counterparty", &Rule::counterparty),
    records::unless_true("removed", &Rule::removed));
}

constexpr auto enum_codes(records::FormOf<LineSource>) {
  // The codes belong to the enumerators by position: keep both lists in the same order and add new
  // values to both. The strings are part of stored payloads, so renaming one makes events that use
  // it unreadable.
  return records::codes("camtFile", "csvFile", "fintsCamt", "fintsMt940", "qonto", "paypal");
}

constexpr auto record_form(records::FormOf<BankEvent>) {
  return records::record("Event", records::Strict,
    records::always("formatVersion", &BankEvent::formatVersion),
    records::always("eventId", &BankEvent::eventId),
    records::always("deviceId", &BankEvent::deviceId),
    records::unless_absent("person", &BankEvent::person),
    records::always("occurredAt", &BankEvent::occurredAt),
    records::always("revision", &BankEvent::revision),
    records::always("change", &BankEvent::change));
}
// clang-format on

}  // namespace moraven::bank_statements
