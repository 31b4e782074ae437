/*
 * Turns receipts and their settlements into payment slices, summary rows and conflicts, which it
 * adds to the settlement state. Contradictions are found first, since later steps leave the
 * entries and advances of such settlements out. Amounts are then adjusted on working copies, while
 * the given receipts stay as they are and serve for lookups and classification. Slices are
 * appended receipt by receipt with their index range noted, so that the marking steps can flag
 * them in place by receipt. Reminder charges and loan interest follow as slices of their own
 * behind these ranges.
 */
#include "settlements/projection.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "records/money.hpp"
#include "settlements/amounts.hpp"
#include "settlements/history.hpp"
#include "settlements/partner_roles.hpp"
#include "settlements/payment_rows.hpp"
#include "settlements/receipt_amounts.hpp"
#include "settlements/slices.hpp"
#include "settlements/supersession.hpp"
#include "tax/cents.hpp"
#include "tax/receipt_class.hpp"
#include "tax/receipt_selection.hpp"
#include "tax/tax_dates.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::settlements {

namespace {

using records::Entry;
using records::EntryKind;
using records::Receipt;
using records::Settlement;

// Where this holds, `cancelsReceiptId` is present, and callers dereference it without asking
// again.
bool is_issued_cancellation(const Receipt& receipt) {
  return receipt.cancelsReceiptId && tax::is_issued_invoice_with_document(receipt);
}

// What credit notes do to their invoice and to themselves.
struct CreditNoteEffects {
  // Zero or negative for a credit note, zero or positive for its invoice.
  std::map<std::string, std::int64_t> expected;          // receipt id -> expected cents
  // Holds just the receipts with a credited discount; the invoice's figure sums those of its
  // credit notes.
  std::map<std::string, std::int64_t> creditedDiscount;  // receipt id -> credited discount cents
  std::map<std::string, std::vector<CreditNoteDeduction>> deductions;  // invoice id -> its credit notes' parts
  std::set<std::string> grouped;                                       // invoices and credit notes
};

// The state of one run. `index` and `stored` point into `receipts`, and the rest is borrowed by
// reference, so none of it may move or go away before `run` returns.
struct Projection {
  std::span<const Receipt> receipts;
  SettlementState& state;
  const ReceiptReads& reads;
  const SamePartner& samePartner;

  ReceiptIndex index;
  std::set<std::string> cancelled;  // ids issued cancellations cancel
  std::set<std::string> corrected;  // ids final outgoing invoices correct
  std::vector<CreditNoteGroup> groups;
  std::map<std::string, Totals> totals;
  std::set<std::string> conflicted;
  CreditNoteEffects credits;

  // Grows together with `stored`, so that one position means the same receipt in both. After
  // working_copies the entries are changed in place and none is added or removed.
  std::vector<Receipt> copies;                       // working copies, in receipt order
  std::vector<const Receipt*> stored;                // the receipt of each copy
  std::map<std::string, Receipt> scaledAdvances;     // advance id -> its part a final invoice deducts
  std::map<std::string, std::pair<std::string, std::string>> advancePeriods;
  std::map<std::string, std::pair<std::size_t, std::size_t>> slicesOf;  // receipt id -> [first, end)
  mutable std::optional<std::unordered_map<std::string, std::vector<const Receipt*>>> expensesByNumber;

  // Pointer distance from the first receipt, so `r` must be an element of `receipts` itself and
  // never a copy of one.
  std::uint32_t place_of(const Receipt& r) const { return static_cast<std::uint32_t>(&r - receipts.data()); }

  const Receipt* receipt(std::string_view id) const {
    auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
  }

  // Zero without a settlement. The totals of contradicting settlements are included.
  std::int64_t paid_total(const std::string& id) const {
    auto found = totals.find(id);
    return found == totals.end() ? 0 : found->second.paid;
  }
  std::int64_t discount_total(const std::string& id) const {
    auto found = totals.find(id);
    return found == totals.end() ? 0 : found->second.discount;
  }

