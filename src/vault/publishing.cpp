/*
 * Works out which paths a workspace contributes to its vault, produces the bytes behind each, and
 * records what was published or dropped. Listing and reading meet in the path text:
 * list_workspace_vault_paths builds paths that read_local_vault_entry classifies again to find
 * their source. After a pass, mark_events_exported stamps the events. For trash, installed steps
 * supply expiry times, local_vault_exclusions turns them into droppable hashes and ids, and
 * is_purged_vault_path judges single paths for remove_purged_vault_files. Purged paths are
 * remembered in the storage under a mutex.
 */
#include "vault/publishing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_set>

#include "core/installed.hpp"
#include "database/query.hpp"
#include "database/settings.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "records/json_value.hpp"
#include "storage/files.hpp"
#include "storage/referenced_files.hpp"
#include "vault/apply.hpp"
#include "vault/binding.hpp"
#include "vault/conflicts.hpp"
#include "vault/event_files.hpp"
#include "vault/events.hpp"
#include "vault/layout.hpp"
#include "vault/reading.hpp"
#include "workspace/settings.hpp"

namespace moraven::vault {

namespace fs = std::filesystem;

namespace {

// Gives a path for messages, relative to root where possible. With root /w, /w/a/b.pdf becomes
// a/b.pdf, while /x/b.pdf would begin with ".." and is shown in full.
std::string relative_text(const fs::path& root, const fs::path& path) {
  std::error_code error;
  auto relative = fs::relative(path, root, error);
  if (error || relative.empty() || *relative.begin() == "..") return path.generic_string();
  return relative.generic_string();
}

// Looks for the file first where the receipts say it is and then among the synced originals, and
// returns the bytes only if they still hash to the entry's name.
Result<std::string> read_original(database::Connection& connection, const fs::path& root, const OriginalEntry& entry,
                                  const std::string& path) {
  std::optional<fs::path> file;
  std::string vendor, date, number;
  std::optional<std::string> stored_path;
  {
    // Receipts outside the trash sort first, as false comes before true, so an error describes a
    // live receipt if one shares the hash.
    auto statement = TRY(connection.prepare(
        "SELECT original_path, vendor, invoice_date, invoice_number FROM receipts WHERE content_hash = ?1 "
        "ORDER BY deleted_at IS NOT NULL, id"));
    TRY(statement.bind_all({entry.hash}));
    bool first = true;
    while (TRY(statement.step())) {
      auto original = TRY(statement.optional_text(0));
      // The first row supplies the words for an error. Later rows are still visited, because
      // another receipt with the same content may have a usable file.
      if (first) {
        vendor = TRY(statement.text(1));
        date = TRY(statement.text(2));
        number = TRY(statement.text(3));
        stored_path = original;
        first = false;
      }
      std::error_code error;
      // symlink_status does not follow links, so a link to a regular file is not accepted as an
      // original.
      if (!file && original && fs::is_regular_file(fs::symlink_status(*original, error))) file = fs::path(*original);
    }
  }
  fs::path synced = synced_originals_dir(root) / (entry.hash + "." + entry.extension);
  std::error_code error;
  if (!file && fs::is_regular_file(fs::symlink_status(synced, error))) file = synced;
  auto missing = [&](bool changed) -> std::unexpected<std::string> {
    // With neither vendor nor path there is no receipt to describe, so the message falls back to
    // the first 12 characters of the hash.
    if (vendor.empty() && !stored_path)
      return fail(i18n::translate(
          "core-storage.syncedOriginalOrphaned",
          {{"hash", entry.hash.substr(0, 12)}, {"folder", relative_text(root, synced_originals_dir(root))}}));
    std::string receipt =
        number.empty()
            ? i18n::translate("core-receipts.describe", {{"vendor", vendor}, {"date", date}})
            : i18n::translate("core-receipts.describeWithNumber", {{"vendor", vendor}, {"date", date}, {"number", number}});
    if (stored_path)
      return fail(i18n::translate(changed ? "core-receipts.originalChanged" : "core-receipts.originalGone",
                                  {{"receipt", receipt}, {"file", relative_text(root, *stored_path)}}));
    return fail(i18n::translate(changed ? "core-receipts.originalChangedUnnamed" : "core-receipts.originalGoneUnnamed",
                                {{"receipt", receipt}}));
  };
  if (!file) return missing(false);
  // An original the vault cannot take is refused here, before it is written,
  // rather than written and then refused by every device that lists the vault.
  std::uint64_t size = fs::file_size(*file, error);
  if (error) return fail(storage::describe_io_error(error));
  if (size > kOriginalSizeLimit)
    return fail(i18n::translate("core-storage.localEntryTooLarge", {{"path", short_vault_path(path)}}));
  // The limit is given again because the file can grow between the size query and the read.
  auto bytes = TRY(storage::read_regular_file(*file, kOriginalSizeLimit,
                                              i18n::translate("core-storage.localEntryTooLarge",
                                                              {{"path", short_vault_path(path)}})));
  // A file that no longer matches its hash is reported as changed rather than gone, and its bytes
  // are not returned.
  if (storage::sha256_hex(bytes) != entry.hash) return missing(true);
  return bytes;
}

}  // namespace

// Lists the three root entries first, then the events kind by kind, then the originals named by
// receipts, and last the files in the synced folder.
Result<std::vector<std::string>> list_workspace_vault_paths(database::Connection& connection, const fs::path& root) {
  std::vector<std::string> paths = {std::string(kIdentityPath), std::string(kManifestPath),
                                    formats::compatibility_policy_json().name};
  // Receipts can share one original, and a synced file can repeat a receipt's, so a path is added
  // only on its first appearance. The vector keeps the order that the set would lose.
  std::set<std::string> seen(paths.begin(), paths.end());
  auto add = [&](std::string path) {
    if (seen.insert(path).second) paths.push_back(std::move(path));
  };
  for (EventKind kind : kEventKinds) {
    auto statement =
        TRY(connection.prepare(fmt::format("SELECT event_id FROM {} ORDER BY event_id", kind_info(kind).table)));
    while (TRY(statement.step()))
      add(fmt::format("{}/{}.json", kind_info(kind).folder, TRY(statement.text(0))));
  }
  {
    // There is no condition on deleted_at, so originals of receipts in the trash are listed as
    // well.
    auto statement = TRY(connection.prepare(
        "SELECT content_hash, original_file_name FROM receipts WHERE content_hash IS NOT NULL AND original_path IS "
        "NOT NULL"));
    while (TRY(statement.step())) {
      auto name = TRY(statement.optional_text(1));
      if (!name) continue;
      std::string extension = original_extension_of(*name);
      // An original of a type the vault does not carry is left out without an error.
      if (extension.empty()) continue;
      std::string path = "objects/" + TRY(statement.text(0)) + "." + extension;
      // A stored hash that is not 64 hex digits ends the whole listing here, before a path that
      // readers refuse gets out.
      TRY(classify_vault_path(path));
      add(std::move(path));
    }
  }
  fs::path synced = synced_originals_dir(root);
  std::error_code error;
  if (fs::exists(fs::symlink_status(synced, error))) {
    // An error ends the loop and is reported after it, so a partly read folder does not pass for a
    // complete list.
    for (fs::directory_iterator it(synced, error), end; !error && it != end; it.increment(error)) {
      std::string name = it->path().filename().string();
      if (is_ignored_vault_file(name)) continue;
      // is_regular_file follows links, so the second test is the one that turns away a link to a
      // regular file.
      if (!it->is_regular_file(error) || it->is_symlink(error))
        return fail(i18n::translate("core-storage.syncedOriginalsUnexpectedType"));
      std::string path = "objects/" + name;
      TRY(classify_vault_path(path));
      add(std::move(path));
    }
    if (error) return fail(storage::describe_io_error(error));
  }
  return paths;
}

// Generates the bytes of root records and events from code and database; an original alone comes
// from a file on disk.
Result<std::string> read_local_vault_entry(database::Connection& connection, const fs::path& root,
                                           const std::string& path) {
  auto entry = TRY(classify_vault_path(path));
  std::string bytes;
  if (std::holds_alternative<ManifestEntry>(entry)) {
    bytes = manifest_bytes();
  } else if (std::holds_alternative<IdentityEntry>(entry)) {
    // This read can also write: if the workspace has no vault id yet, asking for vault.json
    // creates and stores one.
    bytes = identity_bytes(TRY(ensure_vault_id(connection)));
  } else if (std::holds_alternative<CompatibilityEntry>(entry)) {
    auto policy = formats::compatibility_policy_json();
    // The policy file's name is part of the match, so a compatibility path with any other hash
    // cannot be served from here.
    if (policy.name != path) return fail(i18n::translate("core-storage.compatibilityFileUnknown"));
    bytes = std::move(policy.bytes);
  } else if (const auto* event = std::get_if<EventEntry>(&entry)) {
    auto stored = TRY(load_event(connection, event->kind, event->id));
    if (!stored) return fail(i18n::translate("core-storage.vaultEventMissingLocally"));
    bytes = event_file_text(event->kind, *stored);
  } else {
    // Returns early because read_original applies the size limit itself, before loading the file.
    return read_original(connection, root, std::get<OriginalEntry>(entry), path);
  }
  if (bytes.size() > entry_size_limit(entry))
    return fail(i18n::translate("core-storage.localEntryTooLarge", {{"path", short_vault_path(path)}}));
  return bytes;
}

// The workspace read stays held while its root is in use, and the connection is locked second, the
// same order as in the other functions here that take both.
Result<std::string> vault_object_bytes(storage::Storage& storage, const std::string& path) {
  auto read = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  return read_local_vault_entry(connection.connection(), read.root(), path);
}

// Returns the object paths whose files are absent from this device, not those that are present.
// Receipts in the trash do not count, and a receipt's own path must exist even if a synced copy
// does.
Result<std::set<std::string>> list_original_objects(database::Connection& connection, const fs::path& root) {
  std::set<std::string> missing;
  // Each folder is listed once; one that cannot be listed holds nothing.
  std::map<fs::path, std::set<std::string>> listed;
  auto exists = [&](const fs::path& file) {
    // A path without a folder or a file name cannot be looked up in a listing, so it is asked for
    // directly.
    if (!file.has_parent_path() || !file.has_filename()) {
      std::error_code error;
      return fs::exists(fs::symlink_status(file, error));
    }
    // try_emplace reports whether the folder is new. The entry stays even when listing fails, so
    // the attempt is not repeated for the next file.
    auto [at, fresh] = listed.try_emplace(file.parent_path());
    if (fresh) {
      std::error_code error;
      for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error))
        at->second.insert(it->path().filename().string());
    }
    return at->second.contains(file.filename().string());
  };
  auto statement = TRY(connection.prepare(
      "SELECT content_hash, original_file_name, original_path FROM receipts WHERE deleted_at IS NULL AND "
      "content_hash IS NOT NULL AND original_file_name IS NOT NULL AND original_path IS NOT NULL"));
  std::vector<std::array<std::string, 3>> rows;
  while (TRY(statement.step())) rows.push_back({TRY(statement.text(0)), TRY(statement.text(1)), TRY(statement.text(2))});
  // Named as the workspace publishes them: only extensions a vault carries.
  for (const auto& [hash, name, path] : rows)
    if (const std::string extension = original_extension_of(name); !extension.empty() && !exists(fs::path(path)))
      missing.insert("objects/" + hash + "." + extension);
  const fs::path synced = synced_originals_dir(root);
  // Files named by other stored data are missing only if they are neither in the synced folder nor
  // found by their hash elsewhere on the device.
  for (const auto& name : TRY(storage::referenced_document_files(connection))) {
    const std::string path = "objects/" + name;
    auto entry = classify_vault_path(path);
    const auto* original = entry ? std::get_if<OriginalEntry>(&*entry) : nullptr;
    // Names that do not form a valid original path are passed over, as the vault could not hold
    // them.
    if (original == nullptr || exists(synced / name)) continue;
    if (!TRY(find_local_original(connection, original->hash))) missing.insert(path);
  }
  return missing;
}

