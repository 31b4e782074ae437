/*
 * Stores tax events as JSON payloads and reads them back. A local recording is built with a new
 * id, this device's id and the current time, checked for size, and then takes the same path as an
 * event from the vault: import_tax_event validates it and hands it to the outbox. The replacement
 * check runs for local recordings alone. The functions work on the caller's connection and open no
 * transaction themselves.
 */
#include "tax_events/tax_event_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "outbox/events.hpp"
#include "tax_events/tax_event_rules.hpp"

namespace moraven::tax_events {

namespace {

std::unexpected<std::string> invalid_event() {
  return fail(i18n::translate("core-storage.vaultTaxEventInvalid"));
}

// Used for the size check and for storing, so both see the same kind, id and payload.
outbox::Event outbox_event(const TaxEvent& event) {
  return outbox::Event{outbox::EventKind::tax, event.eventId, tax_event_to_value(event)};
}

// No row gives an empty optional, while a row whose payload does not parse gives an error.
Result<std::optional<TaxEvent>> stored_event(database::Connection& connection, std::string_view event_id) {
  auto statement = TRY(connection.prepare("SELECT payload_json FROM tax_events WHERE event_id = ?1"));
  TRY(statement.bind_all({std::string(event_id)}));
  if (!TRY(statement.step())) return std::optional<TaxEvent>();
  return std::optional<TaxEvent>(TRY(parse_tax_event(TRY(statement.text(0)))));
}

// Reads all events, so one unreadable payload stops a replacement even when it belongs to another
// event. The id must match the stored text exactly.
Status check_replaceable(database::Connection& connection, const std::string& replaced) {
  const auto events = TRY(load_tax_events(connection));
  const bool known = std::ranges::any_of(events, [&](const TaxEvent& e) { return e.eventId == replaced; });
  // An event without a replaced id compares unequal here. Refusing a second replacement keeps
  // locally recorded chains from branching.
  const bool replaced_already =
      std::ranges::any_of(events, [&](const TaxEvent& e) { return e.replaces == replaced; });
  if (!known || replaced_already) return fail(i18n::translate("core-storage.taxEventUnknown"));
  return {};
}

}  // namespace

std::string utc_recording_time() {
  using namespace std::chrono;
  const auto now = time_point_cast<nanoseconds>(system_clock::now());
  // Rounds down to the whole second, so the remainder taken below is never negative.
  const auto seconds = floor<std::chrono::seconds>(now);
  const auto days = floor<std::chrono::days>(seconds);
  const year_month_day date{days};
  const hh_mm_ss time{seconds - days};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 time.hours().count(), time.minutes().count(), time.seconds().count());
  std::int64_t fraction = (now - seconds).count();
  int digits = 9;
  // Drops groups of three zeros while the digit count shrinks with them: 120,000,000 ns becomes
  // 120 with 3 digits and prints as ".120".
  while (fraction != 0 && digits > 3 && fraction % 1000 == 0) {
    fraction /= 1000;
    digits -= 3;
  }
  // Padding to the digit count keeps leading zeros: 5,000,000 ns ends as 5 with 3 digits and
  // prints as ".005", not ".5".
  if (fraction != 0) text += fmt::format(".{:0{}}", fraction, digits);
  return text + "+00:00";
}

Result<TaxEvent> parse_tax_event(std::string_view json) {
  auto event = records::read_json<TaxEvent>(json);
  if (!event) return invalid_event();
  return std::move(*event);
}

Result<std::vector<TaxEvent>> load_tax_events(database::Connection& connection) {
  auto statement = TRY(connection.prepare("SELECT payload_json FROM tax_events ORDER BY event_id"));
  std::vector<TaxEvent> events;
  while (TRY(statement.step())) events.push_back(TRY(parse_tax_event(TRY(statement.text(0)))));
  return events;
}

Result<bool> import_tax_event(database::Connection& connection, const TaxEvent& event,
                              const std::optional<std::string>& exported_at) {
  // The event's own id serves as the expected one, so the comparison holds and the UUID, time and
  // figure checks decide.
  TRY(validate_tax_event(event, event.eventId));
  // A stored copy that no longer reads stops here rather than as a divergence.
  TRY(stored_event(connection, event.eventId));
  return outbox::store_event(connection, outbox_event(event), exported_at);
}

Result<TaxEvent> append_tax_event(database::Connection& connection,
                                  const std::optional<Assessment>& assessment,
                                  const std::optional<std::string>& replaces) {
  // Must run before the new event is stored, or that event would itself count as the replacement.
  if (replaces) TRY(check_replaceable(connection, *replaces));
  TaxEvent event;
  event.eventId = database::new_uuid_v4();
  event.deviceId = TRY(database::local_device_id(connection));
  event.recordedAt = utc_recording_time();
  event.replaces = replaces;
  event.assessment = assessment;
  // Runs before validation, so an oversized event reports its size even if its figures are invalid
  // too.
  TRY(outbox::ensure_change_fits_sync(outbox_event(event)));
  // Without an export time the event is stored as still waiting for the vault.
  TRY(import_tax_event(connection, event, std::nullopt));
  return event;
}

}  // namespace moraven::tax_events
