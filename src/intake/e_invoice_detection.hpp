#pragma once
// Whether an imported file carries a structured e-invoice: an XML file in UBL
// or CII, or a PDF with the XML embedded (ZUGFeRD, Factur-X, XRechnung).
// PDFs with actions or scripts are refused on the way.

#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "invoice_import/imported_e_invoice.hpp"
#include "records/mail.hpp"

namespace moraven::intake {

using invoice_import::ImportedEInvoice;

// At most this many embedded files of one PDF are decoded and read.
inline constexpr int kMaxEmbeddedInvoiceTries = 8;

// None for an ordinary original, the e-invoice, or the translated refusal
// ("core-receipts.pdfActiveContent", "core-receipts.pdfUncheckable", or the
// reader's message for an XML file: an XML file is never a plain original).
[[nodiscard]] Result<std::optional<ImportedEInvoice>> detect_e_invoice(std::string_view file_name,
                                                                       std::string_view mime_type,
                                                                       std::string_view bytes);

// A mail whose attachments include an XML e-invoice hands all its
// attachments over as one group, leaving the list empty; otherwise the
// result is empty and the list stays as it was.
std::vector<records::MailAttachment> take_attachments_with_e_invoice(
    std::vector<records::MailAttachment>& attachments);

// Whether the raw bytes name any action or script anywhere; for PDFs whose
// objects cannot be read.
bool names_active_content(std::string_view bytes);

}  // namespace moraven::intake
