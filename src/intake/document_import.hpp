#pragma once
// The road by which receipts arrive: one file becomes a new receipt "Zu
// prüfen" with the file as its original under originals/inbox. Files that
// fail the checks, carry active content, were imported before or look like a
// receipt already in the books are refused; a file with an e-invoice becomes
// a receipt filled from the invoice data.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/mail.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"

namespace moraven::intake {

using records::DocumentImport;
using records::ImportFailure;
using records::ImportFailureKind;
using records::Receipt;

// `count_trashed`: a receipt in the trash with the same content counts as
// imported (the mail import), or not (the user's own import).
enum class CountTrashed : bool { no = false, yes = true };

struct ImportFile {
  std::string_view fileName;
  std::string_view mimeType;
  std::string_view bytes;
};

// Runs under the caller's workspace read guard and connection lock.
[[nodiscard]] DocumentImport import_document(database::Connection& connection,
                                             const std::filesystem::path& root, const ImportFile& file,
                                             std::string_view default_currency, CountTrashed count_trashed);

// Takes the workspace read guard and the connection lock itself, reads the
// default currency and counts one change in the storage, whatever the
// document's outcome. A workspace that cannot be taken or read is the failure.
[[nodiscard]] Result<DocumentImport> import_document_with_locks(storage::Storage& storage,
                                                                const ImportFile& file,
                                                                CountTrashed count_trashed);
// The same with the workspace's failures as `Failed` outcomes, in the form
// the mail import takes.
[[nodiscard]] DocumentImport import_document_into_workspace(storage::Storage& storage,
                                                            std::string_view file_name,
                                                            std::string_view mime_type,
                                                            std::string_view bytes, bool count_trashed);

// The vendor of another receipt with the same content, or none.
[[nodiscard]] Result<std::optional<std::string>> find_duplicate_by_content(database::Connection& connection,
                                                                           std::string_view content_hash,
                                                                           std::string_view receipt_id,
                                                                           CountTrashed count_trashed);

// root/originals/inbox/<receipt id>.<stored extension>
std::filesystem::path original_path_for(const std::filesystem::path& root, std::string_view receipt_id,
                                        std::string_view file_name);

// The vendor of a new receipt: a mail's sender name, else the file's stem
// with "_" and "-" as spaces, else "Neuer Beleg".
std::string vendor_of_file(std::string_view file_name, std::string_view mime_type, std::string_view bytes);

}  // namespace moraven::intake
