/*
 * Deletes the files of receipts whose time in the trash is over and then clears the paths in their
 * rows. A purge gathers the expired rows, drops those in a conflict, collects every path and hash
 * that something else still needs, and only then touches the disk. Files named by a row's paths go
 * first, received originals are then found by content hash, and the database is changed last. The
 * same expiry rule and the purge itself are also handed to the vault as callbacks.
 */
#include "trash/purging.hpp"

#include <set>
#include <unordered_set>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "storage/referenced_files.hpp"
#include "vault/apply.hpp"
#include "vault/conflicts.hpp"
#include "vault/publishing.hpp"
#include "workspace/settings.hpp"

namespace moraven::trash {

namespace fs = std::filesystem;

namespace {

// What the purge needs of a row: the two paths lead to files directly, while the hash leads to
// received originals by their name.
struct TrashedRow {
  std::string id;
  std::optional<std::string> original_path;
  std::optional<std::string> filed_path;
  std::optional<std::string> content_hash;
};

// An unreadable deletion time fails here, before any file has been removed.
Result<std::vector<TrashedRow>> expired_rows(database::Connection& connection, std::uint16_t retention_days,
                                             const RetentionHolds& holds, SystemTime now) {
  std::vector<TrashedRow> expired;
  auto statement = TRY(connection.prepare(
      "SELECT id, deleted_at, original_path, filed_path, content_hash FROM receipts WHERE deleted_at IS NOT NULL"));
  while (TRY(statement.step())) {
    TrashedRow row{TRY(statement.text(0)), TRY(statement.optional_text(2)), TRY(statement.optional_text(3)),
                   TRY(statement.optional_text(4))};
    if (TRY(trash_expiry(row.id, TRY(statement.text(1)), retention_days, holds)) <= now)
      expired.push_back(std::move(row));
  }
  return expired;
}

// The received originals by the part of their name before the first dot.
Result<std::multimap<std::string, fs::path>> list_synced_originals(const fs::path& root) {
  // Several files can share one key: "ab12.pdf" and "ab12.1.pdf" both stand under "ab12".
  std::multimap<std::string, fs::path> originals;
  const fs::path folder = vault::synced_originals_dir(root);
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // A workspace without this folder simply has no received originals.
  if (error == std::errc::no_such_file_or_directory) return originals;
  if (error) return fail(i18n::translate("core-receipts.trashFilesUncheckable", {{"error", error.message()}}));
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    const auto dot = name.find('.');
    // A name without a dot or in broken UTF-8 is left out of the map, so the purge by hash never
    // reaches it.
    if (database::is_valid_utf8(name) && dot != std::string::npos) originals.emplace(name.substr(0, dot), it->path());
  }
  // A failed increment also ends the loop, so the error has to be looked at once more here; a list
  // that broke off must not pass as complete.
  if (error) return fail(i18n::translate("core-receipts.trashFileUnreadable", {{"error", error.message()}}));
  return originals;
}

// A null path and an empty one both mean that there is no file.
bool has_path(const std::optional<std::string>& path) { return path && !path->empty(); }

}  // namespace

// Does more than check: a file that passes is deleted. The root must already be canonical, because
// the resolved path is compared with it as a prefix.
Result<TrashedFile> check_trashed_file(const fs::path& path, const fs::path& canonical_root) {
  std::error_code error;
  const bool exists = fs::exists(path, error);
  if (error)
    return fail(i18n::translate("core-receipts.trashFileUncheckable", {{"error", storage::describe_io_error(error)}}));
  if (!exists) return TrashedFile::absent;
  // Resolves links and ".." first, so that a path which only looks as if it lay in the workspace
  // is judged by where it really leads.
  const fs::path canonical = fs::canonical(path, error);
  if (error) return fail(storage::describe_io_error(error));
  // A stored path that was changed to point elsewhere never deletes anything there.
  if (!storage::path_starts_with(canonical, canonical_root) || !fs::is_regular_file(canonical, error))
    return fail(i18n::translate("core-receipts.trashFileOutside"));
  if (auto failed = storage::remove_file_path(path)) {
    // A file that is locked or denied is no failure of the purge; the caller leaves the paths in
    // the row so that a later run finds it again. Other errors are passed on.
    if (failed == std::errc::permission_denied || failed == std::errc::operation_not_permitted ||
        storage::is_file_locked_error(failed))
      return TrashedFile::kept;
    return fail(storage::describe_io_error(failed));
  }
  return TrashedFile::removed;
}

