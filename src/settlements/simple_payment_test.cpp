/*
 * Runs the quick payment against a workspace database and checks its answer, the resulting state
 * and often the number of stored events, as a repeat or an early refusal must add none. Receipts
 * come from `fixed_`, which tests replace or edit in memory, while payment events go through the
 * database and are read back by a replay. A write moves the heads of the history, so tests fetch
 * `heads()` anew before the next request that should get past the version check.
 */
#include "settlements/simple_payment.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "records/accounting_profile.hpp"
#include "records/json.hpp"
#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;
using records::FullPayment;
using records::FullPaymentRequest;

const std::string kInvoice = "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d";
const std::string kCancellation = "2a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d";

// With `full` set the amount comes from the receipt, so the request needs none. The empty default
// for the versions fits a receipt that has no payment history yet.
FullPaymentRequest paid_on(std::string date, std::vector<std::string> expected = {}) {
  return FullPaymentRequest{.payment = FullPayment{.date = std::move(date), .full = true},
                            .expectedVersions = std::move(expected)};
}

// Fixture with one income receipt of 119 euros, that is 11'900 cents in the checks.
class SimplePayment : public WorkspaceTest {
 protected:
  void SetUp() override {
    records::AccountingProfile profile;
    profile.bankAccount = "1200";
    profile.cashAccount = "1000";
    // New payments take their account from this profile, so it has to be stored before the first
    // request.
    ASSERT_TRUE(database::write_setting(db(), "accounting_profile", records::write_json(profile)));
  }
  // Calls the step that leaves the transaction to its caller, so whatever a refused call had
  // written would show up in `events()`.
  Status apply(const FullPaymentRequest& request, std::optional<std::int64_t> expected = {},
               const std::string& id = kInvoice) {
    return apply_settlement_change(db(), fixed_.reads(), id, request, expected);
  }
  std::vector<records::PaymentEvent> events() { return load_payment_events(db()).value(); }
  // Built anew on each call, so an edit to `fixed_.receipts` counts from the next call on.
  SettlementState state() { return build_settlement_state(db(), fixed_.receipts, fixed_.reads()).value(); }
  // Indexing gives an empty list for a receipt without events, where `at` would throw.
  std::vector<std::string> heads() { return state().versions[kInvoice]; }

  FixedReads fixed_{.receipts = {receipt(kInvoice, 119, "income")}};
};

