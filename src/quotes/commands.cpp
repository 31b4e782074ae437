// The commands of the quote chain: the customer's decision, order
// confirmations, delivery notes and the billing basis of invoices. Each reads
// its arguments in their declared order, takes the Storage state and runs its
// body on the blocking pool.

#include <cstdint>
#include <vector>

#include "app/command_registry.hpp"
#include "quotes/billing_basis.hpp"
#include "quotes/confirmations.hpp"
#include "quotes/decisions.hpp"
#include "quotes/delivery_notes.hpp"
#include "records/json.hpp"
#include "records/payment_views.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"

namespace moraven::quotes {

namespace {

// The view points into the vector and copies nothing, so the vector must outlive every use of it.
// The handlers below keep the bytes in a local variable until the called body has returned.
std::string_view pdf_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The first argument that cannot be read ends the command with its error, before the storage is
// touched. The expected event id may be missing; it is passed on as an empty optional for the body
// to judge.
app::Reply record_quote_decision_command(app::Call& call) {
  const auto id = TRY(call.arg<std::string>("id"));
  const auto expected = TRY(call.arg<std::optional<std::string>>("expectedEventId"));
  const auto decision = TRY(call.arg<std::string>("decision"));
  const auto decided_at = TRY(call.arg<std::string>("decidedAt"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(record_quote_decision(*storage, id, expected, decision, decided_at));
}

app::Reply create_order_confirmation_command(app::Call& call) {
  const auto quote_id = TRY(call.arg<std::string>("quoteId"));
  const auto expected = TRY(call.arg<std::optional<std::string>>("expectedQuoteEventId"));
  // Not const, because the receipt is moved into the body below; a const one would be copied
  // silently.
  auto confirmation = TRY(call.arg<records::Receipt>("confirmation"));
  const auto bytes = TRY(call.arg<std::vector<std::uint8_t>>("pdfBytes"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(
      create_order_confirmation(*storage, quote_id, expected, std::move(confirmation), pdf_text(bytes)));
}

// The reason and the day are passed on as raw text. Trimming, the length limit and the date check
// happen in cancel_confirmation, so they hold for callers other than this command as well.
app::Reply cancel_order_confirmation_command(app::Call& call) {
  const auto id = TRY(call.arg<std::string>("id"));
  const auto expected = TRY(call.arg<std::optional<std::string>>("expectedEventId"));
  const auto reason = TRY(call.arg<std::string>("reason"));
  const auto cancelled_at = TRY(call.arg<std::string>("cancelledAt"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(cancel_order_confirmation(*storage, id, expected, reason, cancelled_at));
}

// Unlike the confirmation commands, this one takes no expected event id, so the caller does not
// state which version of the quote it saw.
app::Reply create_delivery_note_command(app::Call& call) {
  const auto quote_id = TRY(call.arg<std::string>("quoteId"));
  auto note = TRY(call.arg<records::Receipt>("note"));
  const auto bytes = TRY(call.arg<std::vector<std::uint8_t>>("pdfBytes"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(create_delivery_note(*storage, quote_id, std::move(note), pdf_text(bytes)));
}

app::Reply quote_billing_basis_command(app::Call& call) {
  const auto quote_id = TRY(call.arg<std::string>("quoteId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(quote_billing_basis(*storage, quote_id));
}

}  // namespace

// The names are the interface to the page and must match its calls exactly, as must the argument
// names read in the handlers. All five are registered as blocking because their bodies wait for
// the storage and its database.
void register_commands(app::CommandRegistry& registry) {
  registry.blocking("record_quote_decision", record_quote_decision_command);
  registry.blocking("create_order_confirmation", create_order_confirmation_command);
  registry.blocking("cancel_order_confirmation", cancel_order_confirmation_command);
  registry.blocking("create_delivery_note", create_delivery_note_command);
  registry.blocking("quote_billing_basis", quote_billing_basis_command);
}

}  // namespace moraven::quotes
