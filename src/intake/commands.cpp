// The intake commands: each carries a file as a raw payload (a JSON header
// with the arguments, then the bytes) and runs its body on the blocking pool.

#include <string>
#include <string_view>

#include "app/command_registry.hpp"
#include "app/payload.hpp"
#include "intake/archive_import.hpp"
#include "intake/document_import.hpp"
#include "intake/original_attach.hpp"
#include "records/json.hpp"
#include "storage/storage.hpp"

namespace moraven::intake {

struct ImportMeta {
  std::string fileName;
  std::string mimeType;
};

}  // namespace moraven::intake

namespace moraven::records {

template <>
inline constexpr auto json_form<intake::ImportMeta> =
    record("ImportMeta", Strict, always("fileName", &intake::ImportMeta::fileName),
           always("mimeType", &intake::ImportMeta::mimeType));

template <>
inline constexpr auto json_form<intake::AttachRequest> =
    record("AttachMeta", Strict, always("receiptId", &intake::AttachRequest::receiptId),
           optional("expectedEventId", &intake::AttachRequest::expectedEventId),
           always("fileName", &intake::AttachRequest::fileName),
           always("mimeType", &intake::AttachRequest::mimeType));

}  // namespace moraven::records

namespace moraven::intake {

namespace {

std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One document's outcome as the reply of the single-file import: a refused
// document is a line of the summary, not a failure of the command.
ReceiptImportSummary single_file_summary(std::string_view file_name, DocumentImport outcome) {
  ReceiptImportSummary summary;
  summary.sourceCount = 1;
  if (outcome) {
    summary.receipts.push_back(std::move(*outcome));
    return summary;
  }
  std::string line = std::string(file_name) + ": " + outcome.error().message;
  if (outcome.error().kind == ImportFailureKind::Duplicate) {
    summary.duplicates.push_back(std::move(line));
  } else {
    summary.errors.push_back(std::move(line));
  }
  return summary;
}

app::Reply import_receipt_bytes_command(app::Call& call) {
  const auto command = TRY(app::read_binary_command<ImportMeta>(call));
  auto storage = TRY(call.state<storage::Storage>("app"));
  const auto& meta = command.header;
  // Without an open workspace the document is refused like any other: a line of the summary.
  return app::Reply::value(single_file_summary(
      meta.fileName,
      import_document_into_workspace(*storage, meta.fileName, meta.mimeType, text_of(command.file), false)));
}

app::Reply import_receipt_archive_command(app::Call& call) {
  const auto command = TRY(app::read_binary_command<ImportMeta>(call));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(
      import_receipt_archive_into_workspace(*storage, command.header.fileName, text_of(command.file)));
}

app::Reply attach_receipt_original_command(app::Call& call) {
  const auto command = TRY(app::read_binary_command<AttachRequest>(call));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(
      attach_receipt_original_in_workspace(*storage, command.header, text_of(command.file)));
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("import_receipt_bytes", import_receipt_bytes_command);
  registry.blocking("import_receipt_archive", import_receipt_archive_command);
  registry.blocking("attach_receipt_original", attach_receipt_original_command);
}

}  // namespace moraven::intake
