#pragma once
// Reading an e-invoice: UBL invoices and credit notes and CII invoices, read
// under the e-invoice limits, their profile tested, their fields read and the
// result completed and checked, so that only a complete and consistent
// record leaves the reader.

#include <string_view>

#include "core/result.hpp"
#include "invoice_import/imported_e_invoice.hpp"

namespace moraven::invoice_import {

// `source` is kSourceXrechnung for XML files and mail attachments and
// kSourceZugferd for XML taken out of a PDF; a CII invoice whose profile names
// Factur-X or ZUGFeRD is labelled kSourceZugferd whatever the caller passed.
// Fails with the translated reason.
[[nodiscard]] Result<ImportedEInvoice> parse_e_invoice(std::string_view bytes, std::string_view source);

}  // namespace moraven::invoice_import
