/*
 * Checks the settlements against their receipts and builds the summary row of each receipt from
 * its entries. The check covers the whole state in one pass, because an entry shared by two
 * settlements shows only across them, and its verdict is what payment_row takes as `conflicted`.
 * Advances are added to rows that already exist, so the rows of the advances must be built before
 * the final invoice's row is completed. Cent sums saturate at the ends of the range instead of
 * overflowing.
 */
#include "settlements/payment_rows.hpp"

#include <algorithm>
#include <unordered_map>

#include "settlements/amounts.hpp"
#include "settlements/schedule.hpp"
#include "tax/cents.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::settlements {

namespace {

using records::Entry;
using records::EntryKind;
using records::Receipt;
using records::Settlement;

int sign_of(std::int64_t value) { return (value > 0) - (value < 0); }

// True for the empty text as well, so a lender left out and one of spaces alone are treated alike.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// The sum of the euro amounts of the entries that are no discounts, or none
// when one of them lacks it.
std::optional<std::int64_t> euro_paid(const std::vector<const Entry*>& entries) {
  std::int64_t sum = 0;
  for (const Entry* entry : entries) {
    // Skipped before the euro check, so a discount without a euro amount does not void the sum.
    if (entry->kind == EntryKind::discount) continue;
    if (!entry->eurAmountCents) return std::nullopt;
    sum = tax::add_saturating(sum, *entry->eurAmountCents);
  }
  return sum;
}

}  // namespace

std::set<std::string> contradicting_settlements(const SettlementState& state, const ReceiptIndex& index,
                                                const ReceiptReads& reads, std::map<std::string, Totals>& totals) {
  std::set<std::string> conflicted;
  // The views point into the ids held by `state`, which must stay unchanged while the check runs.
  std::unordered_map<std::string_view, std::string_view> entry_owner;
  for (const auto& [receipt_id, settlement] : state.settlements) {
    auto found = index.find(receipt_id);
    const Receipt* receipt = found == index.end() ? nullptr : found->second;
    // A settlement without its receipt contradicts by itself; with the gross taken as 0, the
    // entries below are still walked and summed.
    if (receipt == nullptr) conflicted.insert(receipt_id);
    const std::int64_t gross = receipt == nullptr ? 0 : gross_cents(*receipt);

    std::vector<const Entry*> walk;
    for (const Entry& entry : settlement.entries) walk.push_back(&entry);
    // By date, and on one day repayments after the rest, so that a repayment on the day of the
    // payout finds it already counted. One dated 2026-02-01 before a payout of 2026-03-01 is met
    // while `financed` is still 0 and contradicts.
    std::sort(walk.begin(), walk.end(), [](const Entry* a, const Entry* b) {
      const bool a_repays = a->kind == EntryKind::repayment;
      const bool b_repays = b->kind == EntryKind::repayment;
      return std::tie(a->date, a_repays, a->id) < std::tie(b->date, b_repays, b->id);
    });

    // Made even for a settlement without entries, so that `totals` lists each settlement's
    // receipt.
    Totals& total = totals[receipt_id];
    std::int64_t financed = 0;
    std::int64_t repaid = 0;
    std::size_t financings = 0;
    std::int64_t reminders = 0;
    bool bad = false;
    for (const Entry* entry : walk) {
      // The first settlement to hold an entry id stays its owner. Each later holder marks both
      // that owner and itself, and an id repeated within one settlement marks that settlement.
      if (auto [owner, fresh] = entry_owner.emplace(entry->id, receipt_id); !fresh) {
        conflicted.insert(std::string(owner->second));
        bad = true;
      }
      switch (entry->kind) {
        case EntryKind::financing:
          ++financings;
          financed = tax::add_saturating(financed, entry->amountCents);
          // A payout needs a known euro expense of at least one cent and a named lender, and
          // carries no euro amount of its own.
          bad = bad || receipt == nullptr || receipt->kind != "expense" || receipt->currency != "EUR" || gross < 1 ||
                is_blank(settlement.lender) || entry->eurAmountCents.has_value();
          break;
        case EntryKind::repayment:
          repaid = tax::add_saturating(repaid, entry->amountCents);
          // Compared at each step and not once at the end, so that repaying more than was paid out
          // up to that day contradicts even if a later payout would cover it.
          bad = bad || entry->amountCents < 0 || repaid > financed || receipt == nullptr || receipt->currency != "EUR";
          break;
        case EntryKind::discount:
          total.discount = tax::add_saturating(total.discount, entry->amountCents);
          break;
        case EntryKind::payment:
          break;
      }
      if (entry->reminderCents) reminders = tax::add_saturating(reminders, *entry->reminderCents);
      // A payout settles the receipt like a payment, while a repayment concerns the loan alone:
      // 11900 financed and 100 repaid leave 11900 paid.
      if (entry->kind != EntryKind::repayment) {
        total.paid = tax::add_saturating(total.paid, entry->amountCents);
        // An amount of 0 has no direction and passes; on a gross of 0 any other amount
        // contradicts.
        if (entry->amountCents != 0 && sign_of(entry->amountCents) != sign_of(gross)) bad = true;
      }
    }
    // Magnitudes are compared so that refunds fit too: -5000 paid on a gross of -11900 is within
    // it. Where no sent reminder charges are known the limit is 0, and any positive reminder
    // charge contradicts.
    if (financings > 1) bad = true;
    else if (receipt != nullptr &&
             (tax::is_invoice_draft(*receipt) || tax::is_non_invoice_document(*receipt) ||
              tax::magnitude(gross) < tax::magnitude(total.paid) ||
              reminders > reads.sent_reminder_charges(*receipt).value_or(0)))
      bad = true;
    if (bad) conflicted.insert(receipt_id);
  }
  return conflicted;
}

