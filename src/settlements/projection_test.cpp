/*
 * Runs the settlement projection over small hand-made sets of receipts and settlements and checks
 * the rows, slices, conflicts and consumed advances it leaves in the state. Most tests fill a
 * `Books` value, call `project()` for a fresh state and look results up by receipt id. Receipt
 * amounts are in euros while entries and remaining amounts are in cents, so 1000 on a receipt is
 * settled by a payment of 100000. Credit notes reach an invoice in two ways: through the explicit
 * `corrects` map, or through the projection's own matching of a supplier's credit by partner,
 * amounts and invoice number.
 */
#include "settlements/projection.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "settlements/history.hpp"
#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;

// The two ids stand for the first and second receipt of a test; `kNote` is not always a credit
// note but also serves as an advance, a cancellation or an ordinary invoice.
const std::string kInvoice = "a0000000-0000-4000-8000-000000000001";
const std::string kNote = "b0000000-0000-4000-8000-000000000002";

// Builds an income receipt whose document type sits in `invoiceData`; the tests for expenses call
// `receipt` directly instead. A credit note is made by passing its type together with a negative
// gross.
Receipt issued(std::string id, double gross, std::string type = "invoice") {
  Receipt r = receipt(std::move(id), gross, "income");
  records::Object data;
  data.set("documentType", records::Value(std::move(type)));
  r.invoiceData = records::Value(std::move(data));
  r.originalPath = "Belege/rechnung.pdf";
  return r;
}

// The projection of settled receipts, credit notes bound to the invoice
// each names in `corrects`.
struct Books {
  std::vector<Receipt> receipts;
  std::map<std::string, Settlement> settlements;
  // A receipt without an entry here joins no group, so a supplier's credit that is left out has to
  // be matched by the projection itself.
  std::map<std::string, std::string> corrects;  // credit note -> invoice

  // Builds a new state on each call, so a test may change `receipts` and project again without
  // traces of the previous run.
  SettlementState project() {
    SettlementState state;
    for (const auto& [id, settlement] : settlements) {
      // Each settlement needs a version head beside it, because the projection reads both from the
      // state.
      state.versions[id] = {"head-of-" + id};
      state.settlements[id] = settlement;
    }
    FixedReads fixed{.receipts = receipts};
    ReceiptReads reads = fixed.reads();
    // Replaces the grouping of the fixed reads with one driven by `corrects`. The lambda holds
    // `this`, which is fine because `reads` does not outlive this call.
    reads.credit_note_groups = [this](std::span<const Receipt> all, const MergedPartners&) {
      std::vector<CreditNoteGroup> groups;
      for (const Receipt& r : all) {
        auto invoice = corrects.find(r.id);
        if (invoice == corrects.end()) continue;
        // Several credit notes naming the same invoice must end up in one group, so an existing
        // group is looked for before a new one is opened. The groups store pointers into the
        // receipts passed in, which therefore have to stay in place while the projection runs.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const CreditNoteGroup& g) { return g.invoiceId == invoice->second; });
        if (group == groups.end()) groups.push_back({invoice->second, {&r}});
        else group->creditNotes.push_back(&r);
      }
      return groups;
    };
    // Two receipts share a partner here when their vendor strings are equal, so a test separates
    // suppliers by changing `vendor`.
    project_settlements(receipts, state, reads, [](const Receipt& a, const Receipt& b) { return a.vendor == b.vendor; });
    return state;
  }
};

const ReceiptPaymentSummary& row_of(const SettlementState& state, const std::string& id) {
  const ReceiptPaymentSummary* row = payment_summary_for(state, id);
  EXPECT_NE(row, nullptr) << id;
  // `EXPECT_NE` records a failure but does not stop the test, so a missing row yields this empty
  // one; it is static because the function returns a reference.
  static const ReceiptPaymentSummary none;
  return row != nullptr ? *row : none;
}

// The result points into `state.paymentSlices`, so it may be used only while that state lives and
// its slices are unchanged.
std::vector<const PaymentSlice*> slices_of(const SettlementState& state, std::string_view id) {
  std::vector<const PaymentSlice*> found;
  for (const PaymentSlice& slice : state.paymentSlices)
    if (slice.receipt.id == id) found.push_back(&slice);
  return found;
}