TEST_F(SimplePayment, an_unpaid_invoice_is_marked_paid_moved_and_unpaid_again) {
  ASSERT_TRUE(apply(paid_on("2025-03-31")));
  ASSERT_EQ(events().size(), 1u);
  const Settlement first = state().settlements.at(kInvoice);
  ASSERT_EQ(first.entries.size(), 1u);
  const Entry& entry = first.entries.front();
  EXPECT_EQ(entry.kind, EntryKind::payment);
  EXPECT_EQ(entry.date, "2025-03-31");
  EXPECT_EQ(entry.amountCents, 11'900);
  EXPECT_FALSE(entry.eurAmountCents);
  EXPECT_EQ(entry.bankAccount, "1200");

  // The same payment again writes nothing; with the old versions it is refused.
  ASSERT_TRUE(apply(paid_on("2025-03-31", heads())));
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(apply(paid_on("2025-03-31")).error(), message("core-receipts.paymentsChanged"));

  ASSERT_TRUE(apply(paid_on("2025-04-02", heads())));
  // `entry` still refers to `first`, the copy taken before the move, so this compares the old id
  // with the new one.
  EXPECT_EQ(state().settlements.at(kInvoice).entries.front().id, entry.id);

  // A request without a payment removes it. That is a third event, holding an empty settlement,
  // after which the state no longer lists the receipt.
  ASSERT_TRUE(apply(FullPaymentRequest{.expectedVersions = heads()}));
  EXPECT_EQ(events().size(), 3u);
  EXPECT_FALSE(state().settlements.contains(kInvoice));
  // Removing once more changes nothing, so the count stays at three.
  ASSERT_TRUE(apply(FullPaymentRequest{.expectedVersions = heads()}));
  EXPECT_EQ(events().size(), 3u);
}

TEST_F(SimplePayment, refusals_write_nothing) {
  Receipt cancellation = receipt(kCancellation, 0, "income");
  cancellation.cancelsReceiptId = kInvoice;
  Receipt usd = receipt(kInvoice, 100, "income");
  usd.currency = "USD";
  auto with_eur = [](std::int64_t cents) {
    FullPaymentRequest request = paid_on("2025-03-31");
    request.payment->eurAmountCents = cents;
    return request;
  };
  struct Case {
    std::string name;
    Receipt receipt;
    FullPaymentRequest request;
    std::string key;
  };
  // Rows about dates carry a usable amount and rows about amounts a valid date, so each reaches
  // the check it is named for. The amount that is too large lies one cent above the limit.
  const std::vector<Case> cases = {
      {"one-digit month", receipt(kInvoice, 119, "income"), paid_on("2025-3-31"), "core-receipts.paymentDateInvalid"},
      {"no such day", receipt(kInvoice, 119, "income"), paid_on("2025-02-30"), "core-receipts.paymentDateInvalid"},
      {"not a date", receipt(kInvoice, 119, "income"), paid_on("gestern"), "core-receipts.paymentDateInvalid"},
      {"paid without amount", receipt(kInvoice, 0, "income"), paid_on("2025-03-31"),
       "core-receipts.paidWithoutAmount"},
      {"nothing to refund", cancellation, paid_on("2025-03-31"), "core-receipts.nothingToRefund"},
      {"EUR amount 0", usd, with_eur(0), "core-receipts.eurPaymentInvalid"},
      {"EUR amount too large", usd, with_eur(10'000'000'000'001), "core-receipts.eurPaymentInvalid"},
      {"EUR amount of the other sign", usd, with_eur(-9'000), "core-receipts.eurPaymentInvalid"},
  };
  for (const Case& c : cases) {
    // Each case replaces the whole list; the cancellation has an id of its own, which is why the
    // id is passed along.
    fixed_.receipts = {c.receipt};
    EXPECT_EQ(apply(c.request, std::nullopt, c.receipt.id).error(), message(c.key)) << c.name;
  }
  // The list still holds the last case's receipt, so the lookup of this other id fails before any
  // check of the payment.
  EXPECT_EQ(apply(paid_on("2025-03-31"), std::nullopt, "3a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d").error(),
            message("core-receipts.saveReceiptFirst"));
  EXPECT_TRUE(events().empty());
}

TEST_F(SimplePayment, an_eur_amount_is_kept_only_for_a_receipt_in_another_currency) {
  FullPaymentRequest request = paid_on("2025-03-31");
  request.payment->eurAmountCents = 9'000;
  ASSERT_TRUE(apply(request));
  EXPECT_FALSE(state().settlements.at(kInvoice).entries.front().eurAmountCents);

  // Date and amount stay the same, but the euro amount now counts. The settlement therefore
  // differs from the stored one and is written instead of being taken for a repeat.
  fixed_.receipts.front().currency = "USD";
  request.expectedVersions = heads();
  ASSERT_TRUE(apply(request));
  EXPECT_EQ(state().settlements.at(kInvoice).entries.front().eurAmountCents, 9'000);
}

TEST_F(SimplePayment, part_payments_and_diverged_histories_belong_to_the_dialog) {
  // 5'000 + 6'900 make the full 11'900, yet two entries are not one plain payment, so both moving
  // and removing are refused.
  ASSERT_TRUE(append_payment_event(
      db(), records::SettlementSet{.receiptId = kInvoice,
                                   .settlement = paid_by({payment("2025-03-01", 5'000), payment("2025-03-02", 6'900)})}));
  EXPECT_EQ(apply(paid_on("2025-03-31", heads())).error(), message("core-receipts.paymentsInDialog"));
  EXPECT_EQ(apply(FullPaymentRequest{.expectedVersions = heads()}).error(), message("core-receipts.paymentsInDialog"));

  // A second device changed the same history independently.
  const std::string root = heads().front();
  // Two events that name the same parent leave the history with two heads.
  ASSERT_TRUE(store_payment_event(db(), event(database::new_uuid_v4(), kInvoice, {root},
                                              paid_by({payment("2025-03-05", 11'900)})),
                                  std::nullopt));
  ASSERT_TRUE(store_payment_event(db(), event(database::new_uuid_v4(), kInvoice, {root},
                                              paid_by({payment("2025-03-06", 11'900)})),
                                  std::nullopt));
  const std::vector<std::string> both = heads();
  ASSERT_EQ(both.size(), 2u);
  // The order of the expected versions must not matter: reversed, they still get past the version
  // check and reach the refusal for the diverged history.
  const std::vector<std::string> reversed(both.rbegin(), both.rend());
  EXPECT_EQ(apply(paid_on("2025-03-31", reversed)).error(), message("core-receipts.paymentHistoryDiverged"));
  // The common parent is no longer a head, so this request counts as outdated, which is found
  // before the divergence.
  EXPECT_EQ(apply(paid_on("2025-03-31", {root})).error(), message("core-receipts.paymentsChanged"));
  EXPECT_EQ(events().size(), 3u);
}

TEST_F(SimplePayment, a_payment_follows_the_receipt_to_its_new_total) {
  ASSERT_TRUE(apply(paid_on("2025-03-31")));
  fixed_.receipts.front().grossAmount = 238;
  fixed_.receipts.front().netAmount = 238;
  // The stored payment of 11'900 matches the amount before the edit, so it may be replaced by one
  // of 23'800.
  ASSERT_TRUE(apply(paid_on("2025-03-31", heads()), 11'900));
  EXPECT_EQ(state().settlements.at(kInvoice).entries.front().amountCents, 23'800);
  // By now the payment is 23'800, so expecting 11'900 no longer fits and the request is turned
  // away.
  EXPECT_EQ(apply(paid_on("2025-03-31", heads()), 11'900).error(), message("core-receipts.paymentsInDialog"));
}

TEST_F(SimplePayment, a_payment_history_with_a_missing_parent_is_refused_with_its_conflict) {
  // The parent is a fresh random id that no stored event has.
  ASSERT_TRUE(store_payment_event(db(), event(database::new_uuid_v4(), kInvoice, {database::new_uuid_v4()}),
                                  std::nullopt));
  const auto refused = apply(paid_on("2025-03-31", heads()));
  ASSERT_FALSE(refused);
  const auto conflicts = state().conflicts;
  ASSERT_FALSE(conflicts.empty());
  // The event's own id is the head, so the version check passes; the refusal carries the
  // conflict's message instead of a general one.
  EXPECT_EQ(refused.error(), conflicts.front().message);
}

}  // namespace
}  // namespace moraven::settlements
