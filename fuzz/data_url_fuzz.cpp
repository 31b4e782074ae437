// Feeds arbitrary text as the data URLs the program takes in: a document's
// logo or original (taken out into a content-named file), a partner's logo,
// the invoice profile's logo and its legal PDFs. Nothing may crash; what is
// taken out is named by its content and fits its type.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "master_data/checks.hpp"
#include "storage/file_types.hpp"
#include "storage/files.hpp"
#include "storage/invoice_objects.hpp"
#include "workspace/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string url(fuzz::text_of(data, size));
  records::Object object;
  object.set("before", records::Value(1));
  object.set("logoDataUrl", records::Value(url));
  object.set("after", records::Value(2));
  if (auto taken = storage::externalize_data_url(object, storage::kLogoMembers)) {
    const auto& [name, bytes] = *taken;
    const auto dot = name.find('.');
    if (dot == std::string::npos || name.substr(0, dot) != storage::sha256_hex(bytes)) std::abort();
    if (!storage::content_matches_file_type(name.substr(dot + 1), bytes)) std::abort();
    if (object.find("logoDataUrl") != nullptr || object.find("logoFile") == nullptr) std::abort();
  } else if (object.find("logoDataUrl") == nullptr) {
    std::abort();
  }
  (void)master_data::check_partner_logo(url);
  records::Object profile;
  profile.set("logoDataUrl", records::Value(url));
  records::Object legal;
  legal.set("pdfDataUrl", records::Value(url));
  profile.set("legalTerms", records::Value(std::move(legal)));
  const records::Value value(std::move(profile));
  (void)workspace::check_invoice_logo(value);
  (void)workspace::check_legal_pdfs(value);
  return 0;
}