  void build_indexes() {
    // With a repeated id the first receipt stays in the index.
    for (const Receipt& r : receipts) index.emplace(r.id, &r);
    cancelled = cancelled_receipt_ids(receipts);
    for (const Receipt& r : receipts) {
      if (!tax::is_final_outgoing_invoice(r) || !r.invoiceData || !r.invoiceData->is_object()) continue;
      const records::Value* corrects = r.invoiceData->find("correctsReceiptId");
      if (corrects != nullptr && corrects->is_string()) corrected.insert(corrects->as_string());
    }
    // The reader is optional; without it there are no groups and the credit note step does
    // nothing.
    if (reads.credit_note_groups) groups = reads.credit_note_groups(receipts, state.mergedPartners);
  }

  // The advances a non-conflicted invoice deducts, as its invoice data records them.
  std::int64_t deducted_advances(const Receipt& invoice) const {
    // Relies on the contradiction check having run before.
    if (conflicted.contains(invoice.id)) return 0;
    auto settled = state.settlements.find(invoice.id);
    if (settled == state.settlements.end()) return 0;
    std::int64_t sum = 0;
    for (const std::string& advance_id : settled->second.advances)
      if (const Receipt* advance = receipt(advance_id))
        sum = tax::add_saturating(sum, advance_amount_on_invoice(invoice, *advance));
    return sum;
  }

  // Splits each credit note into a part to be paid back and a part that lowers what the invoice
  // still asks for. Take an invoice of 10000 with 9000 paid and credit notes of 2000 and 1500: the
  // invoice is worth 6500 after them, so 2500 is to be paid back and the other 1000 lowers the
  // invoice to 9000.
  void credit_notes_against_invoices() {
    for (const CreditNoteGroup& group : groups) {
      const Receipt* invoice = receipt(group.invoiceId);
      if (invoice == nullptr) continue;
      credits.grouped.insert(invoice->id);
      std::int64_t credited_back = 0;
      for (const Receipt* note : group.creditNotes) {
        credits.grouped.insert(note->id);
        credited_back = tax::add_saturating(credited_back, static_cast<std::int64_t>(tax::magnitude(gross_cents(*note))));
      }
      std::int64_t over = tax::add_saturating(paid_total(invoice->id), deducted_advances(*invoice));
      // What was paid beyond the invoice's worth after its credit notes, where that worth is never
      // below 0: 9000 - (10000 - 3500) = 2500.
      over = std::max<std::int64_t>(
          tax::sub_saturating(over, std::max<std::int64_t>(tax::sub_saturating(gross_cents(*invoice), credited_back), 0)), 0);
      // The same without the discount, which was never received as money. With 9000 paid, 300 of
      // it as discount, `over` is 2500 and `rest` 2200.
      std::int64_t rest =
          std::max<std::int64_t>(tax::sub_saturating(over, std::max<std::int64_t>(discount_total(invoice->id), 0)), 0);
      std::int64_t due = gross_cents(*invoice);
      // The last credit note of the group is served first: of 2500 it takes its whole 1500, and
      // the one before gets 1000 of its 2000.
      for (auto note = group.creditNotes.rbegin(); note != group.creditNotes.rend(); ++note) {
        // Capped because the magnitude of the lowest 64-bit value does not fit the signed type.
        const auto whole = static_cast<std::int64_t>(std::min<std::uint64_t>(tax::magnitude(gross_cents(**note)),
                                                                             INT64_MAX));
        const std::int64_t take = std::min(over, whole);
        const std::int64_t take_rest = std::min(rest, take);
        // Money covers the takes first and discount the remainder. With `over` 2500 and `rest`
        // 2200, the 1500 are all money; the next take of 1000 finds 700 left, so 300 are credited
        // discount, for the note and for its invoice.
        if (rest < take) {
          credits.creditedDiscount[(*note)->id] = take - take_rest;
          auto& on_invoice = credits.creditedDiscount[invoice->id];
          on_invoice = tax::add_saturating(on_invoice, take - take_rest);
        }
        credits.expected[(*note)->id] = -take;
        due = tax::sub_saturating(due, whole - take);
        over -= take;
        rest -= take_rest;
      }
      credits.expected[invoice->id] = std::max<std::int64_t>(due, 0);
      // A note expected in full is paid back whole and deducts nothing. One of -2000 expected at
      // -1000 deducts the other -1000 from the invoice.
      for (const Receipt* note : group.creditNotes) {
        const std::int64_t expected = credits.expected[note->id];
        if (expected != gross_cents(*note))
          credits.deductions[invoice->id].push_back({note, tax::sub_saturating(gross_cents(*note), expected)});
      }
    }
  }

