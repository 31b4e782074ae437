/*
 * Replaces the decision of a bank line and undoes what the old one had caused. apply_line_decision
 * is the entry: it checks the caller's versions and the new decision, stops if nothing would
 * change, then withdraws dropped payments, reopens transfer counterparts and appends the new
 * decision. The helpers write as they go, so after an error from one of them the caller must not
 * commit the transaction.
 */
#include "bank/decisions.hpp"

#include <algorithm>
#include <set>

#include "bank/lines.hpp"
#include "bank_statements/bank_events.hpp"
#include "bank_statements/bank_links.hpp"
#include "bank_statements/event_log.hpp"
#include "i18n/translate.hpp"
#include "payments/bank_settling.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "receipts/trash.hpp"
#include "settlements/event_log.hpp"
#include "settlements/history.hpp"

namespace moraven::bank {

namespace {

using records::Decision;

// The pointer leads into the caller's optional and is valid as long as that is; null means no
// decision or one of another kind.
const records::AssignedDecision* assigned_of(const std::optional<Decision>& decision) {
  return decision ? std::get_if<records::AssignedDecision>(&*decision) : nullptr;
}

// Whether recording `wanted` would change nothing. Open counts as unchanged only without a rule:
// while the line has one, an explicit open decision still has to be recorded.
bool same_decision(const Decision& current, const Decision& wanted, bool has_rule) {
  if (current.index() != wanted.index()) return false;
  return std::visit(
      [&](const auto& now) -> bool {
        using T = std::decay_t<decltype(now)>;
        const auto& next = std::get<T>(wanted);
        if constexpr (std::is_same_v<T, records::AssignedDecision>) return now.parts == next.parts;
        if constexpr (std::is_same_v<T, records::AwaitingDecision>) return now.note == next.note;
        if constexpr (std::is_same_v<T, records::OpenDecision>) return !has_rule;
        return true;
      },
      static_cast<const Decision::variant&>(current));
}

// Refuses parts that do not add up to the line, transfers to the line's own or an inactive
// account, and payments that are no longer backed or are used by another line. For a line of -5000
// cents, -3000 and -2000 fit; -3000 alone does not.
Status check_assigned(database::Connection& connection, const BankLineRow& head,
                      const records::AssignedDecision& assigned) {
  std::int64_t sum = 0;
  for (const records::Part& part : assigned.parts) {
    const std::int64_t cents = std::visit([](const auto& p) { return p.amountCents; },
                                          static_cast<const records::Part::variant&>(part));
    if (__builtin_add_overflow(sum, cents, &sum)) return fail(i18n::translate("core-receipts.bankPartsSum"));
  }
  if (sum != head.amountCents) return fail(i18n::translate("core-receipts.bankPartsSum"));

  std::vector<std::pair<std::string, std::string>> payments;
  for (const records::Part& part : assigned.parts) {
    if (const auto* transfer = std::get_if<records::TransferPart>(&part); transfer && transfer->accountId) {
      if (*transfer->accountId == head.accountId ||
          !TRY(bank_statements::load_active_bank_account(connection, *transfer->accountId)))
        return fail(i18n::translate("core-receipts.bankAccountMissing"));
    }
    if (const auto* payment = std::get_if<records::PaymentPart>(&part))
      payments.emplace_back(payment->receiptId, payment->entryId);
  }
  if (!TRY(bank_statements::parts_still_backed(connection, payments)))
    return fail(i18n::translate("core-receipts.bankPaymentMissing"));
  // The line itself is excluded, so a new decision may keep payments the old one held. A link from
  // another line counts while that line is assigned.
  for (const auto& [receipt, entry] : payments) {
    auto statement = TRY(connection.prepare(
        "SELECT 1 FROM bank_links link JOIN bank_lines other ON other.id = link.line_id\n"
        "WHERE link.entry_id = ?1 AND link.line_id <> ?2 AND other.state = ?3"));
    TRY(statement.bind_all({entry, head.id, std::string("assigned")}));
    const bool taken = TRY(statement.step());
    TRY(statement.reset());
    if (taken) return fail(i18n::translate("core-receipts.bankPaymentTaken"));
  }
  return {};
}

// Takes back the recorded and booked payments the new decision drops.
Status withdraw_dropped_payments(database::Connection& connection, const BankLineRow& head,
                                 const Decision& decision, Forgo forgo) {
  std::set<std::string> kept;
  if (const auto* assigned = std::get_if<records::AssignedDecision>(&decision))
    for (const records::Part& part : assigned->parts)
      if (const auto* payment = std::get_if<records::PaymentPart>(&part)) kept.insert(payment->entryId);
  const auto previous = TRY(line_decision_parts(connection, head));
  const auto withdrawn = TRY(check_payment_parts(connection, previous, kept));
  if (withdrawn.empty()) return {};

  std::vector<payments::BankLink> missing;
  std::vector<payments::BankLink> live;
  std::vector<payments::BankLink> gone;
  // Three cases are handled differently: an entry that has not arrived, one on a live receipt, and
  // one whose receipt is no longer live, which is stripped from the history instead of the current
  // state.
  for (const PaymentCheck& check : withdrawn) {
    payments::BankLink link{check.receiptId, check.entryId};
    if (!check.arrived) {
      missing.push_back(std::move(link));
    } else if (TRY(receipts::fetch_live_receipt(connection, check.receiptId))) {
      live.push_back(std::move(link));
    } else {
      gone.push_back(std::move(link));
    }
  }
  if (!missing.empty()) {
    // This refusal comes before the first strip call, so nothing has been withdrawn yet.
    if (forgo == Forgo::no) return fail(i18n::translate("core-receipts.bankPaymentNotArrived"));
    TRY(payments::strip_linked_entries_from_history(connection, missing, true));
  }
  if (!live.empty())
    TRY(payments::strip_linked_entries_from_state(connection, receipts::settlement_reads(), live));
  if (!gone.empty()) TRY(payments::strip_linked_entries_from_history(connection, gone, false));

  std::set<std::string> booked;
  for (const PaymentCheck& check : withdrawn)
    if (check.origin == records::PartOrigin::booked && check.exists) booked.insert(check.receiptId);
  if (booked.empty()) return {};
  const std::vector<std::string> ids(booked.begin(), booked.end());
  settlements::SettlementState state;
  // Loaded after the strips, so the state shows what is left. A receipt booked from the line is
  // trashed when no payment entry remains; one with another payment, or with a conflicting payment
  // history, stays.
  TRY(settlements::order_payment_history(TRY(settlements::load_payment_events_of_receipts(connection, ids)), state));
  for (const std::string& id : ids) {
    const bool diverged = std::ranges::any_of(state.conflicts, [&](const settlements::PaymentConflict& conflict) {
      return std::ranges::find(conflict.receiptIds, id) != conflict.receiptIds.end();
    });
    const auto settled = state.settlements.find(id);
    if (diverged || (settled != state.settlements.end() && !settled->second.entries.empty())) continue;
    TRY(receipts::trash_bare_receipt(connection, id));
  }
  return {};
}

// The counterparts whose only part is a transfer back to this line go back to open.
Status reopen_counterparts(database::Connection& connection, const BankLineRow& head) {
  for (const records::Part& part : TRY(line_decision_parts(connection, head))) {
    const auto* transfer = std::get_if<records::TransferPart>(&part);
    if (transfer == nullptr || !transfer->lineId) continue;
    const auto other = TRY(load_bank_line(connection, *transfer->lineId));
    if (!other || other->id == head.id || other->conflicted) continue;
    const auto* assigned = assigned_of(other->decision);
    // A counterpart split into several parts keeps its decision, because opening it would also
    // drop the parts that have nothing to do with this line.
    if (assigned == nullptr || assigned->parts.size() != 1) continue;
    const auto* back = std::get_if<records::TransferPart>(&assigned->parts.front());
    if (back == nullptr || !back->lineId) continue;
    const auto back_head = TRY(load_bank_line(connection, *back->lineId));
    if (!back_head || back_head->id != head.id) continue;
    // Appended directly, not through apply_line_decision: a lone transfer has no payments to
    // withdraw, and that call would follow the transfer back and could reopen this line in turn.
    TRY(bank_statements::append_bank_change(connection,
                                            records::DecisionChange{other->id, other->versions, records::OpenDecision{}}));
  }
  return {};
}

}  // namespace

Result<BankLineRow> apply_line_decision(database::Connection& connection, const std::string& line_id,
                                        const std::vector<std::string>& expected_versions, const Decision& decision,
                                        Forgo forgo) {
  const BankLineRow head = TRY(require_bank_line(connection, line_id));
  // Compared as sets, so order and repeats do not matter. An empty list matches a line without
  // versions, such as a freshly imported one.
  if (std::set<std::string>(head.versions.begin(), head.versions.end()) !=
      std::set<std::string>(expected_versions.begin(), expected_versions.end()))
    return fail(i18n::translate("core-receipts.bankLineChanged"));
  if (!bank_statements::decision_is_valid(decision)) return fail(i18n::translate("core-receipts.bankDecisionInvalid"));
  if (const auto* assigned = std::get_if<records::AssignedDecision>(&decision))
    TRY(check_assigned(connection, head, *assigned));
  // A conflicted line goes on even if the decision looks the same, because the new change takes
  // the competing versions as its parents. An assigned decision has been checked again by now, so
  // repeating it fails if its payments are no longer backed.
  if (head.decision && !head.conflicted && same_decision(*head.decision, decision, head.ruleId.has_value()))
    return require_bank_line(connection, head.id);

  // Both calls work from the parts of the old decision, so they come before the append that
  // replaces it.
  TRY(withdraw_dropped_payments(connection, head, decision, forgo));
  TRY(reopen_counterparts(connection, head));
  TRY(bank_statements::append_bank_change(connection, records::DecisionChange{head.id, head.versions, decision}));
  return require_bank_line(connection, head.id);
}

}  // namespace moraven::bank
