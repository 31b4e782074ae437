/*
 * Turns payments from a bank line into settlement entries, and takes such entries out again.
 * Settling groups the payments by receipt, replays the stored events, checks each receipt, adds
 * entries to a copy of its settlement and records that copy as one event. Each new event also
 * joins the loaded log, so that a second replay can show conflicts the change brought about.
 * Taking out works either over the replayed state, with the same two replays, or over the ordered
 * history alone, with no check afterwards. A refusal can follow events already recorded for
 * earlier receipts, so callers must roll back.
 */
#include "payments/bank_settling.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "receipts/validation.hpp"
#include "settlements/amounts.hpp"
#include "settlements/event_log.hpp"
#include "settlements/history.hpp"
#include "settlements/narrowed_replay.hpp"
#include "settlements/payment_accounts.hpp"
#include "settlements/replay.hpp"
#include "settlements/schedule.hpp"
#include "settlements/validation.hpp"
#include "tax/cents.hpp"
#include "tax/receipt_class.hpp"
#include "tax/receipt_selection.hpp"

namespace moraven::payments {

namespace {

using records::Entry;
using records::EntryKind;
using records::Receipt;
using records::Settlement;
using settlements::SettlementState;

// Inclusive: 1000 payments go on to the checks, 1001 are refused.
constexpr std::size_t kMostPayments = 1000;

std::unexpected<std::string> refuse(std::string_view key, i18n::Placeholders values = {}) {
  return fail(i18n::translate(key, std::move(values)));
}

// Yields -1, 0 or 1, which makes zero a direction of its own when a payment is compared with the
// open amount.
int sign_of(std::int64_t value) { return (value > 0) - (value < 0); }

std::string label_of(const Receipt& receipt) {
  return receipts::describe_receipt_error(i18n::interface_language(), receipt.vendor, receipt.invoiceDate,
                                          receipt.invoiceNumber);
}

// Takes the message of the first conflict that lists the receipt. On false the message is left as
// it was, so it means something only after true.
bool named_in_conflict(const SettlementState& state, const std::string& receipt_id, std::string& message) {
  for (const settlements::PaymentConflict& conflict : state.conflicts)
    if (std::ranges::find(conflict.receiptIds, receipt_id) != conflict.receiptIds.end()) {
      message = conflict.message;
      return true;
    }
  return false;
}

// What is open of the receipt, and the reminder charges its sent reminders
// claim that no payment recorded yet.
struct OpenAmount {
  std::int64_t open = 0;
  std::int64_t charges = 0;
};

// Without a summary row the whole gross counts as open and no charge as recorded. With 500 cents
// sent and 200 recorded, 300 are left to claim; with 700 recorded the difference of -200 is raised
// to 0. A receipt with a negative open amount gets no charges at all.
OpenAmount open_amount_and_unrecorded_charges(const settlements::ReceiptReads& reads, const Receipt& receipt,
                                              const settlements::ReceiptPaymentSummary* row) {
  OpenAmount amount{.open = row ? row->remainingAmountCents : settlements::gross_cents(receipt)};
  const auto sent = reads.sent_reminder_charges(receipt);
  if (sent && *sent > 0 && amount.open >= 0)
    amount.charges = std::max<std::int64_t>(tax::sub_saturating(*sent, row ? row->reminderCents : 0), 0);
  return amount;
}

// Builds the repayment for the first unpaid row of the plan, and only if that is the instalment
// the payment names. The settlement must already hold the instalments accepted earlier in the same
// call, since the schedule is worked out from it. The payment must name an instalment, as the
// number is read without a check.
Result<Entry> instalment_repayment(const Settlement& settlement, const StatementPayment& payment,
                                   const std::string& name) {
  const std::uint16_t number = *payment.instalment;
  const auto schedule = settlements::financing_instalment_schedule(settlement);
  const settlements::ScheduledInstalment* planned = nullptr;
  if (schedule)
    for (const auto& row : *schedule)
      if (!row.paidEntryId) {
        planned = &row;
        break;
      }
  // An earlier row still unpaid means the user has to record that one first. No unpaid row, or a
  // first unpaid one with a higher number, means the named instalment is no longer due.
  if (planned != nullptr && planned->number < number)
    return refuse("core-receipts.recordInstalmentFirst", {{"number", planned->number}, {"name", name}});
  if (planned == nullptr || planned->number > number)
    return refuse("core-receipts.instalmentPlanChanged", {{"name", name}});
  const std::int64_t paid = -payment.amountCents;
  // The line may differ from the plan by one percent or by 100 cents, whichever is more. A planned
  // 88333 gives 883, so 89216 is accepted and 89217 is not; a planned 5000 gives 50, which is
  // raised to 100.
  const std::int64_t tolerance = std::max<std::int64_t>(planned->amountCents / 100, 100);
  // The payment has to exceed the planned interest, or no principal would be left to repay.
  if (planned->interestCents >= paid || tax::magnitude(tax::sub_saturating(paid, planned->amountCents)) >
                                            static_cast<std::uint64_t>(tolerance))
    return refuse("core-receipts.lineMismatchesInstalment", {{"number", number}, {"name", name}});
  // Interest is taken as planned, so a difference within the tolerance ends up in the principal.
  Entry repayment = settlements::new_settlement_entry(EntryKind::repayment, payment.date, paid - planned->interestCents);
  repayment.interestCents = planned->interestCents;
  return repayment;
}

// The payment entry, and the discount that writes off the rest.
Status plain_payment(const settlements::ReceiptReads& reads, const Receipt& receipt,
                     const settlements::ReceiptPaymentSummary* row, const StatementPayment& payment,
                     const std::string& name, Settlement& settlement, Entry& made) {
  const OpenAmount open = open_amount_and_unrecorded_charges(reads, receipt, row);
  // Turns the booked sign into one that runs with the receipt: 11900 leaving the account for a
  // bill becomes +11900, just as 11900 coming in for an income receipt does.
  const std::int64_t a = receipt.kind == "income" ? payment.amountCents : -payment.amountCents;
  // Only what exceeds the open amount can go to reminder charges, and no more than is unclaimed.
  // With 10000 open and 500 in charges, 10500 splits into 10000 and 500.
  const std::int64_t reminder = a < open.open ? 0 : std::min(tax::sub_saturating(a, open.open), open.charges);
  const std::int64_t paid = a - reminder;
  // The part without charges must point the same way as the open amount and not exceed it. With
  // 10000 open and 500 in charges, 11000 leaves 10500 and is refused. With nothing open, 500 for
  // the charges alone passes as a payment of 0 with a reminder of 500.
  if ((a == 0 && reminder == 0) || sign_of(paid) != sign_of(open.open) ||
      tax::magnitude(paid) > tax::magnitude(open.open))
    return refuse("core-receipts.lineMismatchesOpenAmount", {{"name", name}});
  made = settlements::new_settlement_entry(EntryKind::payment, payment.date, paid);
  if (reminder != 0) made.reminderCents = reminder;
  // The payment is added before the discount is checked. A refusal below leaves it in the
  // settlement, which the caller must then drop.
  settlement.entries.push_back(made);
  if (!payment.writeOffRest) return {};
  if (!tax::margin_lines_of(receipt).empty()) return refuse("core-receipts.marginDiscount");
  // Reminder charges are only taken once the open amount is covered, so there is no rest to write
  // off.
  if (reminder != 0 || a == 0) return refuse("core-receipts.statementDiscountTooLarge", {{"name", name}});
  const std::uint64_t whole = tax::magnitude(open.open);
  const std::uint64_t covered = tax::magnitude(paid);
  // The rest must be above zero and at most five percent of the open amount. Of 11900, a rest of
  // 595 still passes (59500 against 59500) and 596 does not. The wider type keeps the
  // multiplications from overflowing.
  if (covered >= whole || static_cast<unsigned __int128>(whole - covered) * 100 > static_cast<unsigned __int128>(whole) * 5)
    return refuse("core-receipts.statementDiscountTooLarge", {{"name", name}});
  // The subtraction keeps the sign of the open amount, so payment and discount add up to it
  // exactly: 11543 and 357 make 11900.
  settlement.entries.push_back(settlements::new_settlement_entry(EntryKind::discount, payment.date, open.open - paid));
  return {};
}

// The payments of one receipt, held as positions in the input so that results can be put back in
// input order.
struct Group {
  std::string receiptId;
  std::vector<std::size_t> positions;
};

// Groups stand in the order their receipts first appear, and positions in input order: payments
// for A, B, A give A with 0 and 2, then B with 1.
std::vector<Group> grouped_by_receipt(std::span<const StatementPayment> payments) {
  std::vector<Group> groups;
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < payments.size(); ++i) {
    // For a known receipt emplace changes nothing and returns its existing entry. For a new one
    // the current size is the index the group gets on the next line, so the two steps must stay in
    // this order.
    auto [at, fresh] = index.emplace(payments[i].receiptId, groups.size());
    if (fresh) groups.push_back({payments[i].receiptId, {}});
    groups[at->second].positions.push_back(i);
  }
  return groups;
}

}  // namespace

