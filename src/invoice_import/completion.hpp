#pragma once
// The last steps of reading an e-invoice, the same for both syntaxes: every
// amount in the document currency, then the record completed (a single rate
// or the per-rate splits, the tax case) and its amounts tested against each
// other with fixed tolerances.

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "invoice_import/imported_e_invoice.hpp"
#include "xml/document.hpp"

namespace moraven::invoice_import {

// Every "...Amount" element with a currencyID in the document currency; only
// the VAT totals may be stated in the tax currency.
[[nodiscard]] Status check_amount_currencies(const xml::XmlElement& root,
                                             const std::optional<std::string>& currency,
                                             const std::optional<std::string>& tax_currency);

[[nodiscard]] Result<ImportedEInvoice> complete_e_invoice(ImportedEInvoice invoice);

// One split per rate of the breakdown (the rates without tax merged into
// one), covering every line rate and every tax category. Categories listed
// with nothing in them add no split, so a single split can remain.
[[nodiscard]] Result<std::vector<records::VatSplit>> vat_splits_from_breakdown(
    const ImportedEInvoice& invoice, const std::vector<double>& line_rates);

}  // namespace moraven::invoice_import
