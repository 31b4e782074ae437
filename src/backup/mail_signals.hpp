#pragma once
// Applying the signals of one mail import run (bounces, replies, quote
// decisions) to the open workspace. The mail code owns the signal and what
// one signal does; this step takes the locks and the settings once for the
// whole list, so the signals of one run are applied without other commands
// interleaving on the connection.

#include <filesystem>
#include <functional>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "storage/storage.hpp"
#include "workspace/settings.hpp"

namespace moraven::backup {

template <class Signal, class Outcome>
using ApplyMailSignal =
    std::function<Outcome(database::Connection&, const workspace::WorkspaceSettings&, const Signal&)>;

// One outcome per signal, in the order of the signals; or the error of the
// locks or of loading the settings, with no signal applied.
template <class Signal, class Outcome>
[[nodiscard]] Result<std::vector<Outcome>> apply_mail_signals_in_workspace(
    storage::Storage& storage, const std::vector<Signal>& signals,
    const ApplyMailSignal<Signal, Outcome>& apply) {
  auto workspace = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  const auto settings = TRY(workspace::load_workspace_state(guard.connection(), workspace.root()));
  std::vector<Outcome> outcomes;
  outcomes.reserve(signals.size());
  for (const Signal& signal : signals) outcomes.push_back(apply(guard.connection(), settings, signal));
  return outcomes;
}

}  // namespace moraven::backup
