/*
 * Brings the vault and one provider into step, in a single pass through run_cloud_sync. Without a
 * stored cursor it lists everything first; then it takes the provider's changes, downloads and
 * merges them through cloud_sync_step, deletes redundant and purged objects, and uploads the local
 * paths the provider lacks. The stored index of remote objects and its cursor carry the state from
 * pass to pass. A cursor is saved after the downloads it covers, so an interrupted pass meets the
 * same changes again.
 */
#include "cloud/sync_run.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "cloud/bounded.hpp"
#include "cloud/dropbox.hpp"
#include "cloud/google_drive.hpp"
#include "cloud/listings.hpp"
#include "cloud/naming.hpp"
#include "core/failure_points.hpp"
#include "i18n/translate.hpp"
#include "vault/binding.hpp"
#include "vault/layout.hpp"
#include "vault/publishing.hpp"

namespace moraven::cloud {

namespace {

// 512 MiB, the most that one download batch may declare or deliver.
constexpr std::uint64_t kBatchBytes = 536'870'912;
constexpr std::size_t kParallelDownloads = 8;

std::string id_of(const RunContext& context) { return std::string(provider_id(context.provider)); }
std::string display(const RunContext& context) { return std::string(provider_display_name(context.provider)); }

// Uses the system clock because the result is compared with a stored cursor, which outlives the
// process. A steady clock would mean nothing after a restart.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Listing {
  std::vector<CloudObject> objects;
  std::string cursor;
};

Result<Listing> full_listing(const RunContext& context) {
  switch (context.provider) {
    case CloudProvider::webdav: {
      const WebdavTarget& target = *TRY(require_webdav_target(context));
      // The ETag is read before the listing. A change between the two then leaves an outdated ETag
      // in the cursor and is looked for again, whereas the other order could hide it.
      const auto etag = TRY(webdav_etag(target));
      return Listing{TRY(webdav_listing(target)), webdav_snapshot_cursor(etag)};
    }
    case CloudProvider::dropbox: {
      auto listing = TRY(dropbox_listing(*context.auth));
      return Listing{std::move(listing.objects), std::move(listing.cursor)};
    }
    case CloudProvider::googleDrive: {
      auto listing = TRY(google_listing(*context.auth));
      return Listing{std::move(listing.objects), std::move(listing.cursor)};
    }
  }
  return fail(i18n::translate("core-storage.cloudNotConnected", {{"provider", display(context)}}));
}

// What a provider reports since the cursor, with the cursor to continue from. Only Dropbox can set
// reset here; the other two leave it false.
struct ChangeSet {
  std::vector<CloudObjectChange> changes;
  std::string cursor;
  bool reset = false;  // the provider no longer knows the cursor
};

// The index must have a cursor, since it is dereferenced without a check. run_cloud_sync sees to
// that by listing first.
Result<ChangeSet> change_feed(const RunContext& context, const CloudIndex& index) {
  switch (context.provider) {
    case CloudProvider::webdav: {
      const WebdavTarget& target = *TRY(require_webdav_target(context));
      const auto etag = TRY(webdav_etag(target));
      // A fresh snapshot saves the listing: the change set is empty and the cursor stays as it
      // was, with its old time.
      if (is_webdav_snapshot_fresh(*index.cursor, etag, unix_now())) return ChangeSet{{}, *index.cursor};
      auto listing = TRY(webdav_listing(target));
      // WebDAV has no change feed, so the changes are worked out by comparing a new listing with
      // the index.
      return ChangeSet{webdav_listing_changes(index.objects, listing), webdav_snapshot_cursor(etag)};
    }
    case CloudProvider::dropbox: {
      auto changes = TRY(dropbox_changes(*context.auth, *index.cursor));
      return ChangeSet{std::move(changes.changes), std::move(changes.cursor), changes.reset};
    }
    case CloudProvider::googleDrive: {
      auto changes = TRY(google_changes(*context.auth, *index.cursor));
      return ChangeSet{std::move(changes.changes), std::move(changes.cursor)};
    }
  }
  return fail(i18n::translate("core-storage.cloudNotConnected", {{"provider", display(context)}}));
}

bool holds_identity(CloudProvider provider, const std::vector<CloudObject>& objects) {
  return std::ranges::any_of(objects, [&](const CloudObject& object) {
    auto path = vault_path_of_object(provider, object.object_key);
    return path && *path == vault::kIdentityPath;
  });
}

// Stops at the first failure; objects deleted before it stay deleted.
Status delete_each(const RunContext& context, const std::vector<CloudObject>& objects) {
  for (const auto& object : objects) TRY(delete_cloud_object(context, object));
  return {};
}

// True for a recognised path that is neither an event nor an original. A path that cannot be
// classified is no root file and goes with the bulk uploads.
bool is_root_file(const std::string& path) {
  auto entry = vault::classify_vault_path(path);
  return entry && !std::holds_alternative<vault::EventEntry>(*entry) &&
         !std::holds_alternative<vault::OriginalEntry>(*entry);
}

constexpr std::size_t kDropboxBatch = 1000;

// Dropbox: each chunk of at most 1,000 entries goes into upload sessions,
// eight at a time, and is committed in one batch; what the batch could not
// take this time is uploaded alone. The chunk enters the index at once.
Status upload_dropbox_batches(const RunContext& context, const std::vector<std::string>& paths,
                              const std::function<Result<CloudObject>(const std::string&)>& upload_alone) {
  // 2,500 paths make chunks of 1,000, 1,000 and 500. A failure in the third leaves the first two
  // recorded in the index.
  for (std::size_t first = 0; first < paths.size(); first += kDropboxBatch) {
    const std::size_t count = std::min(kDropboxBatch, paths.size() - first);
    std::vector<DropboxSession> sessions;
    // The sessions must be collected in path order, because the batch result at position i is
    // matched with paths[first + i] below.
    TRY(run_in_order<DropboxSession>(
        count, 8,
        [&](std::size_t i) -> Result<DropboxSession> {
          const std::string& path = paths[first + i];
          return dropbox_upload_session(*context.auth, path, TRY(vault::vault_object_bytes(*context.storage, path)));
        },
        [&](std::size_t, DropboxSession session) -> Status {
          sessions.push_back(std::move(session));
          return {};
        }));
    const auto committed = TRY(dropbox_finish_batch(*context.auth, sessions));
    std::vector<CloudObject> objects;
    for (std::size_t i = 0; i < count; ++i)
      objects.push_back(committed[i] ? *committed[i] : TRY(upload_alone(paths[first + i])));
    crash_point("cloud:uploaded");
    TRY(store_provider_objects(*context.storage, id_of(context), objects));
  }
  return {};
}

Status upload_entries(const RunContext& context, const std::vector<std::string>& paths) {
  if (context.provider == CloudProvider::dropbox) TRY(dropbox_prepare_folders(*context.auth));
  // The quotes are part of the text handed to the callback.
  if (context.progress) context.progress("\"upload\"");
  // Leaves the index alone, so the Dropbox batches can use it and store their chunk in one go. The
  // transfer below adds the index step for single uploads.
  const auto upload_alone = [&](const std::string& path) -> Result<CloudObject> {
    return upload_cloud_object(context, path, TRY(vault::vault_object_bytes(*context.storage, path)));
  };
  // One transfer: the local bytes, the upload, the object into the index.
  const auto transfer = [&](const std::string& path) -> Result<bool> {
    CloudObject uploaded = TRY(upload_alone(path));
    // At the provider, not yet in the index: the next listing finds it.
    crash_point("cloud:uploaded");
    TRY(store_provider_objects(*context.storage, id_of(context), {std::move(uploaded)}));
    return true;
  };
  // The root files first, one after the other; then events and originals
  // side by side: Dropbox in batches, four transfers for WebDAV, eight for Google Drive.
  std::vector<std::string> bulk;
  // A root file that fails ends the upload here, before any event or original is sent.
  for (const auto& path : paths) {
    if (is_root_file(path)) TRY(transfer(path));
    else bulk.push_back(path);
  }
  if (context.provider == CloudProvider::dropbox) return upload_dropbox_batches(context, bulk, upload_alone);
  const std::size_t limit = context.provider == CloudProvider::webdav ? 4 : 8;
  // There is nothing to collect, as transfer has already put its object into the index.
  return run_in_order<bool>(bulk.size(), limit, [&](std::size_t i) { return transfer(bulk[i]); },
                            [](std::size_t, bool) -> Status { return {}; });
}

// After the pass's own writes the WebDAV folder has a new ETag; the stored
// snapshot takes it and keeps its time, so they do not look like remote changes.
Status refresh_snapshot_etag(const RunContext& context, const std::string& cursor) {
  // A cursor without a time and an ETag, such as the one left by invalidate_provider_cursor, is
  // not touched.
  const auto parts = webdav_snapshot_parts(cursor);
  if (!parts) return {};
  const WebdavTarget& target = *TRY(require_webdav_target(context));
  // A failed or missing ETag is no error, because the pass's writes are already done. The old
  // snapshot stays, and a later pass can list the folder again.
  const auto etag = webdav_etag(target);
  if (!etag || !*etag) return {};
  return store_provider_listing(*context.storage, id_of(context), {},
                                std::string(kWebdavSnapshot) + ":" + parts->first + ":" + **etag);
}

}  // namespace

