/*
 * Tests both payment guards with payment events stored in a workspace database and receipts
 * supplied by `fixed_`. The settle helper appends an event, while change and deletion run one
 * guard and turn its answer into text, empty when it accepts. A test has to fill `fixed_.receipts`
 * before it runs a guard, because the guards read the receipts through `fixed_.reads()`. The
 * counter of conflict reads in `fixed_` reveals whether a guard built the settlement state.
 */
#include "settlements/guards.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "settlements/event_log.hpp"
#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;

// The three ids have the form of version 4 UUIDs and differ only in their first digit.
const std::string kInvoice = "7e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kAdvance = "8e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kUnpaid = "9e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";

class PaymentGuards : public WorkspaceTest {
 protected:
  // Without parents an event starts a history of its own, so a second call for the same receipt
  // diverges unless it names the first event. ASSERT_TRUE leaves only this helper on failure; the
  // calling test goes on.
  void settle(const std::string& receipt_id, Settlement settlement, std::vector<std::string> parents = {},
              std::string event_id = database::new_uuid_v4()) {
    ASSERT_TRUE(store_payment_event(db(), event(std::move(event_id), receipt_id, std::move(parents),
                                                std::move(settlement)),
                                    std::nullopt));
  }

  std::string change(const Receipt& edited, bool payment_comes_along) {
    auto result = ensure_payments_allow_change(db(), fixed_.reads(), edited, payment_comes_along);
    return result ? "" : result.error();
  }

  std::string deletion(std::vector<std::string> ids) {
    auto result = ensure_no_payments_before_deletion(db(), fixed_.reads(), ids);
    return result ? "" : result.error();
  }

  FixedReads fixed_;
};

TEST_F(PaymentGuards, a_change_of_type_currency_or_amount_waits_until_payments_are_removed) {
  fixed_.receipts = {receipt(kInvoice, 119.0, "income"), receipt(kAdvance, 50.0, "income"),
                     receipt(kUnpaid, 30.0)};
  settle(kInvoice, paid_by({payment("2026-03-02", 11900)}));
  // The advance has no payments of its own; a final invoice deducts it.
  settle(kAdvance, Settlement{});
  const std::string final_invoice = "5e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
  fixed_.receipts.push_back(receipt(final_invoice, 200.0, "income"));
  settle(final_invoice, Settlement{.advances = {kAdvance}});

  const std::string refused = message("core-receipts.paymentsBeforeChange");
  struct Case {
    std::string name;
    std::string id;
    std::function<void(Receipt&)> edit;
    bool payment;
    std::string expected;
  };
  // Each edit starts from the receipt in `fixed_`, so only the field the lambda sets differs.
  // Going from 119 to 120 passes once a payment comes along, because one plain payment can be
  // replaced. Setting invoice data is refused even then, as it changes what the receipt is, and
  // the advance is refused because the final invoice deducts it.
  const std::vector<Case> cases = {
      {"notes only", kInvoice, [](Receipt& r) { r.notes = "x"; }, false, ""},
      {"the amount of a simply paid receipt", kInvoice, [](Receipt& r) { r.grossAmount = 120; }, false, refused},
      {"the amount with a new payment", kInvoice, [](Receipt& r) { r.grossAmount = 120; }, true, ""},
      {"an amount that is no number", kInvoice, [](Receipt& r) { r.grossAmount = std::nan(""); }, false, refused},
      {"the kind with a new payment, but issued now", kInvoice,
       [](Receipt& r) { r.invoiceData = records::Value(records::Object{}); }, true, refused},
      {"the currency of an advance, even with a payment", kAdvance, [](Receipt& r) { r.currency = "USD"; }, true,
       refused},
      {"the type of a receipt without payments", kUnpaid, [](Receipt& r) { r.kind = "income"; }, false, ""},
      {"a new receipt", "4e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e", [](Receipt&) {}, false, ""},
  };
  for (const Case& c : cases) {
    // The id of the last case matches no receipt in the list, so this blank one with amount 0 is
    // kept and stands for a new receipt.
    Receipt edited = receipt(c.id, 0);
    for (const Receipt& r : fixed_.receipts)
      if (r.id == c.id) edited = r;
    c.edit(edited);
    EXPECT_EQ(change(edited, c.payment), c.expected) << c.name;
  }
}

TEST_F(PaymentGuards, an_unchanged_receipt_is_accepted_without_building_a_state) {
  fixed_.receipts = {receipt(kInvoice, 119.0)};
  settle(kInvoice, paid_by({payment("2026-03-02", 11900)}));
  Receipt edited = fixed_.receipts.front();
  // The category is not among the fields the guard compares, so it answers before it loads
  // receipts or payments.
  edited.category = "Reisekosten";
  EXPECT_EQ(change(edited, false), "");
  // Building the state reads the receipt-journal conflicts.
  EXPECT_EQ(fixed_.conflict_reads, 0);
  edited.grossAmount = 100;
  EXPECT_EQ(change(edited, false), message("core-receipts.paymentsBeforeChange"));
  // Exactly one read: the accepted edit before caused none, the refused one built the state once.
  EXPECT_EQ(fixed_.conflict_reads, 1);
}

TEST_F(PaymentGuards, deleting_receipts_that_payments_bind_is_refused) {
  const std::string final_invoice = "5e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
  const std::string conflicted = "4e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
  Receipt final_receipt = receipt(final_invoice, 200.0, "income");
  // The invoice data gets a list of advances with one reference, whose receiptId is kUnpaid. This
  // is the only place that ties kUnpaid to the final invoice; the settlement stored below does not
  // list it.
  records::Object ref;
  ref.set("receiptId", kUnpaid);
  records::Array refs;
  refs.emplace_back(std::move(ref));
  records::Object data;
  data.set("advances", records::Value(std::move(refs)));
  final_receipt.invoiceData = records::Value(std::move(data));
  fixed_.receipts = {receipt(kInvoice, 119.0), receipt(kAdvance, 50.0, "income"), receipt(kUnpaid, 30.0, "income"),
                     final_receipt, receipt(conflicted, 10.0)};
  // An empty settlement binds nothing by itself. The next event makes this receipt an advance of
  // another one, whose id is not among the receipts in `fixed_`; the deduction still counts.
  settle(kAdvance, Settlement{});
  settle("2e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e", Settlement{.advances = {kAdvance}});
  settle(final_invoice, paid_by({payment("2026-03-02", 100)}));
  // Two devices changed the same version of this one.
  const std::string base = "10000000-0000-4000-8000-000000000001";
  // The event id is fixed here because the two events after it name it as their parent, which
  // leaves two heads.
  settle(conflicted, paid_by({payment("2026-03-02", 100)}), {}, base);
  settle(conflicted, paid_by({payment("2026-03-02", 200)}), {base});
  settle(conflicted, paid_by({payment("2026-03-02", 300)}), {base});

  const std::string refused = message("core-receipts.paymentsBeforeDeletion");
  EXPECT_EQ(deletion({}), "");
  // In this test kInvoice has no payment event at all, so nothing binds it.
  EXPECT_EQ(deletion({kInvoice}), "");
  EXPECT_EQ(deletion({kAdvance}), refused);
  EXPECT_EQ(deletion({conflicted}), refused);
  // Only the document of the final invoice mentions this receipt, and the guard reads the stated
  // advances only of invoices that are deleted in the same call.
  EXPECT_EQ(deletion({kUnpaid}), "");
  EXPECT_EQ(deletion({final_invoice}), refused);
}

}  // namespace
}  // namespace moraven::settlements
