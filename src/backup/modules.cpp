#include "backup/modules.hpp"

#include "database/sqlite.hpp"
#include "vault/workspace_events.hpp"
#include "workspace/bodies.hpp"
#include "workspace/settings.hpp"

namespace moraven::backup {

bool is_module_id(std::string_view module) {
  return module == "banking" || module == "qonto" || module == "paypal" || module == "incomeTax";
}

Result<std::string> set_module_used(storage::Storage& storage, std::string_view module, bool used) {
  auto workspace = TRY(storage.read_workspace());
  {
    auto guard = TRY(storage.lock_workspace_connection());
    auto& connection = guard.connection();
    auto transaction = TRY(database::Transaction::begin(connection));
    const workspace::WorkspaceSettings old_settings =
        TRY(workspace::load_workspace_state(connection, workspace.root()));
    workspace::WorkspaceSettings new_settings = old_settings;
    new_settings.unusedModules[std::string(module)] = !used;
    TRY(workspace::store_workspace_settings(connection, new_settings));
    TRY(vault::record_workspace_change(connection, old_settings.state(), new_settings.state()));
    TRY(transaction.commit());
  }
  return workspace::load_workspace_snapshot(storage, workspace.root());
}

}  // namespace moraven::backup
