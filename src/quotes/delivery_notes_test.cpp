/*
 * Checks which delivery notes can be issued and where they end up, by sending the create command
 * through the fixture. The first test follows accepted notes through to their file name and
 * folder, and the second goes through the refusals and then confirms that no note was stored.
 */
#include "quotes/delivery_notes.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "quotes/test_support.hpp"

namespace moraven::quotes {
namespace {

using sales_documents::test::confirmation_of;
using sales_documents::test::quote;
using records::Receipt;
using test::lines;

class DeliveryNotes : public ::testing::Test, public test::QuoteCommands {};

TEST_F(DeliveryNotes, a_note_of_an_accepted_quote_is_issued_without_a_quantity_limit) {
  const Receipt accepted = store(quote("accepted", lines({{"a", 2}})));
  store(confirmation_of(accepted));
  // It follows the quote also when the quote has a confirmation, and may deliver more than offered.
  Receipt note = delivery_note_of(accepted.id, lines({{"a", 50}}));
  // The language decides the file name, which starts with Delivery-note here, while the folder
  // checked below keeps its German name.
  note.invoiceData->as_object().set("language", "en");
  const Receipt issued = saved(deliver(accepted.id, note));
  EXPECT_EQ(issued.status, "Abgelegt");
  EXPECT_EQ(issued.originalFileName, "Delivery-note_" + note.invoiceNumber + ".pdf");
  ASSERT_TRUE(issued.filedPath);
  EXPECT_NE(issued.filedPath->find("Lieferscheine"), std::string::npos) << *issued.filedPath;
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts WHERE document_type = 'delivery-note'"), 1);
  // Sends the same note with the same id again. It is refused because a delivery note must be a
  // new document, not a change to a stored one.
  EXPECT_EQ(refusal(deliver(accepted.id, note)), i18n::translate("core-receipts.deliveryNoteAlwaysNew"));
  // A second note of the same quote is fine.
  EXPECT_TRUE(deliver(accepted.id, delivery_note_of(accepted.id, lines({{"a", 1}}))).ok());
}

TEST_F(DeliveryNotes, a_note_follows_the_quote_it_names_and_the_quote_must_be_deliverable) {
  const Receipt accepted = store(quote("accepted"));
  const Receipt confirmation = store(confirmation_of(accepted));
  const Receipt rejected = store(quote("rejected"));
  const Receipt twice = store(quote("accepted"));
  store(confirmation_of(twice));
  store(confirmation_of(twice));
  const Receipt gone = store(quote("accepted"));
  set_deleted(gone);
  // References the right quote, so only its document type can be the reason for the refusal.
  Receipt not_a_note = delivery_note_of(accepted.id, lines({{"a", 1}}));
  not_a_note.invoiceData->as_object().set("documentType", "invoice");
  struct Case {
    std::string name, quote_id;
    Receipt note;
    std::string key;
  };
  // The quote id in the command and the reference inside the note are separate values. The first
  // row makes them differ, and the second makes them agree on a confirmation, which is no quote,
  // so each gets a different message.
  const std::vector<Case> cases = {
      {"of the confirmation", accepted.id, delivery_note_of(confirmation.id, lines({{"a", 1}})),
       "core-receipts.deliveryNoteFromQuote"},
      {"naming the confirmation as its quote", confirmation.id, delivery_note_of(confirmation.id, lines({{"a", 1}})),
       "core-receipts.invoiceOnlyFromAcceptedQuote"},
      {"no delivery note", accepted.id, not_a_note, "core-receipts.deliveryNoteFromQuote"},
      {"of a rejected quote", rejected.id, delivery_note_of(rejected.id, lines({{"a", 1}})),
       "core-receipts.invoiceOnlyFromAcceptedQuote"},
      {"of a quote with two confirmations", twice.id, delivery_note_of(twice.id, lines({{"a", 1}})),
       "core-receipts.quoteSeveralConfirmations"},
      {"of a quote in the trash", gone.id, delivery_note_of(gone.id, lines({{"a", 1}})),
       "core-receipts.quoteNotInBooks"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(deliver(c.quote_id, c.note)), i18n::translate(c.key)) << c.name;
  // Counts over the whole table, so a note that was stored in spite of its refusal would show up
  // here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts WHERE document_type = 'delivery-note'"), 0);
}

}  // namespace
}  // namespace moraven::quotes
