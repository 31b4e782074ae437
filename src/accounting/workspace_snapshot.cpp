/*
 * Collects what the workspace holds into one snapshot, as a struct or as JSON text. Both ways lock
 * the workspace connection once, read everything but the payments on it, and add the payments from
 * the shared settlement state before letting go. Receipt queries and small-business years go
 * through the read cache; the latter are kept twice, as finished end dates and as running years
 * that follow the settlement state from one generation to the next. A step that fails ends the
 * load with its error, so no partly filled snapshot is returned. At start-up the JSON form is
 * registered with the workspace.
 */
#include "accounting/workspace_snapshot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "accounting/datev_checks.hpp"
#include "accounting/euer_lines.hpp"
#include "accounting/workspace_snapshot_payments.hpp"
#include "database/read_cache.hpp"
#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "master_data/tables.hpp"
#include "outbox/events.hpp"
#include "receipts/logo.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/live_rows.hpp"
#include "settlements/narrowed_replay.hpp"
#include "settlements/replay.hpp"
#include "storage/storage_status.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"
#include "tax/small_business.hpp"
#include "tax/small_business_kept.hpp"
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
  // A live draft counts under drafts only, so the two never overlap.
  std::uint64_t receipts = 0;
  std::uint64_t drafts = 0;
};

// Both counts in one row of text, "receipts drafts", cached until a receipt changes.
Result<ReceiptCounts> count_receipts(storage::Storage& storage, database::Connection& connection) {
  static const std::string sql = "SELECT COUNT(*) FILTER (WHERE NOT " + std::string(receipts::kInvoiceDraftCondition) +
                                 ") || ' ' || COUNT(*) FILTER (WHERE " + std::string(receipts::kInvoiceDraftCondition) +
                                 ")\n                    FROM receipts WHERE " +
                                 std::string(receipts::kLiveReceiptCondition);
  const auto rows = TRY(database::memoized_receipt_query_rows(storage.read_cache(), connection, sql, {}));
  ReceiptCounts counts;
  const std::string_view text = rows.empty() ? std::string_view() : std::string_view(rows.front());
  const std::size_t space = text.find(' ');
  const auto read = [](std::string_view digits, std::uint64_t& out) {
    return std::from_chars(digits.data(), digits.data() + digits.size(), out).ptr == digits.data() + digits.size();
  };
  // "12 3" reads as 12 receipts and 3 drafts. A query without a row gives a text without a space
  // and fails here instead of showing zero receipts; "12x 3" fails too, as the digits must reach
  // the end.
  if (space == std::string_view::npos || !read(text.substr(0, space), counts.receipts) ||
      !read(text.substr(space + 1), counts.drafts))
    return fail(i18n::translate("core-storage.databaseCheckFailed"));
  return counts;
}

// SQL gathers the categories of live receipts that are neither drafts nor quotes and carry no tax
// payment or asset; those the profile leaves unmapped are returned.
Result<std::vector<std::string>> open_euer_lines(storage::Storage& storage, database::Connection& connection,
                                                 const records::AccountingProfile& profile) {
  static const std::string sql = "SELECT DISTINCT category FROM receipts WHERE " +
                                 std::string(receipts::kLiveReceiptCondition) + " AND NOT " +
                                 std::string(receipts::kInvoiceDraftCondition) + " AND " +
                                 std::string(receipts::kNoQuoteCondition) +
                                 "\n         AND tax_payment_json IS NULL AND asset_json IS NULL";
  const auto rows = TRY(database::memoized_receipt_query_rows(storage.read_cache(), connection, sql, {}));
  const std::set<std::string, std::less<>> in_use(rows.begin(), rows.end());
  return unmapped_categories(in_use, profile);
}

// Each version keeps its place in the conflict, readable or not, so the list has as many versions
// as the conflict.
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
  // In 2025 this runs from 2015 to 2026, twelve calendar years; a year in which the fiscal year
  // changes can add more than one period.
  for (int y = year - 10; y <= year + 1; ++y)
    std::ranges::move(tax::report_periods_of_year(settings, y), std::back_inserter(years));
  // Periods are gathered year by year, so they are put in order of their start; those with equal
  // starts stay as gathered.
  std::stable_sort(years.begin(), years.end(),
                   [](const tax::PeriodDescription& a, const tax::PeriodDescription& b) { return a.from < b.from; });
  return years;
}

// Where the small-business regime ended in each year, by the payment slices
// of the shared settlement state and the founding year of the profile; kept
// in the read cache until the books change, and for that founding year only.
struct SmallBusinessEnds {
  // Part of the cache key: a result worked out for another founding year is not reused.
  std::optional<std::int32_t> foundingYear;
  std::map<std::string, std::string> ends;
};

// The small-business years kept from the slices of a state of the shared
// settlements, and the number of that state (0 for none); the number of the
// last refreshed state seen where none were kept.
struct KeptSmallBusinessYears {
  std::uint64_t generation = 0;
  std::uint64_t seenUnkept = 0;
  tax::KeptSmallBusinessYears years;
};

