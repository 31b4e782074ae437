/*
 * Keeps a workspace and a vault folder in step. A sync request is first resolved to a real,
 * permitted folder, then a pass imports new or changed files, publishes local entries the folder
 * lacks and removes purged ones; finally the exported events are marked and a snapshot is
 * returned. Two memories make repeated passes cheap: an index of file fingerprints in the cloud
 * tables, and the last pass's folder times, kept in the storage object under a mutex. Where a
 * workspace read guard and the connection lock are both needed, the guard is taken first.
 */
#include "vault/folder_vault.hpp"

#include "app/wake_signal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "records/json_value.hpp"
#include "storage/files.hpp"
#include "storage/granted_paths.hpp"
#include "vault/apply.hpp"
#include "vault/binding.hpp"
#include "vault/cloud_index.hpp"
#include "vault/folder_operations.hpp"
#include "vault/layout.hpp"
#include "vault/publishing.hpp"
#include "workspace/bodies.hpp"

namespace moraven::vault {

namespace fs = std::filesystem;

namespace {

// Folder times change when a file is added, removed or renamed, but not when one is rewritten in
// place. The window bounds how long such a change can go unnoticed: after 300 seconds the folder
// is listed in full even if its times are equal.
constexpr auto kQuickCheckWindow = std::chrono::seconds(300);

using Signature = std::vector<std::optional<std::int64_t>>;

// What the last pass left, so that an unchanged folder is not listed again.
struct VaultLocation {
  fs::path folder;
  // The workspace root the pass worked on; a different root makes the quick check fail, as that
  // workspace has not been compared with the folder.
  fs::path root;
  Signature signature;
  // A steady clock, so changing the system time neither stretches nor cuts the window.
  std::chrono::steady_clock::time_point stored_at;
};

// A path that is missing or unreadable gives no value, and two such results compare equal. The
// numbers count from the file clock's own epoch, so they are fit only for comparing with each
// other, not with the times in fingerprints.
std::optional<std::int64_t> modified_ns(const fs::path& path) {
  std::error_code error;
  auto time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Ten values in a fixed order, the vault folder and then its nine kind folders, so two signatures
// can be compared position by position. No single file is looked at, which keeps the check cheap.
Signature folder_signature(const fs::path& folder) {
  Signature signature{modified_ns(folder)};
  for (auto name : kVaultKindFolders) signature.push_back(modified_ns(folder / name));
  return signature;
}

// Looks at the path itself, so a link to a folder is not a plain folder. An error gives another
// file type and therefore false.
bool is_plain_folder(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// --- The directory index in the cloud tables.

Result<std::map<std::string, std::string>> load_index(database::Connection& connection, const fs::path& folder) {
  // The index is the folder's; another folder starts from an empty one.
  if (TRY(load_cloud_cursor(connection, kDirectoryProvider)) != folder.string()) {
    // Empties the index and records the new folder in one call, so the next load finds a matching
    // cursor and keeps what has been indexed since.
    TRY(replace_cloud_listing(connection, kDirectoryProvider, {}, folder.string()));
    return std::map<std::string, std::string>{};
  }
  std::map<std::string, std::string> index;
  // The object key is the vault path and the checksum carries the file's fingerprint, the way
  // store_index writes them.
  for (auto& object : TRY(load_cloud_index(connection, kDirectoryProvider)).objects)
    index[std::move(object.object_key)] = object.checksum.value_or("");
  return index;
}

// A file's name is its remote id as well; the time is when it was indexed.
Status store_index(database::Connection& connection, const fs::path& folder,
                   const std::vector<ListedVaultEntry>& records, const std::vector<std::string>& removed) {
  std::vector<CloudObjectChange> changes;
  // A path without an object is a removal. Callers pass either records or removed paths and leave
  // the other list empty.
  for (const auto& path : removed) changes.push_back({path, std::nullopt});
  const std::string now = utc_now_text();
  for (const auto& record : records)
    changes.push_back({record.path, CloudObject{record.path, record.path, record.fingerprint, now, record.size}});
  // The folder goes along as the cursor, which load_index and the quick check compare to tell
  // whose index this is.
  return apply_cloud_changes(connection, kDirectoryProvider, changes, folder.string());
}

}  // namespace

// Importing comes before publishing, and the listing made at the start decides what is missing, so
// an entry just imported from the folder is not published back to it. An error that ends the pass
// leaves the stored location untouched, while batches already indexed stay indexed.
Result<SyncPassResult> sync_directory_vault(storage::Storage& storage, const fs::path& folder,
                                            const ProgressSink& progress) {
  TRY(create_vault_folder(folder));
  // Taken after the folders exist but before they are listed. A file that arrives during the pass
  // changes a time after this point, so the next quick check notices it. Files the pass publishes
  // do the same and cause one more full listing.
  Signature signature = folder_signature(folder);
  SyncPassResult result;
  // Quick check: nothing changed in the folder, nothing waits here.
  {
    auto read = TRY(storage.read_workspace());
    bool unchanged = false;
    {
      std::lock_guard lock(storage.vault_location_mutex);
      // The pointer form of the cast gives null when nothing is stored, which leads to a full
      // pass. The age test is strict: a location stored 299 seconds ago can still match, one
      // stored 300 seconds ago cannot.
      if (const auto* stored = std::any_cast<VaultLocation>(&storage.vault_location))
        unchanged = storage::same_path_components(stored->folder, folder) && stored->root == read.root() &&
                    stored->signature == signature &&
                    std::chrono::steady_clock::now() - stored->stored_at < kQuickCheckWindow;
    }
    if (unchanged) {
      auto connection = TRY(storage.lock_workspace_connection());
      // Unchanged times are not enough: a sync must be on record and the index must belong to this
      // folder. Clearing the sync setting deletes "last_sync_at" and so ends the shortcut.
      const bool bound = TRY(database::read_setting(connection.connection(), "last_sync_at")).has_value() &&
                         TRY(load_cloud_cursor(connection.connection(), kDirectoryProvider)) == folder.string();
      // Pending local events need publishing even when the folder is unchanged. Otherwise the
      // result goes back empty, with no paths, counts or problems.
      if (bound && TRY(count_pending_events(connection.connection())) == 0) return result;
    }
  }
  auto listing = TRY(read_vault_directory(folder));
  // Links and folders are never followed inside a vault.
  for (const auto& path : listing.passed_over)
    result.problems.push_back({path, i18n::translate("core-storage.vaultPathUnknown", {{"path", path}}), false});
  // The state as listed; files published further down are not added to it.
  const std::set<std::string>& present = listing.present;
  std::map<std::string, std::string> index;
  {
    auto read = TRY(storage.read_workspace());
    auto connection = TRY(storage.lock_workspace_connection());
    index = TRY(load_index(connection.connection(), folder));
    // Placeholders count as present, so a file that iCloud Drive has taken off this device keeps
    // its index row and is not mistaken for a deleted one.
    std::vector<std::string> gone;
    for (const auto& [path, fingerprint] : index)
      if (!present.contains(path)) gone.push_back(path);
    // Only the index rows go. Should the path turn up again, it counts as new and is read once
    // more.
    if (!gone.empty()) TRY(store_index(connection.connection(), folder, {}, gone));
  }
  // New and changed files, and originals the workspace lost though the index
  // has them: those are fetched again.
  const auto lost = TRY(list_original_objects(storage));
  // Files of other devices that the folder's sync tool has not downloaded yet
  // are asked for, so that a later pass can read them.
  for (const auto& path : listing.placeholders)
    if (!index.contains(path) || lost.contains(path)) {
      // Splits the vault path to place the dot and suffix around the file name alone:
      // "events/a.json" becomes ".a.json.icloud" inside the "events" folder.
      const auto slash = path.find('/');
      request_placeholder_download(icloud_placeholder_path(folder / path.substr(0, slash), path.substr(slash + 1)));
    }
  // The two lists run in parallel, so an index returned by the batching fits both. The pointers
  // stay valid because the listing is not changed after this.
  std::vector<const ListedVaultEntry*> selected;
  std::vector<BatchItem> items;
  for (const auto& entry : listing.entries)
    if (auto it = index.find(entry.path);
        it == index.end() || it->second != entry.fingerprint || lost.contains(entry.path)) {
      selected.push_back(&entry);
      items.push_back({entry.path, entry.size});
    }
  std::vector<std::vector<ListedVaultEntry>> batches;
  for (const auto& indexes : TRY(batch_vault_entries(items))) {
    batches.emplace_back();
    for (std::size_t i : indexes) batches.back().push_back(*selected[i]);
  }
  const std::uint64_t total = selected.size();
  std::uint64_t done = 0;
  std::uint64_t percent_sent = 0;
  if (total > 0 && progress) progress(0, total);
  for (auto& batch : batches) {
    std::vector<VaultEntry> entries;
    std::map<std::string, const ListedVaultEntry*> by_path;
    for (const auto& entry : batch) {
      by_path[entry.path] = &entry;
      // The listed size is the limit, so a file that has grown since the listing is not read in
      // its new state. A failed read becomes a problem for that file alone; the file is not
      // indexed, so a later full pass tries it again.
      auto bytes = read_vault_file(entry.file, entry.size);
      if (bytes) entries.push_back({entry.path, std::move(*bytes)});
      else
        result.problems.push_back({entry.path, i18n::translate("core-storage.vaultFileAffected",
                                                               {{"error", bytes.error()},
                                                                {"file", short_vault_path(entry.path)}}),
                                   false});
      ++done;
      // Reports only when the whole percentage rises. With 400 files the first report comes at the
      // fourth, and with 3 files the reports are at 33, 66 and 100 percent.
      if (progress && done * 100 / total > percent_sent) {
        percent_sent = done * 100 / total;
        progress(done, total);
      }
    }
    auto merged = TRY(refresh_vault_binding(storage, std::move(entries)));
    result.imported += merged.count.events;
    std::move(merged.problems.begin(), merged.problems.end(), std::back_inserter(result.problems));
    std::vector<ListedVaultEntry> records;
    // Only paths the merge applied get an index row; the others keep differing from the index and
    // are offered again. The merge must name paths of this batch only, since looking up an unknown
    // one throws.
    for (const auto& path : merged.applied_paths) records.push_back(*by_path.at(path));
    auto read = TRY(storage.read_workspace());
    auto connection = TRY(storage.lock_workspace_connection());
    // Written after each batch, so a failure in a later batch does not cause the finished ones to
    // be read again.
    TRY(store_index(connection.connection(), folder, records, {}));
  }
  // This device's side: the expired trash goes before the local entries are listed.
  TRY(purge_local_trash(storage));
  std::vector<std::string> local_paths;
  fs::path root;
  {
    auto read = TRY(storage.read_workspace());
    // Kept for the stored location at the end, where it ties the signature to this workspace.
    root = read.root();
    auto connection = TRY(storage.lock_workspace_connection());
    local_paths = TRY(list_workspace_vault_paths(connection.connection(), root));
  }
  std::size_t missing = 0;
  for (const auto& path : local_paths)
    if (!present.contains(path)) ++missing;
  // Checks the size the folder would reach before the first file is written. With 100 paths
  // present and 5 local ones missing, the check is made for 105.
  TRY(check_vault_growth(present.size() + missing));
  std::vector<ListedVaultEntry> records;
  for (const auto& path : local_paths) {
    if (present.contains(path)) {
      // Present entries are reported as well as written ones, because apply_vault_sync marks the
      // events of all reported paths as exported.
      result.paths.push_back(path);
      continue;
    }
    const fs::path target = folder / path;
    // The bytes are fetched through the callback, so nothing is loaded for an original that
    // already lies at the target.
    auto written = publish_vault_entry(target, path, [&] { return vault_object_bytes(storage, path); });
    if (!written) {
      // The path is left out of the reported ones, so its event is not marked as exported and the
      // remaining entries still get their turn.
      result.problems.push_back({path, written.error(), false});
      continue;
    }
    if (*written) ++result.written;
    std::error_code error;
    // The file is examined after publishing because its real size and write time form the
    // fingerprint. With that in the index, the next listing recognises the file as known and does
    // not import it. If it cannot be examined, the pass ends with an error.
    const fs::directory_entry file(target, error);
    const std::uint64_t size = error ? 0 : file.file_size(error);
    const auto time = error ? fs::file_time_type{} : file.last_write_time(error);
    if (error) return fail(storage::describe_io_error(error));
    records.push_back({path, target, TRY(classify_vault_path(path)), size, file_fingerprint(size, time)});
    result.paths.push_back(path);
  }
  {
    auto read = TRY(storage.read_workspace());
    auto connection = TRY(storage.lock_workspace_connection());
    // If the pass stops before this point, the published files remain without index rows and the
    // next full pass reads them like new ones.
    TRY(store_index(connection.connection(), folder, records, {}));
  }
  // What the workspace purged leaves the vault folder too.
  const std::vector<std::string> present_paths(present.begin(), present.end());
  const auto exclusions = TRY(purged_vault_paths(storage, local_paths, present_paths));
  TRY(remove_purged_vault_files(folder, exclusions));
  {
    // Reached only when every step above succeeded. It stores the signature from the start of the
    // pass, not a fresh one, so changes made meanwhile are not hidden.
    std::lock_guard lock(storage.vault_location_mutex);
    storage.vault_location = VaultLocation{folder, root, signature, std::chrono::steady_clock::now()};
  }
  return result;
}

namespace {

Result<std::string> snapshot_of(storage::Storage& storage) {
  auto read = TRY(storage.read_workspace());
  return workspace::load_workspace_snapshot(storage, read.root());
}

// Compares whole components, so "/data/../x" is caught while a name such as "a..b" passes.
bool has_dot_components(const fs::path& path) {
  for (const auto& part : path)
    if (part == "." || part == "..") return true;
  return false;
}

Result<std::optional<std::string>> stored_location(storage::Storage& storage) {
  auto connection = TRY(storage.lock_workspace_connection());
  return database::read_setting(connection.connection(), "sync_location");
}

// The vault id a folder's "vault.json" names, when it can be read.
std::optional<std::string> identity_of(const fs::path& folder) {
  auto bytes = storage::read_regular_file(folder / kIdentityPath, 65536, "");
  // A missing, oversized or malformed identity gives no value, and the callers differ on that:
  // joining goes on to read the root records, while creating refuses the folder.
  if (!bytes) return std::nullopt;
  records::Value value;
  std::string error;
  if (!records::parse_json_to(*bytes, value, error) || !value.is_object()) return std::nullopt;
  const records::Value* id = value.find("vaultId");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return id->as_string();
}

}  // namespace

Result<FolderSyncOutcome> apply_vault_sync(storage::Storage& storage, const SyncPassResult& pass,
                                          const std::optional<SyncSetting>& channel) {
  {
    auto read = TRY(storage.read_workspace());
    auto connection = TRY(storage.lock_workspace_connection());
    // The channel is handed over with the exported paths. It is set only when a newly created
    // vault is being activated; joining has bound its location beforehand.
    TRY(mark_events_exported(storage, connection.connection(), pass.paths, channel));
  }
  // A mail import run waiting for the sync may start now.
  storage.workspace_changed().fire();
  // The merge raised the flag for an entry of a newer program; a pass
  // without one has nothing left that needs an update.
  if (std::none_of(pass.problems.begin(), pass.problems.end(),
                   [](const EntryProblem& problem) { return problem.update_required; }))
    storage.vault_needs_update.store(false);
  FolderSyncOutcome outcome;
  // Loaded after the marking and outside the guards above, so the snapshot reflects the finished
  // sync.
  outcome.snapshot = TRY(snapshot_of(storage));
  outcome.importedEvents = pass.imported;
  outcome.uploadedEntries = pass.written;
  outcome.problems = pass.problems;
  return outcome;
}

// Joins the two passes of a verified sync. Anything written in the second means the folder lacked
// entries the first had reported as there, so the sync fails. If the first imported 3 and wrote 5
// and the second did neither, the result says 3 and 5, with the paths of the second pass and the
// problems of both.
Result<SyncPassResult> merge_verified_pass(SyncPassResult first, SyncPassResult second) {
  if (second.written > 0) return fail(i18n::translate("core-storage.targetVaultUnverified"));
  second.imported += first.imported;
  second.written = first.written;
  second.problems.insert(second.problems.begin(), first.problems.begin(), first.problems.end());
  return second;
}

// The answer when no pass was run: the current snapshot and, if given, a short code saying why.
Result<FolderSyncOutcome> unchanged_sync_outcome(storage::Storage& storage, std::optional<std::string> problem) {
  FolderSyncOutcome outcome;
  outcome.snapshot = TRY(snapshot_of(storage));
  outcome.vaultProblem = std::move(problem);
  return outcome;
}

// Without activation this repeats the sync of the location already bound. Activation alone joins
// an existing vault, and with creation it sets up a new one. The three cases differ in how the
// folder is chosen and when the location is bound, but share the folder checks and the pass.
Result<FolderSyncOutcome> run_folder_vault_sync(storage::Storage& storage, app::Application* app,
                                               const FolderSyncRequest& request, const ProgressSink& progress) {
  // Dropping the stored location makes the quick check fail, which forces a full listing.
  if (request.relist) forget_vault_location(storage);
  fs::path location = TRY(storage::path_from_text(request.location));
  if (!location.is_absolute() || has_dot_components(location) || location.empty())
    return fail(i18n::translate("core-storage.notGranted"));
  auto stored = TRY(stored_location(storage));
  // A plain text comparison with the saved location, which is stored in canonical form. Another
  // spelling of the same folder counts as unbound and has to pass the grant checks.
  bool bound = stored && *stored == request.location;
  if (!bound && app != nullptr) TRY(storage::ensure_path_granted(*app, location));

  if (!request.activate) {
    // The workspace is not bound to this location, so nothing is touched and the caller gets the
    // current state.
    if (!bound) return unchanged_sync_outcome(storage, std::nullopt);
  }
  fs::path folder = location;
  if (request.activate && !request.create) {
    // Joining: the location itself or its "Moraven-Vault" holds the vault.
    if (!vault_file_present(location, kManifestPath) && !vault_file_present(location, kIdentityPath) &&
        (vault_file_present(location / kVaultFolderName, kManifestPath) ||
         vault_file_present(location / kVaultFolderName, kIdentityPath)))
      folder = location / kVaultFolderName;
    // A placeholder counts here too. With neither root file there is no vault to join; with only
    // the manifest the vault is taken to be still arriving, and the caller gets an error instead
    // of a half-read vault.
    bool has_identity = vault_file_present(folder, kIdentityPath);
    if (!has_identity && !vault_file_present(folder, kManifestPath)) return unchanged_sync_outcome(storage, "missing");
    if (!has_identity)
      return fail(i18n::translate("core-storage.vaultStillLoading", {{"file", std::string(kIdentityPath)}}));
    // A vault is foreign when its id is readable, differs from the workspace's own and the
    // workspace has synced before. A workspace that has never synced may join any vault. The
    // lambda confines the connection lock to this check.
    auto connection_check = [&]() -> Result<bool> {
      auto connection = TRY(storage.lock_workspace_connection());
      auto local = TRY(database::read_setting(connection.connection(), "vault_id"));
      auto theirs = identity_of(folder);
      if (!theirs || (local && *local == *theirs)) return false;
      return workspace_has_synced(connection.connection());
    };
    if (TRY(connection_check())) return unchanged_sync_outcome(storage, "foreign");
  } else if (request.create) {
    // Picking the "Moraven-Vault" folder itself uses it directly, which avoids a second one nested
    // inside it.
    if (location.filename() != kVaultFolderName) folder = location / kVaultFolderName;
    std::error_code error;
    // Creating the vault folder also makes missing parents, so without this test a location whose
    // parent is gone, such as one on an unplugged drive, would be built anew.
    if (!fs::exists(fs::symlink_status(location.parent_path(), error)))
      return fail(i18n::translate("core-storage.chosenFolderUnreachable"));
    if (vault_file_present(folder, kManifestPath) || vault_file_present(folder, kIdentityPath)) {
      auto connection = TRY(storage.lock_workspace_connection());
      auto local = TRY(database::read_setting(connection.connection(), "vault_id"));
      auto theirs = identity_of(folder);
      // Creating over an existing vault is accepted only if it is this workspace's own. An id
      // missing on either side counts as different.
      if (!local || !theirs || *local != *theirs) return fail(i18n::translate("core-storage.vaultAlreadyThere"));
    }
    TRY(create_vault_folder(folder));
  }
  std::error_code error;
  // Resolves links, and fails if the folder does not exist. From here on the canonical path is
  // used for the grant check, the pass and the saved setting.
  fs::path canonical = fs::canonical(folder, error);
  if (error)
    return fail(i18n::translate("core-storage.vaultFolderUnreachable", {{"error", storage::describe_io_error(error)}}));
  // Tests the path before resolution, because the canonical one has its links replaced and could
  // not show that the folder is a link.
  if (!is_plain_folder(folder)) return fail(i18n::translate("core-storage.vaultLocationNotFolder"));
  // The user picked the location; the vault folder is the location itself or
  // the "Moraven-Vault" folder directly inside it.
  if (!bound && app != nullptr && !storage::path_allowed_in_scope(*app, canonical) &&
      !(folder != location && storage::path_allowed_in_scope(*app, fs::canonical(location, error))))
    return fail(i18n::translate("core-storage.vaultFolderNotGranted"));
  // Joining binds the workspace to the vault's root records first.
  const bool joining = request.activate && !request.create;
  if (joining) TRY(bind_vault(storage, TRY(scan_vault_folder(canonical)), SyncSetting::location(canonical.string())));

  SyncPassResult pass;
  if (request.verify) {
    // Both memories have to go for a real second look. A stored location would let the quick check
    // answer at once, and the index would let unchanged files be skipped; without them the second
    // pass reads every listed file from the folder again.
    forget_vault_location(storage);
    auto first = TRY(sync_directory_vault(storage, canonical, progress));
    forget_vault_location(storage);
    {
      auto read = TRY(storage.read_workspace());
      auto connection = TRY(storage.lock_workspace_connection());
      TRY(forget_cloud_index(connection.connection(), kDirectoryProvider));
    }
    pass = TRY(merge_verified_pass(std::move(first), TRY(sync_directory_vault(storage, canonical, progress))));
  } else {
    pass = TRY(sync_directory_vault(storage, canonical, progress));
  }
  std::optional<SyncSetting> bind_location;
  // A new vault is bound only through the outcome of a successful pass, so a failed first sync
  // does not save the location.
  if (request.activate && !joining) bind_location = SyncSetting::location(canonical.string());
  return apply_vault_sync(storage, pass, bind_location);
}

// Deletes the given setting together with the time of the last sync. The connection lock ends
// before the snapshot is loaded, while the read guard spans both, so the snapshot comes from the
// same root.
Result<std::string> clear_sync_setting(storage::Storage& storage, std::string_view key) {
  std::string snapshot;
  {
    auto read = TRY(storage.read_workspace());
    {
      auto connection = TRY(storage.lock_workspace_connection());
      TRY(connection->run("DELETE FROM settings WHERE key IN (?1, 'last_sync_at')", {std::string(key)}));
    }
    snapshot = TRY(workspace::load_workspace_snapshot(storage, read.root()));
  }
  // The flag and the stored location are reset only after the settings and the snapshot succeeded;
  // an error earlier leaves both as they were.
  storage.vault_needs_update.store(false);
  forget_vault_location(storage);
  return snapshot;
}

std::string folder_sync_outcome_json(const FolderSyncOutcome& outcome) {
  // The snapshot is inserted as it stands and therefore has to be complete JSON already.
  std::string out = "{\"snapshot\":" + outcome.snapshot;
  out += fmt::format(",\"importedEvents\":{},\"uploadedEntries\":{},\"vaultProblem\":", outcome.importedEvents,
                     outcome.uploadedEntries);
  // Written without escaping, which suits plain codes such as "missing" and "foreign". A new code
  // must not contain quotes, backslashes or control characters.
  out += outcome.vaultProblem ? "\"" + *outcome.vaultProblem + "\"" : std::string("null");
  // The key is left out when there are no problems, unlike "vaultProblem", which is then null.
  // Only the messages are passed on, not the paths, and they are escaped by the JSON writer.
  if (!outcome.problems.empty()) {
    records::Array problems;
    for (const auto& problem : outcome.problems) problems.emplace_back(problem.message);
    out += ",\"problems\":";
    records::append_value(out, records::Value(std::move(problems)));
  }
  return out + "}";
}

// The lock is created on the first call, which the language makes safe between threads, and every
// caller gets the same one.
SyncLock& sync_lock() {
  static SyncLock lock;
  return lock;
}

}  // namespace moraven::vault
