// The two commands the interface reads receipt lists through; both run on
// the blocking pool and hold their locks until the work ends.

#include "app/command_registry.hpp"
#include "core/clock.hpp"
#include "listing/attention.hpp"
#include "listing/page.hpp"
#include "receipts/logo.hpp"
#include "records/json.hpp"
#include "records/listing.hpp"
#include "storage/storage.hpp"

namespace moraven::listing {

namespace {

app::Reply receipt_page_command(app::Call& call) {
  const auto request = TRY(call.arg<records::ReceiptPageRequest>("request"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto guard = TRY(storage->lock_workspace_connection());
  return app::Reply::from(
      build_receipt_page(guard.connection(), request, storage->read_cache(), Clock::system().today()));
}

// The workspace lock comes before the connection lock, as everywhere.
app::Reply invoice_attention_command(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto workspace = TRY(storage->read_workspace());
  auto guard = TRY(storage->lock_workspace_connection());
  auto attention = TRY(invoice_attention_items(guard.connection()));
  for (auto& receipt : attention.receipts) receipts::inline_invoice_logo(guard.connection(), workspace.root(), receipt);
  return app::Reply::value(attention);
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("receipt_page", receipt_page_command);
  registry.blocking("invoice_attention", invoice_attention_command);
}

}  // namespace moraven::listing
