#pragma once
// The bodies of the cloud commands that need no browser: syncing with a
// provider, connecting a WebDAV folder, disconnecting a provider and the
// snapshot after a failed sync. Each caller holds the operation lock.

#include <memory>
#include <optional>
#include <string>

#include "cloud/auth.hpp"
#include "cloud/transfers.hpp"
#include "core/result.hpp"
#include "diagnostics/log.hpp"
#include "storage/storage.hpp"
#include "vault/folder_vault.hpp"

namespace moraven::cloud {

struct CloudSyncRequest {
  CloudProvider provider = CloudProvider::webdav;
  bool activate = false;
  bool verify = false;
  bool relist = false;
  bool existing = false;
};

[[nodiscard]] Result<vault::FolderSyncOutcome> sync_cloud_provider_body(
    storage::Storage& storage, std::shared_ptr<CloudAuth> auth, const CloudSyncRequest& request,
    std::function<void(std::string_view)> progress);

// Creates or finds the vault folder, proves with a probe object that the
// server stores, returns and protects objects, then keeps the connection.
[[nodiscard]] Result<bool> connect_webdav_body(storage::Storage& storage, std::shared_ptr<CloudAuth> auth,
                                               const Configuration& configuration, bool create);

// Forgets the sign-in, the index and, for the sync provider, the sync
// setting; then asks the provider to revoke the token (best effort; a
// Dropbox refusal goes to the log under `operation`). Answers the snapshot.
[[nodiscard]] Result<std::string> disconnect_cloud_provider_body(
    storage::Storage& storage, CloudAuth& auth, CloudProvider provider,
    const std::optional<diagnostics::OperationContext>& operation);

// The snapshot once after a sync that applied changes and then failed; none otherwise.
[[nodiscard]] Result<std::optional<std::string>> take_failed_sync_snapshot(storage::Storage& storage);

}  // namespace moraven::cloud
