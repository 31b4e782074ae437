// The export commands: the receipt list and the tax evaluation as
// spreadsheets, and the accounting package saved through the save dialog,
// staged for the user's mail program or sent through a mail account.

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/file_access.hpp"
#include "database/query.hpp"
#include "diagnostics/log.hpp"
#include "diagnostics/redaction.hpp"
#include "exports/package_archive.hpp"
#include "exports/package_mail.hpp"
#include "exports/receipts_csv.hpp"
#include "exports/tax_evaluation_csv.hpp"
#include "platform/mail_pdf/mail_pdf.hpp"
#include "receipts/filing.hpp"
#include "records/replies.hpp"

namespace moraven::exports {

namespace {

// The diagnostics handle is looked up once and moved into the closure, so the returned renderer
// keeps no reference to the call.
MailRenderer mail_renderer(const app::Call& call) {
  return [diagnostics = call.app().states().get<diagnostics::Diagnostics>()](std::string_view message) {
    return platform::mail_pdf::render_mail_as_pdf(message, diagnostics.get());
  };
}

// Errors from writing, staging, sending or recording pass through here so that a full disk gets
// its own wording. Errors from reading arguments or state are answered as they are.
app::Reply failure(const std::string& text) { return app::Reply::failure(database::replace_disk_full_text(text)); }

// The save dialog with the suggested name cut to 240 bytes; nothing when cancelled.
std::optional<std::filesystem::path> choose_export_target(const app::Call& call, std::string_view file_name) {
  // Without a FileAccess state there is nobody to ask, and the result is the same empty optional
  // as a cancelled dialog.
  auto access = call.app().states().get<app::FileAccess>();
  if (!access) return std::nullopt;
  return access->choose_save_path(receipts::file_name_part(file_name, 240));
}

// A written export as the page reads it.
app::Reply saved(const Status& written, const std::filesystem::path& target) {
  // A path on Linux may hold arbitrary bytes while the reply is text, hence valid_utf8 on the
  // location.
  if (!written) return failure(written.error());
  return app::Reply::value(records::SavedExport{diagnostics::valid_utf8(target.string()), false});
}

app::Reply export_csv_command(app::Call& call) {
  const auto file_name = TRY(call.arg<std::string>("fileName"));
  const auto filter = TRY(call.arg<std::optional<records::ReceiptPageRequest>>("filter"));
  auto storage = TRY(call.state<storage::Storage>("storage"));
  // Arguments and storage are resolved before this line, so a malformed call fails without first
  // opening a dialog.
  const auto target = choose_export_target(call, file_name);
  // Cancelling is a successful reply with null, not a failure, and nothing has been written by
  // then.
  if (!target) return app::Reply::null();
  return saved(export_receipts(*storage, *target, filter), *target);
}

app::Reply export_tax_csv_command(app::Call& call) {
  const auto file_name = TRY(call.arg<std::string>("fileName"));
  const auto year = TRY(call.arg<std::string>("year"));
  auto storage = TRY(call.state<storage::Storage>("storage"));
  const auto target = choose_export_target(call, file_name);
  if (!target) return app::Reply::null();
  return saved(export_tax_csv(*storage, *target, year), *target);
}

// Packing comes first and recording second, because the row needs the hash of the finished file.
// If recording fails, the command reports a failure although the archive already lies at the
// target.
app::Reply export_accounting_package_command(app::Call& call) {
  const auto file_name = TRY(call.arg<std::string>("fileName"));
  const auto period = TRY(call.arg<std::string>("period"));
  auto storage = TRY(call.state<storage::Storage>("storage"));
  const auto target = choose_export_target(call, file_name);
  if (!target) return app::Reply::null();
  const auto exported = write_accounting_export(*storage, *target, period, mail_renderer(call));
  if (!exported) return failure(exported.error());
  const std::string location = diagnostics::valid_utf8(target->string());
  auto review = record_accounting_export(*storage, *exported, target->string());
  if (!review) return failure(review.error());
  return app::Reply::value(records::SavedAccountingPackage{location, false, std::move(*review)});
}

// The call is taken by value so that the coroutine frame owns it across suspensions.
asio::awaitable<app::Reply> prepare_accounting_package_mail_command(app::Call call) {
  PreparePackageMailRequest request;
  // The TRY reads sit in a plain lambda returning Status, because a coroutine may leave only
  // through co_return. The first bad argument ends the lambda and becomes the failure below.
  // Subject and body must be present as text, but their values are dropped.
  auto read = [&]() -> Status {
    request.period = TRY(call.arg<std::string>("period"));
    request.fileName = TRY(call.arg<std::string>("fileName"));
    request.recipient = TRY(call.arg<std::string>("recipient"));
    (void)TRY(call.arg<std::string>("subject"));
    (void)TRY(call.arg<std::string>("body"));
    request.password = TRY(call.arg<std::optional<std::string>>("password"));
    return {};
  }();
  if (!read) co_return app::Reply::failure(read.error());
  auto storage = call.state<storage::Storage>("storage");
  if (!storage) co_return app::Reply::failure(storage.error());
  auto share = call.state<document_share::DocumentShare>("documentShare");
  if (!share) co_return app::Reply::failure(share.error());
  // The first star opens the Result, the second the handle inside it. Both locals stay in the
  // coroutine frame, so the references passed here remain valid until the awaited step has
  // finished.
  auto staged = co_await prepare_accounting_package_mail(call, std::move(request), **storage, **share, mail_renderer(call));
  if (!staged) co_return failure(staged.error());
  co_return app::Reply::value(*staged);
}

asio::awaitable<app::Reply> send_accounting_package_command(app::Call call) {
  auto request = call.arg<email::SendAccountingPackageRequest>("request");
  if (!request) co_return app::Reply::failure(request.error());
  auto lock = call.state<mail_accounts::MailAccountLock>("lock");
  if (!lock) co_return app::Reply::failure(lock.error());
  auto storage = call.state<storage::Storage>("storage");
  if (!storage) co_return app::Reply::failure(storage.error());
  // The request is moved out and must not be read after this line. Storage and lock are passed by
  // reference and stay held by the frame while the sending is suspended.
  auto result = co_await send_accounting_package(call, std::move(*request), **storage, **lock, mail_renderer(call));
  if (!result) co_return failure(result.error());
  co_return app::Reply::value(*result);
}

}  // namespace

// Commands that return a Reply directly are registered as blocking, the coroutines as tasks. The
// strings are the names under which the dispatcher finds them, so renaming one breaks its callers
// without a compile error.
void register_commands(app::CommandRegistry& registry) {
  registry.blocking("export_csv", export_csv_command);
  registry.blocking("export_tax_csv", export_tax_csv_command);
  registry.blocking("export_accounting_package", export_accounting_package_command);
  registry.task("prepare_accounting_package_mail", prepare_accounting_package_mail_command);
  registry.task("send_accounting_package", send_accounting_package_command);
}

}  // namespace moraven::exports
