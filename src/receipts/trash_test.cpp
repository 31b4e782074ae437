/*
 * Checks which stored receipts and sales documents may go to the trash, which are refused, and
 * with what message. The cases build short chains of quote, order confirmation and invoice in a
 * ChainWorkspace, delete one document and then read the database to see whether its row is still
 * live. Further tests pin the message wording, the time written with a deletion, and the handling
 * of receipts with and without a document. Calls to store and delete_document come before a test
 * takes the connection guard for its own reads.
 */
#include "receipts/trash.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "sales_documents/test_documents.hpp"

namespace moraven::receipts {
namespace {

using records::Receipt;
using namespace sales_documents::test;

// Each case stores a document with what follows it and names the message
// deleting the document gives (empty: it goes to the trash).
struct DeletionCase {
  std::string name;
  // Returns the document to delete, which need not be the last one stored: a quote is returned
  // after its follow-up has been added.
  std::function<Receipt(ChainWorkspace&)> setup;
  // Drives both checks: a key means this message and a row that stays live, an empty text means no
  // message and a row that is no longer live.
  std::string key;
};

TEST(TrashingSalesDocuments, quotes_and_order_confirmations_stay_while_the_chain_binds_them) {
  const std::vector<DeletionCase> cases = {
      {"accepted quote", [](ChainWorkspace& w) { return w.store(quote("accepted")); },
       "core-receipts.acceptedQuoteKept"},
      {"quote with a newer version in the books",
       [](ChainWorkspace& w) {
         const Receipt replaced = w.store(quote("rejected"));
         // The follow-up is stored with the same false as the unissued cases, and still it binds
         // the quote it replaces.
         w.store(document("quote", follows(replaced), false));
         return replaced;
       },
       "core-receipts.quoteWithFollowUpKept"},
      {"rejected quote that an unissued invoice follows",
       [](ChainWorkspace& w) {
         const Receipt rejected = w.store(quote("rejected"));
         w.store(invoice_of(rejected, lines({{"a", 1}}), false));
         return rejected;
       },
       "core-receipts.quoteWithFollowUpKept"},
      {"quote whose follow-up is in the trash",
       [](ChainWorkspace& w) {
         const Receipt undecided = w.store(quote());
         // The follow-up goes to the trash before the quote is deleted, so it no longer binds the
         // quote; a live follow-up does, as the cases above show.
         w.set_deleted(w.store(document("quote", follows(undecided))));
         return undecided;
       },
       ""},
      {"unissued accepted quote",
       [](ChainWorkspace& w) { return w.store(document("quote", decided("accepted"), false)); }, ""},
      {"unsent order confirmation without invoices",
       [](ChainWorkspace& w) { return w.store(confirmation_of(w.store(quote("accepted")))); }, ""},
      {"unsent order confirmation with an invoice",
       [](ChainWorkspace& w) {
         const Receipt confirmation = w.store(confirmation_of(w.store(quote("accepted"))));
         w.store(invoice_of(confirmation, lines({{"a", 2}})));
         return confirmation;
       },
       "core-receipts.confirmationHasInvoices"},
      {"order confirmation whose only invoice is cancelled",
       [](ChainWorkspace& w) {
         const Receipt confirmation = w.store(confirmation_of(w.store(quote("accepted"))));
         // The invoice is stored first and then cancelled, so the confirmation has an invoice on
         // record and may still be deleted.
         w.store(cancellation_of(w.store(invoice_of(confirmation, lines({{"a", 2}})))));
         return confirmation;
       },
       ""},
      {"sent order confirmation",
       [](ChainWorkspace& w) {
         return w.store(
             confirmation_of(w.store(quote("accepted")),
                             R"("deliveryHistory":[{"type":"order-confirmation","status":"sent"}])"));
       },
       "core-receipts.sentOrderConfirmationKept"},
  };
  for (const auto& c : cases) {
    // A fresh workspace for each case, so that no document of an earlier case can count as a
    // follow-up.
    ChainWorkspace w;
    const Receipt document = c.setup(w);
    const auto deleted = w.delete_document(document);
    auto guard = w.connection_guard();
    const bool live = fetch_live_receipt(guard.connection(), document.id).value().has_value();
    EXPECT_EQ(refusal(deleted), c.key.empty() ? "" : i18n::translate(c.key)) << c.name;
    // Checked apart from the message, so a refusal that still trashed the row, or a success that
    // left it live, fails here.
    EXPECT_EQ(live, !c.key.empty()) << c.name;
  }
}

TEST(TrashingSalesDocuments, refusals_read_as_the_catalog_gives_them) {
  ChainWorkspace w;
  i18n::set_interface_language(i18n::Language::de);
  const auto accepted = w.delete_document(w.store(quote("accepted")));
  const Receipt confirmation = w.store(confirmation_of(w.store(quote("accepted"))));
  w.store(invoice_of(confirmation, lines({{"b", 1}})));
  const auto billed = w.delete_document(confirmation);
  // The interface language is shared state, so it is reset once both deletions have produced their
  // German texts. Unlike the table above, the checks below compare with literal wording and so
  // notice a changed catalog entry.
  i18n::reset_interface_language();
  EXPECT_EQ(refusal(accepted), "Ein angenommenes Angebot kann nicht gelöscht werden.");
  EXPECT_EQ(refusal(billed), "Zu dieser Auftragsbestätigung gibt es bereits Rechnungen.");
}

// The deletion time of the row and the time of its newest "delete" event.
std::pair<std::string, std::string> deletion_times(ChainWorkspace& w, const std::string& id) {
  auto guard = w.connection_guard();
  auto statement = guard.connection()
                       .prepare("SELECT r.deleted_at, e.occurred_at FROM receipts r JOIN sync_events e ON "
                                "e.receipt_id = r.id AND e.kind = 'delete' WHERE r.id = ?1")
                       .value();
  EXPECT_TRUE(statement.bind_all({id}));
  // No matching row, or a failed step, gives two empty texts.
  if (!statement.step().value_or(false)) return {};
  return {statement.text(0).value(), statement.text(1).value()};
}

TEST(TrashingReceipts, the_deletion_time_and_the_delete_event_carry_one_time_text) {
  ChainWorkspace w;
  const Receipt expense = w.store(testing_support::sample_expense());
  ASSERT_TRUE(w.delete_document(expense));
  const auto [deleted_at, occurred_at] = deletion_times(w, expense.id);
  // Needed before the comparison: two empty texts from a missing row would be equal as well.
  EXPECT_FALSE(deleted_at.empty());
  EXPECT_EQ(deleted_at, occurred_at);
}

TEST(TrashingReceipts, a_bare_receipt_goes_to_the_trash_and_one_with_a_document_stays) {
  ChainWorkspace w;
  const Receipt bare = w.store(testing_support::sample_expense());
  const Receipt hashed = w.store(testing_support::sample_expense(), std::string(64, 'c'));
  Receipt with_file = testing_support::sample_expense();
  // This test writes no file at that path itself; the receipt is told apart by the path it
  // carries.
  with_file.originalPath = (w.workspace.root() / "originals" / "a.pdf").string();
  with_file = w.store(with_file);
  const Receipt issued = w.store(document("invoice", "", false));
  auto guard = w.connection_guard();
  auto& connection = guard.connection();
  // The call succeeds for all four, also where it leaves the receipt alone, so only trash_state_of
  // shows which one was trashed.
  for (const std::string& id : {bare.id, hashed.id, with_file.id, issued.id})
    EXPECT_TRUE(trash_bare_receipt(connection, id)) << id;
  EXPECT_TRUE(trash_state_of(connection, bare.id).value());
  for (const std::string& id : {hashed.id, with_file.id, issued.id})
    EXPECT_FALSE(trash_state_of(connection, id).value()) << id;
  // Once in the trash, or unknown, nothing more happens.
  const auto first = trash_state_of(connection, bare.id).value();
  EXPECT_TRUE(trash_bare_receipt(connection, bare.id));
  EXPECT_TRUE(trash_bare_receipt(connection, "unknown"));
  EXPECT_EQ(trash_state_of(connection, bare.id).value(), first);

  EXPECT_TRUE(receipt_exists(connection, bare.id).value()) << "a trashed row still exists";
  EXPECT_TRUE(receipt_exists(connection, hashed.id).value());
  EXPECT_FALSE(receipt_exists(connection, "unknown").value());
}

}  // namespace
}  // namespace moraven::receipts
