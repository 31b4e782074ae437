// The mail commands: thin wrappers that read the arguments and run the
// bodies on the blocking pool.

#include "app/command_registry.hpp"
#include "email/invoice_mail_documents.hpp"
#include "mail_message/attachment_names.hpp"
#include "storage/storage.hpp"

namespace moraven::email {

namespace {

// The interface asks for it while it composes an invoice mail.
app::Reply stored_xrechnung_command(app::Call& call) {
  const auto receipt_id = TRY(call.arg<std::string>("receiptId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(stored_xrechnung(*storage, receipt_id));
}

app::Reply email_attachment_names_command(app::Call& call) {
  const auto request = TRY(call.arg<mail_message::AttachmentNamesRequest>("request"));
  return app::Reply::value(mail_message::attachment_file_names(request));
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("stored_xrechnung", stored_xrechnung_command);
  registry.sync("email_attachment_names", email_attachment_names_command);
}

}  // namespace moraven::email
