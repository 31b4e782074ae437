/*
 * Tests chain the helpers: a receipt returned by issue() or draft_cancellation() carries the event
 * id that the next command must state. Once a deletion or restore has written a new event, that id
 * is outdated and the receipt has to be loaded again. restore() and in_trash() work on the
 * connection directly, past the commands.
 */
#pragma once
// A workspace with the receipt and trash commands for the restore and
// issued-deletion tests: issued invoices with their cancellation drafts made
// through the commands, receipts written as stored, and the journal rows
// they leave.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "receipts/rows.hpp"
#include "records/json.hpp"
#include "sales_documents/test_documents.hpp"
#include "trash/restore.hpp"

namespace moraven::trash {
// Must match the real signature; a difference would show up only when linking.
void register_commands(app::CommandRegistry& registry);

namespace test {

using records::Receipt;

class DocumentWorkspace : public sales_documents::test::ChainWorkspace {
 public:
  // The base class is built first, so `app` exists when the trash commands are added.
  DocumentWorkspace() { register_commands(app.commands()); }

  // An issued invoice with its PDF as the stored original.
  Receipt issue(const std::string& number, std::string_view document_type = "invoice") {
    // Turns the sample expense into income. Vendor and amounts stay the same from call to call,
    // which the tests of colliding numbers build on.
    Receipt invoice = receipts::testing_support::sample_expense();
    invoice.kind = "income";
    invoice.deductibleVatAmount = 0;
    invoice.category = "Dienstleistung";
    invoice.invoiceNumber = number;
    invoice.invoiceData =
        records::parse_json(R"({"language":"en","documentType":")" + std::string(document_type) + "\"}")
            .value();
    return saved(call("save_generated_invoice",
                      "{\"receipt\":" + records::write_json(invoice) + ",\"pdfBytes\":" +
                          receipts::testing_support::byte_array("%PDF-1.7 " + invoice.id) + "}"));
  }

  // The cancellation draft of an issued invoice.
  Receipt draft_cancellation(const Receipt& original) {
    // Dereferences the event id, so `original` must have been saved, not merely built in memory.
    return saved(call("prepare_invoice_cancellation",
                      "{\"originalId\":\"" + original.id + "\",\"expectedOriginalEventId\":\"" +
                          *original.versionEventId + "\",\"issueDate\":\"2026-08-20\",\"reason\":\"Typo\"}"));
  }

  static std::string versions(const std::vector<Receipt>& members) {
    std::string out = "[";
    // `out` is longer than its opening bracket from the second member on, so the comma stands only
    // between members.
    for (const auto& m : members)
      out +=
          (out.size() > 1 ? "," : "") + records::write_json(records::ReceiptVersion{m.id, m.versionEventId});
    return out + "]";
  }
  app::Reply delete_group(const Receipt& original, const std::vector<Receipt>& members,
                          std::optional<std::string> number = std::nullopt) {
    // Without `number` the confirmation repeats the invoice's own number.
    return call(
        "delete_issued_invoice",
        "{\"id\":\"" + original.id + "\",\"expectedMembers\":" + versions(members) +
            ",\"confirmationInvoiceNumber\":" + records::write_json(number.value_or(original.invoiceNumber)) +
            ",\"reason\":\"mistake\"}");
  }

  void trash(const Receipt& receipt) {
    auto done = delete_document(receipt);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(done) << done.error();
  }
  bool in_trash(const std::string& id) {
    auto guard = connection_guard();
    // value() demands that the query worked; has_value() then tells whether the receipt is in the
    // trash.
    return trash_state_of(guard.connection(), id).value().has_value();
  }
  std::int64_t events(const std::string& id, const std::string& kind) {
    // Counts the receipt's whole journal, so tests compare the figure before and after a step.
    return count("SELECT COUNT(*) FROM sync_events WHERE receipt_id = '" + id + "' AND kind = '" + kind +
                 "'");
  }
  Status restore(const std::string& id) {
    auto guard = connection_guard();
    // Reads the current version first, so the version check passes.
    const auto expected = receipts::load_receipt_by_id(guard.connection(), id).value().value().versionEventId;
    return restore_from_trash(guard.connection(), id, expected);
  }
};

}  // namespace test
}  // namespace moraven::trash