Result<std::uint64_t> purge_expired_trash(database::Connection& connection, const fs::path& root,
                                          std::uint16_t retention_days, const RetentionHolds& holds,
                                          const Clock& clock) {
  auto expired = TRY(expired_rows(connection, retention_days, holds, clock.now()));
  if (expired.empty()) return 0;
  std::multimap<std::string, fs::path> originals;
  // The folder is read only when some expired receipt has a hash to look up in it.
  if (std::any_of(expired.begin(), expired.end(), [](const TrashedRow& row) { return row.content_hash.has_value(); }))
    originals = TRY(list_synced_originals(root));
  // Judged from the row and the folder list without touching the files, so a stored path counts
  // even if its file is already gone.
  const auto on_disk = [&](const TrashedRow& row) {
    return has_path(row.original_path) || has_path(row.filed_path) ||
           (row.content_hash && originals.contains(*row.content_hash));
  };
  // A receipt in a conflict stays with every version's document.
  std::set<std::string> protected_set;
  if (std::any_of(expired.begin(), expired.end(), on_disk)) {
    const auto conflicted = TRY(vault::conflicted_receipt_ids(connection));
    std::set<std::string> blocked;
    for (const auto& row : expired) {
      if (!on_disk(row)) continue;
      // A result means that the receipt is in a conflict: it drops out of this purge, and the
      // hashes of its versions are protected from the other receipts too.
      if (auto held = TRY(vault::conflict_protected_hashes(connection, row.id, conflicted))) {
        blocked.insert(row.id);
        protected_set.insert(held->begin(), held->end());
      }
    }
    // Must happen before expired_ids is built. A blocked receipt then counts as a remaining one
    // below, and its own paths and hash are protected as well.
    std::erase_if(expired, [&](const TrashedRow& row) { return blocked.contains(row.id); });
  }
  if (!std::any_of(expired.begin(), expired.end(), on_disk)) return 0;

  std::set<std::string> expired_ids;
  for (const auto& row : expired) expired_ids.insert(row.id);
  const auto delivered = TRY(storage::delivered_document_hashes(connection));
  protected_set.insert(delivered.begin(), delivered.end());
  // Files that settings and events name are kept by name and by the content
  // hash their name begins with.
  for (const auto& name : TRY(storage::referenced_document_files(connection))) {
    // "ab12.pdf" protects both "ab12.pdf" and "ab12"; the second is what the loop over the hashes
    // compares with.
    protected_set.insert(name);
    if (auto dot = name.find('.'); dot != std::string::npos) protected_set.insert(name.substr(0, dot));
  }
  std::unordered_set<std::string> in_use;
  {
    auto statement = TRY(connection.prepare("SELECT id, original_path, filed_path, content_hash FROM receipts"));
    while (TRY(statement.step())) {
      // Expired receipts are skipped, or each would protect its own files. Two expired receipts
      // that share a file therefore do not keep it for each other.
      if (expired_ids.contains(TRY(statement.text(0)))) continue;
      for (int column : {1, 2})
        if (auto path = TRY(statement.optional_text(column))) in_use.insert(std::move(*path));
      if (auto hash = TRY(statement.optional_text(3))) protected_set.insert(std::move(*hash));
    }
  }
  std::error_code error;
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return fail(storage::describe_io_error(error));

  std::uint64_t removed = 0;
  std::set<std::string> kept;
  // The received originals are named by their content; the next loop removes
  // them by hash, so that every protection of a hash holds for them too.
  const fs::path synced_folder = vault::synced_originals_dir(root);
  for (const auto& row : expired) {
    for (const auto* path : {&row.original_path, &row.filed_path}) {
      if (!has_path(*path) || in_use.contains(**path) || storage::path_starts_with(**path, synced_folder)) continue;
      // An error ends the purge with the paths still in the rows. A later run finds the files
      // already removed as absent and goes on from there.
      switch (TRY(check_trashed_file(**path, canonical_root))) {
        case TrashedFile::absent: break;
        case TrashedFile::removed: ++removed; break;
        case TrashedFile::kept: kept.insert(row.id); break;
      }
    }
  }
  for (const auto& row : expired) {
    if (!row.content_hash || protected_set.contains(*row.content_hash)) continue;
    auto [first, last] = originals.equal_range(*row.content_hash);
    // A locked original is not noted in kept, since no row path is needed to find it: the next
    // purge meets it again through the hash. If two expired receipts share a hash, the second
    // finds the file absent and does not count it twice.
    for (auto it = first; it != last; ++it)
      if (TRY(check_trashed_file(it->second, canonical_root)) == TrashedFile::removed) ++removed;
  }
  // The paths are cleared only after the files are dealt with; the other way round, a failed
  // removal would leave a file that no row leads to. A receipt whose file stays for another one
  // loses its path too, and the condition leaves rows alone that have none.
  auto transaction = TRY(database::Transaction::begin(connection));
  for (const auto& row : expired)
    if (!kept.contains(row.id))
      TRY(connection.run("UPDATE receipts SET original_path = NULL, filed_path = NULL WHERE id = ?1 AND "
                         "(original_path IS NOT NULL OR filed_path IS NOT NULL)",
                         {row.id}));
  TRY(transaction.commit());
  return removed;
}