// Payments, payouts and discounts with an amount, by date and id.
std::vector<const Entry*> payment_entries(const Settlement& settlement) {
  // The pointers lead into `settlement.entries` and hold only as long as it is neither moved nor
  // changed.
  std::vector<const Entry*> out;
  for (const Entry& entry : settlement.entries)
    if (entry.kind != EntryKind::repayment && entry.amountCents != 0) out.push_back(&entry);
  std::sort(out.begin(), out.end(),
            [](const Entry* a, const Entry* b) { return std::tie(a->date, a->id) < std::tie(b->date, b->id); });
  return out;
}

// A conflicted receipt still gets its sums, but no payment date, no simple flag and no
// instalments.
ReceiptPaymentSummary payment_row(const Receipt& receipt, const Settlement& settlement, std::int64_t expected,
                                  bool conflicted, const SettlementState& state) {
  ReceiptPaymentSummary row{.receiptId = receipt.id, .conflicted = conflicted};
  const auto paying = payment_entries(settlement);
  for (const Entry* entry : paying) row.paidAmountCents = tax::add_saturating(row.paidAmountCents, entry->amountCents);
  row.remainingAmountCents = tax::sub_saturating(expected, row.paidAmountCents);
  row.paymentCount = static_cast<std::uint32_t>(paying.size());
  // Needs an entry as well as the exact amount, so a receipt expected at 0 without payments gets
  // no date. The entries are sorted by date, which makes the last one the day of full payment.
  if (expected == row.paidAmountCents && !paying.empty() && !conflicted) {
    row.paymentDate = paying.back()->date;
    if (receipt.currency != "EUR")
      if (auto euros = euro_paid(paying)) row.paymentAmountEur = static_cast<double>(*euros) / 100.0;
  }
  row.simple = !conflicted && is_simple_settlement(settlement) && expected == row.paidAmountCents;
  if (row.simple) row.vatEurCents = settlement.entries.front().vatEurCents;
  std::int64_t financed = 0;
  for (const Entry& entry : settlement.entries) {
    if (entry.kind == EntryKind::financing) financed = tax::add_saturating(financed, entry.amountCents);
    if (entry.kind == EntryKind::repayment) {
      // A special repayment is left out of the count, yet its principal and interest enter the
      // repaid sum.
      if (!entry.specialRepayment) ++row.repaymentCount;
      row.repaidCents = tax::add_saturating(row.repaidCents, tax::add_saturating(entry.amountCents, entry.interestCents));
    }
    if (entry.reminderCents) row.reminderCents = tax::add_saturating(row.reminderCents, *entry.reminderCents);
  }
  if (financed != 0) {
    row.financedPrincipalCents = financed;
    row.lender = settlement.lender;
  }
  if (settlement.financingTerms) {
    row.financingTotalCents = settlement.financingTerms->totalRepaymentCents;
    row.financingTermMonths = settlement.financingTerms->termMonths;
  }
  if (!conflicted) row.instalments = financing_instalment_schedule(settlement);
  if (auto found = state.versions.find(receipt.id); found != state.versions.end()) row.versions = found->second;
  return row;
}

// A final invoice's advances count as its payments.
void add_advances_as_payments(ReceiptPaymentSummary& row, const Receipt& invoice, const Settlement& settlement,
                              const ReceiptIndex& index, const std::map<std::string, std::size_t>& row_of,
                              const std::vector<ReceiptPaymentSummary>& rows) {
  const auto paying = payment_entries(settlement);
  std::string latest;
  for (const Entry* entry : paying) latest = std::max(latest, entry->date);
  std::optional<std::int64_t> euros = euro_paid(paying);
  for (const std::string& advance_id : settlement.advances) {
    auto found = index.find(advance_id);
    if (found == index.end()) continue;
    const Receipt& advance = *found->second;
    // May be less than the advance's gross, when the invoice deducts just a part of it.
    const std::int64_t deducted = advance_amount_on_invoice(invoice, advance);
    row.paidAmountCents = tax::add_saturating(row.paidAmountCents, deducted);
    row.remainingAmountCents = tax::sub_saturating(row.remainingAmountCents, deducted);
    ++row.paymentCount;
    const ReceiptPaymentSummary* advance_row = nullptr;
    if (auto at = row_of.find(advance_id); at != row_of.end()) advance_row = &rows[at->second];
    if (advance_row != nullptr && advance_row->paymentDate) latest = std::max(latest, *advance_row->paymentDate);
    // One part without a euro value leaves the whole without one. The skip comes after the date,
    // which counts regardless.
    if (!euros) continue;
    if (advance.currency == "EUR") euros = tax::add_saturating(*euros, deducted);
    else if (advance_row != nullptr && advance_row->paymentAmountEur)
      euros = tax::add_saturating(*euros, records::round_to_cents(*advance_row->paymentAmountEur * 100.0));
    else euros.reset();
  }
  // An invoice still open after its advances keeps the date and euro value payment_row gave it.
  if (row.remainingAmountCents != 0) return;
  if (!latest.empty()) row.paymentDate = latest;
  row.paymentAmountEur.reset();
  if (euros && invoice.currency != "EUR") row.paymentAmountEur = static_cast<double>(*euros) / 100.0;
}

}  // namespace moraven::settlements
