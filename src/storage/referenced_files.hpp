#pragma once
// The document files that stored data still names without a receipt row
// pointing at them: invoice logos, the invoice profile's files, filing
// protocols and tax-assessment documents, plus the legal documents sent with
// invoices. The vault keeps carrying them and the trash purge never removes them.

#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json_value.hpp"

namespace moraven::storage {

// The profile's `logoFile`, then the `pdfFile` of `legalTerms` and of
// `legalWithdrawal`, each when it is a text.
std::vector<std::string> invoice_profile_object_files(const records::Value& profile);

// Logo files of receipts (deleted ones too), the stored invoice profile's
// files, filing protocols and tax-assessment documents, in this order; a name
// may appear more than once. A stored profile that is not JSON fails the call.
[[nodiscard]] Result<std::vector<std::string>> referenced_document_files(database::Connection& connection);

// The SHA-256 of every legal document in the delivery history of any receipt
// with invoice data, trashed ones included.
[[nodiscard]] Result<std::set<std::string>> delivered_document_hashes(database::Connection& connection);

}  // namespace moraven::storage
