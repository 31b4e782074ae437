#pragma once
// Header-only, so that only the tests that use it link the storage module.
//
// A temporary home with the three start-up folders and, on request, an open
// workspace in its Documents folder: the Storage state that commands and
// bodies take. The folder and everything in it is removed at the end.

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "storage/location_file.hpp"
#include "storage/opening.hpp"
#include "storage/storage.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::testing {

class TempWorkspace {
 public:
  // Opens (creating) the default workspace in <temp>/Documents/Moraven.
  TempWorkspace();

  const std::filesystem::path& home() const { return dir_.path(); }
  const storage::StartupFolders& folders() const { return folders_; }
  const std::filesystem::path& root() const { return folders_.documents; }
  storage::Storage& storage() { return *storage_; }
  std::shared_ptr<storage::Storage> shared() { return storage_; }

 private:
  TempDir dir_;
  storage::StartupFolders folders_;
  std::shared_ptr<storage::Storage> storage_;
};

// The three start-up folders below a temporary folder.
inline storage::StartupFolders startup_folders_in(const std::filesystem::path& home) {
  return {home / "Documents" / "Moraven", home / "Moraven", home / ".config" / "moraven"};
}

inline TempWorkspace::TempWorkspace() : folders_(startup_folders_in(dir_.path())) {
  auto opened = storage::open_storage_at_startup(folders_);
  if (!opened) throw std::runtime_error("the temporary workspace did not open: " + opened.error());
  storage_ = std::move(*opened);
}

// The state after a start whose stored workspace folder `lost` holds no
// database: no workspace open, the retry message kept.
inline std::shared_ptr<storage::Storage> failed_start_storage(const storage::StartupFolders& folders,
                                                              const std::filesystem::path& lost) {
  std::filesystem::create_directories(lost);
  if (!storage::write_storage_location_file(folders.config / "storage-location.json", lost)) {
    throw std::runtime_error("the location file was not written");
  }
  auto failed = storage::open_storage_at_startup(folders);
  if (failed) throw std::runtime_error("the start did not fail");
  auto storage = storage::storage_without_workspace(folders, "start-up failed: " + failed.error());
  if (!storage) throw std::runtime_error(storage.error());
  return *storage;
}

}  // namespace moraven::testing
