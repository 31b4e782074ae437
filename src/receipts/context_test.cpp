/*
 * Stores receipts through write_receipt_row and reads them back through the context functions,
 * checking order, linked cancellations, payment states and suggested private shares. Helpers take
 * the connection guard in their own scope and release it on return, so a test takes its own guard
 * after the last helper call. The partner comparison and the issue texts are tested without a
 * workspace.
 */
#include "receipts/context.hpp"

#include <gtest/gtest.h>

#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "receipts/validation.hpp"

namespace moraven::receipts {
namespace {

using records::Receipt;
using testing_support::ReceiptWorkspace;
using testing_support::sample_expense;

class OrderedLoadTest : public ::testing::Test, public ReceiptWorkspace {
 protected:
  // Stores a receipt with the given date and returns its id. The id doubles as the invoice number,
  // which gives the stored receipts different numbers.
  std::string stored(std::string date) {
    records::Receipt r = sample_expense();
    r.invoiceDate = std::move(date);
    r.invoiceNumber = r.id;
    auto guard = connection_guard();
    EXPECT_TRUE(write_receipt_row(guard.connection(), r, std::nullopt));
    return r.id;
  }
};

TEST_F(OrderedLoadTest, receipts_come_in_the_order_of_the_ids_and_a_missing_or_repeated_id_fails) {
  const std::string older = stored("2025-01-01");
  const std::string newer = stored("2025-06-01");
  auto guard = connection_guard();
  // The older receipt is asked for first, the reverse of the newest-first order in which rows are
  // loaded, so a result in row order would fail.
  const std::vector<std::string> order = {older, newer};
  const auto loaded = load_receipts_in_order(guard.connection(), order);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].id, older);
  EXPECT_EQ((*loaded)[1].id, newer);
  // One list repeats a stored id, the other ends with a fresh id that no row has; both must fail
  // with the same message.
  const std::vector<std::vector<std::string>> failing = {{older, older}, {newer, database::new_uuid_v4()}};
  for (const auto& ids : failing) {
    const auto result = load_receipts_in_order(guard.connection(), ids);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), i18n::translate("core-receipts.listReceiptGone"));
  }
  // An empty list is a success with no receipts, not an error.
  EXPECT_TRUE(load_receipts_in_order(guard.connection(), {}).value().empty());
}

class ReceiptContextTest : public ::testing::Test, public ReceiptWorkspace {
 protected:
  Receipt store(Receipt r) {
    auto guard = connection_guard();
    EXPECT_TRUE(write_receipt_row(guard.connection(), r, std::nullopt));
    return r;
  }
  // Builds a filed expense with a private percent but doesn't store it, so a test can still change
  // it, as the unfiled case below does.
  static Receipt filed_expense(std::string vendor, std::string date, std::uint8_t percent,
                               std::string category = "Reisen") {
    Receipt r = sample_expense();
    r.vendor = std::move(vendor);
    r.invoiceDate = std::move(date);
    r.invoiceNumber = r.id;
    r.privatePercent = percent;
    r.category = std::move(category);
    r.status = "Abgelegt";
    return r;
  }
  // A failed load is reported and replaced by an empty context, so the helper can return a value;
  // the size assertions in the tests then stop them before they index into it.
  ReceiptContext context_of(const std::string& id) {
    auto guard = connection_guard();
    auto context = load_receipt_context(guard.connection(), id);
    EXPECT_TRUE(context) << (context ? "" : context.error());
    return context.value_or(ReceiptContext{});
  }
};

TEST_F(ReceiptContextTest, an_invoice_and_its_cancellation_come_together_with_their_states) {
  Receipt invoice = sample_expense();
  invoice.kind = "income";
  invoice.deductibleVatAmount = 0;
  invoice.status = "Abgelegt";
  invoice.invoiceDate = "2026-08-01";
  invoice.dueDate = "2026-08-15";
  // The sent entry makes this an invoice that has gone out, which the expected kept reason below
  // depends on.
  invoice.invoiceData =
      records::parse_json(R"({"deliveryHistory":[{"type":"invoice","status":"sent"}]})").value();
  store(invoice);
  Receipt cancellation = invoice;
  // The cancellation starts as a copy of the invoice, then gets an id derived from the invoice's
  // id and a link back to it.
  cancellation.id = cancellation_receipt_id(invoice.id);
  cancellation.cancelsReceiptId = invoice.id;
  cancellation.invoiceDate = "2026-08-10";
  cancellation.grossAmount = -119;
  // Replaces the copied invoice data, so the delivery history stays with the invoice alone.
  cancellation.invoiceData = records::parse_json(R"({"documentType":"cancellation"})").value();
  store(cancellation);
  // An unrelated receipt, there to show that the context leaves it out; the count of two below
  // would be wrong otherwise.
  store(filed_expense("Other", "2026-08-01", 10));

  // Either id must give the same context. The cancellation comes first because its date,
  // 2026-08-10, is later than the invoice's 2026-08-01.
  for (const auto& id : {invoice.id, cancellation.id}) {
    const ReceiptContext context = context_of(id);
    ASSERT_EQ(context.receipts.size(), 2u);
    EXPECT_EQ(context.receipts[0].id, cancellation.id);
    EXPECT_EQ(context.receipts[1].id, invoice.id);
    ASSERT_EQ(context.states.size(), 2u);
    EXPECT_EQ(context.states[1].paymentStatus, records::PaymentStatus::cancelled);
    // The due date is fixed while today comes from the system clock; a cancelled invoice must not
    // count as overdue even after 2026-08-15.
    EXPECT_FALSE(context.states[1].overdue);
    EXPECT_EQ(context.states[1].kept, i18n::translate("core-receipts.keptSentCancelled"));
    EXPECT_TRUE(context.privateShares.empty());
  }
  const std::string written = records::write_json(context_of(invoice.id));
  // Empty shares are left out of the JSON altogether instead of being written as an empty object.
  EXPECT_EQ(written.find("privateShares"), std::string::npos);

  auto guard = connection_guard();
  auto gone = load_receipt_context(guard.connection(), database::new_uuid_v4());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), i18n::translate("core-receipts.receiptNoLongerThere"));
}

