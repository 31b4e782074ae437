/*
 * Registers three blocking commands: one runs a folder vault sync, one clears the stored sync
 * location, one settles a receipt conflict by a chosen event. Each handler reads its state and
 * arguments through TRY first, so a failed read ends the call before a lock is taken or work
 * starts. The two sync commands exclude each other through sync_lock(), while the conflict command
 * works on the locked workspace connection.
 */
#include "app/command_registry.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "diagnostics/log.hpp"
#include "records/json.hpp"
#include "storage/storage.hpp"
#include "vault/conflicts.hpp"
#include "vault/folder_vault.hpp"
#include "vault/sync_summary.hpp"
#include "workspace/bodies.hpp"

namespace moraven::vault {

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("sync_folder_vault", [](app::Call& call) -> app::Reply {
    auto storage = TRY(call.state<storage::Storage>("storage"));
    FolderSyncRequest request;
    request.location = TRY(call.arg<std::string>("location"));
    request.create = TRY(call.arg<bool>("create"));
    request.activate = TRY(call.arg<bool>("activate"));
    request.verify = TRY(call.arg<bool>("verify"));
    request.relist = TRY(call.arg<bool>("relist"));
    auto channel = TRY(call.channel("onProgress"));
    // Held to the end of the handler, so clearing the location has to wait until a running sync
    // has also written its diagnostics.
    std::lock_guard lock(sync_lock());
    const auto log = call.app().states().get<diagnostics::Diagnostics>();
    // Stays empty when no diagnostics are registered; the sync then runs the same and only the
    // closing record is skipped.
    std::optional<diagnostics::OperationContext> operation;
    if (log) operation = diagnostics::new_operation(*log, "cloud", "folder-sync", "folderVault");
    auto outcome = run_folder_vault_sync(*storage, &call.app(), request,
                                         [&channel](std::uint64_t done, std::uint64_t total) {
                                           channel.send_value(std::vector<std::uint64_t>{done, total});
                                         });
    // Closes the operation on success and failure alike, before either reply leaves; a failed sync
    // is recorded with its error and zero counts.
    if (operation)
      finish_sync_operation(*operation, outcome ? Status{} : Status(fail(outcome.error())),
                            outcome ? outcome->importedEvents : 0, outcome ? outcome->uploadedEntries : 0);
    if (!outcome) return app::Reply::failure(outcome.error());
    return app::Reply::json(folder_sync_outcome_json(*outcome));
  });
  registry.blocking("clear_sync_location", [](app::Call& call) -> app::Reply {
    auto storage = TRY(call.state<storage::Storage>("storage"));
    std::lock_guard lock(sync_lock());
    auto snapshot = clear_sync_setting(*storage, "sync_location");
    if (!snapshot) return app::Reply::failure(snapshot.error());
    return app::Reply::json(*snapshot);
  });
  registry.blocking("resolve_sync_conflict", [](app::Call& call) -> app::Reply {
    auto storage = TRY(call.state<storage::Storage>("storage"));
    auto receipt_id = TRY(call.arg<std::string>("receiptId"));
    auto event_id = TRY(call.arg<std::string>("eventId"));
    auto expected = TRY(call.arg<std::vector<std::string>>("expectedEventIds"));
    auto read = TRY(storage->read_workspace());
    {
      // The inner block gives the connection back before the snapshot is loaded through the
      // storage. `read` stays outside it because its root serves both steps.
      auto connection = TRY(storage->lock_workspace_connection());
      TRY(resolve_receipt_conflict(connection.connection(), read.root(), receipt_id, event_id, expected));
    }
    auto snapshot = workspace::load_workspace_snapshot(*storage, read.root());
    if (!snapshot) return app::Reply::failure(snapshot.error());
    return app::Reply::json(*snapshot);
  });
}

}  // namespace moraven::vault
