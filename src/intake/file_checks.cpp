/*
 * Stops at the first check a document fails, so its size is settled before the content is
 * examined, and the scan of a mail for embedded messages runs last.
 */
#include "intake/file_checks.hpp"

#include "i18n/translate.hpp"
#include "intake/mail_file.hpp"
#include "storage/file_types.hpp"

namespace moraven::intake {

Status check_receipt_file(std::string_view file_name, std::string_view mime_type, std::string_view bytes) {
  if (bytes.empty()) return fail(i18n::translate("core-receipts.fileEmpty"));
  if (bytes.size() > storage::kMaxOriginalBytes)
    return fail(i18n::translate("core-receipts.originalTooLarge"));
  if (!storage::mime_matches_extension(file_name, mime_type))
    return fail(i18n::translate("core-receipts.fileTypeUnsupported"));
  // Taken after the name and MIME type were found to match; the content check and its message both
  // use it.
  const std::string extension = storage::stored_extension(file_name);
  if (!storage::content_matches_file_type(extension, bytes))
    return fail(i18n::translate("core-receipts.contentMismatch", {{"extension", extension}}));
  if (mime_type == "message/rfc822") return check_nested_messages(bytes);
  return {};
}

}  // namespace moraven::intake
