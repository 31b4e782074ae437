// Feeds arbitrary bytes to the import of a ZIP archive of receipts into a
// workspace. Nothing may crash; a refusal has a text and names the archive.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "intake/archive_import.hpp"
#include "storage/storage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  static fuzz::ReusedWorkspace workspaces(500);
  auto& workspace = workspaces.next();
  auto guard = workspace.storage().lock_workspace_connection();
  if (!guard) std::abort();
  auto summary = intake::import_receipt_archive_entries(guard->connection(), workspace.root(), "belege.zip",
                                                        fuzz::text_of(data, size), "EUR");
  if (!summary && !summary.error().starts_with("belege.zip")) std::abort();
  return 0;
}
