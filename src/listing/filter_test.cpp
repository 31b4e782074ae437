// The filter of a list request: the values it refuses, and which receipts a
// request selects on a small workspace.
#include "listing/filter.hpp"

#include <gtest/gtest.h>

#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "listing/selection.hpp"
#include "listing/test_support.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::listing {
namespace {

using records::ReceiptPageRequest;
using Ids = std::set<std::string>;

// Each case starts from a default request and changes one filter, so a refusal can come only from
// that value. The error is compared as whole translated text, which pins the message to the kind
// of mistake: "2025-13" has the right shape but no such month, while "2025-3" and "2025/03"
// already fail on their shape.
TEST(ReceiptFilter, refuses_the_values_the_listing_cannot_answer_with_their_messages) {
  struct Case {
    const char* name;
    void (*change)(ReceiptPageRequest&);
    const char* key;
  };
  const Case cases[] = {
      {"document type invoice", [](ReceiptPageRequest& r) { r.documentType = "invoice"; },
       "core-receipts.documentTypeFilterInvalid"},
      {"reference no uuid", [](ReceiptPageRequest& r) { r.referenceDocumentId = "R-17"; },
       "core-receipts.documentReferenceInvalid"},
      {"delivery later", [](ReceiptPageRequest& r) { r.deliveryState = "later"; },
       "core-receipts.deliveryFilterInvalid"},
      {"kind gift", [](ReceiptPageRequest& r) { r.kind = "gift"; }, "core-receipts.receiptFilterInvalid"},
      {"status Neu", [](ReceiptPageRequest& r) { r.status = "Neu"; }, "core-receipts.receiptFilterInvalid"},
      {"currency eur", [](ReceiptPageRequest& r) { r.currency = "eur"; },
       "core-receipts.currencyFilterInvalid"},
      {"currency EURO", [](ReceiptPageRequest& r) { r.currency = "EURO"; },
       "core-receipts.currencyFilterInvalid"},
      {"month 13", [](ReceiptPageRequest& r) { r.month = "2025-13"; }, "core-receipts.monthInvalid"},
      {"month 2025-3", [](ReceiptPageRequest& r) { r.month = "2025-3"; }, "core-receipts.periodInvalid"},
      {"month 2025/03", [](ReceiptPageRequest& r) { r.month = "2025/03"; }, "core-receipts.periodInvalid"},
      {"year 25", [](ReceiptPageRequest& r) { r.yearTo = "25"; }, "core-receipts.periodInvalid"},
      {"years reversed",
       [](ReceiptPageRequest& r) {
         // Both years are well formed on their own, so this case passes the shape check and
         // reaches the comparison of the two: 2026 lies after 2025.
         r.yearFrom = "2026";
         r.yearTo = "2025";
       },
       "core-receipts.yearRangeReversed"},
  };
  for (const Case& c : cases) {
    ReceiptPageRequest request;
    c.change(request);
    auto filter = receipt_filter_sql(request);
    // A fatal check, because the next line reads the error, which a result has only when the
    // request was refused.
    ASSERT_FALSE(filter) << c.name;
    EXPECT_EQ(filter.error(), i18n::translate(c.key)) << c.name;
  }
  // The counterpart to the refusals: three capital letters and a two-digit month pass together, so
  // the checks above do not simply refuse whatever is set.
  ReceiptPageRequest usd;
  usd.currency = "USD";
  usd.month = "2025-03";
  EXPECT_TRUE(receipt_filter_sql(usd));
}

// Six receipts whose ids differ only in the last digit: 1 is a bill, 2 and 3 are issued invoices,
// 4 is a draft, 5 a quote and 6 a trashed bill. The expected sets in the tests name receipts by
// that digit, so a new receipt needs a digit of its own, and it may change the results of existing
// cases.
class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    // The guard lives until the end of SetUp; select() takes the workspace connection again for
    // itself.
    auto guard = ws.storage().lock_workspace_connection().value();
    auto& db = guard.connection();
    auto office = test::bill("a0000000-0000-4000-8000-000000000001", "Müller Bürobedarf", "2025-03-01");
    office.category = "Büro";
    office.notes = "Toner";
    test::store(db, office);
    // The bare "x" among the lines and the number 7 as a field value are there on purpose: a
    // search has to get past entries that are no objects or no text and still find "Beratung",
    // "März" and "Zeus".
    test::store(
        db,
        test::issued("a0000000-0000-4000-8000-000000000002", "Kunde AG", "2025-05-02",
                     R"({"documentType":"invoice","lines":[{"description":"Beratung","details":"März"},"x"],
                                     "fields":[{"value":"Projekt Zeus"},{"value":7}],
                                     "deliveryHistory":[{"type":"invoice","status":"sent"}]})"));
    test::store(db, test::issued("a0000000-0000-4000-8000-000000000003", "Andere GmbH", "2026-01-10"));
    auto draft = test::issued("a0000000-0000-4000-8000-000000000004", "Entwurf KG", "2026-01-11");
    draft.status = "Zu prüfen";
    test::store(db, draft);
    test::store(db, test::issued("a0000000-0000-4000-8000-000000000005", "Angebot OHG", "2026-01-12",
                                 R"({"documentType":"quote","deliveryHistory":[]})"));
    // Shares "Müller" with receipt 1, so the vendor search returning only 1 also shows that
    // trashed receipts stay out of a search.
    test::store(db, test::bill("a0000000-0000-4000-8000-000000000006", "Müller Papierkorb", "2025-03-02"));
    ASSERT_TRUE(db.run("UPDATE receipts SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = ?1",
                       {std::string("a0000000-0000-4000-8000-000000000006")}));
  }
  // The interface language outlives a single test, so one that switches it would otherwise change
  // the labels that later tests search.
  void TearDown() override { i18n::reset_interface_language(); }

  // Runs the selection with an empty snapshot and a default date, so the cases here rest on the
  // filter and not on payment data. A failed selection is reported and then counts as an empty
  // set, which lets the remaining cases run.
  Ids select(const ReceiptPageRequest& request) {
    auto guard = ws.storage().lock_workspace_connection().value();
    auto ids = select_receipts_by_filter(guard.connection(), request, ReceiptSnapshot{}, tax::Date{});
    EXPECT_TRUE(ids) << ids.error();
    Ids shortened;
    // Keeps the last character of the id: the one ending in 000000000005 becomes "5".
    for (const auto& id : ids.value_or(std::set<std::string>{})) shortened.insert(id.substr(id.size() - 1));
    return shortened;
  }

  testing::TempWorkspace ws;
};

