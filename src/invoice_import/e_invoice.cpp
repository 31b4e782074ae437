/*
 * Turns the bytes of an XML e-invoice into a completed record, stopping at the first step that
 * fails. The root element decides the syntax, and its profile must be accepted before the matching
 * reader runs. What was read then passes the currency check and completion.
 */
#include "invoice_import/e_invoice.hpp"

#include "i18n/translate.hpp"
#include "invoice_import/completion.hpp"
#include "invoice_import/e_invoice_xml.hpp"
#include "invoice_import/reading_rules.hpp"
#include "invoice_import/syntax_readers.hpp"

namespace moraven::invoice_import {

namespace {

// Matches anywhere in the identifier and in any letter case.
bool names_national_cii_profile(std::string_view identifier) {
  const std::string folded = ascii_lower(identifier);
  return folded.find("factur-x") != std::string::npos || folded.find("zugferd") != std::string::npos;
}

}  // namespace

Result<ImportedEInvoice> parse_e_invoice(std::string_view bytes, std::string_view source) {
  const xml::XmlDocument document = TRY(read_e_invoice_xml(bytes));
  const xml::XmlElement& root = document.root;
  const std::optional<EInvoiceSyntax> syntax = e_invoice_syntax(root);
  if (!syntax) return fail(i18n::translate("core-receipts.xmlUnsupported"));
  const std::optional<std::string> profile = profile_identifier(root);
  const bool accepted = profile && is_en16931_customization(*profile);

  EInvoiceReading reading;
  if (*syntax == EInvoiceSyntax::ubl) {
    if (!accepted) return fail(i18n::translate("core-receipts.ublUnsupported"));
    reading = TRY(read_ubl_invoice(root, source));
  } else {
    if (!accepted) return fail(i18n::translate("core-receipts.ciiProfileMissing"));
    reading = TRY(read_cii_invoice(root, names_national_cii_profile(*profile) ? kSourceZugferd : source));
  }
  // Has to run before the next line, which moves the invoice out of the reading.
  TRY(check_amount_currencies(root, reading.invoice.currency, reading.tax_currency));
  return complete_e_invoice(std::move(reading.invoice));
}

}  // namespace moraven::invoice_import
