/*
 * Drives the payment commands by name through a receipt workspace, with JSON arguments built as
 * text, and checks both the replies and the payment events that end up stored. The fixture
 * registers the commands and wraps the calls. Tests usually store a receipt first, pay or settle
 * it, then read its heads back, because each save must name the versions it builds on. Diverged
 * histories are made by writing events directly to the log. Refusals are compared with translated
 * messages, which also pins down the order in which the checks answer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "i18n/translate.hpp"
#include "receipts/test_support.hpp"
#include "records/json.hpp"
#include "records/settlement.hpp"
#include "records/variants.hpp"
#include "settlements/event_log.hpp"
#include "settlements/validation.hpp"

namespace moraven::payments {
// Declared by hand as no header included here provides it. The signature and namespace must match
// the definition, or the test does not link.
void register_commands(app::CommandRegistry& registry);

namespace {

using receipts::testing_support::byte_array;
using receipts::testing_support::ReceiptWorkspace;
using receipts::testing_support::sample_expense;
using records::Entry;
using records::EntryKind;
using records::Receipt;
using records::Settlement;

// Expected messages are looked up by key, so a change of wording does not break the tests.
std::string text(std::string_view key) { return i18n::translate(key); }

// An income receipt without a document of its own, dated as given.
Receipt income(std::string date, double gross = 119) {
  Receipt r = sample_expense();
  r.kind = "income";
  r.deductibleVatAmount = 0;
  r.category = "Dienstleistung";
  r.invoiceDate = std::move(date);
  r.grossAmount = gross;
  // The net amount is rounded to cents and the VAT is what remains, so the two add up to the
  // gross: 119 gives 100 and 19, 595 gives 500 and 95.
  r.netAmount = std::round(gross / 1.19 * 100) / 100;
  r.vatAmount = std::round((gross - r.netAmount) * 100) / 100;
  return r;
}

// Gives the JSON form of an optional text, with its quotes, or a bare null, ready to be put into a
// request.
std::string quoted(const std::optional<std::string>& value) { return value ? records::write_json(*value) : "null"; }

class PaymentCommands : public ::testing::Test, public ReceiptWorkspace {
 protected:
  // Registers the commands once per test, as each test gets its own fixture; without this the
  // names used below would not be known to the app.
  PaymentCommands() { register_commands(app.commands()); }

  Receipt stored(Receipt receipt) { return saved(call("save_receipt", save_args(receipt, false))); }

  Receipt issued(Receipt receipt) {
    return saved(call("save_generated_invoice", "{\"receipt\":" + records::write_json(receipt) +
                                                    ",\"pdfBytes\":" + byte_array("%PDF-1.7 document") + "}"));
  }

  // The guard ends with this function, so a test can issue the next command right away without
  // still holding the connection.
  std::vector<records::PaymentEvent> events() {
    auto guard = connection_guard();
    return settlements::load_payment_events(guard.connection()).value();
  }

  // Reads the receipt's current heads out of its payment context. A receipt with no settlement
  // versions gives an empty list, and the result is what the next save has to pass as its expected
  // versions.
  std::vector<std::string> heads_of(const std::string& receipt_id) {
    const auto reply = call("payment_context", R"({"receiptId":")" + receipt_id + "\"}");
    EXPECT_TRUE(reply.ok()) << reply.text();
    const auto context = records::parse_json(reply.text()).value();
    std::vector<std::string> heads;
    if (const auto* versions = context.find("payments")->find("settlementVersions")->find(receipt_id))
      for (const auto& head : versions->as_array()) heads.push_back(head.as_string());
    return heads;
  }

  // Sends a quick payment. No date means a null payment, and a date asks for full payment without
  // naming an amount. The receipt version comes from the object passed in, so a test can fake a
  // stale one by changing its copy.
  app::Reply pay(const Receipt& receipt, std::optional<std::string> date, const std::vector<std::string>& expected) {
    const std::string payment = date ? R"({"date":")" + *date + R"(","full":true})" : "null";
    return call("save_receipt_full_payment", R"({"receiptId":")" + receipt.id + R"(","receiptVersion":)" +
                                                 quoted(receipt.versionEventId) + R"(,"request":{"payment":)" +
                                                 payment + R"(,"expectedVersions":)" +
                                                 records::write_json(expected) + "}}");
  }

  // Sends a whole settlement. The advance versions are raw JSON text and default to an empty
  // object, so a settlement that names an advance is sent without that advance's version unless
  // the test supplies it.
  app::Reply save_settlement(const Receipt& receipt, const Settlement& settlement,
                             const std::vector<std::string>& expected, std::string advance_versions = "{}") {
    return call("save_receipt_payments",
                R"({"request":{"receiptId":")" + receipt.id + R"(","receiptVersion":)" +
                    quoted(receipt.versionEventId) + R"(,"expectedVersions":)" + records::write_json(expected) +
                    R"(,"settlement":)" + records::write_json(settlement) + R"(,"advanceVersions":)" +
                    advance_versions + "}}");
  }

  // Writes an event straight to the log, past the version checks of the commands, which is how a
  // test gets two competing heads. The function returns void because ASSERT_TRUE needs that; a
  // failure leaves only this helper, not the calling test.
  void append(const records::PaymentEvent& event) {
    auto guard = connection_guard();
    ASSERT_TRUE(settlements::store_payment_event(guard.connection(), event, std::nullopt));
  }
};

Entry part(std::string date, std::int64_t cents, EntryKind kind = EntryKind::payment) {
  return settlements::new_settlement_entry(kind, std::move(date), cents);
}

// A settlement with one financing entry of 1,000,000 cents. The total is the whole sum to repay,
// so 1,060,000 means 60,000 cents on top of the amount financed.
Settlement financed(std::int64_t total, std::uint16_t months) {
  Settlement settlement{.entries = {part("2026-01-15", 1000000, EntryKind::financing)}, .lender = "Hausbank"};
  settlement.financingTerms =
      records::FinancingTerms{.totalRepaymentCents = total, .termMonths = months, .firstDueDate = "2026-02-15"};
  return settlement;
}

TEST_F(PaymentCommands, the_financing_preview_answers_the_plan_null_or_the_validation_message) {
  // 1,060,000 over 12 months is 88,333.33, so the instalments are rounded down to 88,333. Twelve
  // of these make 1,059,996, and the missing 4 cents go to the last one, which becomes 88,337.
  auto reply = call("financing_schedule", R"({"settlement":)" + records::write_json(financed(1060000, 12)) + "}");
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto rows = records::parse_json(reply.text()).value().as_array();
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0].find("amountCents")->as_double(), 88333);
  EXPECT_EQ(rows[11].find("amountCents")->as_double(), 88337);

  Settlement plain{.entries = {part("2026-01-15", 100)}};
  reply = call("financing_schedule", R"({"settlement":)" + records::write_json(plain) + "}");
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(reply.text(), "null");

  Settlement exceeded = financed(1000000, 12);
  Entry repaid = part("2026-02-15", 900000, EntryKind::repayment);
  // The interest counts on top of the repayment: 900,000 and 200,000 make 1,100,000, over the
  // agreed 1,000,000. Neither figure alone would exceed it.
  repaid.interestCents = 200000;
  exceeded.entries.push_back(repaid);
  reply = call("financing_schedule", R"({"settlement":)" + records::write_json(exceeded) + "}");
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(reply.text(), text("core-receipts.instalmentsExceedContract"));
}

TEST_F(PaymentCommands, a_quick_payment_is_stored_once_and_refused_on_stale_versions) {
  const Receipt receipt = stored(sample_expense());
  // Clearing the payment of a receipt that has none succeeds but must not leave an event in the
  // log.
  auto reply = pay(receipt, std::nullopt, {});
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(reply.text(), "null");
  EXPECT_TRUE(events().empty());

  reply = pay(receipt, "2025-03-31", {});
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto stored_events = events();
  ASSERT_EQ(stored_events.size(), 1u);
  const auto& settlement = settlements::settlement_change(stored_events[0]).settlement;
  ASSERT_EQ(settlement.entries.size(), 1u);
  // The request named no amount, so the 11,900 cents were worked out from the stored receipt.
  EXPECT_EQ(settlement.entries[0].amountCents, 11900);
  EXPECT_FALSE(settlement.entries[0].eurAmountCents.has_value());

  const auto heads = heads_of(receipt.id);
  ASSERT_EQ(heads.size(), 1u);
  // The same payment again with the current heads is accepted without a new event, while the same
  // request with no heads is refused: the version check applies even if nothing would change.
  EXPECT_TRUE(pay(receipt, "2025-03-31", heads).ok());
  EXPECT_EQ(events().size(), 1u);
  reply = pay(receipt, "2025-03-31", {});
  EXPECT_EQ(reply.text(), text("core-receipts.paymentsChanged"));

  Receipt changed = receipt;
  // An unknown version on a known receipt and an unknown receipt id are told apart by their
  // messages.
  changed.versionEventId = "3b1f7c7e-2a57-4c55-9f7e-6b1d9f8e0a11";
  EXPECT_EQ(pay(changed, "2025-03-31", heads).text(), text("core-receipts.receiptChanged"));
  changed.id = "4b1f7c7e-2a57-4c55-9f7e-6b1d9f8e0a11";
  EXPECT_EQ(pay(changed, "2025-03-31", {}).text(), text("core-receipts.receiptNoLongerThere"));
}

TEST_F(PaymentCommands, a_whole_settlement_is_saved_with_all_heads_as_parents) {
  const Receipt receipt = stored(sample_expense());
  const Settlement first{.entries = {part("2026-08-20", 5000)}};
  const Settlement second{.entries = {part("2026-08-21", 6900)}};
  const std::string root_a = "0a1f7c7e-2a57-4c55-9f7e-6b1d9f8e0a11";
  const std::string root_b = "0b1f7c7e-2a57-4c55-9f7e-6b1d9f8e0a11";
  const std::string device = "0b6f3f0a-1d5e-4c1f-9a61-3a3d2b1c0d01";
  // Both events name no parents, so neither replaces the other and the receipt has two heads. They
  // are five minutes apart, which decides their order in the context.
  append({.formatVersion = settlements::kPaymentEventFormat, .eventId = root_a, .deviceId = device,
          .occurredAt = "2026-08-22T10:00:00.000Z",
          .change = records::SettlementSet{.receiptId = receipt.id, .settlement = first}});
  append({.formatVersion = settlements::kPaymentEventFormat, .eventId = root_b, .deviceId = device,
          .occurredAt = "2026-08-22T10:05:00.000Z",
          .change = records::SettlementSet{.receiptId = receipt.id, .settlement = second}});

  const auto reply = call("payment_context", R"({"receiptId":")" + receipt.id + "\"}");
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto context = records::parse_json(reply.text()).value();
  const auto& versions = context.find("conflictVersions")->as_array();
  ASSERT_EQ(versions.size(), 2u);
  // The newer event comes first, so the settlement of 10:05 is at the front.
  EXPECT_EQ(records::read_json<Settlement>(records::write_json(versions[0])).value(), second);
  EXPECT_EQ(context.find("receipts")->as_array().size(), 1u);

  // A quick payment cannot settle a diverged history, even when it names both heads.
  EXPECT_EQ(pay(receipt, "2026-08-23", {root_b, root_a}).text(), text("core-receipts.paymentHistoryDiverged"));
  EXPECT_EQ(save_settlement(receipt, first, {root_a}).text(), text("core-receipts.paymentsChanged"));
  // Naming one head twice gives the right count but not the right set, and must be refused like
  // naming only one.
  EXPECT_EQ(save_settlement(receipt, first, {root_a, root_a}).text(), text("core-receipts.paymentsChanged"));

  // The merged entries of 5,000 and 6,900 cents make exactly the 11,900 of the receipt, so the
  // amount check has nothing to object to.
  Settlement merged{.entries = {first.entries[0], second.entries[0]}};
  merged.entries[0].vatEurCents = 100;
  // The heads are passed in reverse order on purpose; the parents are stored sorted, as the check
  // below shows.
  const auto saved_reply = save_settlement(receipt, merged, {root_b, root_a});
  ASSERT_TRUE(saved_reply.ok()) << saved_reply.text();
  const auto stored_events = events();
  ASSERT_EQ(stored_events.size(), 3u);
  // The merge is the only event with parents, as both roots have none. The pointer refers into
  // stored_events, which must stay in scope while it is used.
  const records::PaymentEvent* last = nullptr;
  for (const auto& event : stored_events)
    if (!settlements::settlement_change(event).parents.empty()) last = &event;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(settlements::settlement_change(*last).parents, (std::vector<std::string>{root_a, root_b}));
  // The VAT in euro belongs to foreign-currency income only.
  EXPECT_FALSE(settlements::settlement_change(*last).settlement.entries[0].vatEurCents.has_value());
  // With both roots as parents the history is joined again and has a single head.
  EXPECT_EQ(heads_of(receipt.id), std::vector<std::string>{last->eventId});
}

TEST_F(PaymentCommands, a_settlement_paying_more_than_the_receipt_is_refused_and_nothing_stored) {
  const Receipt receipt = stored(sample_expense());
  // The discount counts towards the sum: 10,000 and 1,901 make 11,901, one cent more than the
  // receipt's 11,900.
  const Settlement over{.entries = {part("2026-08-20", 10000), part("2026-08-21", 1901, EntryKind::discount)}};
  EXPECT_EQ(save_settlement(receipt, over, {}).text(), text("core-receipts.paymentsContradictory"));
  EXPECT_TRUE(events().empty());
  Settlement two_financings = financed(1000000, 12);
  two_financings.financingTerms.reset();
  // These entries also exceed the receipt by far, so the expected message shows that the rule of a
  // single financing answers before the amounts are compared.
  two_financings.entries.push_back(part("2026-01-16", 100, EntryKind::financing));
  EXPECT_EQ(save_settlement(receipt, two_financings, {}).text(), text("core-receipts.oneFinancing"));
  // The settlement still pays too much in the next two cases, yet the answers concern the receipt:
  // its existence and version are checked before the amounts.
  Receipt missing = receipt;
  missing.id = "5b1f7c7e-2a57-4c55-9f7e-6b1d9f8e0a11";
  EXPECT_EQ(save_settlement(missing, over, {}).text(), text("core-receipts.saveReceiptFirst"));
  Receipt stale = receipt;
  stale.versionEventId.reset();
  EXPECT_EQ(save_settlement(stale, over, {}).text(), text("core-receipts.receiptChangedOrDraft"));
}

TEST_F(PaymentCommands, an_advance_needs_its_version_and_must_be_there) {
  const Receipt invoice = stored(income("2026-08-14", 595));
  const Receipt advance = stored(income("2026-08-01"));
  Settlement settlement{.advances = {advance.id}};
  // The advance exists, but its version was not sent along, and that is treated like a changed
  // receipt.
  EXPECT_EQ(save_settlement(invoice, settlement, {}).text(), text("core-receipts.advanceReceiptChanged"));
  // No version is sent for this id either; that the receipt is missing is reported first.
  settlement.advances = {"6b1f7c7e-2a57-4c55-9f7e-6b1d9f8e0a11"};
  EXPECT_EQ(save_settlement(invoice, settlement, {}).text(), text("core-receipts.advanceReceiptMissing"));
}

TEST_F(PaymentCommands, advance_candidates_answer_an_invalid_draft_with_its_message) {
  // Using one entry object twice makes the draft invalid in itself, whatever receipt it is meant
  // for.
  const Entry twice = part("2026-08-20", 100);
  const Settlement draft{.entries = {twice, twice}};
  // No receipt has the id x, and the reply is still about the draft, because the command validates
  // it before it looks at any receipt.
  const auto reply = call("advance_candidates", R"({"receiptId":"x","settlement":)" + records::write_json(draft) + "}");
  EXPECT_EQ(reply.text(), text("core-receipts.paymentDataInvalid"));
  EXPECT_EQ(reply.text(), settlements::validate_settlement(draft).error());
}

TEST_F(PaymentCommands, an_unsaved_final_invoice_lists_the_paid_advance_of_its_customer) {
  Receipt advance = income("2026-08-01");
  advance.invoiceNumber = "AB-1";
  advance = stored(advance);
  // The advance has to be paid, as the test expects the listed row to say so.
  ASSERT_TRUE(pay(advance, "2026-08-02", {}).ok());

  // Copying the stored advance keeps the customer the same. The new id is never saved, so the
  // command has to work from the receipt in the request and not from a stored one.
  Receipt final_invoice = advance;
  final_invoice.id = "7b1f7c7e-2a57-4c55-9f7e-6b1d9f8e0a11";
  final_invoice.invoiceDate = "2026-08-20";
  final_invoice.invoiceNumber = "SR-1";
  final_invoice.grossAmount = 595;
  final_invoice.netAmount = 500;
  final_invoice.vatAmount = 95;
  final_invoice.invoiceData = records::parse_json(R"({"language":"de"})").value();
  auto reply = call("invoice_advances_of", "{\"receipt\":" + records::write_json(final_invoice) + "}");
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto listed = records::parse_json(reply.text()).value().as_array();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].find("invoice")->find("receiptId")->as_string(), advance.id);
  // The full amount states nothing as received.
  const auto* received = listed[0].find("invoice")->find("received");
  EXPECT_TRUE(received == nullptr || received->is_null());
  ASSERT_NE(listed[0].find("deduction"), nullptr);
  EXPECT_TRUE(listed[0].find("paid")->as_bool());
  EXPECT_TRUE(listed[0].find("sameOrder")->as_bool());
}


TEST_F(PaymentCommands, the_dialog_of_a_final_invoice_offers_the_paid_advance_of_its_customer_only) {
  Receipt advance = income("2026-08-01");
  advance.invoiceNumber = "AB-1";
  advance = stored(advance);
  ASSERT_TRUE(pay(advance, "2026-08-02", {}).ok());
  // The same amount paid by another customer is no advance of this one.
  Receipt other = income("2026-08-01");
  // Apart from the invoice number, the vendor is the only difference from the first advance, so it
  // alone must keep this receipt out.
  other.vendor = "Andere Kundin GmbH";
  other.invoiceNumber = "AB-2";
  other = stored(other);
  ASSERT_TRUE(pay(other, "2026-08-02", {}).ok());

  Receipt final_invoice = income("2026-08-20", 595);
  final_invoice.vendor = advance.vendor;
  final_invoice.invoiceNumber = "SR-1";
  // The invoice data makes the context treat the receipt as one that may deduct part payments.
  // Unlike in the test before, the invoice is then saved, because the context is asked for by id.
  final_invoice.invoiceData = records::parse_json(R"({"language":"de"})").value();
  final_invoice = stored(final_invoice);

  const auto reply = call("payment_context", R"({"receiptId":")" + final_invoice.id + "\"}");
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto context = records::parse_json(reply.text()).value();
  std::vector<std::string> ids;
  for (const auto& receipt : context.find("receipts")->as_array()) ids.push_back(receipt.find("id")->as_string());
  // In the order of the receipt list: the newest first.
  EXPECT_EQ(ids, (std::vector<std::string>{final_invoice.id, advance.id}));
  // The amounts are keyed by receipt id and given in cents, so the advance of 119.00 appears as
  // 11,900 and the other customer's receipt has no entry.
  const auto* amounts = context.find("advanceCents");
  ASSERT_NE(amounts, nullptr);
  ASSERT_NE(amounts->find(advance.id), nullptr);
  EXPECT_EQ(amounts->find(advance.id)->as_double(), 11900);
  EXPECT_EQ(amounts->find(other.id), nullptr);
  std::vector<std::string> rows;
  for (const auto& row : context.find("payments")->find("receiptPayments")->as_array())
    rows.push_back(row.find("receiptId")->as_string());
  // The payments are narrowed to the related receipts as well. The final invoice is related but
  // unpaid, so it has no row.
  EXPECT_EQ(rows, std::vector<std::string>{advance.id});
  EXPECT_NE(context.find("payments")->find("settlements")->find(advance.id), nullptr);
  EXPECT_EQ(context.find("payments")->find("settlements")->find(other.id), nullptr);
}

}  // namespace
}  // namespace moraven::payments