// The payment covers the full 1000.00, so the 200.00 is not netted against the invoice: its slice
// keeps the whole gross, and the credit note stays open at -20000 cents.
TEST(Projection, a_paid_invoice_corrected_by_a_credit_note_stays_paid_and_the_credit_note_is_refunded) {
  Books books{.receipts = {issued(kInvoice, 1000), issued(kNote, -200, "credit-note")},
              .settlements = {{kInvoice, paid_by({payment("2026-03-01", 100000)})}},
              .corrects = {{kNote, kInvoice}}};
  const SettlementState state = books.project();
  EXPECT_EQ(row_of(state, kInvoice).remainingAmountCents, 0);
  EXPECT_EQ(row_of(state, kInvoice).paymentDate, "2026-03-01");
  EXPECT_EQ(row_of(state, kNote).remainingAmountCents, -20000);
  const auto invoice_slices = slices_of(state, kInvoice);
  ASSERT_EQ(invoice_slices.size(), 1u);
  EXPECT_EQ(invoice_slices[0]->receipt.grossAmount, 1000);
  EXPECT_TRUE(invoice_slices[0]->creditNoteSplits.empty());
  // The open credit note is expected as a refund.
  const auto note_slices = slices_of(state, kNote);
  ASSERT_EQ(note_slices.size(), 1u);
  EXPECT_EQ(note_slices[0]->openRefundCents, -20000);
}

TEST(Projection, an_unpaid_invoice_is_expected_less_its_credit_note_which_then_owes_nothing) {
  Books books{.receipts = {issued(kInvoice, 1000), issued(kNote, -200, "credit-note")}, .corrects = {{kNote, kInvoice}}};
  const SettlementState state = books.project();
  // 100000 - 20000 = 80000 cents are still expected. The credit is used up by that, which is why
  // its own row drops to 0.
  EXPECT_EQ(row_of(state, kInvoice).remainingAmountCents, 80000);
  EXPECT_EQ(row_of(state, kNote).remainingAmountCents, 0);
  const auto invoice_slices = slices_of(state, kInvoice);
  ASSERT_EQ(invoice_slices.size(), 1u);
  EXPECT_EQ(invoice_slices[0]->receipt.grossAmount, 800);
  ASSERT_EQ(invoice_slices[0]->creditNoteSplits.size(), 1u);
  // The invoice's slice carries the credit as a negative split; the full 200.00 appears as net
  // because these receipts have no VAT.
  EXPECT_EQ(invoice_slices[0]->creditNoteSplits[0].netCents, -20000);
  ASSERT_TRUE(invoice_slices[0]->creditNoteSplitsEur);
}

// 200.00 paid on a receipt of 100.00 cannot be right, so the row is flagged and the slice shows
// the full receipt without a payment date.
TEST(Projection, a_contradicting_settlement_is_cut_as_unpaid) {
  Books books{.receipts = {receipt(kInvoice, 100)},
              .settlements = {{kInvoice, paid_by({payment("2026-03-01", 20000)})}}};
  const SettlementState state = books.project();
  EXPECT_TRUE(row_of(state, kInvoice).conflicted);
  const auto slices = slices_of(state, kInvoice);
  ASSERT_EQ(slices.size(), 1u);
  EXPECT_FALSE(slices[0]->paymentDate);
  EXPECT_EQ(slices[0]->receipt.grossAmount, 100);
}

