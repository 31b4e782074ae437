#pragma once
// Saving partners and services: check, stale-copy guard, completion (id,
// times, trimmed texts), row and event in one transaction.

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/master_data.hpp"

namespace moraven::master_data {

// Where the marks only the program sets (archive and merge marks, the VAT-ID
// confirmation) come from. A save from the interface takes them from the
// stored row; archiving and restoring set them themselves.
enum class ProgramMarks { from_stored_row, as_given };

[[nodiscard]] Result<records::Customer> store_partner(database::Connection& connection,
                                                      records::Customer partner, ProgramMarks marks);
[[nodiscard]] Result<records::Service> store_service(database::Connection& connection,
                                                     records::Service service, ProgramMarks marks);

void prepare_partner_for_store(records::Customer& partner);
void prepare_service_for_store(records::Service& service);

// Remembers a confirmation this program obtained from the confirmation
// service, so that a save may take it over from the interface.
void remember_issued_confirmation(const records::VatConfirmation& confirmation);
[[nodiscard]] bool was_issued(const records::VatConfirmation& confirmation);

}  // namespace moraven::master_data
