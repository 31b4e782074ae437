/*
 * Decides whether an order confirmation stays within its quote. The checks go from the whole to
 * the detail and back: both documents need lines, the kept copy of the quote lines and the shared
 * data must match, then each line is held against its quote line, and the amounts come last. The
 * first failed check ends the validation with its translated message. While the lines are checked,
 * a flag records whether anything differs from the quote, and this decides how strictly the
 * amounts are compared.
 */
#include "sales_documents/confirmation_lines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <string_view>

#include "i18n/translate.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::sales_documents {

namespace {

using records::Receipt;
using records::Value;

// Lets a difference of one cent pass even when the doubles do not hold it exactly, while 0.02 is
// too much.
constexpr double kAmountTolerance = 0.011;

// A key missing here has to be equal in quote and confirmation. `lines`, `quoteLines` and the two
// cancellation keys are left out of that comparison because the validation checks them separately.
constexpr std::array<std::string_view, 17> kDocumentKeys = {
    "documentType",  "referenceInvoiceNumber", "referenceDocumentId", "invoiceNumber", "issueDate",
    "serviceDate",   "dueDate",                "introText",           "closingText",   "lines",
    "deliveryHistory", "recurrence",           "quoteDecision",       "quoteDecidedAt", "quoteLines",
    "confirmationCancelledAt", "confirmationCancelReason"};

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

// A missing value or one that is no finite number counts as 0: as a quantity it is then refused,
// as a discount it means none.
double number_or_zero(const Value& line, std::string_view key) {
  return tax::finite_json_number(&line, key).value_or(0);
}

// One confirmation line against its quote line; "unchanged" stays true only
// while the line confirms the quoted quantity and discount.
Status check_line(const Value& line, std::span<const Value> quote_lines, std::set<std::string>& seen,
                  bool& unchanged) {
  const auto id = tax::line_id_of(line);
  if (!id) return refuse("core-receipts.confirmationLineInvalid");
  if (!seen.emplace(*id).second) return refuse("core-receipts.quoteLineConfirmedOnce");
  const Value* quoted = tax::line_with_id(quote_lines, *id);
  if (quoted == nullptr) return refuse("core-receipts.confirmationLineWithoutQuote");
  const double quantity = number_or_zero(line, "quantity");
  const double quoted_quantity = number_or_zero(*quoted, "quantity");
  // With 10 quoted, 4.5 passes, while 0 and 10.5 are refused.
  if (!(quantity > 0 && quantity <= quoted_quantity)) return refuse("core-receipts.confirmedQuantityRange");
  const double discount = number_or_zero(line, "discountPercent");
  const double quoted_discount = number_or_zero(*quoted, "discountPercent");
  // With 5 percent quoted, 5 to 100 pass; 4 would make the line dearer than offered.
  if (!(discount <= 100 && discount >= quoted_discount)) return refuse("core-receipts.confirmedDiscountRange");
  // One differing line turns the flag off for the whole confirmation, and later lines cannot turn
  // it on again.
  unchanged = unchanged && quantity == quoted_quantity && discount == quoted_discount;
  // Builds the line as it may look: the quoted one with the confirmed quantity and discount, both
  // already checked. Whatever still differs is a change that is not allowed, such as another unit
  // price. If the confirmation names no discount, the quoted one stays in the copy.
  Value expected = *quoted;
  if (expected.is_object()) {
    const Value* confirmed_quantity = line.find("quantity");
    expected.as_object().set("quantity", confirmed_quantity ? *confirmed_quantity : Value());
    if (const Value* confirmed_discount = line.find("discountPercent"))
      expected.as_object().set("discountPercent", *confirmed_discount);
  }
  if (!(expected == line)) return refuse("core-receipts.confirmedLinesOnlyQuantity");
  return {};
}

// With unchanged lines the amounts must match in both directions; otherwise only the upper limit
// holds. Against 1249.50 quoted, 1130.50 passes after a line was dropped but not when nothing
// changed.
bool amounts_fit(double confirmed, double quoted, bool unchanged) {
  return unchanged ? std::abs(confirmed - quoted) <= kAmountTolerance : confirmed <= quoted + kAmountTolerance;
}

}  // namespace

std::optional<records::Object> shared_invoice_data(const Receipt& document) {
  if (!document.invoiceData || !document.invoiceData->is_object()) return std::nullopt;
  records::Object shared;
  for (const auto& member : document.invoiceData->as_object())
    if (std::ranges::find(kDocumentKeys, member.key) == kDocumentKeys.end())
      shared.set(member.key, member.value);
  return shared;
}

Status validate_confirmation_lines(const Receipt& quote, const Receipt& confirmation) {
  const auto quote_lines = tax::invoice_lines_of(quote);
  const auto lines = tax::invoice_lines_of(confirmation);
  if (quote_lines.empty()) return refuse("core-receipts.quoteWithoutLines");
  if (lines.empty()) return refuse("core-receipts.confirmAtLeastOneLine");
  const Value* kept_lines = tax::invoice_data_field(confirmation, "quoteLines");
  // The quote's `lines` can be dereferenced here because a quote without lines was refused above.
  if (kept_lines == nullptr || !(*kept_lines == *tax::invoice_data_field(quote, "lines")))
    return refuse("core-receipts.confirmationKeepsQuoteLines");
  if (tax::invoice_data_field(confirmation, "confirmationCancelledAt") ||
      tax::invoice_data_field(confirmation, "confirmationCancelReason"))
    return refuse("core-receipts.confirmationKeepsQuoteLines");
  if (shared_invoice_data(quote) != shared_invoice_data(confirmation) || quote.vendor != confirmation.vendor ||
      quote.currency != confirmation.currency || quote.taxCase != confirmation.taxCase)
    return refuse("core-receipts.confirmationChangesOnlyQuantities");
  // Fewer lines than quoted already count as a change, even if each remaining line is as quoted.
  bool unchanged = lines.size() == quote_lines.size();
  std::set<std::string> seen;
  for (const Value& line : lines) TRY(check_line(line, quote_lines, seen, unchanged));
  // Has to follow the loop, since `unchanged` is final only after the last line.
  if (!amounts_fit(confirmation.netAmount, quote.netAmount, unchanged) ||
      !amounts_fit(confirmation.vatAmount, quote.vatAmount, unchanged) ||
      !amounts_fit(confirmation.grossAmount, quote.grossAmount, unchanged))
    return refuse("core-receipts.confirmationAmountsMismatch");
  return {};
}

}  // namespace moraven::sales_documents