Result<std::set<std::string>> list_original_objects(storage::Storage& storage) {
  auto read = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  return list_original_objects(connection.connection(), read.root());
}

// Returns indexes into items, grouped into reads that respect both the entry and the byte limit.
// One path that cannot be classified fails the whole call.
Result<std::vector<std::vector<std::size_t>>> batch_vault_entries(const std::vector<BatchItem>& items) {
  std::vector<std::pair<int, std::size_t>> order;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto entry = TRY(classify_vault_path(items[i].path));
    // Identity, manifest and compatibility come before the rest, so a reader meets the root
    // records first whatever order the items had.
    int rank = std::holds_alternative<IdentityEntry>(entry)       ? 0
               : std::holds_alternative<ManifestEntry>(entry)     ? 1
               : std::holds_alternative<CompatibilityEntry>(entry) ? 2
                                                                   : 3;
    order.emplace_back(rank, i);
  }
  // The sort must be stable so that items of equal rank keep the order in which the caller gave
  // them.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::vector<std::size_t>> batches;
  std::uint64_t bytes = 0;
  for (const auto& [rank, i] : order) {
    const std::uint64_t size = items[i].size;
    // The test of bytes against the limit stands before the subtraction, which would otherwise
    // wrap. With a limit of 10 bytes, sizes 6, 4, 12 and 1 become three batches: 6 with 4, then 12
    // alone, then 1.
    const bool full = !batches.empty() && (batches.back().size() >= kMaxEntriesPerRead ||
                                           bytes > kMaxBytesPerRead || size > kMaxBytesPerRead - bytes);
    if (batches.empty() || full) {
      batches.emplace_back();
      bytes = 0;
    }
    // An item too large for the limit sets the sum to one above it instead of adding, which avoids
    // overflow and closes the batch to whatever follows.
    bytes = size > kMaxBytesPerRead - std::min(bytes, kMaxBytesPerRead) ? kMaxBytesPerRead + 1 : bytes + size;
    batches.back().push_back(i);
  }
  return batches;
}

