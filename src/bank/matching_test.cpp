/*
 * Feeds match_bank_lines small hand-built lists of bank lines and receipts and checks the proposal
 * for a line, the receipts left open and the recorded payments found. Receipts carry their gross
 * amount in euros while lines carry signed cents, so a line of -5000 stands against an expense of
 * 50. The result lists run parallel to the lines, which is why the first line's answer is read at
 * index 0.
 */
#include "bank/matching.hpp"

#include <gtest/gtest.h>

namespace moraven::bank {
namespace {

using records::Receipt;

// Filed status and EUR are set here because a receipt lacking either is no candidate; a test that
// needs such a receipt changes the field afterwards.
Receipt open_receipt(std::string id, std::string vendor, std::string number, double gross,
                     std::string kind = "expense") {
  Receipt r;
  r.id = std::move(id);
  r.kind = std::move(kind);
  r.vendor = std::move(vendor);
  r.invoiceNumber = std::move(number);
  r.invoiceDate = "2025-03-01";
  r.currency = "EUR";
  r.status = "Abgelegt";
  r.grossAmount = gross;
  return r;
}

// Leaves out the booking account, the conflicted receipts and the already linked payment entries.
// With the default state no receipt has a recorded payment.
MatchResult match(const std::vector<MatchLine>& lines, const std::vector<Receipt>& receipts,
                  const settlements::SettlementState& state = {}) {
  return match_bank_lines(lines, std::nullopt, receipts, state, {}, {});
}

// The reference points into the given proposal, so the match result has to outlive it. Another
// variant alternative records a failure and yields the static empty proposal instead of a null
// dereference.
const MatchProposal& proposed(const Proposal& proposal) {
  static const MatchProposal none;
  const auto* found = std::get_if<MatchProposal>(&proposal);
  EXPECT_NE(found, nullptr);
  return found != nullptr ? *found : none;
}

TEST(Matching, an_exact_amount_alone_on_two_receipts_proposes_nothing) {
  // 50 euros are 5000 cents, so both receipts fit equally, and neither a name nor a number in the
  // line favours one of them.
  const auto result = match({{"2025-03-05", "Someone", "Zahlung", -5000}},
                            {open_receipt("a", "Alpha", "A-1001", 50), open_receipt("b", "Beta", "B-2002", 50)});
  EXPECT_TRUE(std::holds_alternative<Unmatched>(result.proposals[0]));
  EXPECT_EQ(result.openReceipts.size(), 2u);
}

TEST(Matching, the_invoice_number_and_the_exact_amount_make_a_safe_proposal) {
  const auto result = match({{"2025-03-05", "Alpha GmbH", "RE A-10015", -5000}},
                            {open_receipt("a", "Alpha GmbH", "A-10015", 50), open_receipt("b", "Beta", "B-2002", 50)});
  const MatchProposal& p = proposed(result.proposals[0]);
  EXPECT_TRUE(p.safe);
  // Vectors compare element by element, so the order of the reasons is checked too.
  EXPECT_EQ(p.reasons, (std::vector{MatchReason::invoiceNumber, MatchReason::exactAmount, MatchReason::name}));
  ASSERT_EQ(p.payments.size(), 1u);
  // The payment keeps the negative sign of the line.
  EXPECT_EQ(p.payments[0], (ProposedPayment{"a", -5000, 0, std::nullopt}));
}

TEST(Matching, a_small_rest_is_a_cash_discount_and_a_larger_one_a_partial_payment) {
  const std::vector<Receipt> invoice{open_receipt("i", "Kunde AG", "2025-0042", 1000, "income")};
  // Of 100000 cents, 98000 leave 2000 open, which is 2 percent and counts as a discount; 90000
  // leave 10000, which is 10 percent and counts as a partial payment.
  const auto discount = match({{"2025-03-10", "Jemand", "Rechnung 2025-0042", 98000}}, invoice);
  EXPECT_EQ(proposed(discount.proposals[0]).reasons, (std::vector{MatchReason::invoiceNumber, MatchReason::cashDiscount}));
  EXPECT_FALSE(proposed(discount.proposals[0]).safe);
  const auto partial = match({{"2025-03-10", "Jemand", "Rechnung 2025-0042", 90000}}, invoice);
  EXPECT_EQ(proposed(partial.proposals[0]).reasons,
            (std::vector{MatchReason::invoiceNumber, MatchReason::partialPayment}));
  EXPECT_EQ(proposed(partial.proposals[0]).payments[0].remainingAfterCents, 10000);
}

TEST(Matching, expenses_not_filed_and_other_currencies_are_no_candidates) {
  Receipt unfiled = open_receipt("a", "Alpha", "A-1001", 50);
  unfiled.status = "Zu prüfen";
  Receipt dollars = open_receipt("b", "Beta", "B-2002", 50);
  dollars.currency = "USD";
  // Without lines there can be no proposals, so the empty openReceipts is what shows that both
  // receipts were dropped.
  const auto result = match({}, {unfiled, dollars});
  EXPECT_TRUE(result.proposals.empty());
  EXPECT_TRUE(result.openReceipts.empty());
}

TEST(Matching, several_invoices_named_in_one_line_are_proposed_together) {
  // 10000 and 20000 cents add up to the 30000 of the line, so both named invoices are paid in
  // full.
  const auto result = match({{"2025-03-10", "Kunde", "RE 2025-0042 und 2025-0043", 30000}},
                            {open_receipt("i1", "Kunde", "2025-0042", 100, "income"),
                             open_receipt("i2", "Kunde", "2025-0043", 200, "income")});
  const MatchProposal& p = proposed(result.proposals[0]);
  // The counterparty equals the vendor here, yet name is not among the reasons for a joint
  // proposal.
  EXPECT_EQ(p.reasons, (std::vector{MatchReason::invoiceNumber, MatchReason::severalInvoices}));
  ASSERT_EQ(p.payments.size(), 2u);
  EXPECT_EQ(p.payments[0].amountCents, 10000);
  EXPECT_EQ(p.payments[1].amountCents, 20000);
}

TEST(Matching, a_recorded_payment_is_found_by_amount_and_name) {
  Receipt paid = open_receipt("r", "Alpha GmbH", "A-1001", 50);
  settlements::SettlementState state;
  // The entry holds a positive 5000 although the line is -5000; the recorded payment found below
  // has the sign of the line. The dates differ by one day and still match.
  state.settlements["r"].entries.push_back(records::Entry{.id = "e1", .date = "2025-03-04", .amountCents = 5000});
  const auto result = match({{"2025-03-05", "Alpha GmbH", "Danke", -5000}}, {paid}, state);
  ASSERT_TRUE(std::holds_alternative<RecordedProposal>(result.proposals[0]));
  EXPECT_EQ(std::get<RecordedProposal>(result.proposals[0]).label, "Alpha GmbH \u00b7 A-1001");
  EXPECT_EQ(result.recorded[0], (std::vector{RecordedPayment{"r", "e1", -5000}}));
}

}  // namespace
}  // namespace moraven::bank
