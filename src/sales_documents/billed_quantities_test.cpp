/*
 * Checks which stored documents count towards the billed quantities of a quote and how their lines
 * are summed. Each test stores a quote and documents that follow it, then compares the resulting
 * maps as a whole, so an unexpected line id or source fails as well. Expected quantities are in
 * millionths: 1.5 is written 1'500'000.
 */
#include "sales_documents/billed_quantities.hpp"

#include <gtest/gtest.h>

#include "sales_documents/test_documents.hpp"

namespace moraven::sales_documents {
namespace {

using records::Receipt;
using test::cancellation_of;
using test::invoice_of;
using test::lines;
using test::quote;

class BilledQuantities : public ::testing::Test, public test::ChainWorkspace {
 protected:
  // The connection guard is local to the call and ends with it; tests that call the functions
  // directly hold a guard of their own.
  Result<std::map<std::string, BilledLines>> billed(const std::vector<std::string>& sources,
                                                    const std::string& excluded = "") {
    auto guard = connection_guard();
    return billed_line_quantities(guard.connection(), sources, excluded);
  }
};

TEST_F(BilledQuantities, sum_the_issued_invoices_that_no_issued_cancellation_cancels) {
  const Receipt source = store(quote("accepted"));
  const Receipt first = store(invoice_of(source, lines({{"a", 3}, {"b", 1}})));
  const Receipt second = store(invoice_of(source, lines({{"a", 1.5}})));
  // None of these count: a draft, a credit note, a delivery note, an invoice in the trash.
  store(invoice_of(source, lines({{"a", 100}}), false));
  store(test::document("credit-note", test::follows(source) + "," + lines({{"a", 100}})));
  store(test::document("delivery-note", test::follows(source) + "," + lines({{"a", 100}})));
  set_deleted(store(invoice_of(source, lines({{"b", 100}}))));
  // An issued cancellation takes its invoice out; a prepared one does not.
  const Receipt cancelled = store(invoice_of(source, lines({{"a", 50}})));
  store(cancellation_of(cancelled));
  // Its 0.25 has to stay in the sum, because the cancellation stored next is not issued.
  const Receipt prepared = store(invoice_of(source, lines({{"b", 0.25}})));
  store(cancellation_of(prepared, false));

  const auto all = billed({source.id});
  ASSERT_TRUE(all) << all.error();
  // For a, 3 + 1.5 = 4.5; for b, 1 + 0.25 = 1.25. The documents that must not count bill 50 or
  // 100, so one slipping in would be plain to see.
  EXPECT_EQ(all->at(source.id), (BilledLines{{"a", 4'500'000}, {"b", 1'250'000}}));
  // The invoice being issued again leaves its own quantities out.
  EXPECT_EQ(billed({source.id}, first.id)->at(source.id), (BilledLines{{"a", 1'500'000}, {"b", 250'000}}));
  // The second invoice bills only a, so leaving it out takes 1.5 from a and keeps b at 1.25.
  EXPECT_EQ(billed({source.id}, second.id)->at(source.id), (BilledLines{{"a", 3'000'000}, {"b", 1'250'000}}));
}

TEST_F(BilledQuantities, a_source_billed_without_line_ids_has_an_empty_entry) {
  const Receipt without_ids = store(quote("accepted"));
  // Neither line has a usable id: the first has none, and the second has a number where a text is
  // required.
  store(invoice_of(without_ids, R"("lines":[{"quantity":4},{"id":7,"quantity":1}])"));
  const Receipt unbilled = store(quote("accepted"));
  const auto all = billed({without_ids.id, unbilled.id});
  ASSERT_TRUE(all) << all.error();
  // The unbilled quote must be missing from the map, while the billed one is there with no lines.
  EXPECT_EQ(*all, (std::map<std::string, BilledLines>{{without_ids.id, {}}}));
  auto guard = connection_guard();
  // For a single source that difference disappears: no entry also comes back as an empty map.
  EXPECT_TRUE(billed_lines_of(guard.connection(), unbilled.id, "")->empty());
}

TEST_F(BilledQuantities, a_missing_or_odd_quantity_adds_nothing) {
  const Receipt source = store(quote("accepted"));
  // Three lines share the id a; the missing quantity and the text "2" add 0, so only the number 2
  // is left.
  store(invoice_of(source, R"("lines":[{"id":"a"},{"id":"a","quantity":"2"},{"id":"a","quantity":2}])"));
  auto guard = connection_guard();
  EXPECT_EQ(*billed_lines_of(guard.connection(), source.id, ""), (BilledLines{{"a", 2'000'000}}));
}

}  // namespace
}  // namespace moraven::sales_documents
