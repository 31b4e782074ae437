/*
 * Gives a receipt that has no file its original, or puts a lost original back when the offered
 * bytes hash to the stored value. The choice hangs on whether the receipt already carries an
 * original file name. A new original passes its checks first; then the file is written, then the
 * copy for a filed receipt, and the database comes last, so a late failure can be undone by
 * deleting files. The workspace entry point takes the read guard and the connection, and the inner
 * functions rely on both being held.
 */
#include "intake/original_attach.hpp"

#include <system_error>

#include "i18n/translate.hpp"
#include "intake/document_import.hpp"
#include "intake/e_invoice_detection.hpp"
#include "intake/file_checks.hpp"
#include "intake/mail_file.hpp"
#include "invoice_import/e_invoice_xml.hpp"
#include "receipts/filing.hpp"
#include "receipts/journal.hpp"
#include "receipts/logo.hpp"
#include "receipts/rows.hpp"
#include "receipts/saving.hpp"
#include "receipts/validation.hpp"
#include "storage/file_types.hpp"
#include "storage/files.hpp"

namespace moraven::intake {

namespace fs = std::filesystem;

namespace {

using records::Receipt;

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

// Takes an optional so that the rollback can hand over a filed copy that was not written. A failed
// removal neither throws nor hides the error being reported.
void remove_quietly(const std::optional<fs::path>& file) {
  std::error_code ignored;
  if (file) fs::remove(*file, ignored);
}

// Where a missing original is written back: its recorded place when that
// lies inside the workspace's originals, else where a new one would go.
fs::path restore_target(const fs::path& root, const Receipt& receipt) {
  if (receipt.originalPath) {
    const fs::path recorded = fs::path(*receipt.originalPath).lexically_normal();
    const fs::path folder = receipts::originals_dir(root).lexically_normal();
    bool climbs = false;
    // Normalising folds inner climbs, so a/b/../c becomes a/c. Any ".." still left leads a
    // relative path out of its start, and such a path is not reused.
    for (const auto& part : recorded)
      if (part == "..") climbs = true;
    // The folder also passes the prefix test against itself, hence the second test: the target
    // must lie beneath it.
    if (!climbs && storage::path_starts_with(recorded, folder) &&
        !storage::same_path_components(recorded, folder))
      return recorded;
  }
  return original_path_for(root, receipt.id, receipt.originalFileName.value_or(""));
}

Result<Receipt> restore_missing_original(database::Connection& connection, const fs::path& root,
                                         Receipt receipt, std::string_view bytes) {
  std::error_code error;
  // A file still in place is refused even when the offered bytes are identical.
  if (receipt.originalPath && fs::exists(fs::status(*receipt.originalPath, error)))
    return refuse("core-receipts.originalNeverReplaced");
  // Without a stored hash nothing shows that the bytes are the same, so an absent hash refuses
  // just like a different one.
  const auto stored_hash = TRY(receipts::receipt_content_hash(connection, receipt.id));
  if (!stored_hash || *stored_hash != storage::sha256_hex(bytes))
    return refuse("core-receipts.originalNeverReplaced");
  const fs::path target = restore_target(root, receipt);
  TRY(storage::write_file_atomically(target, bytes));
  // The target may differ from the recorded place, so the path is stored again. This follows the
  // write, so a failed write leaves the row as it was.
  auto statement = TRY(connection.prepare("UPDATE receipts SET original_path = ?1 WHERE id = ?2"));
  TRY(statement.bind_all({target.string(), receipt.id}));
  TRY(statement.step());
  receipt.originalPath = target.string();
  return receipt;
}

// XML only has to pass the root check. Other files go through the detection, whose finding is
// dropped here: only its failure counts.
Status check_attached_content(const AttachRequest& request, std::string_view bytes) {
  if (storage::xml_mime_matches(request.fileName, request.mimeType))
    return invoice_import::check_e_invoice_root(bytes);
  TRY(detect_e_invoice(request.fileName, request.mimeType, bytes));
  return {};
}

// A mail ends as "ready" even without body text, and the source is then left empty too. Types
// outside both branches, such as XML, keep the status they came with.
void set_recognised_text(Receipt& receipt, std::string_view mime_type, std::string_view bytes) {
  if (mime_type == "message/rfc822") {
    receipt.extractedText = mail_body_text(bytes);
    receipt.extractionSource =
        receipt.extractedText ? std::optional<std::string>("email-text") : std::optional<std::string>();
    receipt.extractionStatus = "ready";
  } else if (mime_type == "application/pdf" || mime_type.starts_with("image/")) {
    receipt.extractionStatus = "needs-ocr";
  }
}

Result<Receipt> attach_new_original(database::Connection& connection, const fs::path& root, Receipt receipt,
                                    const AttachRequest& request, std::string_view bytes) {
  TRY(check_receipt_file(request.fileName, request.mimeType, bytes));
  const std::string hash = storage::sha256_hex(bytes);
  // The receipt's own id is passed along and receipts in the trash do not count, so a file whose
  // receipt was trashed can be attached again.
  if (auto other = TRY(find_duplicate_by_content(connection, hash, receipt.id, CountTrashed::no)))
    return fail(i18n::translate("core-receipts.alreadyOriginalOf", {{"vendor", *other}}));
  TRY(check_attached_content(request, bytes));
  set_recognised_text(receipt, request.mimeType, bytes);
  const fs::path original = original_path_for(root, receipt.id, request.fileName);
  receipt.originalPath = original.string();
  receipt.originalFileName = request.fileName;
  receipt.mimeType = request.mimeType;
  // Runs on the receipt with its new path, name and type, and before the first write, so a refusal
  // here leaves no file behind.
  TRY(receipts::validate_receipt(receipt));
  TRY(storage::write_file_atomically(original, bytes));

  std::optional<fs::path> filed_copy;
  // A lambda, so that each early return inside it reaches the one cleanup below instead of leaving
  // the outer function.
  const auto file_and_store = [&]() -> Status {
    if (receipt.status == "Abgelegt") {
      const auto settings = TRY(receipts::filing_settings_of(connection, root));
      const fs::path target = TRY(receipts::free_filing_path(receipt, settings));
      TRY(storage::write_file_atomically(target, bytes));
      // Noted only after the write succeeded, so the cleanup removes no copy that this call did
      // not write.
      filed_copy = target;
      receipt.filedPath = target.string();
    }
    return receipts::store_receipt_in_transaction(connection, receipt, hash, std::nullopt, std::nullopt);
  };
  if (auto done = file_and_store(); !done) {
    remove_quietly(original);
    remove_quietly(filed_copy);
    return fail(done.error());
  }
  return receipt;
}

}  // namespace

Result<Receipt> replace_receipt_original(database::Connection& connection, const fs::path& root,
                                         const AttachRequest& request, std::string_view bytes) {
  // The version check comes first, so a stale request is refused before its bytes are looked at.
  TRY(receipts::ensure_receipt_unchanged(connection, request.receiptId, request.expectedEventId));
  auto receipt = TRY(receipts::fetch_live_receipt(connection, request.receiptId));
  if (!receipt) return refuse("core-receipts.receiptGone");
  // On this path the request's file name and type play no part; only the bytes decide.
  if (receipt->originalFileName)
    return restore_missing_original(connection, root, std::move(*receipt), bytes);
  if (receipt->invoiceData) return refuse("core-receipts.issueWithPdfOnly");
  return attach_new_original(connection, root, std::move(*receipt), request, bytes);
}

Result<Receipt> attach_receipt_original_in_workspace(storage::Storage& storage, const AttachRequest& request,
                                                     std::string_view bytes) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  auto receipt = replace_receipt_original(connection.connection(), guard.root(), request, bytes);
  // Refused attempts raise the counter too, as the result is looked at only afterwards.
  storage.tracking().revision.fetch_add(1);
  if (receipt) receipts::inline_invoice_logo(connection.connection(), guard.root(), *receipt);
  return receipt;
}

}  // namespace moraven::intake