// Works receipt by receipt against the state from before the call, and checks for conflicts once
// after the last event is recorded. The returned ids name payments and repayments; a discount's id
// is not among them.
Result<std::vector<std::string>> settle_from_bank_line(database::Connection& connection,
                                                       const settlements::ReceiptReads& reads,
                                                       std::span<const StatementPayment> payments) {
  if (payments.empty() || payments.size() > kMostPayments) return refuse("core-receipts.statementPaymentCount");
  // The checks read the histories; the payment rows and conflicts, before
  // and after the events are stored, come from a replay of the receipts the
  // paid ones are tied to under their current settlements: the entries
  // added here are new and tie nothing more, but for a part they may give a
  // receipt among its partner's expenses, which the replay after them follows.
  const std::vector<Group> groups = grouped_by_receipt(payments);
  std::vector<settlements::SettlementChange> changes;
  for (const Group& group : groups) changes.push_back({.receiptId = group.receiptId});
  // The receipts and the event log loaded here serve both replays; only the log grows in between.
  settlements::WriterBooks books = TRY(settlements::load_writer_books(connection, reads, changes));
  const auto& receipts = books.receipts;
  const settlements::WriterReplay replayed = TRY(settlements::replay_for_writer(connection, reads, books));
  const SettlementState& state = settlements::replayed_state(replayed);
  const settlements::PaymentAccounts accounts = TRY(settlements::profile_payment_accounts(connection));

  // Filled by input position, not in the order of the groups.
  std::vector<std::string> made(payments.size());
  std::set<std::string> paid_receipts;
  for (const Group& group : groups) {
    const auto found = std::ranges::find(receipts, group.receiptId, &Receipt::id);
    if (found == receipts.end()) return refuse("core-receipts.statementReceiptGone");
    const Receipt& receipt = *found;
    if (tax::is_invoice_draft(receipt) || tax::is_non_invoice_document(receipt) || receipt.currency != "EUR")
      return refuse("core-receipts.statementPaysOnlyEuro");
    if (std::string message; named_in_conflict(state, receipt.id, message)) return fail(message);
    std::vector<std::string> heads;
    // Each payment's expected versions must match, not just the first one's. The heads become the
    // parents of the new event.
    for (std::size_t position : group.positions)
      heads = TRY(settlements::check_expected_versions(state, receipt.id, payments[position].expectedVersions));
    // A working copy, empty for a receipt without a settlement, that collects the entries of the
    // whole group before one event is written.
    Settlement settlement;
    if (auto current = state.settlements.find(receipt.id); current != state.settlements.end())
      settlement = current->second;
    const std::string name = label_of(receipt);
    // The open amount is read once, before the loop, and does not shrink as entries are added. A
    // second plain payment would be measured against the same amount, so only one is accepted;
    // instalments are checked against the growing copy and may be several.
    const auto plain = std::ranges::count_if(group.positions, [&](std::size_t position) {
      return !payments[position].instalment.has_value();
    });
    if (plain > 1) return refuse("core-receipts.statementOnePaymentPerReceipt");

    const settlements::ReceiptPaymentSummary* row = settlements::payment_summary_for(state, receipt.id);
    // Input order matters here: instalment 1 has to come before instalment 2, or the second is
    // refused.
    for (std::size_t position : group.positions) {
      const StatementPayment& payment = payments[position];
      // The account named by the payment wins over the profile's bank account; if neither is set,
      // the entry stays without one.
      const std::optional<std::string> account = payment.account ? payment.account : accounts.bankAccount;
      if (payment.writeOffRest && payment.instalment)
        return refuse("core-receipts.statementDiscountTooLarge", {{"name", name}});
      Entry entry;
      if (payment.instalment) {
        entry = TRY(instalment_repayment(settlement, payment, name));
        entry.bankAccount = account;
        settlement.entries.push_back(entry);
      } else {
        // plain_payment may add a discount behind the payment, so the payment is found by its
        // index rather than as the last entry. The account goes on the payment alone.
        const std::size_t before = settlement.entries.size();
        TRY(plain_payment(reads, receipt, row, payment, name, settlement, entry));
        settlement.entries[before].bankAccount = account;
      }
      made[position] = entry.id;
    }
    TRY(settlements::validate_settlement(settlement));
    // Adding the stored event to the log is what lets the replay after the loop see it.
    settlements::add_stored_event(
        books.log, TRY(settlements::record_payment_event(
                       connection, records::SettlementSet{
                                       .receiptId = receipt.id, .parents = heads, .settlement = settlement})));
    paid_receipts.insert(receipt.id);
  }
  // An event can pass its own checks and still bring a paid receipt into conflict, which shows
  // only once the events are replayed together.
  const settlements::WriterReplay after = TRY(settlements::replay_for_writer(connection, reads, books));
  if (auto conflict = settlements::conflict_message_for(settlements::replayed_state(after), paid_receipts))
    return fail(*conflict);
  return made;
}

