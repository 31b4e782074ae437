// The ELSTER side's commands that only read the workspace.

#include "app/command_registry.hpp"
#include "database/query.hpp"
#include "records/filing.hpp"
#include "storage/storage.hpp"
#include "vault/filing_events.hpp"

namespace moraven::elster {

namespace {

// Every accepted submission, newest first.
app::Reply elster_filings_command(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto filings = vault::load_workspace_filings(*storage);
  if (!filings) return app::Reply::failure(database::replace_disk_full_text(filings.error()));
  return app::Reply::value(*filings);
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("elster_filings", elster_filings_command);
}

}  // namespace moraven::elster