  void working_copies() {
    for (const Receipt& r : receipts) {
      // Such documents stay in `receipts` but get no copy, and so no slice range and no row.
      if (tax::is_non_invoice_document(r)) continue;
      copies.push_back(r);
      stored.push_back(&r);
    }
  }

  // The keys are views of the ids in `receipts`. The positions stay right through the later steps
  // because these change copies only in place.
  std::map<std::string_view, std::size_t> copy_index() const {
    std::map<std::string_view, std::size_t> at;
    for (std::size_t i = 0; i < stored.size(); ++i) at.emplace(stored[i]->id, i);
    return at;
  }

  // Final invoices lose the advances they deduct; a part deduction keeps
  // the part as what is expected of the advance.
  void deduct_advances(const std::map<std::string_view, std::size_t>& at) {
    for (const auto& [receipt_id, settlement] : state.settlements) {
      if (settlement.advances.empty() || conflicted.contains(receipt_id) || cancelled.contains(receipt_id)) continue;
      const Receipt* invoice = receipt(receipt_id);
      auto copy = at.find(receipt_id);
      if (invoice == nullptr || copy == at.end()) continue;
      for (const std::string& advance_id : settlement.advances) {
        const Receipt* advance = receipt(advance_id);
        if (advance == nullptr) continue;
        const std::int64_t deducted = advance_amount_on_invoice(*invoice, *advance);
        // A full deduction takes the advance as it stands. If 30000 of an advance of 59500 are
        // deducted, the advance is scaled to 30000, and that same part is subtracted here and
        // later put in place of the advance's own copy.
        if (deducted == gross_cents(*advance)) {
          subtract_receipt_amounts(copies[copy->second], *advance);
        } else {
          Receipt part = receipt_scaled_to_amount(*advance, deducted);
          subtract_receipt_amounts(copies[copy->second], part);
          scaledAdvances.insert_or_assign(advance_id, std::move(part));
        }
        // The two lists run in parallel: the same position names the advance and the invoice that
        // deducts it.
        state.consumedAdvances.push_back(advance_id);
        state.consumedOwners.push_back(place_of(*invoice));
        // Slices of the advance later take these dates from the final invoice: its VAT timing date
        // and the end of its service period.
        advancePeriods[advance_id] = {tax::vat_timing_date(*invoice), tax::service_period_of(*invoice).second};
      }
    }
  }

  // A cancelled invoice and its cancellation no longer count the advances
  // named in the invoice data.
  void drop_advances_of_cancellations() {
    for (std::size_t i = 0; i < copies.size(); ++i) {
      const Receipt& own = *stored[i];
      // deduct_advances passes over cancelled invoices, so their advances are taken off here and
      // not twice.
      if (!tax::is_listed_or_issued_cancellation(own, cancelled)) continue;
      for (const records::Value& ref : invoice_advance_refs(own)) {
        auto id = tax::json_text_field(&ref, "receiptId");
        const Receipt* advance = id ? receipt(*id) : nullptr;
        if (advance == nullptr) continue;
        subtract_receipt_amounts(copies[i], receipt_scaled_to_amount(*advance, advance_amount_on_invoice(own, *advance)));
      }
    }
  }

  // Replaces the whole copy, so anything done to it earlier is lost, while the series and discount
  // steps that follow still apply to the part.
  void replace_scaled_advances(const std::map<std::string_view, std::size_t>& at) {
    for (auto& [advance_id, part] : scaledAdvances)
      if (auto copy = at.find(advance_id); copy != at.end()) copies[copy->second] = part;
  }