// Accepts equal bytes at once, and JSON files also when their parsed values are equal. Originals
// have no such second chance and must match byte for byte.
Status check_entry_unchanged(const std::string& path, std::string_view local, std::string_view found) {
  if (local == found) return {};
  // Event files written before they took their records' member order differ
  // from today's bytes in the order of their keys alone.
  records::Value local_value, found_value;
  std::string error;
  if (path.ends_with(".json") && records::parse_json_to(local, local_value, error) &&
      records::parse_json_to(found, found_value, error) && local_value == found_value)
    return {};
  return fail(divergent_event_error(i18n::translate("core-storage.divergentEntry", {{"path", short_vault_path(path)}}),
                                    local, found));
}

// Stamps the published events and records the time of the pass in one transaction, so marks and
// settings change together or not at all.
Status mark_events_exported(storage::Storage& storage, database::Connection& connection,
                            const std::vector<std::string>& published_paths,
                            const std::optional<SyncSetting>& sync_channel) {
  // Indexed by the numeric value of the kind, so the array has to grow if an enumerator reaches 7.
  std::array<std::unordered_set<std::string>, 7> ids;
  for (const auto& path : published_paths) {
    // All paths are classified before the transaction begins, so an unknown one fails the call
    // with nothing changed.
    auto entry = TRY(classify_vault_path(path));
    if (const auto* event = std::get_if<EventEntry>(&entry)) ids[static_cast<std::size_t>(event->kind)].insert(event->id);
  }
  const std::string now = utc_now_text();
  auto transaction = TRY(database::Transaction::begin(connection));
  for (EventKind kind : kEventKinds) {
    const auto& wanted = ids[static_cast<std::size_t>(kind)];
    if (wanted.empty()) continue;
    auto waiting = TRY(connection.prepare(
        fmt::format("SELECT event_id FROM {} WHERE exported_at IS NULL", kind_info(kind).table)));
    // The ids are collected before any update, because the query filters on the very column the
    // update changes.
    std::vector<std::string> marked;
    while (TRY(waiting.step()))
      if (auto id = TRY(waiting.text(0)); wanted.contains(id)) marked.push_back(std::move(id));
    // Repeating the condition on exported_at means an event that already has a time keeps it.
    auto update = TRY(connection.prepare(fmt::format(
        "UPDATE {} SET exported_at = ?1 WHERE event_id = ?2 AND exported_at IS NULL", kind_info(kind).table)));
    for (const auto& id : marked) {
      TRY(update.bind_all({now, id}));
      TRY(update.step());
      // A prepared statement has to be reset before it can be bound and run for the next id.
      TRY(update.reset());
    }
  }
  TRY(database::write_setting(connection, "last_sync_at", now));
  // Written even when no event was waiting, since a finished pass is enough to bind the workspace
  // to its vault.
  TRY(database::write_setting(connection, "vault_bound", "1"));
  if (sync_channel) TRY(set_sync_location(connection, *sync_channel));
  TRY(transaction.commit());
  // The marks are not changes a cached read depends on.
  storage.merged_since_snapshot.store(false);
  return {};
}

