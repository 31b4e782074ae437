/*
 * Stores the inverse of "used" under the module's JSON code, then answers a fresh snapshot. The
 * connection lock ends before the snapshot loads, while the workspace stays held for reading
 * across both steps.
 */
#include "backup/modules.hpp"

#include "receipts/workspace_flags.hpp"
#include "workspace/bodies.hpp"

namespace moraven::backup {

Result<std::string> set_module_used(storage::Storage& storage, ModuleId module, bool used) {
  const std::string key = records::to_value(module).as_string();
  auto workspace = TRY(storage.read_workspace());
  {
    auto guard = TRY(storage.lock_workspace_connection());
    TRY(receipts::set_workspace_flag(guard.connection(), workspace.root(), receipts::WorkspaceFlagMap::unused_modules,
                                     key, !used));
  }
  return workspace::load_workspace_snapshot(storage, workspace.root());
}

}  // namespace moraven::backup
