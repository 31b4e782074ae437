// The receipt commands: thin wrappers that read the arguments in their
// declared order, take the Storage state and run the bodies on the blocking
// pool. A body's failure text comes back as the reply.

#include <filesystem>
#include <span>

#include "app/app_folders.hpp"
#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "diagnostics/log.hpp"
#include "i18n/translate.hpp"
#include "platform/mail_pdf/mail_pdf.hpp"
#include "receipts/cancellation.hpp"
#include "receipts/context.hpp"
#include "receipts/delivery.hpp"
#include "receipts/filing.hpp"
#include "receipts/issuing.hpp"
#include "receipts/legal.hpp"
#include "receipts/opening.hpp"
#include "receipts/recurring.hpp"
#include "receipts/saving.hpp"
#include "receipts/trade_in.hpp"
#include "receipts/trash.hpp"
#include "records/json.hpp"
#include "records/master_data.hpp"
#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "storage/files.hpp"
#include "storage/granted_paths.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

namespace {

namespace fs = std::filesystem;

// A path the receipt names outside the workspace's originals is a file the
// user picked for a new receipt: it must be one the user granted.
Result<std::optional<fs::path>> incoming_original_of(app::Application& app, storage::Storage& storage,
                                                     const records::Receipt& receipt) {
  // No path means that no file has to be taken in, so there is nothing to check for a grant.
  if (!receipt.originalPath || receipt.originalPath->empty()) return std::optional<fs::path>{};
  const fs::path path = TRY(storage::path_from_text(*receipt.originalPath));
  {
    // The block gives the workspace guard back before the grant is checked. A file already among
    // the originals is not incoming, so it needs no grant and the result is empty.
    auto guard = TRY(storage.read_workspace());
    if (storage::path_within(path, originals_dir(guard.root()))) return std::optional<fs::path>{};
  }
  TRY(storage::ensure_path_granted(app, path));
  return std::optional<fs::path>(path);
}

// The arguments fill one request, which is then moved into the body. The incoming original has to
// be worked out before that, because it reads the path from the request's receipt.
app::Reply save_receipt_command(app::Call& call) {
  SaveRequest request;
  request.receipt = TRY(call.arg<records::Receipt>("receipt"));
  request.archive = TRY(call.arg<bool>("archive"));
  request.partner = TRY(call.arg<std::optional<records::Customer>>("partner"));
  request.payment = TRY(call.arg<std::optional<records::FullPaymentRequest>>("payment"));
  request.reading = TRY(call.arg<std::optional<records::ReadingTemplate>>("reading"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  request.incomingOriginal = TRY(incoming_original_of(call.app(), *storage, request.receipt));
  auto outcome = TRY(save_receipt(*storage, std::move(request)));
  // The receipt is already saved at this point, so a failed follow-up goes to the diagnostics and
  // the reply still reports success. Returning a failure here would make a stored receipt look
  // unsaved.
  if (outcome.followUpFailure) {
    // Diagnostics may not be registered; the failure text is then dropped and the reply stays the
    // same.
    if (auto diagnostics = call.app().states().get<diagnostics::Diagnostics>())
      (void)diagnostics::record_diagnostic(*diagnostics, diagnostics::DiagnosticLevel::error, "receipts",
                                           "rememberReading", std::nullopt, std::nullopt,
                                           *outcome.followUpFailure);
  }
  return app::Reply::value(outcome.receipt);
}

app::Reply save_generated_invoice_command(app::Call& call) {
  auto receipt = TRY(call.arg<records::Receipt>("receipt"));
  const auto bytes = TRY(call.arg<std::vector<std::uint8_t>>("pdfBytes"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  // The view does not own the PDF: it points into `bytes`, which therefore has to stay alive until
  // the body has returned. The other commands that receive a document do the same.
  const std::string_view pdf(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return app::Reply::from(save_generated_invoice(*storage, std::move(receipt), pdf));
}

app::Reply archive_legal_document_command(app::Call& call) {
  const auto bytes = TRY(call.arg<std::vector<std::uint8_t>>("bytes"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return app::Reply::from(archive_legal_document(*storage, view));
}

// Reads one file relative to the workspace root. The guard is held during the read because the
// root comes from it, and a failure to read becomes the reply.
app::Reply read_original_bytes_command(app::Call& call) {
  const auto path = TRY(call.arg<std::string>("path"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto guard = TRY(storage->read_workspace());
  const std::string bytes = TRY(read_store_file(guard.root(), path));
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // Copied into a byte vector, the same type in which the commands receive documents.
  return app::Reply::value(std::vector<std::uint8_t>(data, data + bytes.size()));
}

// A stored mail, read like any stored original, handed over as a PDF.
app::Reply read_mail_pdf_command(app::Call& call) {
  const auto path = TRY(call.arg<std::string>("path"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  // Declared outside the block so that the mail outlives the guard: the workspace is released
  // before rendering starts, and a slow conversion does not hold it.
  std::string message;
  {
    auto guard = TRY(storage->read_workspace());
    message = TRY(read_store_file(guard.root(), path));
  }
  const auto diagnostics = call.app().states().get<diagnostics::Diagnostics>();
  // The diagnostics pointer is null when none are registered, and the renderer is called either
  // way.
  const auto pdf = platform::mail_pdf::render_mail_as_pdf(message, diagnostics.get());
  // The renderer gives no text of its own on failure, only an empty result, so the message is
  // chosen here.
  if (!pdf) return app::Reply::failure(i18n::translate("core-mail.pdfRenderFailed"));
  const auto* data = reinterpret_cast<const std::uint8_t*>(pdf->data());
  return app::Reply::value(std::vector<std::uint8_t>(data, data + pdf->size()));
}

// The expected event id is optional in the arguments and is handed on as it came; comparing it
// with the stored version is left to the body.
app::Reply delete_receipt_command(app::Call& call) {
  const auto id = TRY(call.arg<std::string>("id"));
  const auto expected = TRY(call.arg<std::optional<std::string>>("expectedEventId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(delete_receipt(*storage, id, expected));
}

app::Reply open_receipt_original_command(app::Call& call) {
  const auto id = TRY(call.arg<std::string>("receiptId"));
  const auto as_stored = TRY(call.arg<bool>("asStored"));
  auto folders = TRY(call.state<app::AppFolders>("app"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  const auto diagnostics = call.app().states().get<diagnostics::Diagnostics>();
  // Captures the diagnostics by reference, so the renderer must not be kept beyond this call.
  // Opening and rendering are both passed in as functions, which keeps the platform code out of
  // the body.
  const MailRenderer render_mail = [&](std::string_view message) {
    return platform::mail_pdf::render_mail_as_pdf(message, diagnostics.get());
  };
  return app::Reply::from(open_receipt_original(*storage, id, as_stored, folders->originals,
                                                open_original_externally, render_mail));
}

app::Reply recurring_series_command(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(recurring_series(*storage));
}

// Reads all arguments before fetching the storage, so a missing or malformed one fails before the
// workspace is touched. The number is not among them; it is first given when the cancellation is
// issued.
app::Reply prepare_invoice_cancellation_command(app::Call& call) {
  const auto original_id = TRY(call.arg<std::string>("originalId"));
  const auto expected = TRY(call.arg<std::optional<std::string>>("expectedOriginalEventId"));
  const auto issue_date = TRY(call.arg<std::string>("issueDate"));
  const auto reason = TRY(call.arg<std::string>("reason"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(prepare_invoice_cancellation(*storage, original_id, expected, issue_date, reason));
}

// Carries two expected event ids, one for the draft and one for the invoice it cancels, because
// either may have changed since the draft was shown. The PDF travels beside the request as a view
// into `bytes`.
app::Reply issue_invoice_cancellation_command(app::Call& call) {
  CancellationIssue issue;
  issue.id = TRY(call.arg<std::string>("id"));
  issue.expectedEventId = TRY(call.arg<std::optional<std::string>>("expectedEventId"));
  issue.expectedOriginalEventId = TRY(call.arg<std::optional<std::string>>("expectedOriginalEventId"));
  issue.invoiceNumber = TRY(call.arg<std::string>("invoiceNumber"));
  issue.issueDate = TRY(call.arg<std::string>("issueDate"));
  const auto bytes = TRY(call.arg<std::vector<std::uint8_t>>("pdfBytes"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  const std::string_view pdf(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return app::Reply::from(issue_invoice_cancellation(*storage, issue, pdf));
}

app::Reply settle_trade_in_command(app::Call& call) {
  const auto request = TRY(call.arg<TradeInRequest>("request"));
  const auto bytes = TRY(call.arg<std::vector<std::uint8_t>>("pdfBytes"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  const std::string_view pdf(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The body's result goes out as JSON and not through `Reply::from`, so TRY has to unwrap it
  // first; a failure leaves the function there.
  return app::Reply::json(TRY(settle_trade_in(*storage, request, pdf)));
}

// The counterpart of settling: it takes the two ids instead of a request and a PDF, and replies as
// JSON in the same way.
app::Reply release_trade_in_command(app::Call& call) {
  const auto invoice_id = TRY(call.arg<std::string>("invoiceId"));
  const auto trade_in_id = TRY(call.arg<std::string>("tradeInId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::json(TRY(release_trade_in(*storage, invoice_id, trade_in_id)));
}

app::Reply receipt_context_command(app::Call& call) {
  const auto id = TRY(call.arg<std::string>("id"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(receipt_context(*storage, id));
}

// Takes the connection lock here, unlike the commands that hand the storage on, because the body
// works on a bare connection. The lock is held until the log has been built.
app::Reply delivery_log_command(app::Call& call) {
  const auto year = TRY(call.arg<std::string>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto connection = TRY(storage->lock_workspace_connection());
  return app::Reply::from(build_delivery_log(connection.connection(), year));
}

}  // namespace

// The handlers are local to this file, so a command can be reached only through its entry here.
// The names are the ones callers use, as the tests do, and renaming one breaks its callers without
// a compile error. Blocking registration suits these handlers, as they wait for locks and work on
// files and the database.
void register_commands(app::CommandRegistry& registry) {
  registry.blocking("save_receipt", save_receipt_command);
  registry.blocking("save_generated_invoice", save_generated_invoice_command);
  registry.blocking("archive_legal_document", archive_legal_document_command);
  registry.blocking("read_original_bytes", read_original_bytes_command);
  registry.blocking("delete_receipt", delete_receipt_command);
  registry.blocking("open_receipt_original", open_receipt_original_command);
  registry.blocking("recurring_series", recurring_series_command);
  registry.blocking("read_mail_pdf", read_mail_pdf_command);
  registry.blocking("prepare_invoice_cancellation", prepare_invoice_cancellation_command);
  registry.blocking("issue_invoice_cancellation", issue_invoice_cancellation_command);
  registry.blocking("settle_trade_in", settle_trade_in_command);
  registry.blocking("release_trade_in", release_trade_in_command);
  registry.blocking("receipt_context", receipt_context_command);
  registry.blocking("delivery_log", delivery_log_command);
}

}  // namespace moraven::receipts
