#pragma once
// What a sync pass computes from a provider's listing or change set, without
// network or database: copies of one object, what is new against the index,
// the WebDAV snapshot cursor, merging a change set into the index, objects of
// purged data, and the download batches.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/index.hpp"
#include "cloud/providers.hpp"
#include "core/result.hpp"
#include "vault/publishing.hpp"

namespace moraven::cloud {

struct GroupedObjects {
  std::vector<CloudObject> kept;       // one per object key, in key order
  std::vector<CloudObject> redundant;  // further identical copies
};

// Copies of one key must agree in size and carry the same checksum; the one
// of the smallest remote id is kept. Otherwise "core-storage.conflictingCopies".
[[nodiscard]] Result<GroupedObjects> group_cloud_objects(CloudProvider provider, std::vector<CloudObject> listed);

// The kept objects, in order, that are new or changed against the index.
std::vector<CloudObject> objects_changed_since_index(const std::vector<CloudObject>& index,
                                                     const std::vector<CloudObject>& kept);

// "webdav-snapshot:<unix seconds>:<folder ETag>", or the bare marker without an ETag.
inline constexpr std::string_view kWebdavSnapshot = "webdav-snapshot";
std::string webdav_snapshot_cursor(const std::optional<std::string>& etag);
// The time and ETag texts of a snapshot cursor.
std::optional<std::pair<std::string, std::string>> webdav_snapshot_parts(std::string_view cursor);
// Same ETag and younger than 600 seconds.
bool is_webdav_snapshot_fresh(std::string_view cursor, const std::optional<std::string>& etag,
                              std::int64_t now_seconds);
// Removals of what left the listing, then every new or different object.
std::vector<CloudObjectChange> webdav_listing_changes(const std::vector<CloudObject>& index,
                                                      const std::vector<CloudObject>& listing);

struct RemoteState {
  std::vector<CloudObject> to_download;
  std::vector<CloudObject> redundant;
  std::vector<CloudObjectChange> to_record;
};

// A change set merged into the index: what to download, the redundant copies
// to delete, and the changes the downloads do not record themselves.
[[nodiscard]] Result<RemoteState> remote_state_after_changes(CloudProvider provider,
                                                             const std::vector<CloudObject>& index,
                                                             const std::vector<CloudObjectChange>& changes);

// An object of an original or partner event the workspace purged and does not hold.
bool is_purged_remote_object(CloudProvider provider, const CloudObject& object,
                             const vault::LocalVaultExclusions& local);

struct DownloadItem {
  std::string vault_path;
  CloudObject object;
};

// Each object under its vault path, in the vault's reading order, cut into
// batches of at most 100,000 entries and 512 MiB.
[[nodiscard]] Result<std::vector<std::vector<DownloadItem>>> plan_object_batches(
    CloudProvider provider, const std::vector<CloudObject>& objects);

}  // namespace moraven::cloud
