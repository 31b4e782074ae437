#pragma once
// Partners and services from CSV files of other programs: the header row
// (German and English names) tells a partner table from a service table;
// every row becomes a fresh record for the user to review before the save.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "csv_transfer/csv_reader.hpp"
#include "database/sqlite.hpp"
#include "records/json.hpp"
#include "records/master_data.hpp"

namespace moraven::master_data {

inline constexpr std::uint64_t kImportFileLimit = 5242880;
inline constexpr std::size_t kImportRowLimit = 5000;

struct MasterImportResult {
  std::vector<records::Customer> partners;
  std::vector<records::Service> services;
  std::vector<std::uint32_t> openRoles;
  std::uint32_t existing = 0;
  std::vector<std::uint32_t> skipped;
};

constexpr auto record_form(records::FormOf<MasterImportResult>) {
  return records::record("MasterImportResult", records::Strict,
                         records::always("partners", &MasterImportResult::partners),
                         records::always("services", &MasterImportResult::services),
                         records::always("openRoles", &MasterImportResult::openRoles),
                         records::always("existing", &MasterImportResult::existing),
                         records::always("skipped", &MasterImportResult::skipped));
}

[[nodiscard]] Result<MasterImportResult> parse_master_import(std::string_view bytes,
                                                             database::Connection& connection);
// All records or none, each with a new id and its master event.
[[nodiscard]] Status save_master_import_rows(database::Connection& connection,
                                             std::vector<records::Customer> partners,
                                             std::vector<records::Service> services);

}  // namespace moraven::master_data
