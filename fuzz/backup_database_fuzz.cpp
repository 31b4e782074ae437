// Feeds arbitrary bytes as the database file of a backup: unpacked into a
// staging folder, opened defensively and adopted for a workspace as the trial
// restore does. Nothing may crash; a refusal has a text.

#include <cstdlib>
#include <system_error>

#include "backup/adoption.hpp"
#include "backup/archive.hpp"
#include "database/workspace_database.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  namespace fs = std::filesystem;
  const fs::path staging = fuzz::scratch() / "staging";
  const fs::path root = fuzz::scratch() / "workspace";
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  fs::create_directories(staging);
  fs::create_directories(root);
  const fs::path file = fuzz::write_scratch_file("staging/moraven.sqlite3", fuzz::text_of(data, size));
  if (auto opened = database::open_untrusted_database(file); !opened) {
    if (opened.error().empty()) std::abort();
    return 0;
  }
  auto adopted = backup::adopt_backup_database(staging, root, {}, {}, backup::AdoptionMode::check_only,
                                               backup::MissingOriginals::accepted);
  if (!adopted && adopted.error().empty()) std::abort();
  return 0;
}
