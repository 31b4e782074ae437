// Feeds arbitrary bytes to the reading of a backup archive: the scan with its
// format rules and limits, and the trial restore that opens the archive's
// database defensively and adopts it for a workspace. Nothing may crash;
// a refusal has a text and nothing is left outside the staging folders.

#include <cstdlib>
#include <system_error>

#include "backup/archive.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  namespace fs = std::filesystem;
  const fs::path archive = fuzz::write_scratch_file("backup.zip", fuzz::text_of(data, size));
  const fs::path staging = fuzz::scratch() / "staging";
  const fs::path root = fuzz::scratch() / "workspace";
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  fs::remove_all(root, ignored);
  fs::create_directories(staging);
  fs::create_directories(root);
  auto scan = backup::scan_backup_archive(archive, staging, backup::Extraction::everything);
  if (!scan && scan.error().empty()) std::abort();
  for (const auto& entry : fs::recursive_directory_iterator(staging, ignored)) {
    // What the scan writes stays below the staging folder, links included.
    if (entry.is_symlink()) std::abort();
  }
  if (scan) {
    auto verified = backup::verify_backup_archive(archive, root, backup::AdoptionMode::check_only,
                                                  backup::MissingOriginals::accepted);
    if (!verified && verified.error().empty()) std::abort();
  }
  return 0;
}