// The slot is a std::any: when it is empty or holds another type, a fresh value with generation 0
// takes its place, which reads as nothing kept.
KeptSmallBusinessYears& kept_small_business_years(database::ReadCache& cache) {
  if (auto* kept = std::any_cast<KeptSmallBusinessYears>(&cache.turnover_years)) return *kept;
  return cache.turnover_years.emplace<KeptSmallBusinessYears>();
}

// Brings the kept years up to the state of `live`: from the state they were
// kept from, when `live` was brought up to date straight from it, only the
// receipts that changed are taken again; otherwise all are, once `live`
// came from a refresh of a refreshed state seen before. Taking all costs
// several times more than working the years out once, so neither a state
// made anew nor the first refresh after one, which a new receipt often
// follows, is kept. False when the years are not kept.
bool follow_live_settlements(const settlements::LiveSettlements& live, KeptSmallBusinessYears& kept) {
  const settlements::LiveIndex* index = live.index.get();
  const settlements::SettlementState& state = live.state;
  if (index == nullptr || !settlements::owners_shaped(state)) return false;
  if (kept.generation == index->generation) return true;
  // A changed receipt that is gone from the index gets an empty list. The pointers lead into the
  // state of `live` and are valid only while it lives.
  const auto slices_of = [&](const std::string& id) {
    std::vector<const tax::SettledReceipt*> slices;
    if (const auto place = index->placeOf.find(id); place != index->placeOf.end())
      for (std::size_t at : settlements::slices_at(state, live.receipts, static_cast<std::uint32_t>(place->second)))
        slices.push_back(&state.paymentSlices[at]);
    return slices;
  };
  // Generation 0 means nothing is kept, and changedFrom is 0 for a state made anew; without the
  // first test the two zeros would match and changes would be applied to years never taken.
  const bool followed = kept.generation != 0 && index->changedFrom == kept.generation &&
                        kept.years.take_receipts(index->changed, slices_of);
  // Cleared before the years are taken again, so an early return leaves them marked as not kept,
  // even if taking them stopped halfway.
  kept.generation = 0;
  if (!followed) {
    // Say state 5 is made anew: nothing is kept. State 6, refreshed from 5, is only noted in
    // seenUnkept. State 7, refreshed from 6, matches that note and all receipts are taken; state 8
    // then needs only its changed ones.
    const bool second_refresh = index->changedFrom != 0 && index->changedFrom == kept.seenUnkept;
    kept.seenUnkept = index->changedFrom == 0 ? 0 : index->generation;
    if (!second_refresh) return false;
    const std::size_t receipts = live.receipts.size();
    // The callback below finds the owner of a slice by index without a bounds check, so every
    // owner must first be shown to lie within the receipts.
    if (!std::ranges::all_of(state.sliceOwners, [&](std::uint32_t owner) { return owner < receipts; }) ||
        !kept.years.take_all(state.paymentSlices,
                             [&](std::size_t at) { return std::string_view(live.receipts[state.sliceOwners[at]].id); }))
      return false;
  }
  kept.generation = index->generation;
  return true;
}

Result<std::map<std::string, std::string>> small_business_ends(storage::Storage& storage,
                                                               database::Connection& connection,
                                                               std::optional<std::int32_t> founding_year) {
  // With the cache bypassed, `held` and `slot` stay null: no end dates are looked up or stored,
  // and the years are worked out from the slices below.
  auto lock = database::lock_read_cache(storage.read_cache(), connection);
  database::ReadCache* held = lock.bypass() ? nullptr : &lock.cache();
  std::any* slot = held ? &held->slot(database::CachedRead::small_business_ends) : nullptr;
  if (slot)
    if (const auto* kept = std::any_cast<std::shared_ptr<const SmallBusinessEnds>>(slot);
        kept && (*kept)->foundingYear == founding_year)
      return (*kept)->ends;
  const auto live = TRY(settlements::live_settlements_in(held, connection, receipts::settlement_reads()));
  std::optional<tax::SmallBusinessYears> years;
  if (held) {
    KeptSmallBusinessYears& kept = kept_small_business_years(*held);
    if (follow_live_settlements(*live, kept)) years = kept.years.years(founding_year);
  }
  // Reached whenever the kept years could not be followed, so an answer is worked out with or
  // without them.
  if (!years) years = tax::small_business_years(live->state.paymentSlices, founding_year);
  auto made = std::make_shared<SmallBusinessEnds>(SmallBusinessEnds{founding_year, {}});
  for (const auto& [year, end] : years->ends) made->ends.emplace(year, end.date);
  // The std::any must hold exactly the pointer type the lookup above asks for; storing `made`
  // itself, a pointer to non-const, would never be found again.
  if (slot) *slot = std::shared_ptr<const SmallBusinessEnds>(made);
  return made->ends;
}

