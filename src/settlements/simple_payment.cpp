/*
 * Sets, moves or removes the single payment of a receipt by appending one event to its payment
 * history. The books are loaded and replayed as they stand, the caller's expected versions and the
 * current settlement are checked, and the replacing entry is built and recorded. A second replay
 * then shows whether the new event brings a conflict, so that refusal comes after the write. The
 * quick action puts all this into one transaction, after comparing the receipt's version with the
 * one the caller saw.
 */
#include "settlements/simple_payment.hpp"

#include <algorithm>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "records/money.hpp"
#include "settlements/amounts.hpp"
#include "settlements/event_log.hpp"
#include "settlements/narrowed_replay.hpp"
#include "settlements/payment_accounts.hpp"
#include "settlements/replay.hpp"
#include "settlements/validation.hpp"
#include "tax/dates.hpp"
#include "tax/receipt_class.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::settlements {

namespace {

// Largest euro amount accepted for a payment, in cents and in either direction; the limit itself
// still passes.
constexpr std::int64_t kEurAmountLimitCents = 10'000'000'000'000;

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

// Zero counts as positive here, so a caller has to rule it out first.
bool same_sign(std::int64_t a, std::int64_t b) { return (a < 0) == (b < 0); }

// The one payment entry of the new settlement.
Result<records::Entry> new_payment_entry(database::Connection& connection, const records::Receipt& receipt,
                                         const records::Settlement& current, const records::FullPayment& payment,
                                         std::int64_t amount_cents) {
  if (tax::is_invoice_draft(receipt) || tax::is_non_invoice_document(receipt))
    return refuse("core-receipts.draftsHaveNoPayments");
  if (!tax::is_canonical_date(payment.date)) return refuse("core-receipts.paymentDateInvalid");
  // A full payment takes the receipt's gross amount in place of the total passed in. The zero
  // check has to follow, as it judges the amount that will be stored.
  if (payment.full) amount_cents = gross_cents(receipt);
  if (amount_cents == 0)
    return refuse(receipt.cancelsReceiptId ? "core-receipts.nothingToRefund" : "core-receipts.paidWithoutAmount");
  std::optional<std::int64_t> eur_cents;
  // For a receipt in EUR a separate euro amount is dropped without an error, as the amount is
  // already in euros.
  if (payment.eurAmountCents && receipt.currency != "EUR") {
    eur_cents = payment.eurAmountCents;
    // For a payment of 10000 cents in USD, 9000 passes while 0 and -9000 are refused.
    if (*eur_cents == 0 || *eur_cents < -kEurAmountLimitCents || *eur_cents > kEurAmountLimitCents ||
        !same_sign(*eur_cents, amount_cents))
      return refuse("core-receipts.eurPaymentInvalid");
  }
  if (payment.vatEurCents && !(receipt.kind == "income" && tax::needs_eur_vat_amount(receipt)))
    return refuse("core-receipts.paymentEurVatOnlyForeignIncome");
  const PaymentAccounts accounts = TRY(profile_payment_accounts(connection));

  // Looking at the first entry is enough: the caller lets through only an empty settlement or one
  // plain payment.
  const records::Entry* kept = current.entries.empty() ? nullptr : &current.entries.front();
  // Keeping the id makes a moved payment the same entry. It also lets a repeated request compare
  // equal to the current settlement; a new id would record another event each time.
  records::Entry entry{.id = kept ? kept->id : database::new_uuid_v4(),
                       .kind = records::EntryKind::payment,
                       .date = payment.date,
                       .amountCents = amount_cents,
                       .eurAmountCents = eur_cents,
                       .vatEurCents = payment.vatEurCents,
                       .cash = kept != nullptr && kept->cash};
  // An account already on the payment wins over the profile, so moving the date does not rebook
  // it. A first payment is never cash and gets the profile's bank account.
  if (kept && kept->bankAccount)
    entry.bankAccount = kept->bankAccount;
  else
    entry.bankAccount = entry.cash ? accounts.cashAccount : accounts.bankAccount;
  return entry;
}

// The link is held by the settlement that lists the advance, not by the advance itself, so all
// settlements have to be searched.
bool lists_as_advance(const SettlementState& state, const std::string& receipt_id) {
  return std::ranges::any_of(state.settlements, [&](const auto& settled) {
    return std::ranges::find(settled.second.advances, receipt_id) != settled.second.advances.end();
  });
}

}  // namespace

