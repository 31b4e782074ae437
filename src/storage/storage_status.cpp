/*
 * Measures the stored originals and keeps the last result in the storage's originals_scan slot. A
 * call first takes the state of the folders and of the receipt rows; if both match the cached
 * entry and it is recent enough, the cached status is returned. Otherwise the receipts table names
 * the files to measure and a probe file tests the filing folder. folder_size is a separate
 * recursive walk that uses neither the cache nor the database.
 */
#include "storage/storage_status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "database/read_cache.hpp"
#include "database/uuid.hpp"
#include "storage/computer_binding.hpp"
#include "storage/files.hpp"
#include "storage/storage.hpp"

namespace moraven::storage {

namespace fs = std::filesystem;

namespace {

struct FolderState {
  fs::path path;
  bool readable = false;
  std::int64_t modified = 0;
  friend bool operator==(const FolderState&, const FolderState&) = default;
};

struct StatusCache {
  fs::path root;
  fs::path filing;
  std::vector<FolderState> folders;
  // The stored originals change only with the receipt rows: their count of
  // changes where the read cache tells it, else any change of the data.
  std::optional<std::uint64_t> receipt_changes;
  std::uint64_t revision = 0;
  std::chrono::steady_clock::time_point at;
  records::StorageInfo status;
};

// Uses lstat, so a link reports its own time. The time is in nanoseconds: 2 s and 5 ns become
// 2000000005.
FolderState state_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {path, false, 0};
  return {path, true, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Covers "originals" and its direct subfolders. A folder's time moves when entries are added,
// removed or renamed, not when a file in it grows.
std::vector<FolderState> folder_states(const fs::path& root) {
  std::vector<FolderState> states{state_of(root / "originals")};
  std::error_code error;
  for (fs::directory_iterator it(root / "originals", error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) states.push_back(state_of(it->path()));
  }
  // Directory order is unspecified; sorting keeps equal folder sets equal when the vectors are
  // compared.
  std::sort(states.begin(), states.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return states;
}

bool filing_folder_writable(const fs::path& filing) {
  const fs::path probe = filing / (".moraven-write-test-" + database::new_uuid_v4().substr(0, 6));
  // O_EXCL makes the open fail rather than reuse an existing file of that name.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, "ok", 2) == 2 && ::fsync(fd) == 0;
  // The call stands before "&& ok" so that the file is closed, and below removed, even after a
  // failed write.
  ok = ::close(fd) == 0 && ok;
  ok = ::unlink(probe.c_str()) == 0 && ok;
  return ok;
}

}  // namespace

Result<records::StorageInfo> scan_originals_folder(Storage& storage, database::Connection& connection,
                                                   const fs::path& root, const fs::path& filing) {
  // Taken before the files are measured, so a change during the scan differs from the cached state
  // and causes a rescan next time.
  const auto folders = folder_states(root);
  const std::optional<std::uint64_t> receipt_changes =
      database::receipt_changes_seen(storage.read_cache(), connection);
  std::lock_guard lock(storage.originals_scan_mutex);
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t revision = storage.tracking().revision.load();
  if (const auto* cached = std::any_cast<StatusCache>(&storage.originals_scan)) {
    // If the revision moves from 10 to 12 while the receipt count stays at 4, the rows still
    // match; without a receipt count the revision alone decides.
    const bool same_rows =
        cached->revision == revision || (receipt_changes && cached->receipt_changes == receipt_changes);
    // An entry 299 seconds old is still served, one of 300 seconds is not.
    if (cached->root == root && cached->filing == filing && same_rows && cached->folders == folders &&
        now - cached->at < std::chrono::seconds(300)) {
      return cached->status;
    }
  }
  if (auto error = create_folder(filing)) return fail(describe_io_error(error));
  records::StorageInfo status;
  // DISTINCT counts a file shared by several receipts once.
  auto statement =
      TRY(connection.prepare("SELECT DISTINCT original_path FROM receipts WHERE original_path IS NOT NULL"));
  while (TRY(statement.step())) {
    const fs::path path = TRY(statement.text(0));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) continue;
    ++status.fileCount;
    status.fileBytes += static_cast<std::uint64_t>(info.st_size);
  }
  status.writable = filing_folder_writable(filing);
  status.cloudSynced = in_cloud_synced_folder(root);
  storage.originals_scan = StatusCache{root, filing, folders, receipt_changes, revision, now, status};
  return status;
}

std::pair<std::uint64_t, std::uint64_t> folder_size(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {0, 0};
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return {0, 0};
  // A failed increment ends the walk, and the totals gathered so far are returned.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    struct stat entry {};
    if (::lstat(it->path().c_str(), &entry) != 0) continue;
    if (S_ISLNK(entry.st_mode)) continue;
    if (S_ISDIR(entry.st_mode)) {
      const auto [c, b] = folder_size(it->path());
      count += c;
      bytes += b;
      continue;
    }
    // Folders never reach this test, so files inside a folder named ".x" count by their own names.
    if (it->path().filename().string().starts_with('.')) continue;
    ++count;
    bytes += static_cast<std::uint64_t>(entry.st_size);
  }
  return {count, bytes};
}

}  // namespace moraven::storage
