#pragma once
// The e-invoice XML files a PDF original embeds (ZUGFeRD, Factur-X and
// XRechnung attachments), taken out for the accounting package to place
// beside the PDF.

#include <string>
#include <string_view>
#include <vector>

namespace moraven::original_copies {

struct EmbeddedInvoiceFile {
  std::string name;  // "factur-x.xml", "zugferd-invoice.xml", "xrechnung.xml" or "xrechnung-ubl.xml"
  std::string content;
};

// Each of the four names at most once, in their order; empty when the PDF
// cannot be read or embeds none of them.
[[nodiscard]] std::vector<EmbeddedInvoiceFile> embedded_e_invoice_files(std::string_view pdf_bytes);

}  // namespace moraven::original_copies