  // A series that ended with at most one invoice is no series any more.
  void drop_ended_series() {
    // A list searched one by one, since the ids are JSON values of any type that are compared for
    // equality alone.
    std::vector<std::pair<records::Value, std::size_t>> series;  // series id -> its invoices
    auto series_id = [](const Receipt& r) -> std::optional<records::Value> {
      const records::Value* recurrence = tax::invoice_data_field(r, "recurrence");
      if (recurrence == nullptr || !recurrence->is_object()) return std::nullopt;
      const records::Value* id = recurrence->find("seriesId");
      if (id == nullptr) return std::nullopt;
      return *id;
    };
    for (const Receipt& r : receipts) {
      if (tax::is_invoice_draft(r)) continue;
      auto id = series_id(r);
      if (!id) continue;
      auto known = std::find_if(series.begin(), series.end(), [&](const auto& s) { return s.first == *id; });
      if (known == series.end()) series.emplace_back(std::move(*id), 1);
      else ++known->second;
    }
    for (std::size_t i = 0; i < copies.size(); ++i) {
      auto recurrence = tax::recurrence_of(*stored[i]);
      if (!recurrence) continue;
      const records::Value* active = recurrence->is_object() ? recurrence->find("active") : nullptr;
      // An active series stays, however few invoices it has.
      if (active != nullptr && active->is_bool() && active->as_bool()) continue;
      std::size_t count = 0;
      if (auto id = series_id(*stored[i]))
        for (const auto& [known, invoices] : series)
          if (known == *id) count = invoices;
      // A series with two invoices or more is kept though it ended. Without a series id the count
      // stays 0 and the recurrence goes.
      if (count > 1) continue;
      Receipt& copy = copies[i];
      if (!copy.invoiceData || !copy.invoiceData->is_object()) continue;
      // Rebuilt without the one member; the others keep their order.
      records::Object kept;
      for (const records::Member& member : copy.invoiceData->as_object())
        if (member.key != "recurrence") kept.push_back(member.key, member.value);
      copy.invoiceData = records::Value(std::move(kept));
    }
  }

  void reduce_cancellations_by_discount() {
    for (std::size_t i = 0; i < copies.size(); ++i) {
      if (!is_issued_cancellation(*stored[i])) continue;
      const std::int64_t discount = discount_total(*stored[i]->cancelsReceiptId);
      // Negated because the cancellation's amounts are negative: a discount of 2000 on the invoice
      // is taken as -2000 here.
      if (discount != 0) copies[i] = unpaid_part_of_receipt(copies[i], tax::sub_saturating(0, discount));
    }
  }

  // A version alone is enough, so a receipt that no longer has a settlement still gets a row to
  // carry its versions.
  bool has_row(const Receipt& r) const {
    return state.settlements.contains(r.id) || state.versions.contains(r.id) || is_issued_cancellation(r) ||
           credits.grouped.contains(r.id);
  }

  // The credit notes' VAT parts that reduce the invoice, summed per part.
  static std::vector<tax::VatSplitCents> credit_note_splits(std::span<const CreditNoteDeduction> deductions) {
    std::vector<tax::VatSplitCents> sums;
    for (const CreditNoteDeduction& deduction : deductions) {
      const std::int64_t whole = gross_cents(*deduction.creditNote);
      for (const tax::VatSplitCents& split : tax::vat_split_cents(*deduction.creditNote)) {
        auto part = [&](std::int64_t cents) {
          // The share of the note that is deducted. A note of -11900 with net -10000 and VAT
          // -1900, deducted at -5950, gives -5000 and -950. A gross of 0 gives 0 instead of
          // dividing by it.
          return whole == 0 ? 0
                            : records::round_to_cents(static_cast<double>(cents) * static_cast<double>(deduction.cents) /
                                                      static_cast<double>(whole));
        };
        // Parts of equal rate and margin flag are merged across credit notes.
        auto same = std::find_if(sums.begin(), sums.end(), [&](const tax::VatSplitCents& s) {
          return s.rate == split.rate && s.margin == split.margin;
        });
        if (same == sums.end()) {
          sums.push_back({split.rate, part(split.netCents), part(split.vatCents), split.margin});
        } else {
          same->netCents = tax::add_saturating(same->netCents, part(split.netCents));
          same->vatCents = tax::add_saturating(same->vatCents, part(split.vatCents));
        }
      }
    }
    return sums;
  }

