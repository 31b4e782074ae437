/*
 * Takes a receipt's complete settlement as the client sent it, checks it against the stored books
 * and appends it as one payment event. store_receipt_settlement first checks what the request
 * alone can show, then opens a transaction; store_in_transaction loads the books, runs the other
 * checks, writes the event and replays the log with it. The checks compare against the histories
 * as they were before the new event, the replay judges the log after it. A refusal at any step
 * returns before the commit, so the event is not kept.
 */
#include "settlements/full_settlement.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "i18n/translate.hpp"
#include "settlements/amounts.hpp"
#include "settlements/event_log.hpp"
#include "settlements/narrowed_replay.hpp"
#include "settlements/payment_accounts.hpp"
#include "settlements/replay.hpp"
#include "settlements/validation.hpp"
#include "tax/cents.hpp"
#include "tax/receipt_class.hpp"
#include "tax/receipt_selection.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::settlements {

namespace {

using records::Receipt;
using records::Settlement;

// The unexpected value converts to Status as well as to a Result, so each check can return it
// directly.
std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

// The advances an issued final invoice states are fixed: none may be added,
// and while it is not cancelled none may be dropped.
Status check_stated_advances(std::span<const Receipt> receipts, const Receipt& receipt, const Settlement& current,
                             const Settlement& next) {
  // Other receipts have no advances fixed by a document, so their list may change freely as far as
  // this check goes.
  if (!tax::is_final_outgoing_invoice(receipt)) return {};
  std::set<std::string> stated;
  for (const records::Value& reference : invoice_advance_refs(receipt))
    if (auto id = tax::json_text_field(&reference, "receiptId")) stated.emplace(*id);
  // Merely pointing at this receipt does not cancel it; the other receipt must also be an issued
  // invoice with a document.
  const bool cancelled = std::ranges::any_of(receipts, [&](const Receipt& other) {
    return other.cancelsReceiptId == receipt.id && tax::is_issued_invoice_with_document(other);
  });
  // An advance the current settlement already has may stay in any case. A new one passes only if
  // the invoice states it and is not cancelled, so a stated advance that was missing can be put
  // back. With A stated and nothing current, a next list of A passes, while A and B is refused
  // because of B.
  for (const std::string& advance : next.advances) {
    if (std::ranges::find(current.advances, advance) != current.advances.end()) continue;
    if (cancelled || !stated.contains(advance)) return refuse("core-receipts.advancesOnDocument");
  }
  // After a cancellation the stated advances may be dropped, but the loop above still keeps them
  // from being added again.
  if (!cancelled)
    for (const std::string& advance : stated)
      if (std::ranges::find(next.advances, advance) == next.advances.end())
        return refuse("core-receipts.advancesOnDocument");
  return {};
}

// Holds for advances kept from before as well as for new ones. The client must send the version it
// saw of each advance; a version left out is refused like an outdated one, so an advance edited
// meanwhile is not deducted on old figures.
Status check_advance_versions(std::span<const Receipt> receipts, const records::PaymentsRequest& request,
                              const Settlement& next) {
  for (const std::string& id : next.advances) {
    const Receipt* advance = tax::find_receipt_by_id(receipts, id);
    if (advance == nullptr || tax::is_non_invoice_document(*advance))
      return refuse("core-receipts.advanceReceiptMissing");
    auto seen = request.advanceVersions.find(id);
    if (seen == request.advanceVersions.end() || seen->second != advance->versionEventId)
      return refuse("core-receipts.advanceReceiptChanged");
  }
  return {};
}

using Offset = std::tuple<std::string, std::int64_t, std::string>;

// Set-off entries come in pairs, one in each receipt's settlement; the
// trade-in commands write and release them, the dialog keeps them.
Status check_offsets(const SettlementState& state, const std::string& receipt_id, const Settlement& next) {
  // Both lists take the same form, the other receipt with cents and date, so that sorting makes
  // them comparable whatever the order of the entries. Repeats count: two equal set-offs here need
  // two on the other side. An entry of 5000 cents dated 2026-03-02 towards receipt B needs a
  // stored entry in B's settlement that names this receipt with the same 5000 cents and date.
  std::vector<Offset> sent;
  for (const records::Entry& entry : next.entries)
    if (entry.offsetReceiptId) sent.emplace_back(*entry.offsetReceiptId, entry.amountCents, entry.date);
  std::vector<Offset> counterparts;
  for (const auto& [owner, settlement] : state.settlements)
    for (const records::Entry& entry : settlement.entries)
      if (entry.offsetReceiptId == receipt_id) counterparts.emplace_back(owner, entry.amountCents, entry.date);
  std::ranges::sort(sent);
  std::ranges::sort(counterparts);
  if (sent != counterparts) return refuse("core-receipts.offsetFixed");
  return {};
}

// The charges of all entries together may not exceed those of the reminders sent. Without sent
// charges the limit is 0, so any positive total is refused. The saturating sum stops at the end of
// the range, where a wrapped one could turn small and pass.
Status check_reminder_charges(const ReceiptReads& reads, const Receipt& receipt, const Settlement& next) {
  std::int64_t recorded = 0;
  for (const records::Entry& entry : next.entries)
    recorded = tax::add_saturating(recorded, entry.reminderCents.value_or(0));
  if (recorded > reads.sent_reminder_charges(receipt).value_or(0))
    return refuse("core-receipts.reminderChargesExceeded");
  return {};
}

// New payments and repayments without an account get the profile's bank
// or cash account; entries that existed before keep what the client sent.
Status add_default_accounts(database::Connection& connection, const Settlement& current, Settlement& next) {
  const PaymentAccounts accounts = TRY(profile_payment_accounts(connection));
  for (records::Entry& entry : next.entries) {
    const bool pays = entry.kind == records::EntryKind::payment || entry.kind == records::EntryKind::repayment;
    // Matched by entry id, so an old entry that was left without an account stays that way on a
    // later save.
    const bool existed = std::ranges::any_of(current.entries, [&](const records::Entry& old) { return old.id == entry.id; });
    if (!pays || entry.bankAccount || entry.offsetReceiptId || existed) continue;
    entry.bankAccount = entry.cash ? accounts.cashAccount : accounts.bankAccount;
  }
  return {};
}

// Must run inside an open transaction: the event is written before the replay decides whether the
// outcome is acceptable, and a conflict found then is undone only because the caller does not
// commit.
Result<WrittenSettlements> store_in_transaction(database::Connection& connection, const ReceiptReads& reads,
                                                const records::PaymentsRequest& request) {
  // The checks read the histories only; the one replay is of the log with
  // the new event. Both are of the receipts the change can affect, under
  // their stored settlements and the new one.
  const SettlementChange change{.receiptId = request.receiptId, .next = &request.settlement};
  WriterBooks books = TRY(load_writer_books(connection, reads, std::span(&change, 1)));
  const auto& receipts = books.receipts;
  const Receipt* receipt = tax::find_receipt_by_id(receipts, request.receiptId);
  if (receipt == nullptr) return refuse("core-receipts.saveReceiptFirst");
  // The payments were entered against one version of the receipt; if it was saved again since, its
  // amount or type may no longer fit them.
  if (receipt->versionEventId != request.receiptVersion || tax::is_invoice_draft(*receipt))
    return refuse("core-receipts.receiptChangedOrDraft");
  if (tax::is_non_invoice_document(*receipt)) return refuse("core-receipts.quotesHaveNoPayments");
  TRY(check_reminder_charges(reads, *receipt, request.settlement));

  Settlement next = request.settlement;
  // Only income receipts that need a VAT amount in EUR keep one. Elsewhere a value the client sent
  // is dropped without an error, so it never reaches the stored event.
  if (!(receipt->kind == "income" && tax::needs_eur_vat_amount(*receipt)))
    for (records::Entry& entry : next.entries) entry.vatEurCents.reset();

  const SettlementState state = TRY(settlement_histories(books.log.events, books.log.damagedReceipts));
  Settlement current;
  // A receipt without a settlement in the state is compared with an empty one, so all advances and
  // entries of the request count as new.
  if (auto settled = state.settlements.find(receipt->id); settled != state.settlements.end()) current = settled->second;
  TRY(check_stated_advances(receipts, *receipt, current, next));
  TRY(check_advance_versions(receipts, request, next));
  TRY(check_offsets(state, receipt->id, next));
  const bool discounted = std::ranges::any_of(
      next.entries, [](const records::Entry& entry) { return entry.kind == records::EntryKind::discount; });
  if (discounted && !tax::margin_lines_of(*receipt).empty()) return refuse("core-receipts.marginDiscount");
  // These become the parents of the new event and must be the heads from before it. With heads b
  // and c, the event names both and is the single head afterwards.
  std::vector<std::string> heads = TRY(check_expected_versions(state, receipt->id, request.expectedVersions));
  // Has to come before the event is recorded, since the event stores `next` as it stands at that
  // moment.
  TRY(add_default_accounts(connection, current, next));
  records::PaymentEvent stored = TRY(record_payment_event(
      connection, records::SettlementSet{.receiptId = receipt->id, .parents = std::move(heads), .settlement = next}));
  // The books were loaded before the write, so their log lacks the new event; a replay without it
  // would judge the old payments.
  add_stored_event(books.log, std::move(stored));
  // The replay may read the books again, and `receipt` with them.
  WrittenSettlements live{.state = TRY(replay_for_writer(connection, reads, books))};
  // Takes the id from the request because `receipt` may point into books the replay has replaced.
  if (auto conflict = conflict_message_for(replayed_state(live.state), {request.receiptId})) return fail(*conflict);
  live.receipts = std::move(books.receipts);
  return live;
}

}  // namespace

Result<WrittenSettlements> store_receipt_settlement(database::Connection& connection, const ReceiptReads& reads,
                                                    const records::PaymentsRequest& request) {
  // This check and the count of financings need only the request, so a settlement that fails them
  // never opens a transaction.
  TRY(validate_settlement(request.settlement));
  const auto financings = std::ranges::count_if(request.settlement.entries, [](const records::Entry& entry) {
    return entry.kind == records::EntryKind::financing;
  });
  if (financings > 1) return refuse("core-receipts.oneFinancing");
  auto transaction = TRY(database::Transaction::begin(connection));
  WrittenSettlements live = TRY(store_in_transaction(connection, reads, request));
  // The state was computed inside the transaction and is handed out only after the commit
  // succeeds; otherwise callers could show payments that were not stored.
  TRY(transaction.commit());
  return live;
}

}  // namespace moraven::settlements
