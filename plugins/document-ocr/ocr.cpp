#include "document-ocr/ocr.hpp"

#include "database/sqlite.hpp"
#include "storage/storage.hpp"
#include "vault/workspace_events.hpp"
#include "workspace/bodies.hpp"
#include "workspace/settings.hpp"

namespace moraven::document_ocr {

Result<std::string> DocumentOcr::recognize(std::string_view) const {
  return fail("Native OCR is not available on this operating system.");
}

namespace {
std::string module_text(ModuleId module) {
  switch (module) {
    case ModuleId::banking:
      return "banking";
    case ModuleId::qonto:
      return "qonto";
    case ModuleId::paypal:
      return "paypal";
    case ModuleId::incomeTax:
      return "incomeTax";
  }
  return {};
}
}  // namespace

Result<std::string> set_module_used_in_workspace(storage::Storage& storage, ModuleId module, bool used) {
  auto workspace = TRY(storage.read_workspace());
  {
    auto connection = TRY(storage.lock_workspace_connection());
    auto& db = connection.connection();
    auto transaction = TRY(database::Transaction::begin(db));
    const workspace::WorkspaceSettings current = TRY(workspace::load_workspace_state(db, workspace.root()));
    workspace::WorkspaceSettings next = current;
    next.unusedModules[module_text(module)] = !used;
    TRY(workspace::store_workspace_settings(db, next));
    TRY(vault::record_workspace_change(db, current.state(), next.state()));
    TRY(transaction.commit());
  }
  return workspace::load_workspace_snapshot(storage, workspace.root());
}

}  // namespace moraven::document_ocr
