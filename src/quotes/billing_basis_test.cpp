/*
 * Runs the billing basis command on stored quotes, invoices and confirmations and compares the
 * complete JSON text, so key order and number format are checked too. Refusals are compared by
 * their translated message.
 */
#include "quotes/billing_basis.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "quotes/test_support.hpp"

namespace moraven::quotes {
namespace {

using sales_documents::test::cancellation_of;
using sales_documents::test::confirmation_of;
using sales_documents::test::invoice_of;
using sales_documents::test::quote;
using records::Receipt;
using test::lines;

class BillingBasis : public ::testing::Test, public test::QuoteCommands {};

TEST_F(BillingBasis, names_the_source_and_what_is_billed_of_each_line) {
  // Line a is billed twice, 6 + 1.99995 = 7.99995, which must come back unrounded. The invoice
  // over both pieces of line b is cancelled, so b counts as 0 billed.
  const Receipt accepted = store(quote("accepted", lines({{"a", 10}, {"b", 2}})));
  store(invoice_of(accepted, lines({{"a", 6}})));
  store(invoice_of(accepted, lines({{"a", 1.99995}})));
  store(cancellation_of(store(invoice_of(accepted, lines({{"b", 2}})))));
  const app::Reply reply = billing_basis(accepted.id);
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(reply.text(), R"({"sourceId":")" + accepted.id +
                              R"(","lines":[{"id":"a","quantity":10.0,"billed":7.99995},)"
                              R"({"id":"b","quantity":2.0,"billed":0.0}]})");

  // With a valid confirmation, its lines are the basis.
  const Receipt confirmed = store(quote("accepted"));
  // The quantity 8 for line a and the source id both come from the confirmation, and the invoice
  // refers to it, not to the quote.
  const Receipt confirmation = store(confirmation_of(confirmed));
  store(invoice_of(confirmation, lines({{"b", 1}})));
  EXPECT_EQ(billing_basis(confirmed.id).text(), R"({"sourceId":")" + confirmation.id +
                                                   R"(","lines":[{"id":"a","quantity":8.0,"billed":0.0},)"
                                                   R"({"id":"b","quantity":2.0,"billed":1.0}]})");
}

// A deleted quote and an id that never existed give the same message, while a rejected quote is
// found and refused for its decision.
TEST_F(BillingBasis, refuses_a_quote_that_cannot_be_billed) {
  const Receipt rejected = store(quote("rejected"));
  const Receipt gone = store(quote("accepted"));
  set_deleted(gone);
  EXPECT_EQ(refusal(billing_basis(rejected.id)), i18n::translate("core-receipts.invoiceOnlyFromAcceptedQuote"));
  EXPECT_EQ(refusal(billing_basis(gone.id)), i18n::translate("core-receipts.quoteNotInBooks"));
  EXPECT_EQ(refusal(billing_basis("no-such-quote")), i18n::translate("core-receipts.quoteNotInBooks"));
}

}  // namespace
}  // namespace moraven::quotes
