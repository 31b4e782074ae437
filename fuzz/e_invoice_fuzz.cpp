// Feeds arbitrary bytes to the e-invoice reader (UBL invoices and credit
// notes, CII) as an XML file and as XML taken out of a PDF. Nothing may
// crash; a refusal has a text and an accepted invoice names its source.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "intake/e_invoice_detection.hpp"
#include "invoice_import/e_invoice.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view bytes = fuzz::text_of(data, size);
  for (std::string_view source : {invoice_import::kSourceXrechnung, invoice_import::kSourceZugferd}) {
    auto invoice = invoice_import::parse_e_invoice(bytes, source);
    if (!invoice && invoice.error().empty()) std::abort();
    if (invoice && invoice->source != invoice_import::kSourceXrechnung &&
        invoice->source != invoice_import::kSourceZugferd)
      std::abort();
  }
  auto detected = intake::detect_e_invoice("rechnung.xml", "application/xml", bytes);
  if (!detected && detected.error().empty()) std::abort();
  return 0;
}
