// Feeds arbitrary bytes to the e-invoice reader (UBL invoices and credit
// notes, CII) as an XML file and as XML taken out of a PDF, and to the search
// for the IBAN the invoice states for its payment. Nothing may crash; a
// refusal has a text, an accepted invoice names its source, and a stated IBAN
// is a valid one in its stored form, never the company's own.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "intake/e_invoice_detection.hpp"
#include "invoice_import/e_invoice.hpp"
#include "payments/stated_iban.hpp"
#include "tax/bank_values.hpp"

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
  constexpr std::string_view own = "DE89370400440532013000";
  if (auto iban = payments::single_iban_in_xml(bytes, own))
    if (*iban == own || tax::normalize_iban(*iban) != *iban) std::abort();
  return 0;
}
