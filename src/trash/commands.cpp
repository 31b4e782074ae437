// The trash commands: restoring a receipt and removing an issued invoice
// group. The wrappers read the arguments in their declared order, take the
// Storage state and run the bodies on the blocking pool.

#include "app/command_registry.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"
#include "trash/issued_deletion.hpp"
#include "trash/restore.hpp"

namespace moraven::trash {

namespace {

app::Reply restore_receipt_command(app::Call& call) {
  const auto id = TRY(call.arg<std::string>("id"));
  const auto expected = TRY(call.arg<std::optional<std::string>>("expectedEventId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::json(TRY(restore_receipt(*storage, id, expected)));
}

app::Reply delete_issued_invoice_command(app::Call& call) {
  IssuedDeletionRequest request;
  request.id = TRY(call.arg<std::string>("id"));
  request.expectedMembers = TRY(call.arg<std::vector<records::ReceiptVersion>>("expectedMembers"));
  request.confirmationInvoiceNumber = TRY(call.arg<std::string>("confirmationInvoiceNumber"));
  request.reason = TRY(call.arg<records::InvoiceDeletionReason>("reason"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(delete_issued_invoice(*storage, request));
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("restore_receipt", restore_receipt_command);
  registry.blocking("delete_issued_invoice", delete_issued_invoice_command);
}

}  // namespace moraven::trash
