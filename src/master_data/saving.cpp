/*
 * Checks, completes and stores partners and services, each together with its change event. A save
 * runs in a fixed order: check the data, begin a transaction, compare the update time, settle the
 * program's own marks, fill in ids and times, write row and event, commit. VAT confirmations
 * obtained in this process are remembered in a shared set behind a mutex, and a save consults it
 * to decide whether a confirmation sent along may stand.
 */
#include "master_data/saving.hpp"

#include <mutex>
#include <set>
#include <string>

#include "database/uuid.hpp"
#include "master_data/checks.hpp"
#include "master_data/events.hpp"
#include "master_data/keys.hpp"
#include "master_data/tables.hpp"
#include "records/json.hpp"
#include "tax/bank_values.hpp"
#include "tax/country.hpp"

namespace moraven::master_data {

namespace {

std::mutex issued_mutex;
// Created on first use and kept until the program ends. Callers must hold issued_mutex.
std::set<std::string>& issued() {
  static std::set<std::string> texts;
  return texts;
}

void trim_in_place(std::string& text) { text = trim_text(text); }

// Takes the program's marks over from the stored row (none for a new record).
Status take_stored_marks(database::Connection& connection, records::Customer& partner) {
  std::optional<records::Customer> stored;
  // An empty id means a new record, so there is nothing to look up and the marks end up empty.
  if (!partner.id.empty()) {
    stored = TRY(find_stored_partner(connection, partner.id));
  }
  // Set aside first because the field is overwritten with the stored value below.
  const auto sent = std::move(partner.vatConfirmation);
  partner.archivedAt = stored ? stored->archivedAt : std::nullopt;
  partner.mergedInto = stored ? stored->mergedInto : std::nullopt;
  partner.vatConfirmation = stored ? stored->vatConfirmation : std::nullopt;
  // A confirmation the interface brings counts when this program obtained it.
  if (sent && was_issued(*sent)) partner.vatConfirmation = sent;
  return {};
}

Status take_stored_marks(database::Connection& connection, records::Service& service) {
  std::optional<records::Service> stored;
  if (!service.id.empty()) {
    // Asks first whether the row exists, so an id not stored yet leaves the marks empty.
    auto row = TRY(stored_updated_at(connection, Table::services, service.id));
    if (row) stored = TRY(require_service(connection, service.id));
  }
  service.archivedAt = stored ? stored->archivedAt : std::nullopt;
  service.mergedInto = stored ? stored->mergedInto : std::nullopt;
  return {};
}

}  // namespace

void remember_issued_confirmation(const records::VatConfirmation& confirmation) {
  std::lock_guard lock(issued_mutex);
  issued().insert(records::write_json(confirmation));
}

// Compares the whole JSON text, so a confirmation with any written field changed no longer
// matches.
bool was_issued(const records::VatConfirmation& confirmation) {
  std::lock_guard lock(issued_mutex);
  return issued().contains(records::write_json(confirmation));
}

void prepare_service_for_store(records::Service& service) {
  trim_in_place(service.description);
  trim_in_place(service.details);
  trim_in_place(service.unit);
  const std::string now = now_text();
  if (service.id.empty()) service.id = database::new_uuid_v4();
  if (service.createdAt.empty()) service.createdAt = now;
  service.updatedAt = now;
}

void prepare_partner_for_store(records::Customer& p) {
  for (std::string* field : {&p.name, &p.contactName, &p.street, &p.postalCode, &p.city, &p.country, &p.email,
                             &p.vatId, &p.website, &p.notes})
    trim_in_place(*field);
  // An IBAN that cannot be normalised is stored as empty text.
  p.iban = tax::normalize_iban(p.iban).value_or("");
  // Needs the trimmed country and VAT id from above. A confirmation for another VAT id than the
  // one now entered is dropped.
  if (p.vatConfirmation && p.vatConfirmation->vatId != tax::normalize_vat_id(p.country, p.vatId))
    p.vatConfirmation.reset();
  // One reading serves both times, so a new record starts with them equal.
  const std::string now = now_text();
  if (p.id.empty()) p.id = database::new_uuid_v4();
  if (p.createdAt.empty()) p.createdAt = now;
  p.updatedAt = now;
}

Result<records::Customer> store_partner(database::Connection& connection, records::Customer partner,
                                        ProgramMarks marks) {
  TRY(check_partner_data(partner));
  auto transaction = TRY(database::Transaction::begin(connection));
  // Must run before prepare_partner_for_store, which replaces the updatedAt compared here.
  TRY(ensure_not_changed(connection, Table::customers, partner.id, partner.updatedAt));
  switch (marks) {
    case ProgramMarks::from_stored_row:
      // Comes before the preparation, which then tests the confirmation chosen here against the
      // VAT id.
      TRY(take_stored_marks(connection, partner));
      break;
    case ProgramMarks::as_given:
      break;
  }
  prepare_partner_for_store(partner);
  TRY(upsert_master_row(connection, partner_key(partner), partner));
  // Row and event share the transaction, so neither is committed without the other.
  TRY(append_upsert_event(connection, partner));
  TRY(transaction.commit());
  return partner;
}

// Takes the same steps as store_partner and returns the service with its id and times filled in.
Result<records::Service> store_service(database::Connection& connection, records::Service service,
                                       ProgramMarks marks) {
  TRY(check_service_data(service));
  auto transaction = TRY(database::Transaction::begin(connection));
  TRY(ensure_not_changed(connection, Table::services, service.id, service.updatedAt));
  switch (marks) {
    case ProgramMarks::from_stored_row:
      TRY(take_stored_marks(connection, service));
      break;
    case ProgramMarks::as_given:
      break;
  }
  prepare_service_for_store(service);
  TRY(upsert_master_row(connection, service_key(service), service));
  TRY(append_upsert_event(connection, service));
  TRY(transaction.commit());
  return service;
}

}  // namespace moraven::master_data
