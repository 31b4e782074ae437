/*
 * Gathers file names and hashes that sit inside stored JSON, mostly by letting SQLite extract
 * them, while the invoice profile is parsed in C++. The first failed query or parse ends a listing
 * with an error instead of a shorter result, because a caller that took a partial list for
 * complete could drop files still in use.
 */
#include "storage/referenced_files.hpp"

#include "database/query.hpp"
#include "database/settings.hpp"
#include "records/json.hpp"

namespace moraven::storage {

namespace {

// A missing key or a value of another type adds nothing, so {"pdfFile":7} is passed over without
// an error.
void add_text(std::vector<std::string>& out, const records::Value* value) {
  if (value != nullptr && value->is_string()) out.push_back(value->as_string());
}

Status append_rows(database::Connection& connection, std::string_view sql, std::vector<std::string>& out) {
  auto rows = TRY(database::query_rows(connection, sql));
  out.insert(out.end(), rows.begin(), rows.end());
  return {};
}

}  // namespace

std::vector<std::string> invoice_profile_object_files(const records::Value& profile) {
  std::vector<std::string> files;
  if (!profile.is_object()) return files;
  add_text(files, profile.find("logoFile"));
  for (const char* key : {"legalTerms", "legalWithdrawal"}) {
    const records::Value* document = profile.find(key);
    if (document != nullptr && document->is_object()) add_text(files, document->find("pdfFile"));
  }
  return files;
}

Result<std::vector<std::string>> referenced_document_files(database::Connection& connection) {
  std::vector<std::string> files;
  // The instr test is a plain text filter, and the extracted name decides: a row with the word in
  // some other text gives NULL and drops out. DISTINCT removes repeats within this query only.
  TRY(append_rows(connection,
                  "SELECT DISTINCT json_extract(invoice_json, '$.profile.logoFile') AS name FROM receipts "
                  "WHERE invoice_json IS NOT NULL AND instr(invoice_json, '\"logoFile\"') > 0 AND name IS NOT NULL",
                  files));
  if (auto stored = TRY(database::read_setting(connection, "invoice_profile"))) {
    auto profile = TRY(records::parse_json(*stored));
    auto named = invoice_profile_object_files(profile);
    files.insert(files.end(), named.begin(), named.end());
  }
  TRY(append_rows(connection,
                  "SELECT json_extract(payload_json, '$.protocolFile') FROM filing_events "
                  "WHERE json_extract(payload_json, '$.protocolFile') IS NOT NULL",
                  files));
  TRY(append_rows(connection,
                  "SELECT json_extract(payload_json, '$.assessment.document') FROM tax_events "
                  "WHERE json_extract(payload_json, '$.assessment.document') IS NOT NULL",
                  files));
  return files;
}

Result<std::set<std::string>> delivered_document_hashes(database::Connection& connection) {
  // The joins unfold each receipt into its delivery attempts and each attempt into its documents.
  // A receipt without a history gives no rows, and a document without a hash is dropped.
  auto rows = TRY(database::query_rows(
      connection,
      "SELECT DISTINCT json_extract(document.value, '$.sha256') AS hash FROM receipts, "
      "json_each(receipts.invoice_json, '$.deliveryHistory') AS attempt, "
      "json_each(attempt.value, '$.legalDocuments') AS document "
      "WHERE receipts.invoice_json IS NOT NULL AND hash IS NOT NULL"));
  return std::set<std::string>(rows.begin(), rows.end());
}

}  // namespace moraven::storage