  static std::optional<std::vector<tax::VatSplitCents>> in_euros(const Receipt& r,
                                                                 const std::vector<tax::VatSplitCents>& splits) {
    double factor = 1;
    if (r.currency != "EUR") {
      // The rate is taken from the receipt's own VAT, so without a euro VAT amount, or with a VAT
      // of 0 to divide by, there is no conversion. VAT of 19.00 worth 17.10 euros gives 0.9, and
      // 5000 become 4500.
      if (!r.vatAmountEur || tax::euro_cents(r.vatAmount) == 0) return std::nullopt;
      factor = *r.vatAmountEur / r.vatAmount;
    }
    std::vector<tax::VatSplitCents> converted = splits;
    for (tax::VatSplitCents& split : converted) {
      split.netCents = records::round_to_cents(static_cast<double>(split.netCents) * factor);
      split.vatCents = records::round_to_cents(static_cast<double>(split.vatCents) * factor);
    }
    return converted;
  }

  // Set only if the cancelled receipt is also corrected by a final outgoing invoice; other
  // cancellations get no date, and slices_and_rows reads its absence as a condition for an open
  // refund.
  std::optional<std::string> cancelled_timing_date(const Receipt& r) const {
    if (!r.cancelsReceiptId || !corrected.contains(*r.cancelsReceiptId)) return std::nullopt;
    const Receipt* cancelled_receipt = receipt(*r.cancelsReceiptId);
    if (cancelled_receipt == nullptr) return std::nullopt;
    return tax::vat_timing_date(*cancelled_receipt);
  }

  void slices_and_rows() {
    static const Settlement none;
    std::map<std::string, std::size_t> row_of;
    for (std::size_t i = 0; i < copies.size(); ++i) {
      const Receipt& own = *stored[i];
      // Taken before anything is appended, so it is the index of this receipt's first slice.
      const std::size_t first = state.paymentSlices.size();
      const bool deviate = tax::vat_splits_deviate(own);
      // With nothing settled, one slice holds the whole working copy. The range is still recorded,
      // as the marking steps find slices through it.
      if (!has_row(own)) {
        state.paymentSlices.push_back(
            PaymentSlice{.receipt = tax::light_copy_of_receipt(copies[i]), .vatSplitsDeviate = deviate, .rowKey = own.id});
        state.sliceOwners.push_back(place_of(own));
        slicesOf[own.id] = {first, first + 1};
        continue;
      }
      const bool contradicts = conflicted.contains(own.id);
      auto settled = state.settlements.find(own.id);
      const Settlement& settlement = settled == state.settlements.end() ? none : settled->second;
      std::span<const CreditNoteDeduction> deductions;
      // Just the invoice of a group has deductions, never the credit note through its own id as a
      // note.
      if (auto found = credits.deductions.find(own.id); found != credits.deductions.end()) deductions = found->second;
      // A contradicting settlement passes no entries, so its receipt is sliced as if nothing had
      // been paid.
      std::vector<PaymentSlice> slices = payment_slices_of_receipt(
          copies[i], contradicts ? std::span<const Entry>() : std::span<const Entry>(settlement.entries), deductions);
      if (!deductions.empty() && !slices.empty()) {
        slices.back().creditNoteSplits = credit_note_splits(deductions);
        slices.back().creditNoteSplitsEur = in_euros(own, slices.back().creditNoteSplits);
      }
      const bool credited = credits.creditedDiscount.contains(own.id);
      const auto period = advancePeriods.find(own.id);
      const auto cancelled_date = cancelled_timing_date(own);
      for (PaymentSlice& slice : slices) {
        // The positive gross limits this to the invoice's side; a credit note with a credited
        // discount is not marked.
        slice.creditNoteWriteOff = credited && slice.writeOffDate && own.grossAmount > 0;
        if (period != advancePeriods.end()) slice.serviceDates = period->second;
        slice.vatSplitsDeviate = deviate;
        slice.cancelledVatTimingDate = cancelled_date;
      }

      const std::int64_t gross = gross_cents(own);
      std::int64_t expected = gross;
      bool refund_rule = false;
      if (is_issued_cancellation(own)) {
        const std::string& target = *own.cancelsReceiptId;
        // The paid total includes discounts, which were never received, so these come off before
        // the refund is set. It is then capped at the cancellation's own amount.
        const std::int64_t refundable =
            std::max<std::int64_t>(tax::sub_saturating(paid_total(target), discount_total(target)), 0);
        expected = -static_cast<std::int64_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(refundable), tax::magnitude(gross)));
        refund_rule = true;
      } else if (auto credit = credits.expected.find(own.id); credit != credits.expected.end()) {
        expected = credit->second;
        // In a credit note group the negative side pays back, and the invoice with its positive
        // gross does not.
        refund_rule = gross < 0;
      } else if (auto part = scaledAdvances.find(own.id); part != scaledAdvances.end()) {
        // An advance deducted in part is expected at that part, the same amount its copy now has.
        expected = gross_cents(part->second);
      }
      PaymentSlice& last = slices.back();
      // Limited to a last slice that is still open and negative, and to receipts without a
      // cancelled timing date.
      if (refund_rule && !last.paymentDate && !last.writeOffDate && last.receipt.grossAmount < 0 &&
          !last.cancelledVatTimingDate) {
        const std::int64_t open = gross_cents(last.receipt);
        // What is still to be paid back, never beyond the open slice. Expected -40000 with -10000
        // already paid leaves -30000; an open slice of -25000 would limit it to -25000.
        last.openRefundCents =
            std::max(std::min<std::int64_t>(tax::sub_saturating(expected, paid_total(own.id)), 0), open);
      }
      std::ranges::move(slices, std::back_inserter(state.paymentSlices));
      // Fills just the places added above, so that owners and slices stay of equal length.
      state.sliceOwners.resize(state.paymentSlices.size(), place_of(own));
      slicesOf[own.id] = {first, state.paymentSlices.size()};

