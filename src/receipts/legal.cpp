/*
 * Accepts only PDF content of at most 409,600 bytes and files it under its SHA-256, so the same
 * document always gets the same name.
 */
#include "receipts/legal.hpp"

#include "i18n/translate.hpp"
#include "receipts/logo.hpp"
#include "receipts/validation.hpp"
#include "storage/files.hpp"

namespace moraven::receipts {

Result<std::string> archive_legal_document(storage::Storage& storage, std::string_view bytes) {
  if (!content_matches_file_type("pdf", bytes)) return fail(i18n::translate("core-mail.legalPdfInvalid"));
  if (bytes.size() > kMaxLegalPdfBytes) return fail(i18n::translate("core-storage.legalPdfTooLarge"));
  const std::string hash = storage::sha256_hex(bytes);
  auto guard = TRY(storage.read_workspace());
  // A failed store returns here, so callers receive a hash only for a stored document.
  TRY(store_synced_original(guard.root(), hash + ".pdf", bytes));
  return hash;
}

}  // namespace moraven::receipts
