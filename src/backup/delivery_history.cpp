/*
 * Adds a manual sending to the delivery history of each unsent invoice that a search lists. The
 * ids come from the cached listing snapshot, then each receipt is loaded live, extended and saved.
 * The workspace guard and the connection are held from the selection to the last save, and the
 * first failure ends the run.
 */
#include "backup/delivery_history.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/clock.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "listing/selection.hpp"
#include "listing/snapshot.hpp"
#include "receipts/rows.hpp"
#include "receipts/saving.hpp"

namespace moraven::backup {

namespace {

records::Value manual_delivery(std::string created_at) {
  records::Object entry;
  entry.push_back("id", database::new_uuid_v4());
  entry.push_back("createdAt", std::move(created_at));
  entry.push_back("type", "invoice");
  entry.push_back("status", "sent");
  entry.push_back("channel", "manual");
  return records::Value(std::move(entry));
}

}  // namespace

std::string delivery_time_text(std::chrono::system_clock::time_point time) {
  // Rounding down keeps the remainder between 0 and 999: 1.2345 seconds after the epoch gives
  // "1970-01-01T00:00:01.234Z".
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(time);
  const auto seconds = std::chrono::floor<std::chrono::seconds>(millis);
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", seconds, (millis - seconds).count());
}

Result<std::uint64_t> mark_listed_invoices_sent(storage::Storage& storage, std::string_view search) {
  auto workspace = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  auto& connection = guard.connection();
  const auto settings = TRY(receipts::filing_settings_of(connection, workspace.root()));

  records::ReceiptPageRequest request;
  request.search = std::string(search);
  request.inbox = true;
  // This filter leaves out invoices already sent, so a repeated call does not add a second entry.
  request.taskKinds = std::vector<records::TaskKind>{records::TaskKind::unsent};
  const Clock clock = Clock::system();
  const auto snapshot = TRY(listing::cached_receipt_snapshot(storage.read_cache(), connection));
  const auto ids = TRY(listing::select_receipts_by_filter(connection, request, *snapshot, clock.today()));

  // Taken once before the loop, so all entries of one run share the same time.
  const std::string created_at = delivery_time_text(clock.now());
  for (const std::string& id : ids) {
    auto receipt = TRY(receipts::fetch_live_receipt(connection, id));
    if (!receipt) return fail(i18n::translate("core-storage.invoiceGone"));
    records::Value* history = nullptr;
    if (receipt->invoiceData && receipt->invoiceData->is_object())
      history = receipt->invoiceData->as_object().find("deliveryHistory");
    // A missing history and one that is no array are both refused, never replaced.
    if (history == nullptr || !history->is_array())
      return fail(i18n::translate("core-storage.deliveryHistoryMissing"));
    history->as_array().push_back(manual_delivery(created_at));
    (void)TRY(receipts::persist_receipt(connection, workspace.root(), settings, std::move(*receipt), false,
                                        std::nullopt, std::nullopt));
  }
  return ids.size();
}

}  // namespace moraven::backup