// Downloads, merges and indexes one batch after the other, so a failure keeps what earlier batches
// brought in. Answers the number of events applied and appends the entries' problems to the
// caller's list.
Result<std::uint64_t> cloud_sync_step(const RunContext& context, const std::vector<CloudObject>& objects,
                                      std::vector<vault::EntryProblem>& problems) {
  if (objects.empty()) return std::uint64_t{0};
  std::uint64_t applied = 0;
  for (const auto& batch : TRY(plan_object_batches(context.provider, objects))) {
    std::vector<std::uint64_t> caps;
    std::uint64_t declared = 0;
    for (const auto& item : batch) {
      const auto entry = TRY(vault::classify_vault_path(item.vault_path));
      // An object may use the smaller of its entry's own limit and what the batch has left. With
      // 500 MiB declared, 12 MiB remain, so a 20 MiB object fails whatever its own limit. The
      // inner min keeps the unsigned subtraction from wrapping around.
      const std::uint64_t cap = std::min(vault::entry_size_limit(entry), kBatchBytes - std::min(declared, kBatchBytes));
      if (item.object.size > cap)
        return fail(i18n::translate("core-storage.providerObjectOverLimit",
                                    {{"provider", display(context)}, {"path", item.vault_path}}));
      declared += item.object.size;
      caps.push_back(cap);
    }
    std::vector<vault::VaultEntry> entries;
    std::uint64_t received = 0;
    TRY(run_in_order<std::string>(
        batch.size(), kParallelDownloads,
        [&](std::size_t i) { return download_cloud_object(context, batch[i].object, batch[i].vault_path, caps[i]); },
        [&](std::size_t i, std::string bytes) -> Status {
          // The sizes checked above are those the listing declared. The bytes that really arrive
          // are counted again, so a wrong declaration cannot push the batch over the limit.
          received += bytes.size();
          if (received > kBatchBytes)
            return fail(i18n::translate("core-storage.providerObjectOverLimit",
                                        {{"provider", display(context)}, {"path", batch[i].vault_path}}));
          entries.push_back({batch[i].vault_path, std::move(bytes)});
          return {};
        }));
    auto merged = TRY(vault::refresh_vault_binding(*context.storage, std::move(entries)));
    applied += merged.count.events;
    problems.insert(problems.end(), merged.problems.begin(), merged.problems.end());
    // Only objects whose paths the merge reports as applied enter the index. Recording the others
    // would mark them as taken over although the workspace does not have them.
    const std::set<std::string> taken(merged.applied_paths.begin(), merged.applied_paths.end());
    std::vector<CloudObject> indexed;
    for (const auto& item : batch)
      if (taken.contains(item.vault_path)) indexed.push_back(item.object);
    TRY(store_provider_objects(*context.storage, id_of(context), indexed));
  }
  return applied;
}

