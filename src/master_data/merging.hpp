#pragma once
// Archiving, restoring and merging partners and services, deleting
// partners that nothing refers to, and finding likely duplicates.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json.hpp"

namespace moraven::master_data {

[[nodiscard]] Status merge_master_records(database::Connection& connection, std::string_view entity_type,
                                          std::string_view source_id, std::string_view target_id);
[[nodiscard]] Status set_master_archived_state(database::Connection& connection, std::string_view entity_type,
                                               std::string_view entity_id, bool archived);

// None, or the obstacle text ("core-receipts.partnerKept").
[[nodiscard]] Result<std::optional<std::string>> find_partner_references(database::Connection& connection,
                                                                         std::string_view partner_id);
// The delete event, the purge and the row removal in one transaction.
[[nodiscard]] Status delete_partner_events(database::Connection& connection, std::string_view partner_id);
// VACUUM and a truncating checkpoint, outside any transaction.
[[nodiscard]] Status compact_database(database::Connection& connection);

struct MasterDuplicates {
  std::vector<std::vector<std::string>> customers;
  std::vector<std::vector<std::string>> services;
};

constexpr auto record_form(records::FormOf<MasterDuplicates>) {
  return records::record("MasterDuplicates", records::Strict,
                         records::always("customers", &MasterDuplicates::customers),
                         records::always("services", &MasterDuplicates::services));
}

[[nodiscard]] Result<MasterDuplicates> find_master_duplicates(database::Connection& connection);

}  // namespace moraven::master_data
