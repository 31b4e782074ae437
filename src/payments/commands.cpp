// The payment commands: the payment dialog's context, its financing preview
// and advance candidates, saving a whole settlement, the quick payment of a
// receipt, and the advances a final invoice being composed may deduct.

#include "app/command_registry.hpp"
#include "payments/context.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "settlements/advance_lists.hpp"
#include "settlements/full_settlement.hpp"
#include "settlements/replay.hpp"
#include "settlements/schedule.hpp"
#include "settlements/simple_payment.hpp"
#include "settlements/validation.hpp"
#include "storage/storage.hpp"
#include "workspace/bodies.hpp"
#include "workspace/settings.hpp"

namespace moraven::payments {

namespace {

using settlements::SettlementState;

// Fetches the settlement state shared by the two commands that list advances. The result points to
// const data, so callers may read it but never alter it. The caller must already hold the
// connection guard, since the connection is passed straight through.
Result<std::shared_ptr<const settlements::LiveSettlements>> live_state(storage::Storage& storage,
                                                                       database::Connection& connection) {
  return settlements::cached_live_settlements(storage, connection, receipts::settlement_reads());
}

app::Reply payment_context(app::Call& call) {
  const auto receipt_id = TRY(call.arg<std::string>("receiptId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  // The three commands that need both take the workspace first and the connection guard second; a
  // new command should keep that order.
  auto open = TRY(storage->read_workspace());
  auto guard = TRY(storage->lock_workspace_connection());
  return app::Reply::from(shared_payment_context(*storage, guard.connection(), receipt_id, open.root(),
                                                 receipts::settlement_reads()));
}

// A coroutine: it takes the call by value so that its frame owns the arguments, and passes
// failures on with co_return because a plain return is not allowed here. It needs neither storage
// nor a lock. A valid settlement without financing is answered with null rather than an error.
asio::awaitable<app::Reply> financing_schedule(app::Call call) {
  auto settlement = call.arg<records::Settlement>("settlement");
  if (!settlement) co_return app::Reply::failure(settlement.error());
  if (auto valid = settlements::validate_settlement(*settlement); !valid) co_return app::Reply::failure(valid.error());
  co_return app::Reply::value(settlements::financing_instalment_schedule(*settlement));
}

app::Reply advance_candidates(app::Call& call) {
  const auto receipt_id = TRY(call.arg<std::string>("receiptId"));
  const auto draft = TRY(call.arg<records::Settlement>("settlement"));
  // The draft is checked before the lock and before any state is read, so an invalid draft gets
  // its own message even when the receipt id is unknown.
  TRY(settlements::validate_settlement(draft));
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto guard = TRY(storage->lock_workspace_connection());
  const auto live = TRY(live_state(*storage, guard.connection()));
  const auto same_partner = TRY(receipts::settlement_reads().same_partner(guard.connection()));
  return app::Reply::value(
      settlements::list_advance_candidates(live->receipts, live->state, receipt_id, draft, same_partner));
}

app::Reply save_receipt_payments(app::Call& call) {
  const auto request = TRY(call.arg<records::PaymentsRequest>("request"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto open = TRY(storage->read_workspace());
  {
    // The guard lives in this inner block only, so the connection is released before the snapshot
    // is loaded; that call is given the storage and not this connection.
    auto guard = TRY(storage->lock_workspace_connection());
    // The held state has to be picked up before the write. It is handed on together with what was
    // written only after the store succeeded; if the store fails, TRY leaves here and the kept
    // state is not touched.
    auto before = settlements::held_live_settlements(*storage, guard.connection());
    auto written = TRY(settlements::store_receipt_settlement(guard.connection(), receipts::settlement_reads(), request));
    settlements::keep_written_settlements(*storage, guard.connection(), std::move(before), std::move(written));
  }
  return app::Reply::json(TRY(workspace::load_workspace_snapshot(*storage, open.root())));
}

app::Reply save_receipt_full_payment(app::Call& call) {
  const auto receipt_id = TRY(call.arg<std::string>("receiptId"));
  // Optional, because a receipt may carry no version; the caller then sends null.
  const auto receipt_version = TRY(call.arg<std::optional<std::string>>("receiptVersion"));
  const auto request = TRY(call.arg<records::FullPaymentRequest>("request"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto open = TRY(storage->read_workspace());
  auto guard = TRY(storage->lock_workspace_connection());
  // A null payment on an unpaid receipt stores nothing, and repeating the stored payment with the
  // current versions adds no second event. Outdated versions are refused even when the payment
  // itself is the same.
  TRY(settlements::store_full_payment(guard.connection(), receipts::settlement_reads(), receipt_id, receipt_version,
                                      request));
  return app::Reply::null();
}

app::Reply invoice_advances_of(app::Call& call) {
  const auto receipt = TRY(call.arg<records::Receipt>("receipt"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto guard = TRY(storage->lock_workspace_connection());
  const auto live = TRY(live_state(*storage, guard.connection()));
  const auto same_partner = TRY(receipts::settlement_reads().same_partner(guard.connection()));
  return app::Reply::value(settlements::advances_of_invoice(live->receipts, live->state, receipt, same_partner));
}

}  // namespace

// Binds the names clients call to their handlers. Handlers registered as blocking take the call by
// reference and return a finished reply, while the one registered as a task is a coroutine, so
// changing a handler's form means changing its registration too.
void register_commands(app::CommandRegistry& registry) {
  registry.blocking("payment_context", payment_context);
  registry.task("financing_schedule", financing_schedule);
  registry.blocking("advance_candidates", advance_candidates);
  registry.blocking("save_receipt_payments", save_receipt_payments);
  registry.blocking("save_receipt_full_payment", save_receipt_full_payment);
  registry.blocking("invoice_advances_of", invoice_advances_of);
}

}  // namespace moraven::payments