namespace {

// The set drops links given twice, and the map puts the receipts in id order.
std::map<std::string, std::set<std::string>> links_by_receipt(std::span<const BankLink> links) {
  std::map<std::string, std::set<std::string>> grouped;
  for (const BankLink& link : links) grouped[link.receiptId].insert(link.entryId);
  return grouped;
}

}  // namespace

// Refuses as soon as a linked receipt is in conflict, and writes an event only where an entry was
// really taken out, so a second call with the same links adds none.
Status strip_linked_entries_from_state(database::Connection& connection, const settlements::ReceiptReads& reads,
                                       std::span<const BankLink> links) {
  if (links.empty()) return {};
  // As when settling, a replay of the receipts tied to the unlinked ones
  // under their current settlements serves the checks and the conflicts:
  // taking entries away ties nothing more, but for a part it may give a
  // receipt among its partner's expenses, which the replay after it follows.
  const auto grouped = links_by_receipt(links);
  std::vector<settlements::SettlementChange> changes;
  for (const auto& [receipt_id, entry_ids] : grouped) changes.push_back({.receiptId = receipt_id});
  settlements::WriterBooks books = TRY(settlements::load_writer_books(connection, reads, changes));
  const settlements::WriterReplay replayed = TRY(settlements::replay_for_writer(connection, reads, books));
  const SettlementState& state = settlements::replayed_state(replayed);
  std::set<std::string> touched;
  for (const auto& [receipt_id, entry_ids] : grouped) {
    // Noted before the skips below, so the final conflict check also covers receipts for which no
    // event is written.
    touched.insert(receipt_id);
    if (std::string message; named_in_conflict(state, receipt_id, message)) return fail(message);
    const auto current = state.settlements.find(receipt_id);
    if (current == state.settlements.end()) continue;
    Settlement settlement = current->second;
    settlement.entries = settlements::remove_settlement_entries(std::move(settlement.entries), entry_ids);
    // Entries are only removed, so an equal count means that no link matched.
    if (settlement.entries.size() == current->second.entries.size()) continue;
    TRY(settlements::validate_settlement(settlement));
    settlements::add_stored_event(
        books.log, TRY(settlements::record_payment_event(
                       connection, records::SettlementSet{.receiptId = receipt_id,
                                                          .parents = state.versions.at(receipt_id),
                                                          .settlement = std::move(settlement)})));
  }
  const settlements::WriterReplay after = TRY(settlements::replay_for_writer(connection, reads, books));
  if (auto conflict = settlements::conflict_message_for(settlements::replayed_state(after), touched))
    return fail(*conflict);
  return {};
}