// Stores a bare snapshot prefix without time or ETag. The index entries and a cursor remain, so
// the next pass goes to the change feed and not through the full listing. The value has the WebDAV
// form and does not suit the other providers.
Status invalidate_provider_cursor(storage::Storage& storage, CloudProvider provider) {
  return save_provider_cursor(storage, provider_id(provider), std::string(kWebdavSnapshot));
}

// For WebDAV the context must carry the target. The index is loaded again after the steps that
// rewrite it, because later steps decide from its entries. The result is empty only if an existing
// vault was asked for and a full listing shows no identity object.
Result<std::optional<vault::SyncPassResult>> run_cloud_sync(const RunContext& context, bool existing) {
  storage::Storage& storage = *context.storage;
  const std::string id = id_of(context);
  vault::SyncPassResult result;
  CloudIndex index = TRY(load_provider_index(storage, id));
  bool listed = false;
  ChangeSet feed;
  // Runs at most twice. A stored cursor the provider has forgotten leads to a second turn with a
  // full listing, and a reset right after such a listing is an error, which prevents an endless
  // loop.
  while (true) {
    if (!index.cursor) {
      Listing listing = TRY(full_listing(context));
      listed = true;
      // Checked before anything is downloaded, deleted or stored, so a wrong folder or account is
      // left as it was.
      if (existing && !holds_identity(context.provider, listing.objects))
        return std::optional<vault::SyncPassResult>{};
      auto grouped = TRY(group_cloud_objects(context.provider, std::move(listing.objects)));
      // The index can hold objects without a cursor when an earlier pass broke off between
      // batches. Comparing with it avoids fetching those again.
      result.imported += TRY(cloud_sync_step(context, objects_changed_since_index(index.objects, grouped.kept),
                                             result.problems));
      TRY(delete_each(context, grouped.redundant));
      // The cursor is stored once the downloads and deletions are through. A pass that stops
      // earlier finds no cursor next time and lists again.
      TRY(replace_provider_listing(storage, id, grouped.kept, listing.cursor));
      index = TRY(load_provider_index(storage, id));
      if (!index.cursor)
        return fail(i18n::translate("core-storage.localCursorMissing", {{"provider", display(context)}}));
    }
    // Asked even straight after a full listing, to pick up changes made while the listing ran.
    feed = TRY(change_feed(context, index));
    if (!feed.reset) break;
    // The provider forgot the cursor: the index goes and the vault is listed afresh, once.
    if (listed) return fail(i18n::translate("core-storage.cursorExpired", {{"provider", display(context)}}));
    TRY(forget_provider_index(storage, id));
    index = TRY(load_provider_index(storage, id));
  }
  // Applies the changes to the indexed objects and sorts the outcome into objects to download,
  // redundant copies to delete and changes to record.
  const RemoteState state = TRY(remote_state_after_changes(context.provider, index.objects, feed.changes));
  result.imported += TRY(cloud_sync_step(context, state.to_download, result.problems));
  TRY(delete_each(context, state.redundant));
  bool removed = !state.redundant.empty();
  // A redundant copy was just deleted; it is not recorded as present.
  std::set<std::string> deleted;
  // Matched by remote id. A change without an object is a removal and is recorded in any case.
  for (const auto& object : state.redundant) deleted.insert(object.remote_id);
  std::vector<CloudObjectChange> to_record;
  for (const auto& change : state.to_record)
    if (!change.object || !deleted.contains(change.remote_id)) to_record.push_back(change);
  // Comes after the downloads: if one fails, the old cursor stays and the same changes are
  // reported again.
  TRY(store_provider_listing(storage, id, to_record, feed.cursor));
  index = TRY(load_provider_index(storage, id));

  // Originals live receipts need and the workspace lost.
  const auto lost = TRY(vault::list_original_objects(storage));
  // The provider need not report these as changed, so they are picked from the index and not from
  // the feed.
  std::vector<CloudObject> wanted;
  for (const auto& object : index.objects)
    if (auto path = vault_path_of_object(context.provider, object.object_key); path && lost.contains(*path))
      wanted.push_back(object);
  result.imported += TRY(cloud_sync_step(context, wanted, result.problems));

  // This device's side.
  TRY(vault::purge_local_trash(storage));
  std::vector<std::string> local_paths;
  {
    auto read = TRY(storage.read_workspace());
    auto connection = TRY(storage.lock_workspace_connection());
    local_paths = TRY(vault::list_workspace_vault_paths(connection.connection(), read.root()));
  }
  // Objects whose key does not belong to a vault path are left out.
  std::vector<std::string> remote_paths;
  for (const auto& object : index.objects)
    if (auto path = vault_path_of_object(context.provider, object.object_key)) remote_paths.push_back(*path);
  const auto exclusions = TRY(vault::purged_vault_paths(storage, local_paths, remote_paths));
  std::set<std::string> present;
  for (const auto& object : index.objects) {
    // The object is deleted at the provider before its index entry goes. If the pass stops in
    // between, the entry is still there and the deletion is tried again.
    if (is_purged_remote_object(context.provider, object, exclusions)) {
      TRY(delete_cloud_object(context, object));
      TRY(forget_cloud_object(storage, id, object.remote_id));
      removed = true;
      continue;
    }
    present.insert(object.object_key);
  }
  std::vector<std::string> uploads;
  // The present set holds object keys, not vault paths, so a local path is turned into its
  // provider name before the lookup.
  for (const auto& path : local_paths)
    if (!present.contains(TRY(provider_object_name(context.provider, path)))) uploads.push_back(path);
  if (!uploads.empty()) {
    // Tests the count the vault would reach, before the first upload: 200 uploads beside 1,000
    // present objects are checked as 1,200.
    TRY(vault::check_vault_growth(uploads.size() + present.size()));
    TRY(upload_entries(context, uploads));
  }
  // Needed only after this pass deleted or uploaded something; otherwise the folder's ETag has not
  // moved through its own doing.
  if (context.provider == CloudProvider::webdav && (removed || !uploads.empty()))
    TRY(refresh_snapshot_etag(context, feed.cursor));
  result.paths = std::move(local_paths);
  result.written = uploads.size();
  return std::optional<vault::SyncPassResult>(std::move(result));
}

}  // namespace moraven::cloud
