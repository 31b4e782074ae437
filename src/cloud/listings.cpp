/*
 * Turns a provider's listing or change set into the work of a sync pass. A change set goes through
 * remote_state_after_changes, which groups copies with group_cloud_objects and lets
 * objects_changed_since_index pick the downloads. For WebDAV, webdav_listing_changes turns a full
 * listing into the same kind of change set, and the cursor functions tell whether an earlier
 * snapshot still holds. Remote ids identify an object, while several objects may share a key. The
 * clock is read only when a snapshot cursor is written; the freshness check takes the time as a
 * parameter.
 */
#include "cloud/listings.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>

#include "cloud/naming.hpp"
#include "i18n/translate.hpp"

namespace moraven::cloud {

namespace {

// A null entry stands for an id the index does not know, which counts as changed.
bool changed_against(const CloudObject* indexed, const CloudObject& kept) {
  if (indexed == nullptr) return true;
  if (indexed->object_key != kept.object_key || indexed->size != kept.size) return true;
  // Without an indexed checksum, key and size alone decide, even if the provider now reports a
  // checksum or another time.
  if (!indexed->checksum) return false;
  if (!kept.checksum || *kept.checksum != *indexed->checksum) return true;
  // Reached only when both checksums are equal; a different time alone then still counts as a
  // change.
  return indexed->modified_at != kept.modified_at;
}

}  // namespace

// The ordered map gives the kept objects their key order. One conflicting key fails the whole
// call, so a partial grouping is never returned.
Result<GroupedObjects> group_cloud_objects(CloudProvider provider, std::vector<CloudObject> listed) {
  std::map<std::string, std::vector<CloudObject>> by_key;
  // std::move is only a cast here: the key has been looked up by the time push_back takes the
  // object's contents.
  for (auto& object : listed) by_key[object.object_key].push_back(std::move(object));
  GroupedObjects grouped;
  for (auto& [key, copies] : by_key) {
    // Sorting makes the choice independent of the listing order: ids b, a, c keep a and leave b
    // and c redundant. Ids compare as text, so 10 comes before 9.
    std::ranges::sort(copies, {}, &CloudObject::remote_id);
    const CloudObject& first = copies.front();
    for (std::size_t i = 1; i < copies.size(); ++i) {
      const CloudObject& copy = copies[i];
      // A missing checksum is a conflict even when both copies lack one, since nothing then shows
      // that their contents agree.
      if (copy.size != first.size || !copy.checksum || !first.checksum || *copy.checksum != *first.checksum)
        return fail(i18n::translate("core-storage.conflictingCopies",
                                    {{"provider", std::string(provider_display_name(provider))}, {"key", key}}));
      grouped.redundant.push_back(copy);
    }
    grouped.kept.push_back(first);
  }
  return grouped;
}

std::vector<CloudObject> objects_changed_since_index(const std::vector<CloudObject>& index,
                                                     const std::vector<CloudObject>& kept) {
  std::unordered_map<std::string, const CloudObject*> by_id;
  // The map points into index, which outlives it. If an id appears twice, the first entry counts.
  for (const auto& object : index) by_id.emplace(object.remote_id, &object);
  std::vector<CloudObject> changed;
  for (const auto& object : kept) {
    auto it = by_id.find(object.remote_id);
    if (changed_against(it == by_id.end() ? nullptr : it->second, object)) changed.push_back(object);
  }
  return changed;
}

std::string webdav_snapshot_cursor(const std::optional<std::string>& etag) {
  // The bare marker has no parts to split, so is_webdav_snapshot_fresh never accepts it.
  if (!etag) return std::string(kWebdavSnapshot);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return std::string(kWebdavSnapshot) + ":" + std::to_string(now) + ":" + *etag;
}

std::optional<std::pair<std::string, std::string>> webdav_snapshot_parts(std::string_view cursor) {
  if (!cursor.starts_with(kWebdavSnapshot)) return std::nullopt;
  std::string_view rest = cursor.substr(kWebdavSnapshot.size());
  if (!rest.starts_with(':')) return std::nullopt;
  rest.remove_prefix(1);
  // Only the first colon splits, because an ETag may hold colons itself: 100:W/"a:b" gives 100 and
  // W/"a:b".
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1))};
}