TEST_F(Selection, a_request_selects_the_live_listed_receipts_its_filter_names) {
  struct Case {
    const char* name;
    void (*change)(ReceiptPageRequest&);
    Ids expected;
  };
  // The search cases ignore case beyond ASCII: "MÄRZ" finds "März", which SQLite's built-in LIKE
  // would not match. "From a year" gives only 3, although 4 and 5 are dated 2026 too, because the
  // draft and quote rules still hold beside the year. An empty id list selects nothing, unlike an
  // id list that was not set.
  const Case cases[] = {
      {"no filter: no drafts, quotes or trashed receipts", [](ReceiptPageRequest&) {}, {"1", "2", "3"}},
      {"blank search", [](ReceiptPageRequest& r) { r.search = "  \t "; }, {"1", "2", "3"}},
      {"vendor in any case", [](ReceiptPageRequest& r) { r.search = " MÜLLER "; }, {"1"}},
      {"notes", [](ReceiptPageRequest& r) { r.search = "toner"; }, {"1"}},
      {"line description", [](ReceiptPageRequest& r) { r.search = "beratung"; }, {"2"}},
      {"line details", [](ReceiptPageRequest& r) { r.search = "MÄRZ"; }, {"2"}},
      {"field value", [](ReceiptPageRequest& r) { r.search = "zeus"; }, {"2"}},
      {"invoice number", [](ReceiptPageRequest& r) { r.search = "re-a000"; }, {"2", "3"}},
      {"status label", [](ReceiptPageRequest& r) { r.search = "abgelegt"; }, {"2", "3"}},
      {"quotes by name", [](ReceiptPageRequest& r) { r.documentType = "quote"; }, {"5"}},
      {"delivered", [](ReceiptPageRequest& r) { r.deliveryState = "sent"; }, {"2"}},
      {"never delivered counts as open", [](ReceiptPageRequest& r) { r.deliveryState = "open"; }, {"1", "3"}},
      {"no ids", [](ReceiptPageRequest& r) { r.ids = std::vector<std::string>{}; }, {}},
      {"ids keep drafts out",
       [](ReceiptPageRequest& r) {
         // Receipt 4 is named here but is a draft: the ids narrow the selection and do not lift
         // its other rules.
         r.ids = std::vector<std::string>{"a0000000-0000-4000-8000-000000000001",
                                          "a0000000-0000-4000-8000-000000000004"};
       },
       {"1"}},
      {"issued invoices", [](ReceiptPageRequest& r) { r.invoicesOnly = true; }, {"2", "3"}},
      {"without documents", [](ReceiptPageRequest& r) { r.withoutDocuments = true; }, {"1"}},
      {"from a year", [](ReceiptPageRequest& r) { r.yearFrom = "2026"; }, {"3"}},
      {"a month", [](ReceiptPageRequest& r) { r.month = "2025-05"; }, {"2"}},
      {"a kind", [](ReceiptPageRequest& r) { r.kind = "expense"; }, {"1"}},
  };
  for (const Case& c : cases) {
    ReceiptPageRequest request;
    c.change(request);
    EXPECT_EQ(select(request), c.expected) << c.name;
  }
}

// The category is stored as "Büro", so "office" finds nothing until the language is switched. The
// same request and the same rows then give receipt 1, which means that labels are resolved when
// the request is made and not when the receipt is stored.
TEST_F(Selection, a_search_matches_category_labels_in_the_interface_language) {
  ReceiptPageRequest request;
  request.search = "office";
  EXPECT_EQ(select(request), Ids{});
  i18n::set_interface_language(i18n::Language::en);
  EXPECT_EQ(select(request), Ids{"1"});
}

}  // namespace
}  // namespace moraven::listing
