/*
 * Checks the two rules that guard the document chain: what an invoice may bill of the document it
 * follows, and when a new version may replace a quote. Each test stores the earlier documents
 * first, because the checks read them from the database, and then passes in the new document,
 * which mostly is not stored itself. Refusals are compared by their full message, and an empty
 * text stands for a document that passes.
 */
#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "sales_documents/invoices_from_quotes.hpp"
#include "sales_documents/quote_versions.hpp"
#include "sales_documents/test_documents.hpp"

namespace moraven::sales_documents {
namespace {

using test::confirmation_of;
using test::document;
using test::follows;
using test::invoice_of;
using test::lines;
using test::quote;

const LiveReceiptLoader live = receipts::fetch_live_receipt;

class ChainChecks : public ::testing::Test, public test::ChainWorkspace {
 protected:
  // Takes the invoice as it was built, stored or not, and holds the connection only for this
  // check.
  Status from_source(const Receipt& invoice) {
    auto guard = connection_guard();
    return check_invoice_from_source(guard.connection(), invoice, live);
  }
  Status replacement(const Receipt& version) {
    auto guard = connection_guard();
    return check_quote_replacement(guard.connection(), version, live);
  }
};

TEST_F(ChainChecks, an_invoice_bills_at_most_what_its_source_still_offers) {
  const Receipt source = store(quote("accepted", lines({{"a", 10}, {"b", 1}})));
  // Leaves 10 - 6 = 4 of a open for other invoices. Checked again itself, it passes only because
  // its own 6 are not counted: 6 billed and 6 more would go past 10.
  const Receipt earlier = store(invoice_of(source, lines({{"a", 6}})));
  EXPECT_TRUE(from_source(invoice_of(source, lines({{"a", 4}, {"b", 1}, {"unknown", 99}}))));
  // Rounding noise below 1e-9 passes.
  EXPECT_TRUE(from_source(invoice_of(source, lines({{"a", 4.0000000005}}))));
  // Issued again with its own quantities: its earlier billing is left out.
  EXPECT_TRUE(from_source(earlier));

  // The message is compared as literal English text, so the language is set for this call. It is
  // reset before the assertion, since a failing ASSERT leaves the test at once and would skip the
  // reset.
  i18n::set_interface_language(i18n::Language::en);
  const auto exceeded = from_source(invoice_of(source, lines({{"a", 4.5}})));
  i18n::reset_interface_language();
  ASSERT_FALSE(exceeded);
  EXPECT_EQ(exceeded.error(), "For “Item a”, 10 are confirmed, 6 billed and only 4 remain open.");

  // A line without a description is named by the fallback text.
  const auto unnamed = from_source(invoice_of(source, R"("lines":[{"id":"b","quantity":1.00005}])"));
  // Nothing of b is billed yet, so all of its 1 is open, and an excess of 0.00005 is already
  // refused. The expected text is translated here as well and therefore holds in whichever
  // language is set.
  EXPECT_EQ(test::refusal(unnamed),
            i18n::translate("core-receipts.quantityExceeded",
                            {{"description", i18n::translate("core-receipts.lineFallback")},
                             {"confirmed", "1"},
                             {"billed", "0"},
                             {"open", "1"}}));
}

// Billed quantities add up exactly: after 1 and 1.99995 of 3, exactly
// 0.00005 is open, shown rounded to four places.
TEST_F(ChainChecks, the_open_quantity_is_counted_exactly) {
  // In millionths, 3'000'000 - 1'000'000 - 1'999'950 leaves 50. The next invoice asks for exactly
  // these 50 and passes; the one after it asks for 60 and is refused.
  const Receipt source = store(quote("accepted", lines({{"a", 3}})));
  store(invoice_of(source, lines({{"a", 1}})));
  store(invoice_of(source, lines({{"a", 1.99995}})));
  EXPECT_TRUE(from_source(invoice_of(source, lines({{"a", 0.00005}}))));
  i18n::set_interface_language(i18n::Language::en);
  const auto exceeded = from_source(invoice_of(source, lines({{"a", 0.00006}})));
  i18n::reset_interface_language();
  // The billed 2.99995 is shown as 3 and the open 0.00005 as 0.0001, so the rounded numbers in the
  // message need not add up.
  EXPECT_EQ(test::refusal(exceeded), "For “Item a”, 3 are confirmed, 3 billed and only 0.0001 remain open.");
}

// Once a quote has a valid confirmation, invoices have to follow the confirmation, no longer the
// quote. The other cases are sources that cannot be billed.
TEST_F(ChainChecks, an_invoice_follows_the_quotes_billing_source) {
  const Receipt confirmed = store(quote("accepted"));
  const Receipt confirmation = store(confirmation_of(confirmed));
  const Receipt cancelled_quote = store(quote("accepted"));
  const Receipt cancelled =
      store(confirmation_of(cancelled_quote, R"("confirmationCancelledAt":"2026-08-01")"));
  const Receipt rejected = store(quote("rejected"));
  const Receipt delivered = store(quote("accepted"));
  // The quote behind the note is accepted, yet an invoice that follows the note is refused: the
  // check looks at the document directly followed.
  const Receipt note = store(document("delivery-note", follows(delivered)));
  const Receipt gone = store(quote("accepted"));
  set_deleted(gone);
  // A live receipt, but no document to bill from; it is refused with the same message as a source
  // in the trash.
  const Receipt expense = store(receipts::testing_support::sample_expense());

  // An empty key means that the invoice has to pass.
  struct Case {
    std::string name;
    Receipt invoice;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"from the valid confirmation", invoice_of(confirmation, lines({{"a", 8}})), ""},
      {"past the confirmation", invoice_of(confirmed, lines({{"a", 1}})),
       "core-receipts.invoiceFromConfirmation"},
      {"from a cancelled confirmation", invoice_of(cancelled, lines({{"a", 1}})),
       "core-receipts.invoiceConfirmationCancelled"},
      {"from a rejected quote", invoice_of(rejected, lines({{"a", 1}})),
       "core-receipts.invoiceOnlyFromAcceptedQuote"},
      {"from a delivery note", invoice_of(note, lines({{"a", 1}})),
       "core-receipts.invoiceOnlyFromAcceptedQuote"},
      {"from a quote in the trash", invoice_of(gone, lines({{"a", 1}})), "core-receipts.invoiceSourceGone"},
      {"from an expense", invoice_of(expense, lines({{"a", 1}})), "core-receipts.invoiceSourceGone"},
      {"a credit note is no invoice", document("credit-note", follows(rejected)), ""},
      {"an invoice that follows nothing", document("invoice", lines({{"a", 1}})), ""},
  };
  // The case name is printed on failure, and EXPECT lets the remaining cases run.
  for (const auto& c : cases)
    EXPECT_EQ(test::refusal(from_source(c.invoice)), c.key.empty() ? "" : i18n::translate(c.key)) << c.name;
}

TEST_F(ChainChecks, a_newer_version_replaces_a_live_issued_quote_that_is_not_accepted_once) {
  const Receipt rejected = store(quote("rejected"));
  const Receipt undecided = store(quote());
  const Receipt accepted = store(quote("accepted"));
  // The third argument leaves the quote unissued, and such a quote has no version to replace.
  const Receipt unissued = store(document("quote", "", false));
  const Receipt gone = store(quote());
  set_deleted(gone);
  // The number has to be set before storing, because the refusal of a second version quotes it
  // from the stored first one. The stored receipt is kept in `first`, so that it can be checked
  // again as the version that already replaces the quote.
  Receipt first = document("quote", follows(undecided));
  first.invoiceNumber = "A-0002";
  first = store(first);

  struct Case {
    std::string name;
    Receipt version;
    std::string message;
  };
  // A second version is refused only when another one exists: `first` follows the same quote and
  // still passes.
  const std::vector<Case> cases = {
      {"of a rejected quote", document("quote", follows(rejected)), ""},
      {"the first version itself", first, ""},
      {"a second version", document("quote", follows(undecided)),
       i18n::translate("core-receipts.quoteAlreadyReplaced", {{"number", "A-0002"}})},
      {"of an accepted quote", document("quote", follows(accepted)),
       i18n::translate("core-receipts.acceptedQuoteNotReplaced")},
      {"of an unissued quote", document("quote", follows(unissued)),
       i18n::translate("core-receipts.quoteVersionSourceGone")},
      {"of a quote in the trash", document("quote", follows(gone)),
       i18n::translate("core-receipts.quoteVersionSourceGone")},
      {"a quote that follows nothing", document("quote"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(test::refusal(replacement(c.version)), c.message) << c.name;
}

}  // namespace
}  // namespace moraven::sales_documents
