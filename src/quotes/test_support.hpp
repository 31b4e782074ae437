/*
 * Gives the quote tests a fixture that builds each command's JSON arguments and sends them through
 * the app's command registry, so the tests exercise argument parsing as well as the rules behind
 * it. Static helpers derive follow-up documents from a stored quote without storing them; a test
 * may alter such a document before passing it to confirm or deliver. The short forms decide,
 * confirm and cancel look up the current version first, while decide_seen and confirm_seen take it
 * from the caller, which makes stale requests possible.
 */
#pragma once
// The quote chain's commands over a workspace of stored chain documents: the
// arguments as the interface sends them, and new follow-up documents made
// from a stored quote the way the interface makes them.

#include <optional>
#include <string>
#include <string_view>

#include "app/command_registry.hpp"
#include "records/json.hpp"
#include "sales_documents/test_documents.hpp"

namespace moraven::quotes {

void register_commands(app::CommandRegistry& registry);

namespace test {

using records::Receipt;
using sales_documents::test::document;
using sales_documents::test::follows;
using sales_documents::test::lines;

class QuoteCommands : public sales_documents::test::ChainWorkspace {
 public:
  // The base class is constructed first, so the app already exists when the quote commands are
  // added to it.
  QuoteCommands() { register_commands(app.commands()); }

  // Writes the value as a JSON string with its quotes and escapes, ready to be joined into the
  // arguments: abc becomes "abc".
  static std::string text(std::string_view value) { return records::write_json(std::string(value)); }
  static std::string pdf() { return receipts::testing_support::byte_array("%PDF-1.7 document"); }

  app::Reply decide(const std::string& id, std::string_view decision, std::string_view date = "2026-09-01") {
    return decide_seen(id, current_event(id), decision, date);
  }
  app::Reply decide_seen(const std::string& id, const std::optional<std::string>& expected,
                         std::string_view decision, std::string_view date) {
    return call("record_quote_decision", "{\"id\":" + text(id) + ",\"expectedEventId\":" +
                                             records::write_json(expected) + ",\"decision\":" + text(decision) +
                                             ",\"decidedAt\":" + text(date) + "}");
  }

  // A new order confirmation of every quote line as quoted.
  static Receipt confirmation_for(const Receipt& quote) {
    Receipt r = quote;
    // The copy still has the quote's identity. It needs its own id and no version, or it would
    // pass for a change to the quote.
    r.id = database::new_uuid_v4();
    r.versionEventId.reset();
    r.status = "Zu prüfen";
    // Shared by all calls in the process, so two confirmations of one quote get different numbers,
    // such as AB-1 and AB-2.
    static int serial = 0;
    r.invoiceNumber = "AB-" + std::to_string(++serial);
    records::Object& data = r.invoiceData->as_object();
    data.set("documentType", "order-confirmation");
    data.set("referenceDocumentId", quote.id);
    data.set("referenceInvoiceNumber", quote.invoiceNumber);
    // Keeps the lines as quoted beside the confirmed ones. A test that later replaces lines, for
    // instance to confirm a smaller quantity, leaves this copy unchanged.
    data.set("quoteLines", *data.find("lines"));
    records::Object kept;
    // The decision belongs to the quote alone. Copying the other members into a second object
    // avoids removing entries from the one being looped over.
    for (const auto& member : data)
      if (member.key != "quoteDecision" && member.key != "quoteDecidedAt") kept.set(member.key, member.value);
    data = std::move(kept);
    return r;
  }
  app::Reply confirm(const std::string& quote_id, const Receipt& confirmation) {
    return confirm_seen(quote_id, current_event(quote_id), confirmation);
  }
  app::Reply confirm_seen(const std::string& quote_id, const std::optional<std::string>& expected,
                          const Receipt& confirmation) {
    return call("create_order_confirmation", "{\"quoteId\":" + text(quote_id) + ",\"expectedQuoteEventId\":" +
                                                 records::write_json(expected) + ",\"confirmation\":" +
                                                 records::write_json(confirmation) + ",\"pdfBytes\":" + pdf() + "}");
  }
  app::Reply cancel(const std::string& id, std::string_view reason, std::string_view date = "2026-09-02") {
    return call("cancel_order_confirmation", "{\"id\":" + text(id) + ",\"expectedEventId\":" +
                                                 records::write_json(current_event(id)) + ",\"reason\":" +
                                                 text(reason) + ",\"cancelledAt\":" + text(date) + "}");
  }

  // A new delivery note of the lines, following the document; it carries no prices.
  static Receipt delivery_note_of(const std::string& source_id, std::string_view item_lines) {
    // The reference number is AN-1 whatever the source, so tests tell sources apart by the id. The
    // final false leaves the note unissued, as issuing is the command's job.
    Receipt note = document("delivery-note",
                            "\"referenceDocumentId\":" + text(source_id) + ",\"referenceInvoiceNumber\":\"AN-1\"," +
                        std::string(item_lines),
                    false);
    note.netAmount = note.vatAmount = note.grossAmount = 0;
    return note;
  }
  app::Reply deliver(const std::string& quote_id, const Receipt& note) {
    return call("create_delivery_note", "{\"quoteId\":" + text(quote_id) + ",\"note\":" +
                                            records::write_json(note) + ",\"pdfBytes\":" + pdf() + "}");
  }

  // Needs no expected version, since it only asks for the lines and quantities to bill.
  app::Reply billing_basis(const std::string& quote_id) {
    return call("quote_billing_basis", "{\"quoteId\":" + text(quote_id) + "}");
  }

  // The refusal text of a reply; empty when it succeeded.
  static std::string refusal(const app::Reply& reply) { return reply.ok() ? std::string() : reply.text(); }
};

}  // namespace test
}  // namespace moraven::quotes
