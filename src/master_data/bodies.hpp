#pragma once
// The work of the master-data commands on the blocking pool: the workspace
// read guard, then the connection, the operation, and for changes the
// workspace snapshot built after the connection was released.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "diagnostics/log.hpp"
#include "master_data/exchange_rates.hpp"
#include "master_data/import.hpp"
#include "master_data/matching.hpp"
#include "master_data/merging.hpp"
#include "records/master_data.hpp"
#include "storage/storage.hpp"

namespace moraven::master_data {

// Snapshots are JSON text.
[[nodiscard]] Result<std::string> save_customer_body(storage::Storage& storage, records::Customer partner);
[[nodiscard]] Result<std::string> save_service_body(storage::Storage& storage, records::Service service);
[[nodiscard]] Result<std::vector<PartnerMatch>> match_partners_body(storage::Storage& storage,
                                                                    const records::Customer& candidate);
[[nodiscard]] Result<std::string> capture_partner_body(storage::Storage& storage,
                                                       const records::Customer& candidate);
[[nodiscard]] Result<std::string> merge_master_data_body(storage::Storage& storage,
                                                         std::string_view entity_type,
                                                         std::string_view source_id,
                                                         std::string_view target_id);
[[nodiscard]] Result<std::string> set_master_archived_body(storage::Storage& storage,
                                                           std::string_view entity_type,
                                                           std::string_view entity_id, bool archived);
[[nodiscard]] Result<std::optional<std::string>> partner_deletion_obstacle_body(storage::Storage& storage,
                                                                                std::string_view id);
// A failed compaction after the commit is written as a diagnostic (when a
// log is given) and the deletion still answers success.
[[nodiscard]] Result<std::string> delete_partner_body(storage::Storage& storage, std::string_view id,
                                                      const diagnostics::Diagnostics* log);
[[nodiscard]] Result<MasterDuplicates> master_data_duplicates_body(storage::Storage& storage);

[[nodiscard]] Result<MasterImportResult> read_master_import_body(storage::Storage& storage,
                                                                 std::string_view bytes);
[[nodiscard]] Result<std::string> save_master_import_body(storage::Storage& storage,
                                                          std::vector<records::Customer> partners,
                                                          std::vector<records::Service> services);

// A fresh quote is answered even when its cache write fails; the failure is
// written as a diagnostic.
[[nodiscard]] Result<records::Quote> exchange_rate_quote_body(storage::Storage& storage,
                                                              std::string_view currency,
                                                              std::string_view date,
                                                              std::chrono::year_month_day today,
                                                              const diagnostics::Diagnostics* log);
[[nodiscard]] Result<records::MonthlyExchangeRate> monthly_exchange_rate_body(
    storage::Storage* storage, std::string_view currency, std::string_view month,
    std::chrono::year_month_day today);

// The compaction step of a deletion; tests replace it to make it fail.
using Compaction = Status (*)(database::Connection&);
void set_compaction_for_tests(Compaction compaction);

}  // namespace moraven::master_data
