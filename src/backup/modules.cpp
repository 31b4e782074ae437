#include "backup/modules.hpp"

#include "receipts/workspace_flags.hpp"
#include "workspace/bodies.hpp"

namespace moraven::backup {

bool is_module_id(std::string_view module) {
  return module == "banking" || module == "qonto" || module == "paypal" || module == "incomeTax";
}

Result<std::string> set_module_used(storage::Storage& storage, std::string_view module, bool used) {
  auto workspace = TRY(storage.read_workspace());
  {
    auto guard = TRY(storage.lock_workspace_connection());
    TRY(receipts::set_workspace_flag(guard.connection(), workspace.root(), receipts::WorkspaceFlagMap::unused_modules,
                                     module, !used));
  }
  return workspace::load_workspace_snapshot(storage, workspace.root());
}

}  // namespace moraven::backup
