#pragma once
// The index of the objects a vault location holds and its change cursor, in
// the tables cloud_objects and cloud_sync_state, one set of rows per
// provider: the cloud providers by their ids, the folder vault as
// "directory-vault". Every function works on a connection the caller has
// locked; each write is one transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::vault {

struct CloudObject {
  std::string remote_id;
  std::string object_key;
  std::optional<std::string> checksum;
  std::optional<std::string> modified_at;
  std::uint64_t size = 0;
  friend bool operator==(const CloudObject&, const CloudObject&) = default;
};

// One change: the object under its new form, or none when it is gone.
struct CloudObjectChange {
  std::string remote_id;
  std::optional<CloudObject> object;
  friend bool operator==(const CloudObjectChange&, const CloudObjectChange&) = default;
};

struct CloudIndex {
  std::optional<std::string> cursor;
  std::vector<CloudObject> objects;  // in object key order
};

[[nodiscard]] Result<CloudIndex> load_cloud_index(database::Connection& connection, std::string_view provider);
// The cursor alone, without the objects.
[[nodiscard]] Result<std::optional<std::string>> load_cloud_cursor(database::Connection& connection,
                                                                   std::string_view provider);
// Removes by remote id, then stores each changed object; then the cursor. One transaction.
[[nodiscard]] Status apply_cloud_changes(database::Connection& connection, std::string_view provider,
                                         const std::vector<CloudObjectChange>& changes, const std::string& cursor);
// The provider's rows become the listing; then the cursor. One transaction.
[[nodiscard]] Status replace_cloud_listing(database::Connection& connection, std::string_view provider,
                                           const std::vector<CloudObject>& objects, const std::string& cursor);
// Stores each object by its key, removing first a row of the same remote id
// under another key (a renamed object). One transaction.
[[nodiscard]] Status upsert_cloud_objects(database::Connection& connection, std::string_view provider,
                                          const std::vector<CloudObject>& objects);
[[nodiscard]] Status delete_cloud_object_row(database::Connection& connection, std::string_view provider,
                                             const std::string& remote_id);
[[nodiscard]] Status forget_cloud_index(database::Connection& connection, std::string_view provider);
// Changes only a stored, non-null cursor; never creates a row.
[[nodiscard]] Status reset_cloud_cursor(database::Connection& connection, std::string_view provider,
                                        const std::string& cursor);

}  // namespace moraven::vault
