/*
 * Drives confirmations through the same commands the page uses and checks the resulting receipts,
 * database rows and refusals. Most tests store quotes and follow-up documents directly to reach a
 * state, then call one command. Refusals are compared by translated message, so each case also
 * shows which rule was hit, not merely that something failed.
 */
#include "quotes/confirmations.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "quotes/test_support.hpp"
#include "receipts/journal.hpp"
#include "receipts/rows.hpp"
#include "vault/test_support.hpp"

namespace moraven::quotes {
namespace {

namespace fs = std::filesystem;
using sales_documents::test::confirmation_of;
using sales_documents::test::invoice_of;
using sales_documents::test::quote;
using test::document;
using test::lines;

class OrderConfirmations : public ::testing::Test, public test::QuoteCommands {
 protected:
  // Reads the column instead of the receipt's JSON, because queries select by it and the two are
  // written separately from the test's point of view.
  std::string type_column(const std::string& id) {
    auto guard = connection_guard();
    auto statement = guard.connection().prepare("SELECT document_type FROM receipts WHERE id = ?1").value();
    EXPECT_TRUE(statement.bind_all({id}));
    EXPECT_TRUE(statement.step().value_or(false));
    return statement.text(0).value_or("");
  }
};

TEST_F(OrderConfirmations, an_accepted_quote_is_confirmed_with_its_pdf_filed) {
  const Receipt accepted = store(quote("accepted"));
  Receipt confirmation = confirmation_for(accepted);
  // Fewer items: one line dropped, the other at a smaller quantity.
  auto& data = confirmation.invoiceData->as_object();
  // Line b is left out and line a goes down to 4. Gross and net both fall by 10, so the difference
  // between them stays the same.
  data.set("lines", records::parse_json(R"([{"id":"a","description":"Item a","quantity":4}])").value());
  confirmation.grossAmount -= 10;
  confirmation.netAmount -= 10;
  const Receipt issued = saved(confirm(accepted.id, confirmation));
  EXPECT_EQ(issued.id, confirmation.id);
  EXPECT_EQ(issued.status, "Abgelegt");
  EXPECT_EQ(issued.originalFileName, "Auftragsbestätigung_" + confirmation.invoiceNumber + ".pdf");
  ASSERT_TRUE(issued.filedPath);
  EXPECT_NE(issued.filedPath->find("Auftragsbestätigungen"), std::string::npos) << *issued.filedPath;
  EXPECT_TRUE(fs::exists(*issued.filedPath));
  // The returned version must be the current one; the page sends it back as the expected event id
  // with its next change.
  EXPECT_EQ(current_event(issued.id), issued.versionEventId);
  EXPECT_EQ(type_column(issued.id), "order-confirmation");

  // The same confirmation again is refused, and so is a second one.
  EXPECT_EQ(refusal(confirm(accepted.id, confirmation)), i18n::translate("core-receipts.confirmationAlwaysNew"));
  // A freshly built confirmation gets past the rule on known ids and is stopped by the one already
  // valid for the quote.
  EXPECT_EQ(refusal(confirm(accepted.id, confirmation_for(accepted))),
            i18n::translate("core-receipts.confirmationExists"));
}

TEST_F(OrderConfirmations, a_confirmation_follows_a_quote_that_can_be_confirmed) {
  const Receipt accepted = store(quote("accepted"));
  const Receipt other = store(quote("accepted"));
  const Receipt undecided = store(quote());
  const Receipt rejected = store(quote("rejected"));
  // The decision is already "accepted", so only the missing issue can be the reason for the
  // refusal.
  const Receipt unissued = store(document("quote", lines({{"a", 1}}) + R"(,"quoteDecision":"accepted")", false));
  const Receipt gone = store(quote("accepted"));
  // Built while the quote still exists, so that the later refusal comes from the deleted quote and
  // not from the confirmation.
  const Receipt gone_confirmation = confirmation_for(gone);
  set_deleted(gone);
  const Receipt billed = store(quote("accepted"));
  store(invoice_of(billed, lines({{"a", 1}})));
  const Receipt twice = store(quote("accepted"));
  // Stored directly, because the command would refuse the second confirmation and this state could
  // not be reached.
  store(confirmation_of(twice));
  store(confirmation_of(twice));
  const Receipt without_lines = store(quote("accepted", R"("lines":[])"));
  // Two versions of one quote after the same one, as two devices make them.
  const Receipt forked = store(quote("accepted"));
  // Both versions name the same predecessor, so neither replaces the other and the quote is left
  // in conflict.
  for (const std::string notes : {"A", "B"}) {
    Receipt version = receipts::receipt_event_payload(forked);
    version.notes = notes;
    vault::test::record_receipt_change(workspace.storage(), workspace.root(), forked.id,
                                       records::parse_json(records::write_json(version)).value(),
                                       {*forked.versionEventId});
  }
  // Each of these two differs from a valid confirmation in one detail: the document type here, the
  // unit price of the first line below.
  Receipt no_confirmation = confirmation_for(accepted);
  no_confirmation.invoiceData->as_object().set("documentType", "invoice");
  Receipt changed_price = confirmation_for(accepted);
  changed_price.invoiceData->as_object().find("lines")->as_array()[0].as_object().set("unitPrice", 5);

  // The expected field is the event id the caller claims to have seen. It is passed separately
  // from the quote so that a stale one can be tried.
  struct Case {
    std::string name, quote_id;
    std::optional<std::string> expected;
    Receipt confirmation;
    std::string key;
  };
  // Each case passes the checks that come before its own. The trashed and the forked quote
  // therefore use their current event id, as the one held from storing them would be reported as
  // changed meanwhile.
  const std::vector<Case> cases = {
      {"not a confirmation", accepted.id, accepted.versionEventId, no_confirmation,
       "core-receipts.confirmationOnlyFromQuote"},
      {"of another quote", other.id, other.versionEventId, confirmation_for(accepted),
       "core-receipts.confirmationOfSelectedQuote"},
      {"a stale quote", accepted.id, "old-event", confirmation_for(accepted), "core-receipts.changedMeanwhile"},
      {"in the trash", gone.id, current_event(gone.id), gone_confirmation, "core-receipts.quoteNotInBooks"},
      {"not issued", unissued.id, unissued.versionEventId, confirmation_for(unissued),
       "core-receipts.onlyIssuedQuoteConfirms"},
      {"undecided", undecided.id, undecided.versionEventId, confirmation_for(undecided),
       "core-receipts.acceptQuoteFirst"},
      {"rejected", rejected.id, rejected.versionEventId, confirmation_for(rejected),
       "core-receipts.acceptQuoteFirst"},
      {"billed directly", billed.id, billed.versionEventId, confirmation_for(billed),
       "core-receipts.quoteBilledNoConfirmation"},
      {"two confirmations", twice.id, twice.versionEventId, confirmation_for(twice),
       "core-receipts.quoteSeveralConfirmations"},
      {"in a sync conflict", forked.id, current_event(forked.id), confirmation_for(forked),
       "core-receipts.quoteSyncConflict"},
      {"a quote without lines", without_lines.id, without_lines.versionEventId, confirmation_for(without_lines),
       "core-receipts.quoteWithoutLines"},
      {"a changed price", accepted.id, accepted.versionEventId, changed_price,
       "core-receipts.confirmedLinesOnlyQuantity"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal(confirm_seen(c.quote_id, c.expected, c.confirmation)), i18n::translate(c.key)) << c.name;
  // The two rows are those stored directly for the quote with two confirmations, so no refused
  // attempt left a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts WHERE document_type = 'order-confirmation'"), 2);
}

TEST_F(OrderConfirmations, a_confirmation_without_invoices_is_cancelled_once_and_frees_the_quote) {
  const Receipt accepted = store(quote("accepted"));
  const Receipt first = saved(confirm(accepted.id, confirmation_for(accepted)));
  // The blanks and the line break around the reason must be gone in the stored text.
  const Receipt cancelled = saved(cancel(first.id, "  Kunde hat storniert \n", "2026-09-02"));
  EXPECT_EQ(records::write_json(*cancelled.invoiceData->find("confirmationCancelledAt")), "\"2026-09-02\"");
  EXPECT_EQ(records::write_json(*cancelled.invoiceData->find("confirmationCancelReason")),
            "\"Kunde hat storniert\"");
  EXPECT_EQ(current_event(first.id), cancelled.versionEventId);
  // Cancelling marks the receipt but leaves the filed document where it is.
  EXPECT_EQ(cancelled.filedPath, first.filedPath);
  EXPECT_EQ(refusal(cancel(first.id, "noch einmal")),
            i18n::translate("core-receipts.onlyValidConfirmationCancels"));
  // The quote may be confirmed anew, and that confirmation cannot go while an invoice bills it.
  const Receipt second = saved(confirm(accepted.id, confirmation_for(accepted)));
  store(invoice_of(second, lines({{"a", 1}})));
  EXPECT_EQ(refusal(cancel(second.id, "Grund")), i18n::translate("core-receipts.confirmationHasInvoices"));
}

TEST_F(OrderConfirmations, invoices_are_issued_from_the_confirmation_and_keep_it) {
  const Receipt accepted = store(quote("accepted"));
  const Receipt confirmation = saved(confirm(accepted.id, confirmation_for(accepted)));
  // Sends an invoice for some quantity of line a through the real saving command, so the chain
  // rules apply; storing it directly would skip them.
  auto issue = [&](const Receipt& source, double quantity) {
    Receipt invoice = invoice_of(source, lines({{"a", quantity}}), false);
    return call("save_generated_invoice", "{\"receipt\":" + records::write_json(invoice) + ",\"pdfBytes\":" +
                                              pdf() + "}");
  };
  // Once a confirmation is valid, the quote itself can no longer be the source of an invoice.
  EXPECT_EQ(refusal(issue(accepted, 1)), i18n::translate("core-receipts.invoiceFromConfirmation"));
  EXPECT_TRUE(issue(confirmation, 6).ok());
  // Asked for the quote, the basis answers with the confirmation's id and 6 of 10 billed for line
  // a.
  EXPECT_EQ(billing_basis(accepted.id).text(), R"({"sourceId":")" + confirmation.id +
                                                   R"(","lines":[{"id":"a","quantity":10.0,"billed":6.0},)"
                                                   R"({"id":"b","quantity":2.0,"billed":0.0}]})");
  EXPECT_EQ(refusal(cancel(confirmation.id, "Grund")), i18n::translate("core-receipts.confirmationHasInvoices"));
  // The customer's decision is fixed as well, since later documents are built on it.
  EXPECT_EQ(refusal(decide(accepted.id, "rejected")), i18n::translate("core-receipts.decisionBinding"));
}

TEST_F(OrderConfirmations, a_cancellation_needs_a_reason_a_day_and_a_valid_confirmation) {
  const Receipt accepted = store(quote("accepted"));
  const Receipt confirmation = saved(confirm(accepted.id, confirmation_for(accepted)));
  const Receipt gone = store(confirmation_of(store(quote("accepted"))));
  set_deleted(gone);
  // After trimming this is 1,999 + 1 = 2,000 characters but 2,001 bytes in UTF-8, so it passes
  // only if characters are counted.
  const std::string reason_2000 = " " + std::string(1999, 'x') + "ä\t";
  // One character above the limit, with no white space that trimming could remove.
  const std::string reason_2001 = std::string(2000, 'x') + "ä";
  struct Case {
    std::string name, id, reason, date, key;
  };
  // The first reason contains a no-break space, which must count as white space too. The date case
  // has a month 13 in an otherwise correct form.
  const std::vector<Case> cases = {
      {"only white space", confirmation.id, " \u00a0\n", "2026-09-02", "core-receipts.cancelReasonRequired"},
      {"2,001 characters", confirmation.id, reason_2001, "2026-09-02", "core-receipts.cancelReasonRequired"},
      {"no calendar day", confirmation.id, "Grund", "2026-13-01", "core-receipts.cancelDateInvalid"},
      {"in the trash", gone.id, "Grund", "2026-09-02", "core-receipts.confirmationGone"},
      {"a quote", accepted.id, "Grund", "2026-09-02", "core-receipts.onlyValidConfirmationCancels"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(cancel(c.id, c.reason, c.date)), i18n::translate(c.key)) << c.name;
  // A null event id claims that no version was seen, which does not match a stored confirmation.
  // The call is written out by hand to send that null.
  const auto stale = call("cancel_order_confirmation", "{\"id\":" + text(confirmation.id) +
                                                         R"(,"expectedEventId":null,"reason":"Grund","cancelledAt":"2026-09-02"})");
  EXPECT_EQ(refusal(stale), i18n::translate("core-receipts.changedMeanwhile"));
  // The same confirmation is cancelled last, which shows that none of the refused attempts had
  // changed it.
  EXPECT_TRUE(cancel(confirmation.id, reason_2000).ok());
}

}  // namespace
}  // namespace moraven::quotes
