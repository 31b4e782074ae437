// Feeds arbitrary bytes to the PDF road of an imported receipt: the file
// gate, the object reader with its object-stream budget, the search for
// active content, the embedded e-invoice, and the mail documents' reader.
// Nothing may crash or exceed the memory limit; a refusal has a text.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "intake/e_invoice_detection.hpp"
#include "intake/file_checks.hpp"
#include "invoice_import/pdf_container.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view bytes = fuzz::text_of(data, size);
  if (auto checked = intake::check_receipt_file("beleg.pdf", "application/pdf", bytes); !checked && checked.error().empty())
    std::abort();
  auto detected = intake::detect_e_invoice("beleg.pdf", "application/pdf", bytes);
  if (!detected && detected.error().empty()) std::abort();
  (void)invoice_import::embedded_e_invoice_of_pdf(bytes);
  (void)intake::names_active_content(bytes);
  return 0;
}
