/*
 * Builds receipts from JSON texts and checks what is read from their invoice data and which keys
 * may change in place. Most cases keep the default status of with_data; the workflow test sets it
 * against "Zu prüfen" to show where the status matters. The last test covers is_canonical_date
 * from dates.hpp.
 */
#include "tax/document_chain.hpp"

#include <gtest/gtest.h>

#include "tax/dates.hpp"
#include "tax/test_support.hpp"

namespace moraven::tax {
namespace {

using records::Receipt;
using testing::receipt_of;

Receipt with_data(std::string_view invoice_data, std::string status = "Abgelegt") {
  return testing::with_invoice_data(invoice_data, std::move(status));
}

TEST(InvoiceData, lines_ids_and_decision_read_only_the_forms_they_expect) {
  EXPECT_TRUE(invoice_lines_of(receipt_of("income", 1)).empty());
  // An array in place of the object and, in the next case, an object in place of the `lines` array
  // both read as no lines.
  EXPECT_TRUE(invoice_lines_of(with_data(R"([{"lines":[1]}])")).empty());
  EXPECT_TRUE(invoice_lines_of(with_data(R"({"lines":{"id":"a"}})")).empty());
  // The receipt needs a name because `lines` is a span into it and would dangle after a temporary.
  const Receipt document = with_data(R"({"lines":[{"id":"a"},{"id":3},"x"],"quoteDecision":"accepted"})");
  const auto lines = invoice_lines_of(document);
  // Entries of a wrong form still count as lines and merely have no id. The assertion ends the
  // test on a wrong count, before the span is indexed.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(line_id_of(lines[0]), "a");
  EXPECT_EQ(line_id_of(lines[1]), std::nullopt);
  EXPECT_EQ(line_id_of(lines[2]), std::nullopt);
  EXPECT_EQ(quote_decision_of(document), "accepted");
  EXPECT_EQ(quote_decision_of(with_data(R"({"quoteDecision":true})")), "");
  EXPECT_EQ(quote_decision_of(receipt_of("income", 1)), "");
}

// The first row needs only one shared id, "y", not equal lists. The last two rows guard against
// taking two missing values as equal: two absent sources, and two lines without an id.
TEST(InvoiceData, same_source_lines_needs_one_source_and_a_shared_line_id) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {R"({"referenceDocumentId":"q","lines":[{"id":"x"},{"id":"y"}]})",
       R"({"referenceDocumentId":"q","lines":[{"id":"y"}]})", true},
      {R"({"referenceDocumentId":"q","lines":[{"id":"x"}]})",
       R"({"referenceDocumentId":"q","lines":[{"id":"z"}]})", false},
      {R"({"referenceDocumentId":"q","lines":[{"id":"x"}]})",
       R"({"referenceDocumentId":"p","lines":[{"id":"x"}]})", false},
      {R"({"lines":[{"id":"x"}]})", R"({"lines":[{"id":"x"}]})", false},
      {R"({"referenceDocumentId":"q","lines":[{}]})", R"({"referenceDocumentId":"q","lines":[{}]})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(same_source_lines(with_data(c.a), with_data(c.b)), c.same) << c.a << c.b;
}

// The status "Zu prüfen" takes the keys away from a quote and an invoice but not from an order
// confirmation. A delivery note has none even with the default status.
TEST(InvoiceData, workflow_fields_follow_the_kind_of_issued_document) {
  using Keys = std::vector<std::string_view>;
  EXPECT_EQ(quote_workflow_fields(with_data(R"({"documentType":"quote"})")),
            (Keys{"quoteDecision", "quoteDecidedAt"}));
  EXPECT_EQ(quote_workflow_fields(with_data(R"({"documentType":"quote"})", "Zu prüfen")), Keys{});
  EXPECT_EQ(quote_workflow_fields(with_data(R"({"documentType":"order-confirmation"})", "Zu prüfen")),
            (Keys{"confirmationCancelledAt", "confirmationCancelReason"}));
  EXPECT_EQ(quote_workflow_fields(with_data(R"({"documentType":"invoice"})")), Keys{"recurrence"});
  EXPECT_EQ(quote_workflow_fields(with_data(R"({"documentType":"invoice"})", "Zu prüfen")), Keys{});
  EXPECT_EQ(quote_workflow_fields(with_data(R"({"documentType":"delivery-note"})")), Keys{});
}

// "2025-2-05" is a readable date but has nine characters, so it would not print back the same.
// "2025-02-30" has the right form and fails only because the day does not exist.
TEST(Dates, canonical_date_texts_print_back_unchanged) {
  for (std::string_view text : {"2024-02-29", "2025-12-31", "0001-01-01"})
    EXPECT_TRUE(is_canonical_date(text)) << text;
  for (std::string_view text : {"2023-02-29", "2025-02-30", "2025-2-05", "2025-02-5", "2025-13-01",
                                "20250205", " 2025-02-05", "2025-02-05T00:00", ""})
    EXPECT_FALSE(is_canonical_date(text)) << text;
}

}  // namespace
}  // namespace moraven::tax
