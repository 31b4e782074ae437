/*
 * Reads stored bank lines into BankLineRow and adds what the columns alone do not tell. A lookup
 * by id first moves to the head of the duplicate group, then decodes the row, collects the parts
 * of its decision and derives from them which payments a release takes back and whether the line
 * still waits for some. The same head is the starting point for finding possible duplicates. The
 * SQL here only reads, and a failed query or unreadable stored JSON goes back to the caller as an
 * error.
 */
#include "bank/lines.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "bank_statements/bank_events.hpp"
#include "database/query.hpp"
#include "i18n/translate.hpp"
#include "outbox/events.hpp"
#include "settlements/event_log.hpp"

namespace moraven::bank {

namespace {

// Appends without clearing, so the parts of several versions can be gathered in one vector. A
// decision other than an assigned one adds nothing.
void take_parts(const records::Decision& decision, std::vector<records::Part>& parts) {
  if (const auto* assigned = std::get_if<records::AssignedDecision>(&decision))
    parts.insert(parts.end(), assigned->parts.begin(), assigned->parts.end());
}

// Columns are read by position: the query must select id, date, counterparty, purpose, family and
// state in this order.
Result<std::vector<DuplicateTwin>> read_twins(database::Connection& connection, std::string_view sql,
                                              const database::SqlValues& values) {
  auto statement = TRY(connection.prepare(sql));
  TRY(statement.bind_all(values));
  std::vector<DuplicateTwin> twins;
  while (TRY(statement.step()))
    twins.push_back(DuplicateTwin{TRY(statement.text(0)), TRY(statement.text(1)), TRY(statement.text(2)),
                                  TRY(statement.text(3)), TRY(statement.text(4)),
                                  stored_line_state(TRY(statement.text(5)))});
  return twins;
}

}  // namespace

// The indexes 0 to 12 follow the order of kLineColumns, so a change there has to be made here too.
// takesBack and waits stay unset until complete_bank_line_row has run.
Result<BankLineRow> read_bank_line_row(const database::Statement& row) {
  BankLineRow line;
  line.id = TRY(row.text(0));
  line.accountId = TRY(row.text(1));
  line.date = TRY(row.text(2));
  line.amountCents = TRY(row.integer(3));
  line.counterparty = TRY(row.text(4));
  line.counterpartyIban = TRY(row.optional_text(5));
  line.purpose = TRY(row.text(6));
  line.state = stored_line_state(TRY(row.text(7)));
  // A line without a stored decision is valid and keeps the field empty. A decision that cannot be
  // parsed fails the whole read, with the column named in the error.
  if (const auto decision = TRY(row.optional_text(8))) {
    auto read = records::read_json<records::Decision>(*decision);
    if (!read) return fail(fmt::format("decision_json: {}", read.error()));
    line.decision = std::move(*read);
  }
  auto heads = records::read_json<std::vector<std::string>>(TRY(row.text(9)));
  if (!heads) return fail(fmt::format("heads_json: {}", heads.error()));
  line.versions = std::move(*heads);
  line.conflicted = TRY(row.boolean(10));
  line.ruleId = TRY(row.optional_text(11));
  line.duplicates = TRY(row.non_negative(12));
  return line;
}

Result<std::vector<records::Part>> line_decision_parts(database::Connection& connection, const BankLineRow& row) {
  std::vector<records::Part> parts;
  if (!row.conflicted) {
    if (row.decision) take_parts(*row.decision, parts);
    return parts;
  }
  // A conflicted line has several rival versions, so the parts come from their events and not from
  // row.decision. Nothing is merged: a part named by two heads appears twice.
  for (const std::string& head : row.versions) {
    const auto stored = TRY(outbox::load_event(connection, outbox::EventKind::bank, head));
    // A head whose event is not stored is passed over, so the result then covers only the versions
    // that are here.
    if (!stored) continue;
    const auto event = TRY(bank_statements::parse_bank_event(records::write_value(*stored)));
    if (const auto* change = std::get_if<records::DecisionChange>(&event.change)) take_parts(change->decision, parts);
  }
  return parts;
}

// Gives one check for each payment part that is neither linked nor excluded by its entry id, in
// the order of the parts. The receipt ids are gathered in a set, so both lookups run once for all
// parts.
Result<std::vector<PaymentCheck>> check_payment_parts(database::Connection& connection,
                                                      const std::vector<records::Part>& parts,
                                                      const std::set<std::string>& excluded) {
  std::vector<PaymentCheck> checks;
  std::set<std::string> receipt_set;
  for (const records::Part& part : parts) {
    const auto* payment = std::get_if<records::PaymentPart>(&part);
    if (payment == nullptr || payment->origin == records::PartOrigin::linked || excluded.contains(payment->entryId))
      continue;
    checks.push_back(PaymentCheck{payment->receiptId, payment->entryId, payment->origin});
    receipt_set.insert(payment->receiptId);
  }
  if (checks.empty()) return checks;
  const std::vector<std::string> receipt_ids(receipt_set.begin(), receipt_set.end());
  std::set<std::string> entries;
  for (const auto& event : TRY(settlements::load_payment_events_of_receipts(connection, receipt_ids)))
    for (const records::Entry& entry : settlements::settlement_change(event).settlement.entries)
      entries.insert(entry.id);
  const auto existing = TRY(database::query_row_set(
      connection, "SELECT id FROM receipts WHERE id IN (SELECT value FROM json_each(?1))",
      {records::write_json(receipt_ids)}));
  for (PaymentCheck& check : checks) {
    check.exists = existing.contains(check.receiptId);
    // An entry counts as arrived only if its receipt row exists too; finding the entry in a
    // payment event is not enough.
    check.arrived = check.exists && entries.contains(check.entryId);
  }
  return checks;
}

Status complete_bank_line_row(database::Connection& connection, BankLineRow& row,
                              const std::optional<std::set<std::string>>& missing) {
  const auto parts = TRY(line_decision_parts(connection, row));
  // Cleared first, so completing the same row again does not double the list.
  row.takesBack.clear();
  for (const records::Part& part : parts)
    if (const auto* payment = std::get_if<records::PaymentPart>(&part))
      if (payment->origin != records::PartOrigin::linked) row.takesBack.push_back(payment->origin);
  row.waits = false;
  // Shortcut for the listing: if no payment of a decided, unconflicted line names a missing
  // receipt, waits stays false and no events are loaded for the row. It looks at receipts only,
  // not at their entries. Open or conflicted lines, and callers that pass no set, go on to the
  // full check.
  if (missing && row.state != LineState::open && !row.conflicted) {
    const bool names_missing = std::ranges::any_of(parts, [&](const records::Part& part) {
      const auto* payment = std::get_if<records::PaymentPart>(&part);
      return payment != nullptr && payment->origin != records::PartOrigin::linked &&
             missing->contains(payment->receiptId);
    });
    if (!names_missing) return {};
  }
  if (row.takesBack.empty()) return {};
  for (const PaymentCheck& check : TRY(check_payment_parts(connection, parts, {})))
    if (!check.arrived) row.waits = true;
  return {};
}

// If B has same_as = A, asking for B gives the row of A, while A has no same_as and gives itself.
// The join takes one step only, so same_as must point straight at a head.
Result<std::optional<BankLineRow>> load_bank_line(database::Connection& connection, const std::string& line_id) {
  auto statement = TRY(connection.prepare(fmt::format(
      "SELECT {} FROM bank_lines member JOIN bank_lines line ON line.id = COALESCE(member.same_as, member.id) "
      "WHERE member.id = ?1",
      kLineColumns)));
  TRY(statement.bind_all({line_id}));
  if (!TRY(statement.step())) return std::optional<BankLineRow>();
  BankLineRow row = TRY(read_bank_line_row(statement));
  // The row has been read out by now; the statement is reset before further queries run on the
  // same connection.
  TRY(statement.reset());
  TRY(complete_bank_line_row(connection, row, std::nullopt));
  return std::optional<BankLineRow>(std::move(row));
}

Result<BankLineRow> require_bank_line(database::Connection& connection, const std::string& line_id) {
  auto row = TRY(load_bank_line(connection, line_id));
  if (!row) return fail(i18n::translate("core-receipts.bankLineMissing"));
  return std::move(*row);
}

Result<DuplicateCandidates> find_duplicate_candidates(database::Connection& connection, const std::string& line_id) {
  // The given id may be that of a twin; from here on everything is measured from the head of its
  // group.
  const BankLineRow head = TRY(require_bank_line(connection, line_id));
  DuplicateCandidates out;
  out.same = TRY(read_twins(connection,
                            "SELECT id, date, counterparty, purpose, family, state FROM bank_lines "
                            "WHERE same_as = ?1 ORDER BY date, id",
                            {head.id}));
  // A conflicted line still shows its present twins but is offered no new ones.
  if (head.conflicted) return out;
  const bool decided = head.decision && !std::holds_alternative<records::OpenDecision>(*head.decision);
  // Once the head is decided, only lines without a decision or with an open one are offered, so
  // two decided lines are never proposed as a pair. The nearest date comes first; date and id
  // settle ties.
  out.candidates = TRY(read_twins(
      connection,
      "SELECT id, date, counterparty, purpose, family, state FROM bank_lines "
      "WHERE account_id = ?1 AND amount_cents = ?2 AND same_as IS NULL AND id <> ?3 AND conflicted = 0 "
      "AND abs(julianday(date) - julianday(?4)) <= 10 "
      "AND (?5 = 0 OR decision_json IS NULL OR json_extract(decision_json, '$.state') = 'open') "
      "ORDER BY abs(julianday(date) - julianday(?4)), date, id",
      {head.accountId, head.amountCents, head.id, head.date, std::int64_t{decided ? 1 : 0}}));
  return out;
}

}  // namespace moraven::bank
