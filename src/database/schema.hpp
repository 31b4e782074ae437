#pragma once
// The creation script of the workspace database and the steps that bring an
// older database up to the current version.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::database {

inline constexpr std::int64_t kCurrentSchemaVersion = 52;
inline constexpr std::int64_t kOldestMigratableVersion = 39;

// Every table, then every index, then every trigger of the current version.
const std::string& full_schema_script();
// Every trigger of the schema, each as stored: those that mark the
// settlement ties of written rows stale and those that keep the counts of
// waiting events. None does more.
const std::vector<std::string>& schema_triggers();

// Counts the waiting events of every outbox table anew where a kept count
// differs, as after a write that ran without the triggers; writes nothing
// when all agree.
[[nodiscard]] Status repair_pending_events(Connection& connection);

// One step each, run inside the migration transaction.
Status migrate_v39_filing_events(Connection& connection);
Status migrate_v40_event_person(Connection& connection);
Status migrate_v41_bank_tables(Connection& connection);
Status migrate_v42_tax_events(Connection& connection);
Status migrate_v43_income_tax_tables(Connection& connection);
Status migrate_v44_travel_columns(Connection& connection);
// Rewrites the stored income-tax inputs into their current shape.
Status migrate_v45_income_tax_inputs(Connection& connection);
Status migrate_v46_duplicate_index(Connection& connection);
Status migrate_v47_settlement_ties(Connection& connection);
Status migrate_v48_shared_settlement_ties(Connection& connection);
Status migrate_v49_partner_ties_of_expenses(Connection& connection);
Status migrate_v50_pending_events(Connection& connection);
Status migrate_v51_partner_roles_of_expenses(Connection& connection);

}  // namespace moraven::database
