#include "accounting/workspace_snapshot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "accounting/datev_checks.hpp"
#include "accounting/euer_lines.hpp"
#include "database/read_cache.hpp"
#include "database/settings.hpp"
#include "listing/snapshot.hpp"
#include "master_data/tables.hpp"
#include "outbox/events.hpp"
#include "receipts/logo.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "storage/storage_status.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"
#include "trash/listing.hpp"
#include "trash/purging.hpp"
#include "vault/conflicts.hpp"
#include "vault/layout.hpp"
#include "vault/timelines.hpp"
#include "workspace/bodies.hpp"
#include "workspace/settings.hpp"

namespace moraven::accounting {

namespace fs = std::filesystem;

namespace {

struct ReceiptCounts {
  std::uint64_t receipts = 0;
  std::uint64_t drafts = 0;
};

Result<ReceiptCounts> count_receipts(database::Connection& connection) {
  static const std::string sql = "SELECT COUNT(*) FILTER (WHERE NOT " + std::string(receipts::kInvoiceDraftCondition) +
                                 "), COUNT(*) FILTER (WHERE " + std::string(receipts::kInvoiceDraftCondition) +
                                 ")\n                    FROM receipts WHERE " +
                                 std::string(receipts::kLiveReceiptCondition);
  auto statement = TRY(connection.prepare(sql));
  (void)TRY(statement.step());
  return ReceiptCounts{static_cast<std::uint64_t>(TRY(statement.integer(0))),
                       static_cast<std::uint64_t>(TRY(statement.integer(1)))};
}

Result<std::vector<std::string>> open_euer_lines(storage::Storage& storage, database::Connection& connection,
                                                 const records::AccountingProfile& profile) {
  static const std::string sql = "SELECT DISTINCT category FROM receipts WHERE " +
                                 std::string(receipts::kLiveReceiptCondition) + " AND NOT " +
                                 std::string(receipts::kInvoiceDraftCondition) + " AND " +
                                 std::string(receipts::kNoQuoteCondition) +
                                 "\n         AND tax_payment_json IS NULL AND asset_json IS NULL";
  const auto rows = TRY(database::memoized_query_rows(storage.read_cache(), connection, sql, {}));
  const std::set<std::string, std::less<>> in_use(rows.begin(), rows.end());
  return unmapped_categories(in_use, profile);
}

std::vector<records::SyncConflict> conflict_items(const std::vector<vault::ReceiptConflict>& conflicts) {
  std::vector<records::SyncConflict> items;
  for (const vault::ReceiptConflict& conflict : conflicts) {
    records::SyncConflict item{conflict.receiptId, conflict.invoiceGroup, {}};
    for (const vault::ConflictVersion& version : conflict.versions) {
      std::optional<records::Receipt> receipt;
      // A version that does not read as a receipt is shown without content.
      if (version.receipt.is_object())
        if (auto read = records::read_value<records::Receipt>(version.receipt)) receipt = std::move(*read);
      item.versions.push_back({version.eventId, version.occurredAt, version.kind, std::move(receipt)});
    }
    items.push_back(std::move(item));
  }
  return items;
}

Result<records::VaultSyncState> sync_state(database::Connection& connection, const std::optional<std::string>& location,
                                           std::uint64_t pending, const std::vector<vault::ReceiptConflict>& conflicts) {
  records::VaultSyncState sync;
  sync.location = location;
  sync.pendingEvents = pending;
  sync.conflicts = conflicts.size();
  sync.conflictItems = conflict_items(conflicts);
  sync.provider = TRY(database::read_setting(connection, "sync_provider"));
  sync.vaultId = TRY(vault::ensure_vault_id(connection));
  sync.lastSyncAt = TRY(database::read_setting(connection, "last_sync_at"));
  return sync;
}

// The fiscal years, whole and short, of the ten calendar years before this
// one to the next one, in calendar order.
std::vector<tax::PeriodDescription> snapshot_fiscal_years(const records::AccountingProfile& profile,
                                                          const Clock& clock) {
  const tax::FiscalYearSettings settings = tax::fiscal_settings_of(profile);
  const int year = static_cast<int>(clock.today().year());
  std::vector<tax::PeriodDescription> years;
  for (int y = year - 10; y <= year + 1; ++y)
    std::ranges::move(tax::report_periods_of_year(settings, y), std::back_inserter(years));
  std::stable_sort(years.begin(), years.end(),
                   [](const tax::PeriodDescription& a, const tax::PeriodDescription& b) { return a.from < b.from; });
  return years;
}

std::map<std::string, std::string> small_business_ends(storage::Storage& storage, database::Connection& connection) {
  std::map<std::string, std::string> ends;
  auto analysis = listing::cached_receipt_snapshot(storage.read_cache(), connection);
  if (!analysis) return ends;
  for (const auto& [year, end] : (*analysis)->smallBusinessYears) ends.emplace(year, end.date);
  return ends;
}

}  // namespace

Result<SnapshotPayments> snapshot_payments(storage::Storage& storage, database::Connection& connection) {
  const auto live = TRY(settlements::cached_live_settlements(storage, connection, receipts::settlement_reads()));
  return settlements::receipt_settlements(live->state);
}

Result<WorkspaceSnapshot> load_workspace_snapshot(storage::Storage& storage, const fs::path& root, const Clock& clock) {
  auto guard = TRY(storage.lock_workspace_connection());
  database::Connection& connection = guard.connection();
  const workspace::WorkspaceSettings settings = TRY(workspace::load_workspace_state(connection, root));
  TRY(trash::purge_expired_trash_cached(storage, connection, root, settings.trashRetentionDays));

  WorkspaceSnapshot snapshot;
  const ReceiptCounts counts = TRY(count_receipts(connection));
  snapshot.receiptCount = counts.receipts;
  snapshot.draftCount = counts.drafts;

  const auto holds = TRY(trash::cached_retention_holds(storage, connection));
  snapshot.trash = TRY(trash::list_trash(connection, settings.trashRetentionDays, *holds, clock));
  for (records::TrashEntry& entry : snapshot.trash) receipts::inline_invoice_logo(connection, root, entry.receipt);

  snapshot.storage = TRY(storage::scan_originals_folder(storage, connection, root, settings.storageRoot));
  const auto location = TRY(database::read_setting(connection, "sync_location"));
  const auto pending = TRY(outbox::count_pending_events(connection));
  const auto conflicts = TRY(vault::list_receipt_conflicts(connection));

  snapshot.settings = settings.app_settings();
  if (snapshot.settings.invoiceProfile)
    receipts::inline_invoice_profile_objects(connection, root, *snapshot.settings.invoiceProfile);
  snapshot.smallBusinessEnds = small_business_ends(storage, connection);

  snapshot.customers = TRY(master_data::load_partners(connection));
  snapshot.services = TRY(master_data::load_services(connection));
  snapshot.sync = TRY(sync_state(connection, location, static_cast<std::uint64_t>(pending), conflicts));

  const records::AccountingProfile& profile = settings.accountingProfile;
  snapshot.taxModels = TRY(vault::tax_model_status(connection, profile.taxModel, clock));
  snapshot.vatBases = TRY(vault::profile_timeline_status(connection, profile, clock));
  snapshot.vatPeriods = TRY(vault::vat_period_status(connection, profile.vatPeriod, clock));
  snapshot.fiscalYears = snapshot_fiscal_years(profile, clock);
  snapshot.datevIncomplete = !chart_settings(profile).empty();
  snapshot.openEuerLines = TRY(open_euer_lines(storage, connection, profile));
  snapshot.payments = TRY(snapshot_payments(storage, connection));
  return snapshot;
}

void install_workspace_snapshot() {
  workspace::set_snapshot_builder([](storage::Storage& storage, const fs::path& root) -> Result<std::string> {
    return records::write_json(TRY(load_workspace_snapshot(storage, root)));
  });
}

}  // namespace moraven::accounting
