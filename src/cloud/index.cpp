/*
 * Runs the vault layer's cloud index statements against the open workspace, so callers pass a
 * Storage and never handle a connection. Each public function wraps one statement in a lambda and
 * hands it to with_index, which takes the read guard, then the connection lock, and returns the
 * statement's own result. If either cannot be had, that error is returned and the statement does
 * not run.
 */
#include "cloud/index.hpp"

namespace moraven::cloud {

namespace {

// Runs `work` on the open workspace's connection, under the read guard.
template <class Work>
auto with_index(storage::Storage& storage, Work work) -> decltype(work(std::declval<database::Connection&>())) {
  // Both guards are locals, so they are held until the statement has returned; the connection lock
  // is then released first and the read guard after it.
  auto read = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  return work(connection.connection());
}

}  // namespace

Result<CloudIndex> load_provider_index(storage::Storage& storage, std::string_view provider) {
  return with_index(storage, [&](database::Connection& c) { return load_cloud_index(c, provider); });
}

Status save_provider_cursor(storage::Storage& storage, std::string_view provider, const std::string& cursor) {
  return with_index(storage, [&](database::Connection& c) { return reset_cloud_cursor(c, provider, cursor); });
}

Status store_provider_listing(storage::Storage& storage, std::string_view provider,
                              const std::vector<CloudObjectChange>& changes, const std::string& cursor) {
  // Changes and cursor go down in one call under one lock, so no other holder of the connection
  // lock can come between them.
  return with_index(storage,
                    [&](database::Connection& c) { return apply_cloud_changes(c, provider, changes, cursor); });
}

Status replace_provider_listing(storage::Storage& storage, std::string_view provider,
                                const std::vector<CloudObject>& objects, const std::string& cursor) {
  return with_index(storage,
                    [&](database::Connection& c) { return replace_cloud_listing(c, provider, objects, cursor); });
}

Status store_provider_objects(storage::Storage& storage, std::string_view provider,
                              const std::vector<CloudObject>& objects) {
  return with_index(storage, [&](database::Connection& c) { return upsert_cloud_objects(c, provider, objects); });
}

Status forget_cloud_object(storage::Storage& storage, std::string_view provider, const std::string& remote_id) {
  return with_index(storage,
                    [&](database::Connection& c) { return delete_cloud_object_row(c, provider, remote_id); });
}

Status forget_provider_index(storage::Storage& storage, std::string_view provider) {
  return with_index(storage, [&](database::Connection& c) { return forget_cloud_index(c, provider); });
}

}  // namespace moraven::cloud
