// The quotes of a receipt page carry the number of the issued version that
// replaces them and whether their billing source is billed in full.
#include "listing/quote_states.hpp"

#include <gtest/gtest.h>

#include "listing/test_support.hpp"

namespace moraven::listing {
namespace {

// A page is checked by invoice number below; these ids serve to link quotes, newer versions and
// invoices.
std::string id(int n) { return fmt::format("e0000000-0000-4000-8000-{:012}", n); }

class QuoteStatesOnThePage : public ::testing::Test, public test::ListingWorkspace {
 protected:
  // `fields` is spliced in behind the document type, so it must be empty or start with a comma.
  // With `issued` false the status becomes "Zu prüfen", which leaves a stored quote that does not
  // count as issued.
  records::Receipt quote(int n, std::string_view number, std::string_view fields, bool issued = true) {
    auto r = test::issued(id(n), "Kunde", "2025-04-0" + std::to_string(n),
                          "{\"documentType\":\"quote\"" + std::string(fields) + "}");
    r.invoiceNumber = std::string(number);
    if (!issued) r.status = "Zu prüfen";
    store(r);
    return r;
  }
  // Bills `quantity` units of line "a" of the source document. The line id must match that of the
  // quote for the quantities to be set against each other.
  records::Receipt invoice(int n, const std::string& source_id, double quantity) {
    auto r = test::issued(id(n), "Kunde", "2025-04-0" + std::to_string(n),
                          R"({"documentType":"invoice","referenceDocumentId":")" + source_id +
                              R"(","lines":[{"id":"a","quantity":)" + records::write_json(quantity) + "}]}");
    store(r);
    return r;
  }
};

TEST_F(QuoteStatesOnThePage, issued_quotes_show_their_replacement_and_whether_they_are_billed) {
  const auto replaced = quote(1, "AN-1", R"(,"quoteDecision":"rejected")");
  // Refers to AN-1 and is issued, so AN-1 shows "AN-2" as its replacement even though it was
  // rejected.
  quote(2, "AN-2", R"(,"referenceDocumentId":")" + replaced.id + "\"");
  const auto kept = quote(3, "AN-3", "");
  quote(4, "AN-9", R"(,"referenceDocumentId":")" + kept.id + "\"", false);
  const auto billed = quote(5, "AN-5", R"(,"quoteDecision":"accepted","lines":[{"id":"a","quantity":3}])");
  invoice(6, billed.id, 1);
  // The two invoices add up to 1 + 2 = 3, the full quantity of AN-5.
  invoice(7, billed.id, 2);
  const auto open = quote(8, "AN-8", R"(,"quoteDecision":"accepted","lines":[{"id":"a","quantity":3}])");
  invoice(9, open.id, 1);
  invoice(10, open.id, 1.99995);

  // Both ways of listing must give the same quote states; `includePayments` is what switches
  // between them.
  for (const bool snapshot_way : {false, true}) {
    SCOPED_TRACE(snapshot_way ? "snapshot way" : "plain way");
    records::ReceiptPageRequest request;
    request.pageSize = 100;
    request.documentType = "quote";
    request.includePayments = snapshot_way;
    const auto listed = page(request);
    ASSERT_TRUE(listed) << listed.error();
    std::map<std::string, std::pair<std::optional<std::string>, bool>> states;
    for (const auto& row : listed->items) states[row.invoiceNumber] = {row.replacedBy, row.billed};
    using State = std::pair<std::optional<std::string>, bool>;
    EXPECT_EQ(states["AN-1"], State("AN-2", false));
    EXPECT_EQ(states["AN-3"], State(std::nullopt, false));  // its newer version is not issued
    EXPECT_EQ(states["AN-5"], State(std::nullopt, true));
    EXPECT_EQ(states["AN-8"], State(std::nullopt, false));  // 0.00005 stays open
  }
}

}  // namespace
}  // namespace moraven::listing
