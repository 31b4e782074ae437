#include "intake/e_invoice_detection.hpp"

#include <array>
#include <set>
#include <utility>

#include "i18n/translate.hpp"
#include "invoice_import/e_invoice.hpp"
#include "invoice_import/pdf_container.hpp"
#include "storage/file_types.hpp"

namespace moraven::intake {

namespace {

constexpr std::array<std::string_view, 11> kActiveContentNames = {
    "JS",         "RichMedia",        "XFA",       "JavaScript", "Launch", "SubmitForm",
    "ImportData", "RichMediaExecute", "Rendition", "GoToR",      "GoToE"};

std::unexpected<std::string> active_content() {
  return fail(i18n::translate("core-receipts.pdfActiveContent"));
}

// The first embedded file, in the order of the candidates' kinds, that reads
// as an e-invoice; broken or undecodable ones are passed over.
std::optional<ImportedEInvoice> embedded_e_invoice(invoice_import::PdfDocument& document) {
  invoice_import::EmbeddedFiles files = invoice_import::pdf_embedded_files_sorted(document);
  std::set<QPDFObjGen> tried;
  for (const auto& candidate : files.candidates) {
    if (tried.contains(candidate.stream)) continue;
    if (tried.size() == kMaxEmbeddedInvoiceTries) break;
    tried.insert(candidate.stream);
    auto file = invoice_import::embedded_file_bytes(document, candidate);
    if (!file) continue;
    if (auto invoice = invoice_import::parse_e_invoice(file->second, invoice_import::kSourceZugferd))
      return std::move(*invoice);
  }
  return std::nullopt;
}

}  // namespace

bool names_active_content(std::string_view bytes) {
  // One pass: at every position each name is tried.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const std::string_view rest = bytes.substr(at);
    for (std::string_view name : kActiveContentNames)
      if (rest.starts_with(name)) return true;
  }
  return false;
}

std::vector<records::MailAttachment> take_attachments_with_e_invoice(
    std::vector<records::MailAttachment>& attachments) {
  for (const auto& attachment : attachments) {
    if (attachment.mimeType == "application/xml" &&
        invoice_import::parse_e_invoice(attachment.bytes, invoice_import::kSourceXrechnung))
      return std::exchange(attachments, {});
  }
  return {};
}

Result<std::optional<ImportedEInvoice>> detect_e_invoice(std::string_view file_name,
                                                         std::string_view mime_type, std::string_view bytes) {
  if (storage::xml_mime_matches(file_name, mime_type))
    return std::optional<ImportedEInvoice>(
        TRY(invoice_import::parse_e_invoice(bytes, invoice_import::kSourceXrechnung)));
  if (mime_type != "application/pdf") return std::optional<ImportedEInvoice>{};
  auto parsed = TRY(invoice_import::parse_pdf_objects(bytes));
  if (!parsed) {
    if (names_active_content(bytes)) return active_content();
    return std::optional<ImportedEInvoice>{};
  }
  for (QPDFObjectHandle object : parsed->reader->getAllObjects())
    if (invoice_import::pdf_has_active_content(object)) return active_content();
  return embedded_e_invoice(*parsed);
}

}  // namespace moraven::intake