bool is_webdav_snapshot_fresh(std::string_view cursor, const std::optional<std::string>& etag,
                              std::int64_t now_seconds) {
  const auto parts = webdav_snapshot_parts(cursor);
  if (!parts || !etag || *etag != parts->second) return false;
  std::string_view time = parts->first;
  // from_chars accepts no leading plus, so it is dropped first. The check after parsing refuses
  // +-5, which would otherwise be read as -5.
  if (time.starts_with('+')) time.remove_prefix(1);
  if (time.empty() || time == "-") return false;
  std::int64_t taken = 0;
  const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), taken);
  if (error != std::errc() || end != time.data() + time.size()) return false;
  if (parts->first.starts_with("+") && time.starts_with('-')) return false;
  // Unsigned subtraction cannot overflow, and a time in the future wraps to a huge age: now
  // 1,000,000 and taken 1,003,600 give 2^64 - 3600, which is not below 600.
  const auto age = static_cast<std::uint64_t>(now_seconds) - static_cast<std::uint64_t>(taken);
  return age < 600;
}

std::vector<CloudObjectChange> webdav_listing_changes(const std::vector<CloudObject>& index,
                                                      const std::vector<CloudObject>& listing) {
  std::unordered_map<std::string, const CloudObject*> listed;
  for (const auto& object : listing) listed.emplace(object.remote_id, &object);
  std::unordered_map<std::string, const CloudObject*> indexed;
  for (const auto& object : index) indexed.emplace(object.remote_id, &object);
  std::vector<CloudObjectChange> changes;
  for (const auto& object : index)
    if (!listed.contains(object.remote_id)) changes.push_back({object.remote_id, std::nullopt});
  for (const auto& object : listing) {
    auto it = indexed.find(object.remote_id);
    // The whole object is compared, so a checksum that newly appears is a change here, although
    // changed_against ignores it.
    if (it == indexed.end() || !(*it->second == object)) changes.push_back({object.remote_id, object});
  }
  return changes;
}

Result<RemoteState> remote_state_after_changes(CloudProvider provider, const std::vector<CloudObject>& index,
                                               const std::vector<CloudObjectChange>& changes) {
  std::set<std::string> changed_ids;
  std::set<std::string> present_keys;
  std::vector<CloudObject> candidates;
  for (const auto& change : changes) {
    changed_ids.insert(change.remote_id);
    if (change.object) {
      present_keys.insert(change.object->object_key);
      candidates.push_back(*change.object);
    }
  }
  // Index entries outside the change set join when a change uses their key, so a new copy is
  // compared with those already known. Ids in the change set stay out, as their index entry is
  // outdated.
  for (const auto& object : index)
    if (present_keys.contains(object.object_key) && !changed_ids.contains(object.remote_id))
      candidates.push_back(object);
  auto grouped = TRY(group_cloud_objects(provider, std::move(candidates)));
  RemoteState state;
  std::vector<CloudObject> changed_kept;
  std::set<std::string> kept_ids;
  for (const auto& object : grouped.kept) {
    kept_ids.insert(object.remote_id);
    // A kept object that came from the index is no download candidate, as nothing about it
    // changed.
    if (changed_ids.contains(object.remote_id)) changed_kept.push_back(object);
  }
  state.to_download = objects_changed_since_index(index, changed_kept);
  state.redundant = std::move(grouped.redundant);
  // Kept ids are left out because they are either downloaded or already match the index. What
  // remains are removals and changed copies that proved redundant.
  for (const auto& change : changes)
    if (!kept_ids.contains(change.remote_id)) state.to_record.push_back(change);
  return state;
}

bool is_purged_remote_object(CloudProvider provider, const CloudObject& object,
                             const vault::LocalVaultExclusions& local) {
  auto path = vault_path_of_object(provider, object.object_key);
  // A name that maps to no vault path counts as not purged; plan_object_batches reports the same
  // name as an error.
  if (!path) return false;
  return vault::is_purged_vault_path(local, *path);
}

Result<std::vector<std::vector<DownloadItem>>> plan_object_batches(CloudProvider provider,
                                                                   const std::vector<CloudObject>& objects) {
  std::vector<vault::BatchItem> items;
  std::vector<DownloadItem> downloads;
  for (const auto& object : objects) {
    auto path = TRY(vault_path_of_object(provider, object.object_key));
    // Must come before the next line, which moves path away. Both vectors grow together, so an
    // index into items also fits downloads.
    items.push_back({path, object.size});
    downloads.push_back({std::move(path), object});
  }
  std::vector<std::vector<DownloadItem>> batches;
  for (const auto& indexes : TRY(vault::batch_vault_entries(items))) {
    batches.emplace_back();
    for (std::size_t i : indexes) batches.back().push_back(downloads[i]);
  }
  return batches;
}

}  // namespace moraven::cloud
