/*
 * Changes one flag by loading the whole workspace settings, altering one entry in a copy and
 * storing the copy. The settings before and after then go into a workspace event within the same
 * transaction.
 */
#include "receipts/workspace_flags.hpp"

#include <string>

#include "vault/workspace_events.hpp"
#include "workspace/settings.hpp"

namespace moraven::receipts {

namespace {

workspace::Marks& marks_of(workspace::WorkspaceSettings& settings, WorkspaceFlagMap map) {
  switch (map) {
    case WorkspaceFlagMap::unused_modules:
      return settings.unusedModules;
    case WorkspaceFlagMap::cancelled_recurring_costs:
      return settings.cancelledRecurringCosts;
    case WorkspaceFlagMap::settled_recurring_receipts:
      // Leaves the switch for the shared return below, so each path returns a map.
      break;
  }
  return settings.settledRecurringReceipts;
}

}  // namespace

Status set_workspace_flag(database::Connection& connection, const std::filesystem::path& root,
                          WorkspaceFlagMap map, std::string_view key, bool flag) {
  auto transaction = TRY(database::Transaction::begin(connection));
  const workspace::WorkspaceSettings before = TRY(workspace::load_workspace_state(connection, root));
  workspace::WorkspaceSettings after = before;
  marks_of(after, map)[std::string(key)] = flag;
  TRY(workspace::store_workspace_settings(connection, after));
  TRY(vault::record_workspace_change(connection, before.state(), after.state()));
  // Comes last, so a failed step above returns before anything is committed.
  TRY(transaction.commit());
  return {};
}

}  // namespace moraven::receipts