TEST(Projection, interest_and_reminder_charges_are_slices_of_their_own) {
  Receipt car = receipt(kInvoice, 1000);
  Settlement loan = paid_by({entry(EntryKind::financing, "2026-01-10", 100000)});
  loan.lender = "Hausbank";
  // The instalment's interest must be set before the entry is copied into the loan; its id later
  // names the interest slice.
  Entry rate = entry(EntryKind::repayment, "2026-02-10", 10000);
  rate.interestCents = 1234;
  loan.entries.push_back(rate);
  Receipt invoice = issued(kNote, 100);
  Entry reminded = payment("2026-04-01", 10000);
  reminded.reminderCents = 500;
  Books books{.receipts = {car, invoice}, .settlements = {{kInvoice, loan}, {kNote, paid_by({reminded})}}};
  // The state is filled by hand because `Books::project` has no way to pass in sent reminders.
  SettlementState state;
  {
    // The reminder charges must not exceed those of the sent reminders.
    for (const auto& [id, settlement] : books.settlements) {
      state.versions[id] = {"head"};
      state.settlements[id] = settlement;
    }
    FixedReads fixed{.receipts = books.receipts, .sent_reminders = {{kNote, 500}}};
    project_settlements(books.receipts, state, fixed.reads(), [](const Receipt&, const Receipt&) { return false; });
  }
  EXPECT_TRUE(state.conflicts.empty());
  // Interest has no receipt of its own, so its slice is found under an id derived from the
  // repayment entry.
  const auto interest = slices_of(state, "interest:" + rate.id);
  ASSERT_EQ(interest.size(), 1u);
  EXPECT_EQ(interest[0]->receipt.taxCase, "tax-exempt");
  EXPECT_EQ(interest[0]->receipt.category, "Darlehenszinsen");
  EXPECT_EQ(interest[0]->receipt.vendor, "Hausbank");
  EXPECT_EQ(interest[0]->receipt.grossAmount, 12.34);
  EXPECT_TRUE(interest[0]->financingRepayment);
  EXPECT_EQ(interest[0]->paymentDate, "2026-02-10");
  const auto charges = slices_of(state, kNote);
  // The charge shares the invoice's id and follows the invoice's own slice, hence index 1.
  ASSERT_EQ(charges.size(), 2u);
  EXPECT_EQ(charges[1]->receipt.category, "Mahnkosten und Verzugszinsen (nicht steuerbar)");
  EXPECT_EQ(charges[1]->receipt.taxCase, "not-taxable");
  EXPECT_EQ(charges[1]->receipt.grossAmount, 5);
  EXPECT_EQ(charges[1]->paidAmountEur, 5.0);
}

TEST(Projection, a_final_invoice_is_cut_without_the_advance_it_deducts) {
  Receipt final_invoice = issued(kInvoice, 1190);
  final_invoice.netAmount = 1000;
  final_invoice.vatAmount = 190;
  Receipt advance = issued(kNote, 595);
  advance.netAmount = 500;
  advance.vatAmount = 95;
  Settlement final_settlement = paid_by({payment("2026-05-20", 59500)});
  final_settlement.advances = {kNote};
  Books books{.receipts = {final_invoice, advance},
              .settlements = {{kInvoice, final_settlement}, {kNote, paid_by({payment("2026-04-10", 59500)})}}};
  const SettlementState state = books.project();
  EXPECT_EQ(state.consumedAdvances, std::vector<std::string>{kNote});
  const auto slices = slices_of(state, kInvoice);
  ASSERT_EQ(slices.size(), 1u);
  // 1190.00 less the advance of 595.00 leaves 595.00 gross and 500.00 net, exactly what the final
  // payment of 59500 cents settles.
  EXPECT_EQ(slices[0]->receipt.grossAmount, 595);
  EXPECT_EQ(slices[0]->receipt.netAmount, 500);
  EXPECT_EQ(slices[0]->paymentDate, "2026-05-20");
  // The advance is dated by the final invoice.
  const auto advance_slices = slices_of(state, kNote);
  ASSERT_EQ(advance_slices.size(), 1u);
  EXPECT_TRUE(advance_slices[0]->serviceDates);
}

// Of 500.00 invoiced, 400.00 was paid and 20.00 discounted, while 80.00 stayed open. The discount
// shrinks the cancellation to -480.00, but only money that was received is owed back.
TEST(Projection, an_open_refund_of_a_cancellation_is_what_was_paid_less_the_discount) {
  Receipt invoice = issued(kInvoice, 500);
  Receipt cancellation = issued(kNote, -500);
  cancellation.cancelsReceiptId = kInvoice;
  Books books{.receipts = {invoice, cancellation},
              .settlements = {{kInvoice, paid_by({payment("2026-03-02", 40000),
                                                  entry(EntryKind::discount, "2026-03-02", 2000)})}}};
  const SettlementState state = books.project();
  const auto slices = slices_of(state, kNote);
  ASSERT_EQ(slices.size(), 1u);
  // The cancellation is reduced by the discount and 400.00 are to be refunded.
  EXPECT_EQ(slices[0]->receipt.grossAmount, -480);
  EXPECT_EQ(slices[0]->openRefundCents, -40000);
}