namespace {

// A receipt in the trash whose time has run out, with the hash of its original.
struct ExpiredReceipt {
  std::string id;
  std::string hash;
};

std::int64_t now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The hashes nothing may drop: legal documents sent with invoices and the
// files stored data names (a name's part before its first dot is its hash).
Result<std::set<std::string>> kept_hashes(database::Connection& connection) {
  auto keep = TRY(storage::delivered_document_hashes(connection));
  for (const auto& name : TRY(storage::referenced_document_files(connection)))
    if (auto dot = name.find('.'); dot != std::string::npos) keep.insert(name.substr(0, dot));
  return keep;
}

// Finds the originals that may leave the vault. A hash qualifies if each receipt carrying it has
// expired, no other stored data needs it, and no conflict holds on to it.
Result<std::set<std::string>> dropped_hashes(database::Connection& connection, const TrashExpiry& expiry) {
  auto keep = TRY(kept_hashes(connection));
  const std::int64_t now = now_millis();
  std::vector<ExpiredReceipt> expired;
  {
    auto statement = TRY(connection.prepare("SELECT id, content_hash, deleted_at FROM receipts WHERE content_hash IS NOT NULL"));
    while (TRY(statement.step())) {
      std::string id = TRY(statement.text(0));
      std::string hash = TRY(statement.text(1));
      auto deleted_at = TRY(statement.optional_text(2));
      // Expiry is a moment in milliseconds and counts as reached when now equals it. A receipt
      // outside the trash keeps its hash without being asked for an expiry.
      if (!deleted_at || now < TRY(expiry(id, *deleted_at))) keep.insert(std::move(hash));
      else expired.push_back({std::move(id), std::move(hash)});
    }
  }
  // Filtered after the loop because a later row can still keep a hash: if receipt 1 has expired
  // and receipt 2 is live with the same content, the file stays.
  std::erase_if(expired, [&](const ExpiredReceipt& receipt) { return keep.contains(receipt.hash); });
  std::set<std::string> dropped;
  if (expired.empty()) return dropped;
  const auto conflicted = TRY(conflicted_receipt_ids(connection));
  // Gathered over all expired receipts before anything is dropped, since a conflict on one receipt
  // can protect a hash that another also carries.
  std::set<std::string> protected_hashes;
  for (const auto& receipt : expired)
    if (auto held = TRY(conflict_protected_hashes(connection, receipt.id, conflicted)))
      protected_hashes.insert(held->begin(), held->end());
  for (const auto& receipt : expired)
    if (!protected_hashes.contains(receipt.hash)) dropped.insert(receipt.hash);
  return dropped;
}

core::Installed<TrashSteps> trash_steps;

TrashSteps installed_trash_steps() { return trash_steps.get(); }

}  // namespace