Status purge_expired_trash_cached(storage::Storage& storage, database::Connection& connection, const fs::path& root,
                                  std::uint16_t retention_days) {
  // The shared pointer keeps the map alive for the whole purge, which takes it by reference.
  const auto holds = TRY(cached_retention_holds(storage, connection));
  if (TRY(purge_expired_trash(connection, root, retention_days, *holds)) > 0) storage.tracking().revision.fetch_add(1);
  return {};
}

Status purge_open_workspace_trash(storage::Storage& storage) {
  // The workspace is read before its connection is locked, and both objects live until the purge
  // returns, so root, settings and rows belong to the same workspace.
  auto read = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  const auto settings = TRY(workspace::load_workspace_state(connection.connection(), read.root()));
  return purge_expired_trash_cached(storage, connection.connection(), read.root(), settings.trashRetentionDays);
}

void install_trash_steps() {
  vault::TrashSteps steps;
  steps.purge = purge_open_workspace_trash;
  steps.expiry = [](storage::Storage& storage, database::Connection& connection,
                    std::uint16_t retention_days) -> Result<vault::TrashExpiry> {
    auto holds = TRY(cached_retention_holds(storage, connection));
    // Captures the shared map by value, so that the returned function stays valid after this call
    // and judges all receipts by the same holds without another query.
    return vault::TrashExpiry([holds, retention_days](const std::string& id,
                                                      const std::string& deleted_at) -> Result<std::int64_t> {
      const SystemTime expiry = TRY(trash_expiry(id, deleted_at, retention_days, *holds));
      // The vault gets whole milliseconds since the Unix epoch: midnight UTC on 2 January 1970
      // would be 86400000.
      return std::chrono::duration_cast<std::chrono::milliseconds>(expiry.time_since_epoch()).count();
    });
  };
  vault::set_trash_steps(std::move(steps));
}

}  // namespace moraven::trash
