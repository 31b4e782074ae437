/*
 * Checks, numbers and stores bank events. A local change enters through append_bank_change, which
 * builds the event around it, and then takes the same path as an event from elsewhere:
 * record_bank_event validates, stores and, if the event was new, projects it. Validation looks at
 * the envelope first and then visits the change with a check for its kind. The bank_events table
 * is the shared state: the next revision is derived from it, and loading reads it back in revision
 * order.
 */
#include "bank_statements/event_log.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "bank_statements/bank_events.hpp"
#include "bank_statements/keys.hpp"
#include "bank_statements/projection.hpp"
#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "outbox/events.hpp"
#include "records/json.hpp"
#include "tax/bank_values.hpp"
#include "tax/cents.hpp"
#include "tax/dates.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::bank_statements {

namespace {

// Inclusive bound in cents, applied to the magnitude and so to both signs.
constexpr std::uint64_t kLargestAmount = 10'000'000'000'000;

bool amount_in_range(std::int64_t cents) { return tax::magnitude(cents) <= kLargestAmount; }
// A line or a part must move money, while a balance may well be zero.
bool part_amount_ok(std::int64_t cents) { return cents != 0 && amount_in_range(cents); }

bool balance_ok(const Balance& balance) {
  return tax::is_canonical_date(balance.date) && amount_in_range(balance.cents);
}

// The reference may be absent, but a present one must not be empty, so there is a single form for
// having none.
bool line_ok(const Line& line) {
  return is_line_id(line.id) && tax::is_canonical_date(line.date) && part_amount_ok(line.amountCents) &&
         is_plain_text(line.counterparty, 200) && is_plain_text(line.purpose, 500) &&
         iban_is_canonical(line.counterpartyIban) &&
         (!line.reference || (!line.reference->empty() && is_plain_text(*line.reference, 100)));
}

// One check per kind of change. It holds the event because a decision has to be compared with the
// id of the event that carries it.
struct ChangeCheck {
  const BankEvent& event;

  bool operator()(const records::AccountChange<Account>& change) const {
    return validate_bank_account(change.account).has_value();
  }
  bool operator()(const records::LinesChange<Line, Balance, LineSource>& change) const {
    if (!outbox::is_canonical_uuid(change.accountId)) return false;
    if (change.lines.size() > 500 || change.balances.size() > 1000) return false;
    // A delivery of balances alone is valid, one with neither lines nor balances is not.
    if (change.lines.empty() && change.balances.empty()) return false;
    std::set<std::string_view> ids;
    for (const Line& line : change.lines)
      if (!line_ok(line) || !ids.insert(line.id).second) return false;
    return std::ranges::all_of(change.balances, balance_ok);
  }
  // The parents may be empty, but each one given must be canonical, different from this event and
  // listed once.
  bool operator()(const records::DecisionChange& change) const {
    if (!is_line_id(change.lineId) || change.parents.size() > 100) return false;
    std::set<std::string_view> parents;
    for (const std::string& parent : change.parents)
      if (!outbox::is_canonical_uuid(parent) || parent == event.eventId || !parents.insert(parent).second)
        return false;
    return decision_is_valid(change.decision);
  }
  // A rule needs something to match on: an IBAN, or a counterparty with at least one letter or
  // digit. "---" has an empty key and passes only together with an IBAN.
  bool operator()(const records::RuleChange<Rule>& change) const {
    const Rule& rule = change.rule;
    return outbox::is_canonical_uuid(rule.id) && iban_is_canonical(rule.counterpartyIban) &&
           is_plain_text(rule.counterparty, 200) &&
           (rule.counterpartyIban || !bank_text_key(rule.counterparty).empty());
  }
  // Checks the form of the two ids and that they differ, not whether such lines are stored.
  bool operator()(const records::DuplicateChange& change) const {
    return is_line_id(change.lineId) && is_line_id(change.otherId) && change.lineId != change.otherId;
  }
};

// Checks one part of an assignment. A payment must name both its receipt and its entry, while a
// transfer may leave account and line open.
struct PartCheck {
  bool operator()(const records::PaymentPart& part) const {
    return part_amount_ok(part.amountCents) && outbox::is_canonical_uuid(part.receiptId) &&
           outbox::is_canonical_uuid(part.entryId);
  }
  bool operator()(const records::TransferPart& part) const {
    return part_amount_ok(part.amountCents) && (!part.accountId || outbox::is_canonical_uuid(*part.accountId)) &&
           (!part.lineId || is_line_id(*part.lineId));
  }
  bool operator()(const records::PrivatePart& part) const { return part_amount_ok(part.amountCents); }
};

std::int64_t clock_millis() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // A clock set before 1970 counts as 0, so the later cast to unsigned cannot wrap.
  return std::max<std::int64_t>(now, 0);
}

// One more than the largest stored revision, or the clock when that is
// later; held at the largest revision an event may carry, so that events
// from elsewhere that carry it leave this device able to write.
Result<std::uint64_t> next_bank_revision(database::Connection& connection) {
  // An empty log gives 0, so the smallest revision handed out is 1.
  auto statement = TRY(connection.prepare("SELECT COALESCE(MAX(revision), 0) FROM bank_events"));
  std::int64_t largest = 0;
  if (TRY(statement.step())) largest = TRY(statement.integer(0));
  if (largest < 0) return fail(i18n::translate("core-receipts.bankRevisionsExhausted"));
  // Testing before adding keeps the sum from passing the limit. With 2000 stored and the clock at
  // 1700000000000 the clock wins; with the limit stored the limit is returned again, and event ids
  // then order the equal revisions.
  const std::int64_t after = largest < kLargestBankRevision ? largest + 1 : kLargestBankRevision;
  return static_cast<std::uint64_t>(std::min(std::max(after, clock_millis()), kLargestBankRevision));
}

