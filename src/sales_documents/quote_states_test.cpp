/*
 * Runs quote_status_rows against a workspace in which quotes, confirmations and invoices are
 * stored as rows with their events. One test varies the invoiced quantities around the rounding
 * limit, the other varies which document the invoices follow. Both compare quote ids, so a
 * confirmation's id in the result would fail them.
 */
#include "sales_documents/quote_states.hpp"

#include <gtest/gtest.h>

#include "sales_documents/test_documents.hpp"

namespace moraven::sales_documents {
namespace {

using test::confirmation_of;
using test::invoice_of;
using test::lines;
using test::quote;

const LiveReceiptLoader live = receipts::fetch_live_receipt;

class QuoteStates : public ::testing::Test, public test::ChainWorkspace {
 protected:
  std::set<std::string> billed(const std::vector<Receipt>& quotes) {
    auto guard = connection_guard();
    auto result = quote_status_rows(guard.connection(), quotes, live);
    // A failure is reported with its error text and then read as an empty set, so the test goes on
    // to its own comparison.
    EXPECT_TRUE(result) << result.error();
    return result.value_or(std::set<std::string>{});
  }
  // A quote of one line of 3, billed by issued invoices of the quantities.
  Receipt billed_by(const std::vector<double>& quantities) {
    // Quote and invoices share the line id "a", which is what credits the invoiced quantities to
    // the quote's line.
    const Receipt source = store(quote("accepted", lines({{"a", 3}})));
    for (double quantity : quantities) store(invoice_of(source, lines({{"a", quantity}})));
    return source;
  }
};

TEST_F(QuoteStates, a_quote_is_billed_when_nothing_is_open_at_four_decimals) {
  struct Case {
    std::string name;
    std::vector<double> invoices;
    bool billed;
  };
  // Each case invoices against an offer of 3: 1 and 1.9999 leave 0.0001 open, one whole
  // ten-thousandth, and 2 and 2 leave -1, which counts as closed.
  const std::vector<Case> cases = {
      {"1 and 2", {1, 2}, true},
      {"1 and 1.99996: 0.00004 open rounds to nothing", {1, 1.99996}, true},
      {"1 and 1.99995: 0.00005 open rounds up", {1, 1.99995}, false},
      {"1 and 1.9999", {1, 1.9999}, false},
      {"billed beyond the offer", {2, 2}, true},
      {"no invoice", {}, false},
  };
  for (const auto& c : cases) {
    // The cases share one workspace, but each stores a new quote and asks only for that one.
    const Receipt source = billed_by(c.invoices);
    EXPECT_EQ(billed({source}).contains(source.id), c.billed) << c.name;
  }
}

TEST_F(QuoteStates, the_billing_source_decides) {
  // Invoices of the valid confirmation bill the quote; invoices of the quote itself do not then.
  const Receipt confirmed = store(quote("accepted", lines({{"a", 10}, {"b", 2}})));
  // The confirmation offers 8 of "a" where the quote offers 10, so an invoice of 8 and 2 closes
  // the confirmation but would leave 2 open on the quote.
  const Receipt confirmation = store(confirmation_of(confirmed));
  store(invoice_of(confirmation, lines({{"a", 8}, {"b", 2}})));
  const Receipt bypassed = store(quote("accepted", lines({{"a", 10}, {"b", 2}})));
  store(confirmation_of(bypassed));
  store(invoice_of(bypassed, lines({{"a", 10}, {"b", 2}})));
  // Two valid confirmations: never billed.
  const Receipt twice = store(quote("accepted", lines({{"a", 8}, {"b", 2}})));
  const Receipt first = store(confirmation_of(twice));
  store(confirmation_of(twice));
  // One of the two confirmations is billed in full here, so only their number keeps the quote out.
  store(invoice_of(first, lines({{"a", 8}, {"b", 2}})));
  // Invoices whose lines carry no ids bill nothing.
  const Receipt without_ids = store(quote("accepted", lines({{"a", 1}})));
  // The quantity would close the line if lines were paired by quantity or position instead of by
  // id.
  store(invoice_of(without_ids, R"("lines":[{"quantity":1}])"));
  // A quote without lines is never billed.
  const Receipt empty = store(quote("accepted", R"("lines":[])"));
  store(invoice_of(empty, lines({{"a", 1}})));

  EXPECT_EQ(billed({confirmed, bypassed, twice, without_ids, empty}), (std::set<std::string>{confirmed.id}));
  EXPECT_TRUE(billed({}).empty());
}

}  // namespace
}  // namespace moraven::sales_documents