// Everything but the payments, read on the connection the caller holds.
Result<WorkspaceSnapshot> snapshot_without_payments(storage::Storage& storage, database::Connection& connection,
                                                    const fs::path& root, const Clock& clock) {
  const workspace::WorkspaceSettings settings = TRY(workspace::load_workspace_state(connection, root));
  // Comes before the counts and the trash list, which then read the tables as the purge left them.
  TRY(trash::purge_expired_trash_cached(storage, connection, root, settings.trashRetentionDays));

  WorkspaceSnapshot snapshot;
  const ReceiptCounts counts = TRY(count_receipts(storage, connection));
  snapshot.receiptCount = counts.receipts;
  snapshot.draftCount = counts.drafts;

  const auto holds = TRY(trash::cached_retention_holds(storage, connection));
  snapshot.trash = TRY(trash::list_trash(connection, settings.trashRetentionDays, *holds, clock));
  for (records::TrashEntry& entry : snapshot.trash) receipts::inline_invoice_logo(connection, root, entry.receipt);

  snapshot.storage = TRY(storage::scan_originals_folder(storage, connection, root, settings.storageRoot));
  const auto location = TRY(database::read_setting(connection, "sync_location"));
  const auto pending = TRY(outbox::count_pending_events(connection));
  const auto conflicts = TRY(vault::list_receipt_conflicts(connection));

  const records::AccountingProfile& profile = settings.accountingProfile;
  snapshot.settings = settings.app_settings();
  if (snapshot.settings.invoiceProfile)
    receipts::inline_invoice_profile_objects(connection, root, *snapshot.settings.invoiceProfile);
  snapshot.smallBusinessEnds = TRY(small_business_ends(storage, connection, profile.foundingYear));

  snapshot.customers = TRY(master_data::load_partners(connection));
  snapshot.services = TRY(master_data::load_services(connection));
  snapshot.sync = TRY(sync_state(connection, location, static_cast<std::uint64_t>(pending), conflicts));

  snapshot.taxModels = TRY(vault::tax_model_status(connection, profile.taxModel, clock));
  snapshot.vatBases = TRY(vault::profile_timeline_status(connection, profile, clock));
  snapshot.vatPeriods = TRY(vault::vat_period_status(connection, profile.vatPeriod, clock));
  snapshot.fiscalYears = snapshot_fiscal_years(profile, clock);
  // Any setting reported by chart_settings marks the DATEV set-up as incomplete; an empty list
  // means complete.
  snapshot.datevIncomplete = !chart_settings(profile).empty();
  snapshot.openEuerLines = TRY(open_euer_lines(storage, connection, profile));
  return snapshot;
}

}  // namespace

// The caller passes the connection it has locked already: both loaders use the guard they took for
// the rest of the snapshot.
Result<SnapshotPayments> snapshot_payments(storage::Storage& storage, database::Connection& connection) {
  const auto live = TRY(settlements::cached_live_settlements(storage, connection, receipts::settlement_reads()));
  return settlements::receipt_settlements(live->state);
}

Result<WorkspaceSnapshot> load_workspace_snapshot(storage::Storage& storage, const fs::path& root, const Clock& clock) {
  // Held to the end, so no other user of this lock can change the books between the main part and
  // the payments.
  auto guard = TRY(storage.lock_workspace_connection());
  WorkspaceSnapshot snapshot = TRY(snapshot_without_payments(storage, guard.connection(), root, clock));
  snapshot.payments = TRY(snapshot_payments(storage, guard.connection()));
  return snapshot;
}

Result<std::string> workspace_snapshot_json(storage::Storage& storage, const fs::path& root, const Clock& clock) {
  auto guard = TRY(storage.lock_workspace_connection());
  WorkspaceSnapshot snapshot = TRY(snapshot_without_payments(storage, guard.connection(), root, clock));
  std::string text = records::write_json(snapshot);
  // The payments come first; their empty text makes way for the written one.
  static const std::string lead = "{\"payments\":";
  // Written through the same serializer, so the text to look for follows the way it writes an
  // empty value.
  static const std::string no_payments = lead + records::write_json(SnapshotPayments{});
  // If the payments are not the first member or their empty text differs, they are loaded into the
  // snapshot and the whole of it is written once more.
  if (!text.starts_with(no_payments)) {
    snapshot.payments = TRY(snapshot_payments(storage, guard.connection()));
    return records::write_json(snapshot);
  }
  std::string whole(lead);
  // The last argument is the number of bytes that will still follow the payments.
  TRY(append_snapshot_payments_json(storage, guard.connection(), whole, text.size() - no_payments.size()));
  // Appends from the end of the empty payments on, starting with the comma or brace that follows
  // them.
  whole.append(text, no_payments.size());
  return whole;
}

void install_workspace_snapshot() {
  workspace::set_snapshot_builder([](storage::Storage& storage, const fs::path& root) -> Result<std::string> {
    // No clock reaches the builder, so the default argument of the declaration applies.
    return workspace_snapshot_json(storage, root);
  });
}

}  // namespace moraven::accounting
