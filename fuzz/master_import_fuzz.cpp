// Feeds arbitrary bytes to the master-data import (CSV, XML or a ZIP of
// them) and saves what it reads into a workspace. Nothing may crash; a
// refusal has a text, and the rows read stay within the row limit.

#include <cstdlib>

#include "csv_transfer/csv_reader.hpp"
#include "fuzz/fuzz_support.hpp"
#include "master_data/import.hpp"
#include "storage/storage.hpp"
#include "tax/bank_values.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view bytes = fuzz::text_of(data, size);
  const std::string text = csv_transfer::decode_text_utf8_or_cp1252(bytes);
  for (char delimiter : {';', ',', '\t'}) (void)csv_transfer::read_csv_records(text, delimiter);
  (void)tax::parse_amount_cents(text.substr(0, 64));
  static fuzz::ReusedWorkspace workspaces(200);
  auto& workspace = workspaces.next();
  auto guard = workspace.storage().lock_workspace_connection();
  if (!guard) std::abort();
  auto read = master_data::parse_master_import(bytes, guard->connection());
  if (!read) {
    if (read.error().empty()) std::abort();
    return 0;
  }
  if (read->partners.size() + read->services.size() > master_data::kImportRowLimit) std::abort();
  auto saved = master_data::save_master_import_rows(guard->connection(), std::move(read->partners),
                                                    std::move(read->services));
  if (!saved && saved.error().empty()) std::abort();
  return 0;
}