      ReceiptPaymentSummary row = payment_row(own, settlement, expected, contradicts, state);
      if (auto discount = credits.creditedDiscount.find(own.id); discount != credits.creditedDiscount.end())
        row.creditedDiscountCents = discount->second;
      row_of[own.id] = state.paymentSummaries.size();
      state.paymentSummaries.push_back(std::move(row));
    }

    // A second pass, because an advance's row may be built after that of its final invoice. The
    // receipt is found without a check: a settlement lacking one counts as contradicting and is
    // skipped.
    for (const auto& [receipt_id, settlement] : state.settlements) {
      auto at = row_of.find(receipt_id);
      if (settlement.advances.empty() || conflicted.contains(receipt_id) || at == row_of.end()) continue;
      add_advances_as_payments(state.paymentSummaries[at->second], *receipt(receipt_id), settlement, index, row_of,
                               state.paymentSummaries);
    }
  }

  static bool is_open(const PaymentSlice& slice) { return !slice.paymentDate && !slice.writeOffDate; }

  // The open share of an expense that another paid receipt of the same
  // partner replaces counts no longer. Only receipts of the open share's
  // gross amount can replace it; the lookups over the state are made once.
  void mark_replaced_open_parts() {
    // Holds each receipt by its gross, so that an open slice is tried only against candidates of
    // its amount.
    std::unordered_map<std::int64_t, std::vector<const Receipt*>> by_gross;
    for (const Receipt& candidate : receipts) by_gross[gross_cents(candidate)].push_back(&candidate);
    std::shared_ptr<const StateLookups> lookups;
    for (const Receipt& own : receipts) {
      if (own.kind != "expense" || tax::euro_cents(own.deductibleVatAmount) == 0) continue;
      auto range = slicesOf.find(own.id);
      if (range == slicesOf.end()) continue;
      const auto [first, end] = range->second;
      bool paid = false;
      std::vector<std::size_t> open;
      for (std::size_t i = first; i < end; ++i) {
        if (state.paymentSlices[i].paymentDate) paid = true;
        if (is_open(state.paymentSlices[i])) open.push_back(i);
      }
      // Concerns partly paid expenses alone: one wholly open or wholly settled has no remainder to
      // be replaced.
      if (!paid || open.empty()) continue;
      const SupersessionContext context = supersession_context(cancelled, state, own, samePartner, lookups);
      const bool replaced = std::ranges::any_of(open, [&](std::size_t i) {
        auto same_gross = by_gross.find(gross_cents(state.paymentSlices[i].receipt));
        return same_gross != by_gross.end() &&
               std::ranges::any_of(same_gross->second, [&](const Receipt* candidate) {
                 return superseded_paid_cents(context, *candidate).has_value();
               });
      });
      lookups = context.lookups;
      // One replaced open slice excludes the other open slices of the expense too; the paid ones
      // stay.
      if (replaced)
        for (std::size_t i : open) state.paymentSlices[i].excluded = true;
    }
  }

  // An expense's discount counts as offset when a credit of the same partner
  // takes back exactly that amount.
  void mark_discounts_offset_by_credit() {
    std::unordered_map<std::int64_t, std::vector<const Receipt*>> credits_by_gross;
    for (const Receipt& r : receipts)
      if (is_credit(r)) credits_by_gross[gross_cents(r)].push_back(&r);
    for (const Receipt& own : receipts) {
      if (own.kind != "expense") continue;
      auto range = slicesOf.find(own.id);
      if (range == slicesOf.end()) continue;
      for (std::size_t i = range->second.first; i < range->second.second; ++i) {
        PaymentSlice& slice = state.paymentSlices[i];
        if (!slice.writeOffDate) continue;
        // A discount slice of 2000 looks for credits of -2000.
        auto same_amount = credits_by_gross.find(tax::sub_saturating(0, gross_cents(slice.receipt)));
        // Overwrites what slices_and_rows set, so for an expense's discount this test alone
        // decides.
        slice.creditNoteWriteOff =
            same_amount != credits_by_gross.end() &&
            std::ranges::any_of(same_amount->second, [&](const Receipt* credit) {
              return credit->currency == own.currency && credit->invoiceDate >= own.invoiceDate &&
                     samePartner(*credit, own);
            });
      }
    }
  }

  // Expenses by their invoice number in letters and digits, made on first use.
  const std::unordered_map<std::string, std::vector<const Receipt*>>& expenses_by_number() const {
    if (!expensesByNumber) {
      expensesByNumber.emplace();
      for (const Receipt& r : receipts)
        if (r.kind == "expense") (*expensesByNumber)[normalized_invoice_number(r.invoiceNumber)].push_back(&r);
    }
    return *expensesByNumber;
  }

  // The invoice number an imported e-invoice credit names, when an expense
  // of the same partner carries it.
  std::optional<std::string> reference_number(const Receipt& credit) const {
    std::optional<std::string> number = stated_reference_number(credit);
    if (!number) return std::nullopt;
    auto numbered = expenses_by_number().find(*number);
    // May be read directly because the call above has filled it.
    if (numbered == expensesByNumber->end()) return std::nullopt;
    if (std::ranges::any_of(numbered->second, [&](const Receipt* r) { return samePartner(*r, credit); }))
      return number;
    return std::nullopt;
  }

  void mark_corrected_receipts() {
    for (const Receipt& credit : receipts) {
      if (!is_credit(credit)) continue;
      auto range = slicesOf.find(credit.id);
      if (range == slicesOf.end()) continue;
      // With a number, just expenses that carry it can be corrected. Without one, amount,
      // currency, date and partner decide.
      const std::optional<std::string> number = reference_number(credit);
      const std::uint64_t back = tax::magnitude(gross_cents(credit));
      std::vector<std::string> corrected_ids;
      for (const auto& [id, total] : totals) {
        const Receipt* invoice = receipt(id);
        if (invoice == nullptr || invoice->kind != "expense") continue;
        const std::int64_t gross = gross_cents(*invoice);
        const std::int64_t kept = tax::sub_saturating(gross, total.discount);
        // The credit must exceed what the discount left of the invoice and not its gross. For
        // 11900 with a discount of 400, that is more than 11500 and up to 11900. Without a
        // discount no credit fits. The sign tests come first because a negative value would turn
        // huge as unsigned.
        if (!(kept < 0 || static_cast<std::uint64_t>(kept) < back) || gross < 0 ||
            back > static_cast<std::uint64_t>(gross))
          continue;
        if (number && normalized_invoice_number(invoice->invoiceNumber) != *number) continue;
        if (invoice->currency != credit.currency || invoice->invoiceDate > credit.invoiceDate) continue;
        if (!samePartner(*invoice, credit)) continue;
        corrected_ids.push_back(id);
      }
      if (corrected_ids.empty()) continue;
      // Each slice of the credit gets the full list, as several expenses may fit.
      for (std::size_t i = range->second.first; i < range->second.second; ++i)
        state.paymentSlices[i].creditNoteReceiptIds = corrected_ids;
    }
  }

  // Starts from the stored receipt and makes it a charge without VAT: net equals gross, and the
  // VAT amounts, splits, invoice data and asset of the original are cleared so that they do not
  // count a second time.
  static Receipt charge_copy(const Receipt& r, std::string category, std::string tax_case, std::int64_t cents) {
    Receipt copy = r;
    copy.category = std::move(category);
    copy.taxCase = std::move(tax_case);
    copy.grossAmount = static_cast<double>(cents) / 100.0;
    copy.netAmount = copy.grossAmount;
    copy.vatRate = 0;
    copy.vatAmount = 0;
    copy.deductibleVatAmount = 0;
    copy.vatAmountEur.reset();
    copy.vatSplits.reset();
    copy.invoiceData.reset();
    copy.extractedText.reset();
    copy.taxPayment.reset();
    copy.asset.reset();
    return copy;
  }

  // Reminder charges and loan interest are shares of their own.
  void charge_slices() {
    // Slices from this index on are charges. They belong to no range in `slicesOf`, so the step
    // must stay behind those that append and mark receipt slices.
    state.chargeSlicesFrom = state.paymentSlices.size();
    for (const auto& [receipt_id, settlement] : state.settlements) {
      const Receipt* own = receipt(receipt_id);
      if (own == nullptr || conflicted.contains(receipt_id)) continue;
      for (const Entry& entry : settlement.entries) {
        std::optional<Receipt> copy;
        std::int64_t cents = 0;
        if (entry.reminderCents) {
          cents = *entry.reminderCents;
          copy = charge_copy(*own, "Mahnkosten und Verzugszinsen (nicht steuerbar)", "not-taxable", cents);
        } else if (entry.kind == EntryKind::repayment && entry.interestCents >= 1) {
          cents = entry.interestCents;
          copy = charge_copy(*own, "Darlehenszinsen", "tax-exempt", cents);
          // The entry's id keeps several interest slices of one loan apart from each other and
          // from the receipt, and the lender stands as the vendor who is paid.
          copy->id = "interest:" + entry.id;
          copy->vendor = settlement.lender;
        }
        if (!copy) continue;
        state.paymentSlices.push_back(
            payment_slice_from_entry(std::move(*copy), entry, true, static_cast<double>(cents) / 100.0));
        state.sliceOwners.push_back(place_of(*own));
      }
    }
  }

  // The order matters: the check fills the totals and conflicts that the credit note and advance
  // steps read, the copies must be final before they are sliced, and the marking steps need the
  // recorded ranges.
  void run() {
    build_indexes();
    conflicted = contradicting_settlements(state, index, reads, totals);
    if (!conflicted.empty())
      state.conflicts.push_back(
          payment_conflict({conflicted.begin(), conflicted.end()}, "core-receipts.paymentsContradictory"));
    credit_notes_against_invoices();
    working_copies();
    const auto at = copy_index();
    deduct_advances(at);
    drop_advances_of_cancellations();
    replace_scaled_advances(at);
    drop_ended_series();
    reduce_cancellations_by_discount();
    slices_and_rows();
    mark_replaced_open_parts();
    mark_discounts_offset_by_credit();
    mark_corrected_receipts();
    charge_slices();
  }
};

}  // namespace

// Appends to the lists in `state` without clearing them, so a second run on the same state would
// add its slices and rows again.
void project_settlements(std::span<const Receipt> receipts, SettlementState& state, const ReceiptReads& reads,
                         const SamePartner& same_partner) {
  Projection{.receipts = receipts, .state = state, .reads = reads, .samePartner = same_partner}.run();
}

}  // namespace moraven::settlements
