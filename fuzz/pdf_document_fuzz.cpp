// Feeds arbitrary bytes to the PDF road of an imported receipt: the file
// gate, the object reader with its object-stream budget, the search for
// active content, the embedded e-invoice, the mail documents' reader, and
// the e-invoice files taken out for the accounting package. Nothing may crash
// or exceed the memory limit; a refusal has a text, and each of the four
// file names is taken at most once.

#include <cstdlib>
#include <set>

#include "fuzz/fuzz_support.hpp"
#include "intake/e_invoice_detection.hpp"
#include "intake/file_checks.hpp"
#include "invoice_import/pdf_container.hpp"
#include "original_copies/embedded_invoice_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view bytes = fuzz::text_of(data, size);
  if (auto checked = intake::check_receipt_file("beleg.pdf", "application/pdf", bytes); !checked && checked.error().empty())
    std::abort();
  auto detected = intake::detect_e_invoice("beleg.pdf", "application/pdf", bytes);
  if (!detected && detected.error().empty()) std::abort();
  (void)invoice_import::embedded_e_invoice_of_pdf(bytes);
  (void)intake::names_active_content(bytes);
  const std::set<std::string> names{"factur-x.xml", "zugferd-invoice.xml", "xrechnung.xml", "xrechnung-ubl.xml"};
  std::set<std::string> taken;
  for (const auto& file : original_copies::embedded_e_invoice_files(bytes))
    if (!names.contains(file.name) || !taken.insert(file.name).second) std::abort();
  return 0;
}