// Collects what is needed to tell a deliberately dropped path from one that is simply new to this
// workspace.
Result<LocalVaultExclusions> local_vault_exclusions(database::Connection& connection,
                                                    const std::vector<std::string>& local_paths,
                                                    const std::vector<std::string>& remote_paths,
                                                    const TrashExpiry& expiry) {
  LocalVaultExclusions exclusions;
  exclusions.local_paths.insert(local_paths.begin(), local_paths.end());
  // Only what the vault holds beyond the workspace can have been dropped here.
  if (!std::all_of(remote_paths.begin(), remote_paths.end(),
                   [&](const std::string& path) { return exclusions.local_paths.contains(path); }))
    exclusions.dropped_original_hashes = TRY(dropped_hashes(connection, expiry));
  // Loaded whatever the remote paths are, unlike the hashes, which are worked out only if the
  // vault holds something beyond the local paths.
  exclusions.purged_master_event_ids = TRY(database::query_rows(connection, "SELECT event_id FROM purged_master_events"));
  return exclusions;
}

// No value means that no conflict is involved. Otherwise the set holds each content hash found in
// the events of the receipt and of those deleted together with it, including hashes from earlier
// versions.
Result<std::optional<std::set<std::string>>> conflict_protected_hashes(database::Connection& connection,
                                                                       const std::string& receipt_id,
                                                                       const std::set<std::string>& conflicted) {
  std::vector<std::vector<GraphEvent>> lists;
  lists.push_back(TRY(load_events_of_receipt(connection, receipt_id)));
  std::set<std::string> members;
  // The heads point into the first list, so they are used up here, before more lists are added.
  // The receipt itself is skipped because its events are already loaded.
  for (const GraphEvent* head : receipt_event_heads(lists.front()))
    for (const auto& member : head->deletion_members)
      if (member != receipt_id) members.insert(member);
  // One conflicted member is enough to hold the files of the whole group.
  bool blocked = conflicted.contains(receipt_id) ||
                 std::any_of(members.begin(), members.end(), [&](const std::string& id) { return conflicted.contains(id); });
  if (!blocked) return std::optional<std::set<std::string>>();
  for (const auto& member : members) lists.push_back(TRY(load_events_of_receipt(connection, member)));
  std::set<std::string> hashes;
  for (const auto& events : lists)
    for (const auto& event : events)
      if (event.content_hash) hashes.insert(*event.content_hash);
  return std::optional<std::set<std::string>>(std::move(hashes));
}

