#pragma once
// The payment event log: every change of a receipt's settlement is one
// appended event with the complete new settlement and the events it
// replaces as parents. The table payment_events is also the vault's outbox
// for this kind, so events of other devices arrive through the same store.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/variants.hpp"

namespace moraven::settlements {

inline constexpr std::uint8_t kPaymentEventFormat = 11;

// A new event of this device for the change, checked and stored; runs in the
// caller's transaction when there is one.
[[nodiscard]] Status append_payment_event(database::Connection& connection, records::PaymentChange change);
// The same, answering the event as it was stored.
[[nodiscard]] Result<records::PaymentEvent> record_payment_event(database::Connection& connection,
                                                                 records::PaymentChange change);

// Validates and stores one event: true when a row was inserted, false when
// the same event was stored already. `exported_at` is given for events taken
// from the vault.
[[nodiscard]] Result<bool> store_payment_event(database::Connection& connection, const records::PaymentEvent& event,
                                               const std::optional<std::string>& exported_at);

// What runs after a payment event of a receipt was newly stored, in the same
// transaction: the bank side re-checks the lines that claim the receipt's
// payments. Installed at start-up by the module built on this one.
using PaymentStoredStep = std::function<Status(database::Connection&, const std::string& receipt_id)>;
void install_payment_stored_step(PaymentStoredStep step);

// The whole check of an event found under `expected_id` (its row or file).
[[nodiscard]] Status validate_payment_event(const records::PaymentEvent& event, std::string_view expected_id);

// One stored payload_json; does not validate.
[[nodiscard]] Result<records::PaymentEvent> parse_payment_event(std::string_view text);

// The stored events that read back, by event id, and the receipts of the
// rows that do not: a damaged row is left out instead of making every reader
// of payments fail.
struct PaymentLog {
  std::vector<records::PaymentEvent> events;
  std::vector<std::string> damagedReceipts;  // sorted, each once
};
[[nodiscard]] Result<PaymentLog> load_payment_log(database::Connection& connection);
// The same of the rows a statement selects, payload_json first.
[[nodiscard]] Result<PaymentLog> read_payment_log(database::Statement& statement);
// The same row by row: each stored payload is added as it is read, and the
// log is put in its order once all are in.
void add_payment_row(PaymentLog& log, std::string_view payload);
void finish_payment_log(PaymentLog& log);
// The receipt a damaged payload still names, as the event writer puts it;
// none when that part is damaged too.
[[nodiscard]] std::optional<std::string> named_receipt(std::string_view payload);
// The log as it reads after `event` was stored: the stored order is by event id.
void add_stored_event(PaymentLog& log, records::PaymentEvent event);

// All readable events, by event id.
[[nodiscard]] Result<std::vector<records::PaymentEvent>> load_payment_events(database::Connection& connection);

// The events of the given receipts, by event id.
[[nodiscard]] Result<std::vector<records::PaymentEvent>> load_payment_events_of_receipts(
    database::Connection& connection, std::span<const std::string> receipt_ids);

// The event of an id, or none when it is not stored.
[[nodiscard]] Result<std::optional<records::PaymentEvent>> load_payment_event(database::Connection& connection,
                                                                              std::string_view event_id);

// The receipt an event changes.
[[nodiscard]] const records::SettlementSet& settlement_change(const records::PaymentEvent& event);

}  // namespace moraven::settlements
