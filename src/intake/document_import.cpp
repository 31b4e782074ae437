/*
 * Turns one file into a stored receipt, or into a failure that says whether the file was refused,
 * was imported before or could not be processed. The bytes pass the file check, the content lookup
 * and the e-invoice detection. Then a receipt with default values is built, filled from the
 * invoice if there is one, validated and compared with the books. Only after that is anything
 * written: first the original file, then the database row. The outer functions add the workspace
 * guard, the connection lock and the change counter around this core, which expects its caller to
 * hold them.
 */
#include "intake/document_import.hpp"

#include <system_error>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "intake/e_invoice_detection.hpp"
#include "intake/e_invoice_receipt.hpp"
#include "intake/file_checks.hpp"
#include "intake/mail_file.hpp"
#include "master_data/keys.hpp"
#include "receipts/duplicates.hpp"
#include "receipts/saving.hpp"
#include "receipts/validation.hpp"
#include "storage/file_types.hpp"
#include "storage/files.hpp"
#include "tax/dates.hpp"
#include "workspace/settings.hpp"

namespace moraven::intake {

namespace fs = std::filesystem;

namespace {

// The kind decides where the message ends up: the single-file command lists a Duplicate apart from
// the other two. Refused is used for an objection to the document, Failed for a database, file or
// workspace error.
std::unexpected<ImportFailure> failure(ImportFailureKind kind, std::string message) {
  return std::unexpected(ImportFailure{kind, std::move(message)});
}
std::unexpected<ImportFailure> refused(std::string message) {
  return failure(ImportFailureKind::Refused, std::move(message));
}
std::unexpected<ImportFailure> failed(std::string message) {
  return failure(ImportFailureKind::Failed, std::move(message));
}

// The file's stem with "_" and "-" as spaces, trimmed.
std::string vendor_from_stem(std::string_view file_name) {
  std::string_view stem = file_name;
  // The extra one is the dot: "beleg.pdf" loses 3 + 1 characters and leaves "beleg".
  if (auto extension = storage::file_extension(file_name)) stem.remove_suffix(extension->size() + 1);
  std::string spaced(stem);
  for (char& c : spaced)
    if (c == '_' || c == '-') c = ' ';
  std::string vendor = master_data::trim_text(spaced);
  // A name made of separators alone, such as "_-_.pdf", is empty after trimming and takes the
  // fixed name.
  return vendor.empty() ? std::string("Neuer Beleg") : vendor;
}

// The recognised text of a new receipt by what the file holds.
void set_recognised_text(Receipt& receipt, std::string_view mime_type, std::string_view bytes,
                         const std::optional<ImportedEInvoice>& invoice) {
  receipt.extractionStatus = "ready";
  // The invoice is asked first, so its summary wins over the mail text whatever the MIME type
  // says.
  if (invoice) {
    receipt.extractedText = e_invoice_summary(*invoice);
    receipt.extractionSource = invoice->source;
  } else if (mime_type == "message/rfc822") {
    receipt.extractedText = mail_body_text(bytes);
    // A mail without body text stays "ready" but gets no source, because there is nothing the
    // source could describe.
    if (receipt.extractedText) receipt.extractionSource = "email-text";
  } else {
    receipt.extractionStatus = "needs-ocr";
  }
}

// Fills in the starting values of a receipt. For an e-invoice they are provisional, since
// complete_receipt_from_e_invoice works on the receipt afterwards. The views in the file are
// copied into strings, so the receipt does not depend on the caller's buffers.
Receipt new_receipt(std::string id, const ImportFile& file, const fs::path& original,
                    std::string_view default_currency) {
  Receipt r;
  r.id = std::move(id);
  r.kind = "expense";
  r.vendor = vendor_of_file(file.fileName, file.mimeType, file.bytes);
  r.invoiceDate = tax::format_iso_date(Clock::system().today());
  r.vatRate = 19.0;
  r.taxCase = "standard";
  r.currency = std::string(default_currency);
  r.category = "Sonstiges";
  r.privatePercent = 0;
  r.status = "Zu prüfen";
  r.createdAt = master_data::rfc3339_text(Clock::system().now());
  r.originalFileName = std::string(file.fileName);
  r.originalPath = original.string();
  r.mimeType = std::string(file.mimeType);
  return r;
}

// Used while another error is being reported: the error_code form of remove keeps a failed removal
// from throwing and hiding that error.
void remove_quietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

// The receipt's id is the file name and the user's name supplies just the extension, so two files
// called "scan.pdf" do not collide.
fs::path original_path_for(const fs::path& root, std::string_view receipt_id, std::string_view file_name) {
  return root / "originals" / "inbox" /
         (std::string(receipt_id) + "." + storage::stored_extension(file_name));
}

std::string vendor_of_file(std::string_view file_name, std::string_view mime_type, std::string_view bytes) {
  if (mime_type == "message/rfc822") {
    if (auto mail = parse_mail_message(bytes); mail && mail->fromName) {
      std::string name = master_data::trim_text(*mail->fromName);
      // A sender name containing "@" is an address rather than a name, so such a mail is named
      // after its file instead.
      if (!name.empty() && name.find('@') == std::string::npos) return name;
    }
  }
  return vendor_from_stem(file_name);
}

// Has three results: an error when the database fails, an empty optional when no row matches, and
// otherwise the vendor of one matching row. The receipt's own id is excluded, so a stored receipt
// does not match itself.
Result<std::optional<std::string>> find_duplicate_by_content(database::Connection& connection,
                                                             std::string_view content_hash,
                                                             std::string_view receipt_id,
                                                             CountTrashed count_trashed) {
  auto statement =
      TRY(connection.prepare("SELECT vendor FROM receipts WHERE content_hash = ?1 AND id <> ?2 AND "
                             "(deleted_at IS NULL OR ?3) LIMIT 1"));
  // The flag is bound as 0 or 1. With 1 the condition on deleted_at holds for every row, so
  // receipts in the trash match as well.
  TRY(statement.bind_all({std::string(content_hash), std::string(receipt_id),
                          static_cast<std::int64_t>(count_trashed == CountTrashed::yes)}));
  if (!TRY(statement.step())) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(statement.text(0)));
}

// The order matters: every check that can turn the document away comes before the first write, so
// a refused file leaves neither an original nor a row behind.
DocumentImport import_document(database::Connection& connection, const fs::path& root, const ImportFile& file,
                               std::string_view default_currency, CountTrashed count_trashed) {
  if (auto checked = check_receipt_file(file.fileName, file.mimeType, file.bytes); !checked)
    return refused(checked.error());
  std::string id = database::new_uuid_v4();
  const std::string hash = storage::sha256_hex(file.bytes);
  auto earlier = find_duplicate_by_content(connection, hash, id, count_trashed);
  if (!earlier) return failed(earlier.error());
  if (*earlier)
    return failure(ImportFailureKind::Duplicate,
                   i18n::translate("core-receipts.importedBefore", {{"vendor", **earlier}}));
  auto invoice = detect_e_invoice(file.fileName, file.mimeType, file.bytes);
  if (!invoice) return refused(invoice.error());
  // Needs the id, which the next statement moves into the receipt, so the path has to be built
  // first.
  const fs::path original = original_path_for(root, id, file.fileName);

  Receipt receipt = new_receipt(std::move(id), file, original, default_currency);
  set_recognised_text(receipt, file.mimeType, file.bytes, *invoice);
  if (*invoice) {
    if (auto completed = complete_receipt_from_e_invoice(connection, receipt, **invoice); !completed)
      return failed(completed.error());
  }
  // Suggested after the invoice data is in, so a purpose already set is kept and the suggestion
  // sees the completed receipt.
  if (!receipt.purpose) {
    auto purpose = receipts::suggest_purpose(connection, receipt);
    if (!purpose) return failed(purpose.error());
    receipt.purpose = *purpose;
  }
  // Validation comes after the last change to the fields, so it judges the receipt exactly as it
  // will be stored.
  if (auto valid = receipts::validate_receipt(receipt); !valid) return refused(valid.error());
  auto duplicate = receipts::find_duplicate_receipts(connection, receipt, false);
  if (!duplicate) return failed(duplicate.error());
  // This match is on the receipt's data, not its bytes, for instance the same invoice as another
  // file. It is reported as Refused, so the single-file import lists it under errors; the text
  // comes from the error of check_possible_duplicate.
  if (*duplicate) {
    auto warning = receipts::check_possible_duplicate(connection, receipt);
    return refused(warning ? std::string() : warning.error());
  }

  // The file goes first, so no stored row can point at an original that was not written. If
  // storing the row then fails, the file is removed again.
  if (auto written = storage::write_file_atomically(original, file.bytes); !written)
    return failed(written.error());
  if (auto stored =
          receipts::store_receipt_in_transaction(connection, receipt, hash, std::nullopt, std::nullopt);
      !stored) {
    remove_quietly(original);
    return failed(stored.error());
  }
  return receipt;
}

Result<DocumentImport> import_document_with_locks(storage::Storage& storage, const ImportFile& file,
                                                  CountTrashed count_trashed) {
  // Guard and connection stay held until the function returns, so the import runs entirely under
  // both, as import_document requires.
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  const auto settings = TRY(workspace::load_workspace_state(connection.connection(), guard.root()));
  DocumentImport outcome =
      import_document(connection.connection(), guard.root(), file, settings.defaultCurrency, count_trashed);
  // Reached for refused documents too, but not when one of the TRY lines above returns early: a
  // workspace that could not be taken or read counts no change.
  storage.tracking().revision.fetch_add(1);
  return outcome;
}

DocumentImport import_document_into_workspace(storage::Storage& storage, std::string_view file_name,
                                              std::string_view mime_type, std::string_view bytes,
                                              bool count_trashed) {
  // Two layers of failure come back: the outer one for the workspace, the inner one for the
  // document. The outer is flattened into a Failed outcome, the inner is passed on unchanged.
  auto outcome = import_document_with_locks(storage, ImportFile{file_name, mime_type, bytes},
                                            count_trashed ? CountTrashed::yes : CountTrashed::no);
  if (!outcome) return failed(outcome.error());
  return std::move(*outcome);
}

}  // namespace moraven::intake
