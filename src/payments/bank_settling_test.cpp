/*
 * Runs settling and stripping against a workspace database with three fixed receipts: a bill, an
 * income invoice and a loan. Accepted calls are checked by rebuilding the settlement state from
 * the stored events, refused ones by their translated message. The amounts sit next to the limits
 * of the reminder, discount and instalment rules, so a shifted boundary makes a test fail.
 */
#include "payments/bank_settling.hpp"

#include <gtest/gtest.h>

#include "i18n/language.hpp"
#include "receipts/validation.hpp"
#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "settlements/test_support.hpp"

namespace moraven::payments {
namespace {

using namespace settlements::testing_support;

const std::string kBill = "7e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kInvoice = "8e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kLoan = "9e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";

// Settling and the rebuilt state read the same fixed receipts, so both see the same gross amounts
// and reminders.
class BankSettling : public WorkspaceTest {
 protected:
  Result<std::vector<std::string>> settle(std::vector<StatementPayment> payments) {
    return settle_from_bank_line(db(), fixed_.reads(), payments);
  }
  // An empty string means the payments were accepted, and their entries then stay in the database.
  std::string refusal(std::vector<StatementPayment> payments) {
    auto settled = settle(std::move(payments));
    return settled ? "" : settled.error();
  }
  // Rebuilds the state on each call, and throws if the receipt has no settlement.
  Settlement settlement_of(const std::string& id) {
    auto state = settlements::build_settlement_state(db(), fixed_.receipts, fixed_.reads()).value();
    return state.settlements.at(id);
  }
  // Rebuilds the label that refusals carry, with an empty invoice number.
  std::string name_of(const std::string& id) {
    for (const Receipt& r : fixed_.receipts)
      if (r.id == id)
        return receipts::describe_receipt_error(i18n::interface_language(), r.vendor, r.invoiceDate, "");
    return {};
  }
  // Borrows 10,000 euros and pays back 10,600 in twelve parts. 1060000 divided by 12 gives the
  // 88333 cents the instalment test works with.
  void finance() {
    Settlement loan{.entries = {entry(EntryKind::financing, "2026-01-15", 1000000)}, .lender = "Hausbank"};
    loan.financingTerms =
        records::FinancingTerms{.totalRepaymentCents = 1060000, .termMonths = 12, .firstDueDate = "2026-02-15"};
    ASSERT_TRUE(settlements::append_payment_event(db(), records::SettlementSet{.receiptId = kLoan, .settlement = loan}));
  }
  // Indexing adds an empty list for a receipt without versions, which is why the state is not
  // const.
  std::vector<std::string> heads(const std::string& id) {
    auto state = settlements::build_settlement_state(db(), fixed_.receipts, fixed_.reads()).value();
    return state.versions[id];
  }

