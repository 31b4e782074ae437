/*
 * Covers the choice of deductible advances, their binding to a final invoice and the comparable
 * form of a reference. The fixture pairs one advance of 1190.00 with one final invoice of 5950.00;
 * receipts come from a fixed list, while payments go through the real event log of the test
 * database. Tests pay the advance first, then ask for candidates or run the check, and count
 * events to see whether something was written.
 */
#include "settlements/advance_checks.hpp"

#include <gtest/gtest.h>

#include "records/json.hpp"
#include "settlements/amounts.hpp"
#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "settlements/supersession.hpp"
#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;

const std::string kFinal = "4b1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kAdvance = "5b1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kOtherFinal = "6b1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";

// An issued invoice at 19 % of the same customer.
Receipt issued(std::string id, double gross, std::string number, std::string date, records::Object data) {
  Receipt r = receipt(std::move(id), gross, "income");
  // Splits the gross at 19 %: 1190 becomes 1000 net and 190 VAT, 5950 becomes 5000 and 950.
  r.netAmount = gross / 1.19;
  r.vatAmount = gross - r.netAmount;
  r.vatRate = 19;
  r.invoiceNumber = std::move(number);
  r.invoiceDate = std::move(date);
  r.invoiceData = records::Value(std::move(data));
  return r;
}

Receipt advance_invoice() {
  records::Object data;
  data.push_back("advanceInvoice", records::Value(true));
  return issued(kAdvance, 1190, "AR-1", "2026-01-15", std::move(data));
}

// Its 595000 cents are the room that payments and advances use up in the tests below.
Receipt final_invoice(std::vector<records::Value> refs) {
  records::Object data;
  data.push_back("advances", records::Value(records::Array(std::move(refs))));
  return issued(kFinal, 5950, "RE-9", "2026-02-10", std::move(data));
}

// Starts from the reference the code itself computes for the paid cents, so a refusal can come
// only from the one member that `change` alters.
records::Value stated(std::int64_t cents, const std::function<void(records::AdvanceInvoiceRef&)>& change = {}) {
  records::AdvanceInvoiceRef ref = payment_summary_of(advance_invoice(), cents);
  if (change) change(ref);
  return records::to_value(ref);
}

class AdvanceChecks : public WorkspaceTest {
 protected:
  void pay_advance(std::int64_t cents) {
    ASSERT_TRUE(append_payment_event(
        db(), records::SettlementSet{.receiptId = kAdvance, .settlement = paid_by({payment("2026-01-20", cents)})}));
  }
  Status check(const Receipt& final) {
    // Replaces the fixed receipts as well, so that a later state() replays the log against the
    // very invoice that was checked.
    fixed_.receipts = {final, advance_invoice()};
    return check_advance_deductions(db(), fixed_.reads(), final);
  }
  SettlementState state() { return build_settlement_state(db(), fixed_.receipts, fixed_.reads()).value(); }
  std::size_t event_count() { return load_payment_events(db()).value().size(); }
  // The draft is passed separately and not stored, so a test can vary entries and advances without
  // writing events.
  std::vector<DeductibleAdvance> deductible(const Settlement& draft = {}) {
    return deductible_advances(fixed_.receipts, state(), kFinal, draft,
                               fixed_.reads().same_partner(db()).value());
  }

  FixedReads fixed_{.receipts = {final_invoice({}), advance_invoice()}};
};