outbox::Event outbox_event(const BankEvent& event) {
  return outbox::Event{outbox::EventKind::bank, event.eventId, records::to_value(event)};
}

}  // namespace

// Exactly 32 lower-case hexadecimal digits; upper case is refused, so equal ids are equal strings.
bool is_line_id(std::string_view text) {
  return text.size() == 32 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_plain_text(std::string_view text, std::size_t limit) {
  // The limit counts characters, not bytes, so umlauts do not shorten the text allowed.
  if (tax::character_count(text) > limit) return false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    std::size_t length = 1;
    if (!database::decode_utf8(text, i, code, length)) return false;
    // Refuses the control characters 0 to 31 and 127 to 159, so line breaks and tabs fail too.
    if (code < 32 || (code >= 127 && code <= 159)) return false;
    i += length;
  }
  return true;
}

// Compares with the normalized form without changing anything: an IBAN that normalizing would
// alter is refused, an absent one is fine.
bool iban_is_canonical(const std::optional<std::string>& iban) {
  if (!iban) return true;
  const auto normal = tax::normalize_iban(*iban);
  return normal && *normal == *iban;
}

Status validate_bank_account(const Account& account) {
  const auto invalid = [] { return fail(i18n::translate("core-receipts.bankAccountInvalid")); };
  if (!outbox::is_canonical_uuid(account.id)) return invalid();
  if (tax::trim_white_space(account.name).empty() || !is_plain_text(account.name, 100)) return invalid();
  if (!iban_is_canonical(account.iban)) return invalid();
  if (account.bookingAccount) {
    const std::string& booking = *account.bookingAccount;
    // One to 16 digits, held as text, so "0" and leading zeros are valid.
    if (booking.empty() || booking.size() > 16 ||
        !std::ranges::all_of(booking, [](char c) { return c >= '0' && c <= '9'; }))
      return invalid();
  }
  if (!tax::is_canonical_date(account.startDate)) return invalid();
  if (account.statedBalance && !balance_ok(*account.statedBalance)) return invalid();
  return {};
}

bool decision_is_valid(const records::Decision& decision) {
  if (const auto* awaiting = std::get_if<records::AwaitingDecision>(&decision))
    return is_plain_text(awaiting->note, 500);
  const auto* assigned = std::get_if<records::AssignedDecision>(&decision);
  // The remaining kinds of decision have nothing to check.
  if (assigned == nullptr) return true;
  if (assigned->parts.empty() || assigned->parts.size() > 200) return false;
  std::set<std::string_view> entries;
  for (const records::Part& part : assigned->parts) {
    if (!std::visit(PartCheck{}, static_cast<const records::Part::variant&>(part))) return false;
    if (const auto* payment = std::get_if<records::PaymentPart>(&part))
      if (!entries.insert(payment->entryId).second) return false;
  }
  return true;
}

Status validate_bank_event(const BankEvent& event, std::string_view expected_id) {
  // Comes first so that an event of an unsupported format gets the version error rather than the
  // general one.
  TRY(formats::check_format_version(formats::FormatComponent::bankEvents, event.formatVersion));
  // Event and person ids must be canonical, while the device id may have any form that parses as a
  // UUID.
  const bool envelope = event.eventId == expected_id && outbox::is_canonical_uuid(event.eventId) &&
                        database::parses_as_uuid(event.deviceId) &&
                        (!event.person || outbox::is_canonical_uuid(*event.person)) &&
                        outbox::parse_rfc3339_millis(event.occurredAt).has_value() && event.revision >= 1 &&
                        event.revision <= static_cast<std::uint64_t>(kLargestBankRevision);
  if (!envelope || !std::visit(ChangeCheck{event}, static_cast<const BankChange::variant&>(event.change)))
    return fail(i18n::translate("core-storage.vaultBankEventInvalid"));
  return {};
}

Result<bool> record_bank_event(database::Connection& connection, const BankEvent& event,
                               const std::optional<std::string>& exported_at) {
  TRY(validate_bank_event(event, event.eventId));
  // A copy already stored under this id must still parse; if it does not, the call ends with that
  // error before anything is stored.
  if (const auto stored = TRY(outbox::load_event(connection, outbox::EventKind::bank, event.eventId)))
    TRY(parse_bank_event(records::write_value(*stored)));
  const bool stored = TRY(outbox::store_event(connection, outbox_event(event), exported_at));
  // An event already in the log is not projected a second time.
  if (stored) TRY(project_bank_account(connection, event));
  return stored;
}

Result<BankEvent> append_bank_change(database::Connection& connection, BankChange change) {
  BankEvent event;
  event.eventId = database::new_uuid_v4();
  event.deviceId = TRY(database::local_device_id(connection));
  event.occurredAt = outbox::utc_now_text();
  event.revision = TRY(next_bank_revision(connection));
  event.change = std::move(change);
  // The size is measured on the complete event, so id, device, time and revision have to be filled
  // in before this, and an event that is too large is never stored.
  TRY(outbox::ensure_change_fits_sync(outbox_event(event)));
  TRY(record_bank_event(connection, event, std::nullopt));
  return event;
}

// Events of equal revision are ordered by id, so the order is fixed. One payload that fails to
// parse fails the whole load.
Result<std::vector<BankEvent>> load_all_bank_event_payloads(database::Connection& connection) {
  std::vector<BankEvent> events;
  auto statement = TRY(connection.prepare("SELECT payload_json FROM bank_events ORDER BY revision, event_id"));
  while (TRY(statement.step())) events.push_back(TRY(parse_bank_event(TRY(statement.text(0)))));
  return events;
}

}  // namespace moraven::bank_statements
