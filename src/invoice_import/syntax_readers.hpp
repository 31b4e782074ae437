#pragma once
// The two readers behind parse_e_invoice, one per syntax, and what they
// share: each fills an ImportedEInvoice from a recognised document and names
// the tax currency, which the currency test of the completion needs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "invoice_import/imported_e_invoice.hpp"
#include "xml/document.hpp"

namespace moraven::invoice_import {

struct EInvoiceReading {
  ImportedEInvoice invoice;
  std::optional<std::string> tax_currency;  // upper-case letters
};

// A UBL Invoice or CreditNote whose profile has been accepted.
[[nodiscard]] Result<EInvoiceReading> read_ubl_invoice(const xml::XmlElement& root, std::string_view source);
// A CII CrossIndustryInvoice whose profile has been accepted.
[[nodiscard]] Result<EInvoiceReading> read_cii_invoice(const xml::XmlElement& root, std::string_view source);

// The elements of one invoice line, each found by its syntax's own path.
struct LineElements {
  const xml::XmlElement* quantity = nullptr;
  const xml::XmlElement* item = nullptr;  // its Name, else its Description, is the line's description
  const xml::XmlElement* net_amount = nullptr;
  const xml::XmlElement* vat_rate = nullptr;
  std::optional<std::string> line_id;
};
// A line needs a quantity and a net amount; the net amount takes the sign.
[[nodiscard]] Result<ImportedEInvoiceLine> read_line(const LineElements& elements, double sign);

// Of the stated VAT totals, the first one without a currency or in the
// document currency, times the sign.
std::optional<double> vat_total_in_currency(const std::vector<const xml::XmlElement*>& totals,
                                            const std::optional<std::string>& currency, double sign);
// The VAT in EUR of an invoice in another currency whose tax currency is EUR:
// the one VAT total stated in EUR, times the sign; stating it twice fails.
[[nodiscard]] Result<std::optional<double>> eur_vat_total(const std::vector<const xml::XmlElement*>& totals,
                                                          const std::optional<std::string>& currency,
                                                          const std::optional<std::string>& tax_currency,
                                                          double sign);

}  // namespace moraven::invoice_import
