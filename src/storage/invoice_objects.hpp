#pragma once
// The file parts of an invoice profile (its logo and the PDFs of the terms
// and of the withdrawal notice) travel to and from the interface as data
// URLs but are stored as content-named object files among the synced
// originals; the JSON names them by file. This is the storing direction.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json_value.hpp"

namespace moraven::storage {

// A data-URL member and the member naming its stored file.
struct ObjectMembers {
  std::string_view dataUrl;
  std::string_view file;
};
inline constexpr ObjectMembers kLogoMembers{"logoDataUrl", "logoFile"};
inline constexpr ObjectMembers kPdfMembers{"pdfDataUrl", "pdfFile"};

// A file to store: its content name and its bytes.
using ObjectFile = std::pair<std::string, std::string>;

// When the data-URL member holds an accepted data URL (a known type whose
// Base64 decodes to content of that type): removes it, sets the file member
// to the content name and gives the file. Anything else stays as it is.
std::optional<ObjectFile> externalize_data_url(records::Object& object, ObjectMembers members);

// The logo of the profile, then the PDFs of `legalTerms` and of
// `legalWithdrawal` (each when it is an object), in this order; nothing for a
// profile that is not an object.
std::vector<ObjectFile> externalize_invoice_objects(records::Value& profile);

}  // namespace moraven::storage
