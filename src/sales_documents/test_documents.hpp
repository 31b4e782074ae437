#pragma once
// Documents of the sales chain for the tests of its rules, of deleting and
// of restoring: quotes, order confirmations, delivery notes, invoices and
// cancellations, stored as rows with their journal events as a save leaves
// them. Issued documents carry the status "Abgelegt".

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "receipts/journal.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "receipts/trash.hpp"
#include "records/json.hpp"

namespace moraven::sales_documents::test {

using records::Receipt;

// An income document of the type; `fields` are further invoice-data members
// as JSON text without braces. Each document gets its own number and amount,
// so that no two of them look like duplicates, with net, VAT and gross
// amounts that agree, so that a command may store it again.
inline Receipt document(std::string_view type, std::string_view fields = "", bool issued = true) {
  static int serial = 0;
  ++serial;
  Receipt r = receipts::testing_support::sample_expense();
  r.kind = "income";
  r.category = "Dienstleistung";
  r.deductibleVatAmount = 0;
  r.invoiceNumber = std::string(type) + "-" + std::to_string(serial);
  r.grossAmount = 100 + serial;
  r.netAmount = r.grossAmount - r.vatAmount;
  r.status = issued ? "Abgelegt" : "Zu prüfen";
  std::string data = "{\"documentType\":\"" + std::string(type) + "\"";
  if (!fields.empty()) data += "," + std::string(fields);
  r.invoiceData = records::parse_json(data + "}").value();
  return r;
}

// The refusal's text; empty when the check passes.
inline std::string refusal(const Status& status) { return status ? std::string() : status.error(); }

// The invoice-data member that makes a document follow `source`.
inline std::string follows(const Receipt& source) { return "\"referenceDocumentId\":\"" + source.id + "\""; }
// The invoice-data member `lines` from (id, quantity) pairs.
inline std::string lines(std::initializer_list<std::pair<std::string_view, double>> items) {
  std::string out = "\"lines\":[";
  for (const auto& [id, quantity] : items) {
    if (out.back() != '[') out += ",";
    out += "{\"id\":\"" + std::string(id) + "\",\"description\":\"Item " + std::string(id) +
           "\",\"quantity\":" + records::write_json(quantity) + "}";
  }
  return out + "]";
}
inline std::string decided(std::string_view decision) {
  return "\"quoteDecision\":\"" + std::string(decision) + "\"";
}

inline Receipt quote(std::string_view decision = "", std::string_view item_lines = "") {
  std::string fields(item_lines.empty() ? lines({{"a", 10}, {"b", 2}}) : std::string(item_lines));
  if (!decision.empty()) fields += "," + decided(decision);
  return document("quote", fields);
}
inline Receipt confirmation_of(const Receipt& quote, std::string_view extra = "") {
  std::string fields = follows(quote) + "," + lines({{"a", 8}, {"b", 2}});
  if (!extra.empty()) fields += "," + std::string(extra);
  return document("order-confirmation", fields);
}
inline Receipt invoice_of(const Receipt& source, std::string_view item_lines, bool issued = true) {
  return document("invoice", follows(source) + "," + std::string(item_lines), issued);
}
inline Receipt cancellation_of(const Receipt& invoice, bool issued = true) {
  Receipt r = document("cancellation", "", issued);
  r.cancelsReceiptId = invoice.id;
  return r;
}

class ChainWorkspace : public receipts::testing_support::ReceiptWorkspace {
 public:
  // A receipt row with its "upsert" event.
  Receipt store(Receipt receipt, const std::optional<std::string>& content_hash = std::nullopt) {
    auto guard = connection_guard();
    auto transaction = database::Transaction::begin(guard.connection()).value();
    EXPECT_TRUE(receipts::write_receipt_row(guard.connection(), receipt, content_hash));
    receipt.versionEventId =
        receipts::append_receipt_upsert_event(guard.connection(), receipt, content_hash).value();
    EXPECT_TRUE(transaction.commit());
    return receipt;
  }

  std::optional<std::string> current_event(const std::string& id) {
    auto guard = connection_guard();
    return receipts::load_receipt_by_id(guard.connection(), id).value().value().versionEventId;
  }

  // Puts the receipt into the trash with its "delete" event, past every rule of deleting.
  void set_deleted(const Receipt& receipt) {
    auto guard = connection_guard();
    auto transaction = database::Transaction::begin(guard.connection()).value();
    ASSERT_TRUE(receipts::set_deleted_at(guard.connection(), receipt.id));
    ASSERT_TRUE(transaction.commit());
  }

  // Moves the receipt to the trash at its current version.
  Status delete_document(const Receipt& receipt) {
    const auto expected = current_event(receipt.id);
    auto guard = connection_guard();
    return receipts::trash_receipt(guard.connection(), receipt.id, expected);
  }
};

}  // namespace moraven::sales_documents::test