Status apply_settlement_change(database::Connection& connection, const ReceiptReads& reads,
                               std::string_view receipt_id, const records::FullPaymentRequest& request,
                               std::optional<std::int64_t> expected_cents) {
  // The checks read the histories. The payment row, and the conflicts once
  // the event is stored, come from a replay of the receipts the receipt is
  // tied to under its current settlement: the one payment that replaces it
  // ties nothing the current one does not, but for a part it may give the
  // receipt among its partner's expenses, which the replay after it follows.
  const SettlementChange change{.receiptId = receipt_id};
  WriterBooks books = TRY(load_writer_books(connection, reads, std::span(&change, 1)));
  const auto found = std::ranges::find(books.receipts, receipt_id, &records::Receipt::id);
  if (found == books.receipts.end()) return refuse("core-receipts.saveReceiptFirst");
  // Copies, not references into `books`, which is handed to both replays and gains an event below.
  const records::Receipt receipt = *found;
  const std::string id = receipt.id;
  const SettlementState histories = TRY(settlement_histories(books.log.events, books.log.damagedReceipts));
  records::Settlement current;
  if (auto settled = histories.settlements.find(id); settled != histories.settlements.end())
    current = settled->second;
  // Has to run before the new event joins the log, so that the summary below shows the receipt as
  // it stands.
  const WriterReplay before = TRY(replay_for_writer(connection, reads, books));

  const std::vector<std::string> heads =
      TRY(check_expected_versions(histories, id, request.expectedVersions));
  // Two heads mean two independent changes, so there is no single current settlement to replace.
  if (heads.size() >= 2) return refuse("core-receipts.paymentHistoryDiverged");

  const ReceiptPaymentSummary* row = payment_summary_for(replayed_state(before), id);
  // The gross amount serves only while the replay has no row for the receipt. With a row the total
  // is paid plus remaining, for example 5000 + 6900 = 11900.
  std::int64_t total = gross_cents(receipt);
  if (row) {
    const auto sum = records::add_cents(row->paidAmountCents, row->remainingAmountCents);
    if (!sum) return refuse("core-receipts.paymentDataInvalid");
    total = *sum;
  }
  // After an edit of the receipt the stored payment still has the old amount. It is compared with
  // that one, while the new payment is built from the current amounts.
  const std::int64_t expected = expected_cents.value_or(total);
  const bool plain = current.entries.empty()
                         ? current.advances.empty()
                         : is_simple_settlement(current) && current.entries.front().amountCents == expected;
  if (!plain) return refuse("core-receipts.paymentsInDialog");

  records::Settlement next;
  if (request.payment) next.entries.push_back(TRY(new_payment_entry(connection, receipt, current, *request.payment, total)));
  // Without a payment in the request `next` stays empty, so removing a payment that is not there
  // ends here too. Standing before the advance check, a repeated request succeeds even for a
  // linked advance.
  if (next == current) return {};
  if (lists_as_advance(histories, id)) return refuse("core-receipts.advanceLinkedToFinalInvoice");
  TRY(validate_settlement(next));
  // The checked heads become the parents of the event. Adding it to the loaded log lets the second
  // replay see it without loading the books again.
  add_stored_event(
      books.log, TRY(record_payment_event(
               connection,
               records::SettlementSet{.receiptId = id, .parents = heads, .settlement = std::move(next)})));

  const WriterReplay after = TRY(replay_for_writer(connection, reads, books));
  if (auto conflict = conflict_message_for(replayed_state(after), {id})) return fail(*conflict);
  return {};
}

Status store_full_payment(database::Connection& connection, const ReceiptReads& reads, std::string_view receipt_id,
                          const std::optional<std::string>& receipt_version,
                          const records::FullPaymentRequest& request) {
  // The receipt is read inside the transaction, so the version check and the change belong
  // together.
  auto transaction = TRY(database::Transaction::begin(connection));
  const auto stored = TRY(reads.stored_receipt(connection, receipt_id));
  if (!stored) return refuse("core-receipts.receiptNoLongerThere");
  // Both sides may be empty: a receipt without a version matches only a caller who passes none.
  if (stored->versionEventId != receipt_version) return refuse("core-receipts.receiptChanged");
  // A failure returns from here before the commit is reached.
  TRY(apply_settlement_change(connection, reads, receipt_id, request, std::nullopt));
  return transaction.commit();
}

}  // namespace moraven::settlements