TEST(Projection, a_suppliers_credit_of_the_discount_offsets_it_and_names_the_invoice_it_corrects) {
  // An expense of 100.00 paid with 97.00 and a discount of 3.00, then a credit
  // of the same supplier taking back 3.00 or 98.00.
  Receipt invoice = receipt(kInvoice, 100);
  Receipt credit = receipt(kNote, -3);
  credit.invoiceDate = "2026-03-05";
  Books books{.receipts = {invoice, credit},
              .settlements = {{kInvoice, paid_by({payment("2026-03-01", 9700),
                                                  entry(EntryKind::discount, "2026-03-01", 300)})}}};
  SettlementState state = books.project();
  auto discounted = std::ranges::find_if(state.paymentSlices, [](const PaymentSlice& s) { return s.writeOffDate.has_value(); });
  ASSERT_NE(discounted, state.paymentSlices.end());
  EXPECT_TRUE(discounted->creditNoteWriteOff);
  EXPECT_TRUE(slices_of(state, kNote).front()->creditNoteReceiptIds.empty());  // 3.00 takes back no more than was paid

  // 98.00 exceeds the 97.00 paid, so this credit can no longer be just the discount being taken
  // back: it names the invoice it corrects, and the discount loses its mark.
  books.receipts[1].grossAmount = -98;
  books.receipts[1].netAmount = -98;
  state = books.project();
  // Assigning the new state invalidates the earlier iterator, so the slice is searched for again.
  discounted = std::ranges::find_if(state.paymentSlices, [](const PaymentSlice& s) { return s.writeOffDate.has_value(); });
  EXPECT_FALSE(discounted->creditNoteWriteOff);
  EXPECT_EQ(slices_of(state, kNote).front()->creditNoteReceiptIds, std::vector<std::string>{kInvoice});
}

TEST(Projection, an_e_invoice_credit_that_names_an_invoice_number_corrects_only_that_invoice) {
  const std::string second = "a0000000-0000-4000-8000-000000000003";
  Receipt first_invoice = receipt(kInvoice, 100);
  first_invoice.invoiceNumber = "RE-1";
  Receipt second_invoice = receipt(second, 100);
  // Written differently from the `RE-2` in the credit's text on purpose: the match has to ignore
  // case and separators.
  second_invoice.invoiceNumber = "re 2";
  Receipt credit = receipt(kNote, -98);
  credit.invoiceDate = "2026-03-05";
  credit.extractionSource = "xrechnung";
  credit.extractedText = "Gutschrift\nBezug auf Rechnung: RE-2\n";
  // Both invoices are settled alike, so amounts and dates cannot tell them apart and only the
  // number in the text decides.
  const Settlement paid = paid_by({payment("2026-03-01", 9700), entry(EntryKind::discount, "2026-03-01", 300)});
  Books books{.receipts = {first_invoice, second_invoice, credit},
              .settlements = {{kInvoice, paid}, {second, paid}}};
  // The temporary state lives until the comparison is finished, so the pointers from `slices_of`
  // are still valid here.
  EXPECT_EQ(slices_of(books.project(), kNote).front()->creditNoteReceiptIds, std::vector<std::string>{second});

  // A number that no expense of the supplier carries names nothing: the
  // credit may correct either invoice.
  books.receipts[2].extractedText = "Bezug auf Rechnung: RE-9";
  EXPECT_EQ(slices_of(books.project(), kNote).front()->creditNoteReceiptIds,
            (std::vector<std::string>{kInvoice, second}));
  // With another vendor, the second invoice is no candidate even though the credit names its
  // number. The reference then matches nothing, and the first invoice is the only one left.
  books.receipts[1].vendor = "Andere AG";
  books.receipts[2].extractedText = "Bezug auf Rechnung: RE-2";
  EXPECT_EQ(slices_of(books.project(), kNote).front()->creditNoteReceiptIds, std::vector<std::string>{kInvoice});
}

}  // namespace
}  // namespace moraven::settlements