TEST_F(AdvanceChecks, a_paid_advance_stated_unchanged_is_bound_to_the_final_invoice) {
  pay_advance(119'000);
  const auto candidates = deductible();
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates.front().advance->id, kAdvance);
  // A payment in full leaves `received` empty; only a part payment states it.
  EXPECT_FALSE(payment_summary_of(advance_invoice(), 119'000).received);

  ASSERT_TRUE(check(final_invoice({stated(119'000)})));
  EXPECT_EQ(state().settlements.at(kFinal).advances, std::vector<std::string>{kAdvance});
  // One event is the payment of the advance, the other the settlement of the final invoice.
  EXPECT_EQ(event_count(), 2u);
}

TEST_F(AdvanceChecks, a_part_paid_advance_is_deducted_with_what_was_received) {
  pay_advance(100'000);
  ASSERT_EQ(deductible().size(), 1u);
  EXPECT_EQ(payment_summary_of(advance_invoice(), 100'000).received, 1000.0);
  const Receipt final = final_invoice({stated(100'000)});
  ASSERT_TRUE(check(final));
  // The amount taken off is the 1000.00 stated as received, not the advance's gross of 1190.00.
  EXPECT_EQ(advance_amount_on_invoice(final, advance_invoice()), 100'000);
}

TEST_F(AdvanceChecks, stated_advances_that_do_not_match_are_refused_and_nothing_is_written) {
  struct Case {
    std::string name;
    std::vector<records::Value> refs;
  };
  // Each entry breaks one condition. In the case stated twice the first reference is accepted, and
  // the second fails because its advance is already in the collected settlement.
  const std::vector<Case> cases = {
      {"received stated for a payment in full", {stated(119'000, [](auto& r) { r.received = 1190; })}},
      {"another invoice number", {stated(119'000, [](auto& r) { r.invoiceNumber = "AR-2"; })}},
      {"other tax figures", {stated(119'000, [](auto& r) { r.taxGroups.front().tax += 0.01; })}},
      {"stated twice", {stated(119'000), stated(119'000)}},
      {"no receipt id", {records::Value(records::Object{})}},
  };
  pay_advance(119'000);
  for (const Case& c : cases)
    EXPECT_EQ(check(final_invoice(c.refs)).error(), message("core-receipts.deductedAdvanceMismatch")) << c.name;
  // Only the payment is in the log: every refusal came before the append, even the one after an
  // accepted first reference.
  EXPECT_EQ(event_count(), 1u);
}

TEST_F(AdvanceChecks, advances_that_are_unpaid_bound_elsewhere_or_beyond_the_open_amount_are_no_candidates) {
  // Has to run before the payment, since the advance becomes a candidate with it.
  EXPECT_TRUE(deductible().empty()) << "unpaid";
  pay_advance(119'000);
  Settlement draft;
  draft.advances = {kAdvance};
  EXPECT_TRUE(deductible(draft).empty()) << "listed in the draft";
  // 595000 - 535000 leaves 60000 cents, less than the 119000 paid; the next line leaves exactly
  // 119000, which still suffices.
  EXPECT_TRUE(deductible(paid_by({payment("2026-02-11", 535'000)})).empty()) << "600.00 open";
  EXPECT_EQ(deductible(paid_by({payment("2026-02-11", 476'000)})).size(), 1u) << "1190.00 open";

  Receipt other = final_invoice({});
  other.id = kOtherFinal;
  fixed_.receipts.push_back(other);
  Settlement bound;
  bound.advances = {kAdvance};
  // This settlement is stored and not passed as a draft, so the exclusion has to come from the
  // replayed state.
  ASSERT_TRUE(append_payment_event(db(), records::SettlementSet{.receiptId = kOtherFinal, .settlement = bound}));
  EXPECT_TRUE(deductible().empty()) << "bound to another final invoice";
}

TEST_F(AdvanceChecks, the_read_form_keeps_only_texts_and_numbers) {
  // The id is a number and the net a text, so both are dropped, while the rate 19 reads as 1900
  // and the tax 1.9 as 190. The bare 3 still counts as a group with nothing in it.
  const auto read = read_prior_invoice_refs(
      records::parse_json(R"({"receiptId":7,"invoiceNumber":"AR-1","taxGroups":[{"rate":19,"net":"x","tax":1.9},3],"received":1000})")
          .value());
  EXPECT_FALSE(read.receiptId);
  EXPECT_EQ(read.invoiceNumber, "AR-1");
  ASSERT_EQ(read.taxGroups.size(), 2u);
  EXPECT_EQ(read.taxGroups[0], (tax::TaxGroupAmounts{1900, std::nullopt, 190}));
  EXPECT_EQ(read.taxGroups[1], tax::TaxGroupAmounts{});
  EXPECT_EQ(read.received, 100'000);
  // An object in place of the array yields no groups at all.
  EXPECT_EQ(read_prior_invoice_refs(records::parse_json(R"({"taxGroups":{}})").value()).taxGroups.size(), 0u);
}

}  // namespace
}  // namespace moraven::settlements
