/*
 * Holds invoices to the quantities of the document they are made from, and reports the same
 * figures to callers. Both paths go through `billing_source_of`, which settles on the quote or its
 * confirmation, and set the source's lines against what `billed_lines_of` finds for it. The report
 * leaves no invoice out, while the check hands over the invoice's own id so that its stored lines
 * do not count against itself.
 */
#include "sales_documents/invoices_from_quotes.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "sales_documents/billed_quantities.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::sales_documents {

namespace {


// Every invoice line fits into what its source line still offers.
Status check_line_quantities(const Receipt& invoice, const Receipt& source, const BilledLines& billed) {
  for (const records::Value& line : tax::invoice_lines_of(invoice)) {
    const auto id = tax::line_id_of(line);
    // Lines without an id, or with one the source does not have, have no source quantity to be
    // held to and are passed over.
    if (!id) continue;
    const records::Value* offered = tax::line_with_id(tax::invoice_lines_of(source), *id);
    if (offered == nullptr) continue;
    const Millionths confirmed = line_quantity(*offered);
    const Millionths already = billed_of(billed, *id);
    // With 3 confirmed and 1 billed, a line of 2 adds up to 3'000'000 and passes, while one of
    // 2.000001 adds up to 3'000'001 and fails.
    if (add_quantities(line_quantity(line), already) <= confirmed) continue;
    const auto description = tax::json_text_field(&line, "description");
    // The open quantity is shown as 0 at the lowest: 3 confirmed and 4 billed would otherwise read
    // as -1.
    return fail(i18n::translate("core-receipts.quantityExceeded",
                                {{"description", description ? std::string(*description)
                                                             : i18n::translate("core-receipts.lineFallback")},
                                 {"confirmed", format_quantity(confirmed)},
                                 {"billed", format_quantity(already)},
                                 {"open", format_quantity(std::max<Millionths>(confirmed - already, 0))}}));
  }
  return {};
}

}  // namespace

Result<records::QuoteBillingBasis> quote_billing_basis_of(database::Connection& connection,
                                                          const std::string& quote_id,
                                                          const LiveReceiptLoader& live_receipt) {
  const Receipt source = TRY(billing_source_of(connection, quote_id, live_receipt));
  return billing_basis(source, TRY(billed_lines_of(connection, source.id, "")));
}

records::QuoteBillingBasis billing_basis(const Receipt& source, const BilledLines& billed) {
  records::QuoteBillingBasis basis{source.id, {}};
  for (const SourceLineBilling& line : source_line_billing(source, billed))
    basis.lines.push_back({line.id, quantity_number(line.quantity), quantity_number(line.billed)});
  return basis;
}

Status check_invoice_from_source(database::Connection& connection, const Receipt& invoice,
                                 const LiveReceiptLoader& live_receipt) {
  const auto source_id = tax::receipt_reference_document_id(invoice);
  if (tax::document_type_of(invoice) != "invoice" || !source_id) return {};
  const auto source = TRY(live_receipt(connection, *source_id));
  if (!source || !tax::is_non_invoice_document(*source))
    return fail(i18n::translate("core-receipts.invoiceSourceGone"));
  // `billing_source_of` wants a quote, so a confirmation is traced back to the document it
  // follows. A delivery note keeps its own id here and is refused there for not being a quote.
  std::string quote_id = source->id;
  if (tax::is_order_confirmation(*source)) {
    // The lookups leave out cancelled confirmations, so the comparison below could not match one
    // either; asking first gives the message that names the real reason.
    if (tax::invoice_data_field(*source, "confirmationCancelledAt"))
      return fail(i18n::translate("core-receipts.invoiceConfirmationCancelled"));
    quote_id = tax::receipt_reference_document_id(*source).value_or(std::string());
  }
  // An invoice that follows the quote directly fails here once the quote has a valid confirmation.
  if (TRY(billing_source_of(connection, quote_id, live_receipt)).id != source->id)
    return fail(i18n::translate("core-receipts.invoiceFromConfirmation"));
  return check_line_quantities(invoice, *source, TRY(billed_lines_of(connection, source->id, invoice.id)));
}

}  // namespace moraven::sales_documents
