/*
 * Checks what a confirmation may change of its quote, and which invoice data the two have in
 * common. The main test is a table: each case starts from a valid confirmation of the same quote,
 * applies one change and names the message key it expects, with an empty key for a change that is
 * allowed. Since everything else stays valid, a refusal can be traced to that change.
 */
#include "sales_documents/confirmation_lines.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "sales_documents/test_documents.hpp"

namespace moraven::sales_documents {
namespace {

using records::Receipt;

// Line b has no discount, which counts as 0, so the cases can raise it from there.
constexpr std::string_view kQuoteLines =
    R"([{"id":"a","description":"Beratung","quantity":10,"unitPrice":100,"discountPercent":5},)"
    R"({"id":"b","description":"Reise","quantity":2,"unitPrice":50}])";

// The recipient is shared data that a confirmation must repeat, while the intro text is the
// document's own and may differ.
Receipt quote() {
  Receipt r = test::document("quote", R"("lines":)" + std::string(kQuoteLines) +
                                          R"(,"recipient":{"name":"Kunde"},"introText":"Hallo")");
  // Line a gives 10 x 100 less 5 percent = 950, line b 2 x 50 = 100, together 1050; 19 percent VAT
  // on that is 199.50.
  r.netAmount = 1050;
  r.vatAmount = 199.5;
  r.grossAmount = 1249.5;
  return r;
}

// A confirmation of every quote line as quoted.
Receipt confirmation(const Receipt& quote) {
  Receipt r = quote;
  r.id = "confirmation";
  records::Object& data = r.invoiceData->as_object();
  data.set("documentType", "order-confirmation");
  data.set("referenceDocumentId", quote.id);
  // Copied before a case changes `lines`, so `quoteLines` keeps what was quoted.
  data.set("quoteLines", *data.find("lines"));
  return r;
}

// Refers into the receipt itself, so assigning to the result changes the confirmation. An index
// past the last line throws.
records::Value& line(Receipt& r, std::size_t index) {
  return r.invoiceData->as_object().find("lines")->as_array().at(index);
}
// Takes out line b with its amounts: 100 net, 19 VAT and 119 gross.
void drop_line_b(Receipt& r) {
  r.invoiceData->as_object().find("lines")->as_array().pop_back();
  r.netAmount = 950;
  r.vatAmount = 180.5;
  r.grossAmount = 1130.5;
}

TEST(ConfirmationLines, a_confirmation_changes_only_quantities_discounts_and_its_own_texts) {
  struct Case {
    std::string name;
    std::function<void(Receipt&)> change;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"everything as quoted", [](Receipt&) {}, ""},
      {"amounts within 0.011", [](Receipt& r) { r.grossAmount += 0.011; }, ""},
      {"amounts 0.02 below although nothing changed", [](Receipt& r) {
         // Lower amounts are refused here only because every line is as quoted, which makes the
         // comparison work in both directions.
         r.netAmount -= 0.02;
         r.grossAmount -= 0.02;
       }, "core-receipts.confirmationAmountsMismatch"},
      {"one line dropped and the amounts lowered", drop_line_b, ""},
      {"one line dropped and the amounts kept", [](Receipt& r) {
         // The amounts still include line b, but they do not exceed the quote's, and after a
         // change only that limit applies.
         r.invoiceData->as_object().find("lines")->as_array().pop_back();
       }, ""},
      {"one line dropped and the amounts raised", [](Receipt& r) {
         r.invoiceData->as_object().find("lines")->as_array().pop_back();
         // The dropped line lifts the lower limit only; 0.02 above the quoted gross is still more
         // than the tolerance.
         r.grossAmount += 0.02;
       }, "core-receipts.confirmationAmountsMismatch"},
      {"a smaller quantity and a larger discount", [](Receipt& r) {
         // Line a would now come to 427.50 and line b to 0. The net amount of 400 passes because
         // it is compared with the quoted 1050 and not worked out from the lines.
         line(r, 0).as_object().set("quantity", 4.5);
         line(r, 1).as_object().set("discountPercent", 100);
         r.netAmount = 400;
       }, ""},
      {"another intro text, issue and due date", [](Receipt& r) {
         // These three keys belong to each document itself and are left out of the shared data.
         auto& data = r.invoiceData->as_object();
         data.set("introText", "Danke");
         data.set("issueDate", "2026-09-01");
         data.set("dueDate", "2026-09-30");
       }, ""},
      {"no lines", [](Receipt& r) { r.invoiceData->as_object().set("lines", records::Array{}); },
       "core-receipts.confirmAtLeastOneLine"},
      {"quote lines missing", [](Receipt& r) { r.invoiceData->as_object().set("quoteLines", nullptr); },
       "core-receipts.confirmationKeepsQuoteLines"},
      {"quote lines changed", [](Receipt& r) {
         // `lines` is still complete, so only the comparison of the kept copy with the quote can
         // refuse this.
         r.invoiceData->as_object().find("quoteLines")->as_array().pop_back();
       }, "core-receipts.confirmationKeepsQuoteLines"},
      {"already cancelled", [](Receipt& r) {
         // The reason alone is enough; no cancellation date is needed.
         r.invoiceData->as_object().set("confirmationCancelReason", "Kunde");
       }, "core-receipts.confirmationKeepsQuoteLines"},
      {"another recipient", [](Receipt& r) {
         r.invoiceData->as_object().set("recipient", records::parse_json(R"({"name":"Andere"})").value());
       }, "core-receipts.confirmationChangesOnlyQuantities"},
      {"another currency", [](Receipt& r) { r.currency = "CHF"; }, "core-receipts.confirmationChangesOnlyQuantities"},
      {"another vendor", [](Receipt& r) { r.vendor = "Jemand"; }, "core-receipts.confirmationChangesOnlyQuantities"},
      {"a line without id", [](Receipt& r) { line(r, 1).as_object().set("id", 2); },
       "core-receipts.confirmationLineInvalid"},
      {"a line twice", [](Receipt& r) { line(r, 1) = line(r, 0); }, "core-receipts.quoteLineConfirmedOnce"},
      {"a line the quote lacks", [](Receipt& r) { line(r, 1).as_object().set("id", "c"); },
       "core-receipts.confirmationLineWithoutQuote"},
      {"quantity 0", [](Receipt& r) { line(r, 0).as_object().set("quantity", 0); },
       "core-receipts.confirmedQuantityRange"},
      {"quantity missing", [](Receipt& r) {
         // Rebuilds the line without the key. The quantity is then read as 0 and falls out of the
         // allowed range, before the line is compared as a whole.
         records::Object kept;
         for (const auto& member : line(r, 0).as_object())
           if (member.key != "quantity") kept.set(member.key, member.value);
         line(r, 0) = records::Value(std::move(kept));
       }, "core-receipts.confirmedQuantityRange"},
      {"more than quoted", [](Receipt& r) { line(r, 0).as_object().set("quantity", 10.5); },
       "core-receipts.confirmedQuantityRange"},
      {"a smaller discount", [](Receipt& r) { line(r, 0).as_object().set("discountPercent", 4); },
       "core-receipts.confirmedDiscountRange"},
      {"a discount above 100", [](Receipt& r) { line(r, 1).as_object().set("discountPercent", 101); },
       "core-receipts.confirmedDiscountRange"},
      {"a changed unit price", [](Receipt& r) { line(r, 0).as_object().set("unitPrice", 90); },
       "core-receipts.confirmedLinesOnlyQuantity"},
      {"a changed description", [](Receipt& r) { line(r, 1).as_object().set("description", "Anfahrt"); },
       "core-receipts.confirmedLinesOnlyQuantity"},
  };
  const Receipt offered = quote();
  for (const auto& c : cases) {
    // A fresh confirmation for each case, so that no change carries over to the next.
    Receipt confirmed = confirmation(offered);
    c.change(confirmed);
    const auto result = validate_confirmation_lines(offered, confirmed);
    EXPECT_EQ(test::refusal(result), c.key.empty() ? "" : i18n::translate(c.key)) << c.name;
  }
  // Needs a quote of its own and therefore stands outside the table. Quote and confirmation both
  // lack lines here, and the message about the quote has to come first.
  Receipt without_lines = offered;
  without_lines.invoiceData->as_object().set("lines", records::Array{});
  EXPECT_EQ(test::refusal(validate_confirmation_lines(without_lines, confirmation(without_lines))),
            i18n::translate("core-receipts.quoteWithoutLines"));
}

TEST(ConfirmationLines, the_shared_invoice_data_leaves_out_the_document_keys) {
  Receipt r = confirmation(quote());
  // Two more document keys beside those that `confirmation` sets and the quote's intro text and
  // lines; only the recipient may remain.
  r.invoiceData->as_object().set("confirmationCancelledAt", "2026-09-01");
  r.invoiceData->as_object().set("recurrence", records::Object{});
  const auto shared = shared_invoice_data(r);
  ASSERT_TRUE(shared);
  EXPECT_EQ(records::write_json(records::Value(*shared)), R"({"recipient":{"name":"Kunde"}})");
  // Invoice data that is no object gives no value at all, as opposed to an empty object.
  r.invoiceData = records::Value("text");
  EXPECT_EQ(shared_invoice_data(r), std::nullopt);
}

}  // namespace
}  // namespace moraven::sales_documents