void set_trash_steps(TrashSteps steps) { trash_steps.set(std::move(steps)); }

Status purge_local_trash(storage::Storage& storage) {
  auto steps = installed_trash_steps();
  // Without an installed step there is nothing to purge, which counts as success.
  if (!steps.purge) return {};
  return steps.purge(storage);
}

// Reports what this workspace has dropped and remembers the paths, so each is treated as purged
// once and not again on the next call with this storage.
Result<LocalVaultExclusions> purged_vault_paths(storage::Storage& storage, const std::vector<std::string>& local_paths,
                                                const std::vector<std::string>& present_paths) {
  auto steps = installed_trash_steps();
  auto read = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  // With no expiry step installed, the largest possible time lies ahead of any clock, so trashed
  // receipts never expire and their originals stay.
  TrashExpiry expiry = [](const std::string&, const std::string&) -> Result<std::int64_t> {
    return std::numeric_limits<std::int64_t>::max();
  };
  if (steps.expiry) {
    const auto settings = TRY(workspace::load_workspace_state(connection.connection(), read.root()));
    expiry = TRY(steps.expiry(storage, connection.connection(), settings.trashRetentionDays));
  }
  auto exclusions = TRY(local_vault_exclusions(connection.connection(), local_paths, present_paths, expiry));
  // Taken after the database work, so the mutex guards just the two loops over the shared set.
  std::lock_guard lock(storage.removed_vault_paths_mutex);
  // A path purged before but present again is counted as local, which shields it below. This has
  // to run before the next loop, which would otherwise have its own additions taken for old ones.
  for (const auto& path : present_paths)
    if (storage.removed_vault_paths.contains(path)) exclusions.local_paths.insert(path);
  for (const auto& path : present_paths)
    if (is_purged_vault_path(exclusions, path)) storage.removed_vault_paths.insert(path);
  return exclusions;
}

// Decides for one path. A path held locally is never purged, and neither is one that cannot be
// classified; among events, only those of the master kind can be.
bool is_purged_vault_path(const LocalVaultExclusions& exclusions, const std::string& path) {
  if (exclusions.local_paths.contains(path)) return false;
  auto entry = classify_vault_path(path);
  if (!entry) return false;
  if (const auto* original = std::get_if<OriginalEntry>(&*entry))
    return exclusions.dropped_original_hashes.contains(original->hash);
  if (const auto* event = std::get_if<EventEntry>(&*entry))
    return event->kind == EventKind::master &&
           std::find(exclusions.purged_master_event_ids.begin(), exclusions.purged_master_event_ids.end(), event->id) !=
               exclusions.purged_master_event_ids.end();
  return false;
}

// Deletes the purged files from a vault folder and returns how many. Only the folders for
// originals and master events are searched, as no other class can be purged.
Result<std::uint64_t> remove_purged_vault_files(const fs::path& folder, const LocalVaultExclusions& exclusions) {
  // Collected first and deleted afterwards, so the folders do not change while they are being
  // listed and a listing error leaves them untouched.
  std::vector<fs::path> purged;
  for (std::string_view kind : {std::string_view("objects"), kind_info(EventKind::master).folder}) {
    const fs::path sub = folder / kind;
    std::error_code error;
    // A vault that has no such folder yet is skipped and is not an error.
    if (fs::symlink_status(sub, error).type() == fs::file_type::not_found) continue;
    for (fs::directory_iterator it(sub, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      std::error_code ignored;
      // Other file types, links included, stay where they are, and a name that is not valid UTF-8
      // is passed over before it becomes a path text.
      if (database::is_valid_utf8(name) && fs::symlink_status(it->path(), ignored).type() == fs::file_type::regular &&
          is_purged_vault_path(exclusions, std::string(kind) + "/" + name))
        purged.push_back(it->path());
    }
    if (error) return fail(storage::describe_io_error(error));
  }
  // The first failure ends the call, and files deleted up to then stay deleted.
  for (const auto& file : purged)
    if (auto failed = storage::remove_file_path(file)) return fail(storage::describe_io_error(failed));
  return static_cast<std::uint64_t>(purged.size());
}

}  // namespace moraven::vault