// Needs no receipt reads and replays nothing afterwards; it works from the events of the linked
// receipts and passes over those in conflict instead of failing.
Status strip_linked_entries_from_history(database::Connection& connection, std::span<const BankLink> links,
                                         bool always_write) {
  const auto grouped = links_by_receipt(links);
  std::vector<std::string> receipt_ids;
  for (const auto& [receipt_id, entry_ids] : grouped) receipt_ids.push_back(receipt_id);
  const auto events = TRY(settlements::load_payment_events_of_receipts(connection, receipt_ids));
  SettlementState history;
  TRY(settlements::order_payment_history(events, history));
  for (const auto& [receipt_id, entry_ids] : grouped) {
    if (std::string message; named_in_conflict(history, receipt_id, message)) continue;
    // Unlike the route over the state, a receipt without a settlement is not skipped here: it goes
    // on with an empty one, so that always_write still produces an event for it.
    Settlement settlement;
    if (auto current = history.settlements.find(receipt_id); current != history.settlements.end())
      settlement = current->second;
    const std::size_t before = settlement.entries.size();
    settlement.entries = settlements::remove_settlement_entries(std::move(settlement.entries), entry_ids);
    if (!always_write && settlement.entries.size() == before) continue;
    TRY(settlements::validate_settlement(settlement));
    // A receipt without recorded versions gets an event without parents.
    std::vector<std::string> parents;
    if (auto heads = history.versions.find(receipt_id); heads != history.versions.end()) parents = heads->second;
    TRY(settlements::append_payment_event(connection, records::SettlementSet{.receiptId = receipt_id,
                                                                             .parents = std::move(parents),
                                                                             .settlement = std::move(settlement)}));
  }
  return {};
}

}  // namespace moraven::payments
