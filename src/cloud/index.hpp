#pragma once
// The cloud index of the vault layer (vault/cloud_index.hpp), as the cloud
// providers use it: the same records and statements, and each statement
// under the workspace read guard and the connection lock.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "storage/storage.hpp"
#include "vault/cloud_index.hpp"

namespace moraven::cloud {

using vault::apply_cloud_changes;
using vault::CloudIndex;
using vault::CloudObject;
using vault::CloudObjectChange;
using vault::delete_cloud_object_row;
using vault::forget_cloud_index;
using vault::load_cloud_index;
using vault::replace_cloud_listing;
using vault::reset_cloud_cursor;
using vault::upsert_cloud_objects;

// The same under the workspace read guard and the connection lock.
[[nodiscard]] Result<CloudIndex> load_provider_index(storage::Storage& storage, std::string_view provider);
[[nodiscard]] Status save_provider_cursor(storage::Storage& storage, std::string_view provider,
                                          const std::string& cursor);
[[nodiscard]] Status store_provider_listing(storage::Storage& storage, std::string_view provider,
                                            const std::vector<CloudObjectChange>& changes, const std::string& cursor);
[[nodiscard]] Status replace_provider_listing(storage::Storage& storage, std::string_view provider,
                                              const std::vector<CloudObject>& objects, const std::string& cursor);
[[nodiscard]] Status store_provider_objects(storage::Storage& storage, std::string_view provider,
                                            const std::vector<CloudObject>& objects);
[[nodiscard]] Status forget_cloud_object(storage::Storage& storage, std::string_view provider,
                                         const std::string& remote_id);
[[nodiscard]] Status forget_provider_index(storage::Storage& storage, std::string_view provider);

}  // namespace moraven::cloud