  // Receipt amounts are in euros and the reminder is in cents: 11900 cents are open on the bill,
  // 10000 on the invoice with 500 in charges, and 1000000 on the loan.
  FixedReads fixed_{.receipts = {receipt(kBill, 119), receipt(kInvoice, 100, "income"), receipt(kLoan, 10000)},
                    .sent_reminders = {{kInvoice, 500}}};
};

TEST_F(BankSettling, accepts_between_one_and_a_thousand_payments) {
  EXPECT_EQ(refusal({}), message("core-receipts.statementPaymentCount"));
  EXPECT_EQ(refusal(std::vector<StatementPayment>(1001, {.receiptId = kBill, .date = "2026-03-01", .amountCents = -1})),
            message("core-receipts.statementPaymentCount"));
  // A single payment passes the count, so this refusal comes from the receipt lookup.
  EXPECT_EQ(refusal({{.receiptId = "0e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e", .date = "2026-03-01", .amountCents = 5}}),
            message("core-receipts.statementReceiptGone"));
}

TEST_F(BankSettling, an_outgoing_line_pays_a_bill_in_full) {
  // The bill has no payment events yet, so the payment can leave its expected versions empty.
  const auto made = settle({{.receiptId = kBill, .date = "2026-03-01", .account = "1200", .amountCents = -11900}});
  ASSERT_TRUE(made) << made.error();
  const Settlement settlement = settlement_of(kBill);
  ASSERT_EQ(settlement.entries.size(), 1u);
  EXPECT_EQ(settlement.entries[0].id, made->at(0));
  EXPECT_EQ(settlement.entries[0].amountCents, 11900);
  EXPECT_EQ(settlement.entries[0].bankAccount, "1200");
}

TEST_F(BankSettling, reminder_charges_and_written_off_rests) {
  // Of the 1000 above the open amount only 500 can be charges; the 10500 left exceed the 10000
  // open.
  EXPECT_EQ(refusal({{.receiptId = kInvoice, .date = "2026-03-01", .amountCents = 11000}}),
            i18n::translate("core-receipts.lineMismatchesOpenAmount", {{"name", name_of(kInvoice)}}));
  ASSERT_TRUE(settle({{.receiptId = kInvoice, .date = "2026-03-01", .amountCents = 10500}}));
  Settlement settlement = settlement_of(kInvoice);
  ASSERT_EQ(settlement.entries.size(), 1u);
  EXPECT_EQ(settlement.entries[0].amountCents, 10000);
  EXPECT_EQ(settlement.entries[0].reminderCents, 500);

  // 9400 leaves 2500 of 11900, far above the 595 that five percent allow.
  EXPECT_EQ(refusal({{.receiptId = kBill, .date = "2026-03-01", .amountCents = -9400, .writeOffRest = true}}),
            i18n::translate("core-receipts.statementDiscountTooLarge", {{"name", name_of(kBill)}}));
  // 11543 leaves 357, three percent, which becomes the discount.
  ASSERT_TRUE(settle({{.receiptId = kBill, .date = "2026-03-01", .amountCents = -11543, .writeOffRest = true}}));
  settlement = settlement_of(kBill);
  ASSERT_EQ(settlement.entries.size(), 2u);
  EXPECT_EQ(settlement.entries[0].amountCents, 11543);
  EXPECT_EQ(settlement.entries[1].kind, EntryKind::discount);
  EXPECT_EQ(settlement.entries[1].amountCents, 357);

  // Refused for their number, before either amount is compared with the open one.
  EXPECT_EQ(refusal({{.receiptId = kLoan, .date = "2026-03-01", .amountCents = -1},
                     {.receiptId = kLoan, .date = "2026-03-01", .amountCents = -1}}),
            message("core-receipts.statementOnePaymentPerReceipt"));
}

TEST_F(BankSettling, instalments_are_paid_in_their_order_within_the_tolerance) {
  finance();
  const auto versions = heads(kLoan);
  const std::string name = name_of(kLoan);
  // Instalment 2 comes first in the input, and instalment 1 later in the list does not count for
  // it.
  EXPECT_EQ(refusal({{.receiptId = kLoan, .expectedVersions = versions, .date = "2026-03-15", .amountCents = -88333,
                      .instalment = 2},
                     {.receiptId = kLoan, .expectedVersions = versions, .date = "2026-02-15", .amountCents = -88333,
                      .instalment = 1}}),
            i18n::translate("core-receipts.recordInstalmentFirst", {{"number", 1}, {"name", name}}));
  // 89217 is 884 away from the planned 88333, one cent past the tolerance of 883.
  EXPECT_EQ(refusal({{.receiptId = kLoan, .expectedVersions = versions, .date = "2026-02-15", .amountCents = -89217,
                      .instalment = 1}}),
            i18n::translate("core-receipts.lineMismatchesInstalment", {{"number", 1}, {"name", name}}));
  // The loan already has a version from finance(), so leaving out the expected versions is
  // refused.
  EXPECT_EQ(refusal({{.receiptId = kLoan, .date = "2026-02-15", .amountCents = -88333, .instalment = 1}}),
            message("core-receipts.paymentsChanged"));
  // Both payments name the versions from before the call, because they are checked against the
  // state before it and end up in one event. The refusals above wrote nothing, so these versions
  // still hold. 89216 is the largest amount instalment 1 accepts.
  const auto made = settle({{.receiptId = kLoan, .expectedVersions = versions, .date = "2026-02-15",
                             .amountCents = -89216, .instalment = 1},
                            {.receiptId = kLoan, .expectedVersions = versions, .date = "2026-03-15",
                             .amountCents = -88333, .instalment = 2}});
  ASSERT_TRUE(made) << made.error();
  const Settlement settlement = settlement_of(kLoan);
  // The financing entry comes first, followed by the two repayments in input order.
  ASSERT_EQ(settlement.entries.size(), 3u);
  EXPECT_EQ(settlement.entries[1].kind, EntryKind::repayment);
  EXPECT_EQ(settlement.entries[1].amountCents + settlement.entries[1].interestCents, 89216);
  EXPECT_EQ(settlement.entries[2].id, made->at(1));
}

TEST_F(BankSettling, stripping_links_takes_out_the_entry_with_its_discount) {
  const auto made = settle({{.receiptId = kBill, .date = "2026-03-01", .amountCents = -11543, .writeOffRest = true}});
  ASSERT_TRUE(made) << made.error();
  // Only the payment is linked; its discount has to go along with it.
  const std::vector<BankLink> links{{kBill, made->at(0)}};
  ASSERT_TRUE(strip_linked_entries_from_state(db(), fixed_.reads(), links));
  auto state = settlements::build_settlement_state(db(), fixed_.receipts, fixed_.reads()).value();
  EXPECT_FALSE(state.settlements.contains(kBill));
  const auto events = settlements::load_payment_events(db()).value().size();
  // With the entry gone, neither route has anything to remove, so the number of events must stay
  // the same.
  ASSERT_TRUE(strip_linked_entries_from_state(db(), fixed_.reads(), links));
  ASSERT_TRUE(strip_linked_entries_from_history(db(), links, false));
  EXPECT_EQ(settlements::load_payment_events(db()).value().size(), events);
  // The flag alone causes this one event, as there is still nothing to remove.
  ASSERT_TRUE(strip_linked_entries_from_history(db(), links, true));
  EXPECT_EQ(settlements::load_payment_events(db()).value().size(), events + 1);
}

}  // namespace
}  // namespace moraven::payments
