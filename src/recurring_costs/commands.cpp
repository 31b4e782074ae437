// The planning view's commands: the recurring cost series, marking a missing
// receipt as settled and a series as cancelled (or taking the mark back),
// and the cash forecast of the next six months.

#include "app/command_registry.hpp"
#include "i18n/translate.hpp"
#include "receipts/workspace_flags.hpp"
#include "recurring_costs/detection.hpp"
#include "recurring_costs/forecast.hpp"
#include "storage/storage.hpp"
#include "workspace/bodies.hpp"

namespace moraven::recurring_costs {

namespace {

// Exactly one "@" with something on either side.
bool is_mark_key(std::string_view key) {
  const std::size_t at = key.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < key.size() &&
         key.find('@', at + 1) == std::string_view::npos;
}

// Sets the mark under the workspace read guard and the connection lock, or
// refuses with `refusal` (a catalog key) when the key was found invalid.
app::Reply set_flag(app::Call& call, receipts::WorkspaceFlagMap map, std::string_view key, bool flag,
                    std::optional<std::string_view> refusal) {
  auto storage = TRY(call.state<storage::Storage>("app"));
  auto open = TRY(storage->read_workspace());
  {
    auto guard = TRY(storage->lock_workspace_connection());
    if (refusal) return app::Reply::failure(i18n::translate(*refusal));
    TRY(receipts::set_workspace_flag(guard.connection(), open.root(), map, key, flag));
  }
  return app::Reply::json(TRY(workspace::load_workspace_snapshot(*storage, open.root())));
}

app::Reply recurring_costs(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(detect_recurring_costs(*storage));
}

app::Reply set_recurring_receipt_settled(app::Call& call) {
  const auto key = TRY(call.arg<std::string>("key"));
  const auto settled = TRY(call.arg<bool>("settled"));
  return set_flag(call, receipts::WorkspaceFlagMap::settled_recurring_receipts, key, settled,
                  is_mark_key(key) ? std::nullopt : std::optional<std::string_view>("core-receipts.missingReceiptInvalid"));
}

app::Reply set_recurring_cost_cancelled(app::Call& call) {
  const auto receipt_id = TRY(call.arg<std::string>("receiptId"));
  const auto cancelled = TRY(call.arg<bool>("cancelled"));
  return set_flag(call, receipts::WorkspaceFlagMap::cancelled_recurring_costs, receipt_id, cancelled,
                  receipt_id.empty() ? std::optional<std::string_view>("core-receipts.costSeriesInvalid") : std::nullopt);
}

app::Reply cash_forecast(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(build_cash_forecast(*storage));
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("recurring_costs", recurring_costs);
  registry.blocking("set_recurring_receipt_settled", set_recurring_receipt_settled);
  registry.blocking("set_recurring_cost_cancelled", set_recurring_cost_cancelled);
  registry.blocking("cash_forecast", cash_forecast);
}

}  // namespace moraven::recurring_costs
