/*
 * Parses the PDF, walks the candidates in the order the importer sorted them and keeps the first
 * readable file of each name. The try budget and the set of examined streams both come with that
 * candidate list, so candidates sharing a stream cost one try between them.
 */
#include "original_copies/embedded_invoice_files.hpp"

#include <algorithm>

#include "invoice_import/pdf_container.hpp"

namespace moraven::original_copies {

namespace {

constexpr int kOtherName = 4;  // the kind of a name that is none of the four

}  // namespace

std::vector<EmbeddedInvoiceFile> embedded_e_invoice_files(std::string_view pdf_bytes) {
  std::vector<EmbeddedInvoiceFile> files;
  auto parsed = invoice_import::parse_pdf_objects(pdf_bytes);
  if (!parsed || !*parsed) return files;
  invoice_import::PdfDocument& document = **parsed;
  invoice_import::EmbeddedFiles embedded = invoice_import::pdf_embedded_files_sorted(document);
  for (const invoice_import::EmbeddedFileCandidate& candidate : embedded.candidates) {
    if (embedded.examined.contains(candidate.stream)) continue;
    if (embedded.triesLeft == 0) break;
    --embedded.triesLeft;
    embedded.examined.insert(candidate.stream);
    auto file = invoice_import::embedded_file_bytes(document, candidate);
    // Reached with the try already spent, so an unreadable file or one of another name still
    // counts against the budget.
    if (!file || candidate.kind == kOtherName) continue;
    const bool taken = std::any_of(files.begin(), files.end(),
                                   [&](const EmbeddedInvoiceFile& kept) { return kept.name == file->first; });
    if (!taken) files.push_back({std::move(file->first), std::move(file->second)});
  }
  return files;
}

}  // namespace moraven::original_copies