TEST_F(ReceiptContextTest, private_shares_come_from_the_newest_filed_receipt_of_the_same_counterparty) {
  store(filed_expense("Müller GmbH", "2026-01-10", 40));
  store(filed_expense("Müller GmbH", "2026-03-10", 50));
  store(filed_expense("Müller GmbH", "2026-02-10", 30, "Telefon"));
  // Later than the other filed receipts, but "ue" isn't treated as "ü", so this vendor is another
  // counterparty and its 90 must not show up.
  store(filed_expense("mueller-gmbh", "2026-04-10", 90));
  Receipt unfiled = filed_expense("Müller GmbH", "2026-05-10", 70);
  // The newest receipt of the right vendor, passed over because it isn't filed.
  unfiled.status = "Zu prüfen";
  store(unfiled);
  Receipt current = sample_expense();
  // Differs from the stored name in case alone, umlaut included, and must still match.
  current.vendor = "MÜLLER gmbh";
  store(current);
  const ReceiptContext context = context_of(current.id);
  // For "Reisen", 50 from March wins over 40 from January. "Telefon" keeps its own 30, since the
  // newest receipt is sought per category.
  EXPECT_EQ(context.privateShares, (std::map<std::string, std::uint8_t>{{"Reisen", 50}, {"Telefon", 30}}));
  ASSERT_EQ(context.states.size(), 1u);
  EXPECT_EQ(context.states[0].paymentStatus, records::PaymentStatus::open);
}

TEST(SameCounterparty, a_shared_partner_outweighs_the_written_names) {
  std::vector<records::Customer> partners(3);
  partners[0].id = "p-old";
  partners[0].mergedInto = "p-new";
  partners[1].id = "p-new";
  partners[2].id = "p-other";
  const auto index = master_data::index_partners(partners);
  Receipt a = sample_expense();
  Receipt b = sample_expense();
  a.vendor = "Müller GmbH";
  b.vendor = "mueller-gmbh";
  // Without partner ids the names decide, and these two differ in their letters.
  EXPECT_FALSE(same_counterparty(a, b, index));
  a.partnerId = "p-old";
  b.partnerId = "p-new";
  // "p-old" was merged into "p-new", so both ids resolve to one partner despite the different
  // names.
  EXPECT_TRUE(same_counterparty(a, b, index));
  b.partnerId = "p-other";
  b.vendor = a.vendor;
  // The names are now equal, yet two known but different partners outweigh them.
  EXPECT_FALSE(same_counterparty(a, b, index));
  b.partnerId = "unknown";
  // An id that isn't in the list counts as no partner, so the equal names decide again.
  EXPECT_TRUE(same_counterparty(a, b, index));
}

TEST(IssueTexts, each_comes_in_the_interface_language_and_in_german) {
  // The interface language is shared state, so it is reset right after the call to keep other
  // tests unaffected. The returned text holds its own strings and stays valid after the reset.
  i18n::set_interface_language(i18n::Language::en);
  const auto text = receipt_conflict_text();
  i18n::reset_interface_language();
  EXPECT_EQ(text.german,
            "Der Beleg wurde auf Geräten unterschiedlich geändert. Bitte zuerst den Belegkonflikt klären.");
  EXPECT_EQ(text.text, std::string(i18n::translate(i18n::Language::en, "core-receipts.receiptConflict")));
  EXPECT_EQ(payment_history_incomplete_text().german,
            std::string(i18n::translate(i18n::Language::de, "core-receipts.paymentHistoryIncomplete")));
  EXPECT_FALSE(payments_contradictory_text().text.empty());
}

}  // namespace
}  // namespace moraven::receipts
