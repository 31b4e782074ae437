#include "settlements/replay.hpp"

#include <algorithm>
#include <any>
#include <utility>

#include "database/read_cache.hpp"
#include "settlements/event_log.hpp"
#include "settlements/history.hpp"
#include "settlements/projection.hpp"
#include "tax/partner_vat.hpp"

namespace moraven::settlements {

namespace {

// One conflict naming the receipts with payments whose receipt journal is
// itself in conflict.
Status add_receipt_conflicts(database::Connection& connection, const ReceiptReads& reads,
                             std::optional<ConflictedReceipts> conflict_cache, SettlementState& state) {
  if (state.versions.empty()) return {};
  const ConflictedReceipts conflicted = conflict_cache ? std::move(*conflict_cache) : TRY(reads.conflicted_receipts(connection));
  std::vector<std::string> ids;
  for (const auto& [receipt_id, heads] : state.versions)
    if (std::find(conflicted.begin(), conflicted.end(), receipt_id) != conflicted.end()) ids.push_back(receipt_id);
  if (!ids.empty()) state.conflicts.push_back(payment_conflict(std::move(ids), "core-receipts.receiptConflict"));
  return {};
}

// What the readable events leave of a receipt with a damaged one is no
// history to trust: no current settlement, and the receipt counts as paid in
// some way nobody can tell.
void add_damaged_conflict(std::span<const std::string> damaged, SettlementState& state) {
  if (damaged.empty()) return;
  for (const std::string& receipt_id : damaged) {
    state.settlements.erase(receipt_id);
    state.versions.try_emplace(receipt_id);
  }
  state.conflicts.push_back(payment_conflict({damaged.begin(), damaged.end()}, "core-receipts.paymentEventInvalid"));
}

// The partners merged into others, and a comparison of partners; without a
// partner reader no partner is known and receipts compare by nothing.
struct Partners {
  std::vector<records::Customer> stored;
  SamePartner same;
};

Result<Partners> load_partner_reads(database::Connection& connection, const ReceiptReads& reads) {
  Partners partners;
  if (reads.partners) partners.stored = TRY(reads.partners(connection));
  if (reads.same_partner) partners.same = TRY(reads.same_partner(connection));
  else partners.same = [](const records::Receipt&, const records::Receipt&) { return false; };
  return partners;
}

void mark_damaged_rows(std::span<const std::string> damaged, SettlementState& state) {
  for (ReceiptPaymentSummary& row : state.paymentSummaries)
    if (std::binary_search(damaged.begin(), damaged.end(), row.receiptId)) row.conflicted = true;
}

}  // namespace

Result<SettlementState> settlement_histories(std::span<const records::PaymentEvent> events,
                                             std::span<const std::string> damaged_receipts) {
  SettlementState state;
  TRY(order_payment_history(events, state));
  add_damaged_conflict(damaged_receipts, state);
  return state;
}

Result<SettlementState> replay_settlements(database::Connection& connection, std::span<const records::Receipt> receipts,
                                           const ReceiptReads& reads, std::optional<ConflictedReceipts> conflict_cache,
                                           std::span<const records::PaymentEvent> events,
                                           std::span<const std::string> damaged_receipts) {
  SettlementState state = TRY(settlement_histories(events, damaged_receipts));
  TRY(add_receipt_conflicts(connection, reads, std::move(conflict_cache), state));
  const Partners partners = TRY(load_partner_reads(connection, reads));
  for (const records::Customer& partner : partners.stored)
    if (partner.mergedInto) state.mergedPartners.emplace(partner.id, *partner.mergedInto);
  project_settlements(receipts, state, reads, partners.same);
  mark_damaged_rows(damaged_receipts, state);
  tax::mark_partner_vat_ids(state.paymentSlices, tax::partner_lookup_maps(partners.stored));
  return state;
}

Result<SettlementState> build_settlement_state(database::Connection& connection,
                                               std::span<const records::Receipt> receipts, const ReceiptReads& reads,
                                               std::optional<ConflictedReceipts> conflict_cache) {
  const PaymentLog log = TRY(load_payment_log(connection));
  return replay_settlements(connection, receipts, reads, std::move(conflict_cache), log.events, log.damagedReceipts);
}

Result<SettlementState> settlement_state_for(database::Connection& connection,
                                             std::span<const records::Receipt> receipts, const ReceiptReads& reads) {
  return build_settlement_state(connection, receipts, reads);
}

Result<SettlementState> cached_settlement_state(storage::Storage& storage, database::Connection& connection,
                                                std::span<const records::Receipt> receipts,
                                                const ReceiptReads& reads) {
  auto conflicted = TRY(database::memoized_read<ConflictedReceipts>(
      storage.read_cache(), connection, database::CachedRead::receipt_conflicts,
      [&](database::ReadCache*) { return reads.conflicted_receipts(connection); }));
  return build_settlement_state(connection, receipts, reads, *conflicted);
}

namespace {

using Live = std::shared_ptr<const LiveSettlements>;

// The live settlements the cache kept aside at the last change, brought up
// to date with the rows changed since, and taken out of the cache; none when
// the cache kept none with an index or the change cannot be followed row by
// row. They are taken over when nobody else holds them.
Result<Live> refreshed_live(database::ReadCache& held, database::Connection& connection, const ReceiptReads& reads) {
  Live before;
  if (const auto* kept = std::any_cast<Live>(&held.stale_live)) before = *kept;
  held.stale_live.reset();
  const database::RowChanges changes = std::exchange(held.changed, {});
  if (!before || !before->index || changes.unbounded) return Live();
  LiveSettlements live = before.use_count() == 1 ? std::move(const_cast<LiveSettlements&>(*before)) : *before;
  before.reset();
  LiveIndex index = live.index.use_count() == 1 ? std::move(const_cast<LiveIndex&>(*live.index)) : *live.index;
  live.index.reset();
  if (!TRY(refresh_live_settlements(live.receipts, live.state, index, changes, connection, reads))) return Live();
  live.index = std::make_shared<LiveIndex>(std::move(index));
  return Live(std::make_shared<LiveSettlements>(std::move(live)));
}

// Keeps `live` as what readers share, with the receipt-journal conflicts it
// was read with.
void keep_live(database::ReadCache& held, const Live& live) {
  held.slot(database::CachedRead::live_settlements) = live;
  held.stale_live.reset();
  held.changed = {};
  auto& conflicts = held.slot(database::CachedRead::receipt_conflicts);
  if (!conflicts.has_value() && live->index) conflicts = live->index->conflicted;
}

}  // namespace

Result<std::shared_ptr<const LiveSettlements>> live_settlements_in(database::ReadCache* held,
                                                                  database::Connection& connection,
                                                                  const ReceiptReads& reads) {
  std::any* kept = held ? &held->slot(database::CachedRead::live_settlements) : nullptr;
  if (kept)
    if (const auto* live = std::any_cast<Live>(kept)) return *live;
  if (held) {
    if (Live refreshed = TRY(refreshed_live(*held, connection, reads))) {
      keep_live(*held, refreshed);
      return refreshed;
    }
  }
  std::any* slot = held ? &held->slot(database::CachedRead::receipt_conflicts) : nullptr;
  std::shared_ptr<const ConflictedReceipts> conflicted;
  if (slot)
    if (const auto* cached = std::any_cast<std::shared_ptr<const ConflictedReceipts>>(slot)) conflicted = *cached;
  if (!conflicted) conflicted = std::make_shared<const ConflictedReceipts>(TRY(reads.conflicted_receipts(connection)));
  if (slot) *slot = conflicted;
  LiveSettlements live{.receipts = TRY(reads.live_receipts(connection))};
  PaymentLog log = TRY(load_payment_log(connection));
  live.state = TRY(replay_settlements(connection, live.receipts, reads, *conflicted, log.events, log.damagedReceipts));
  if (held)
    live.index = std::make_shared<LiveIndex>(
        TRY(index_live_settlements(connection, live.receipts, live.state, std::move(log), conflicted, reads)));
  Live made = std::make_shared<LiveSettlements>(std::move(live));
  if (held) keep_live(*held, made);
  return made;
}

Result<std::shared_ptr<const LiveSettlements>> cached_live_settlements(storage::Storage& storage,
                                                                      database::Connection& connection,
                                                                      const ReceiptReads& reads) {
  auto lock = database::lock_read_cache(storage.read_cache(), connection);
  return live_settlements_in(lock.bypass() ? nullptr : &lock.cache(), connection, reads);
}

std::shared_ptr<const LiveSettlements> held_live_settlements(storage::Storage& storage,
                                                             database::Connection& connection) {
  auto lock = database::lock_read_cache(storage.read_cache(), connection);
  if (lock.bypass()) return nullptr;
  const auto* held = std::any_cast<std::shared_ptr<const LiveSettlements>>(
      &lock.cache().slot(database::CachedRead::live_settlements));
  return held ? *held : nullptr;
}

namespace {

// The state of all receipts after a write: made whole by the writer, or its
// narrowed replay merged into what readers shared before, when the writer's
// receipts stand there unchanged: a payment writer changes no receipt, and
// what readers shared was made after the last change of any. The state
// before is taken over when nobody else holds it.
std::shared_ptr<const LiveSettlements> settlements_after_write(std::shared_ptr<const LiveSettlements> before,
                                                               WrittenSettlements written) {
  if (auto* whole = std::get_if<SettlementState>(&written.state))
    return std::make_shared<LiveSettlements>(std::move(written.receipts), std::move(*whole));
  auto& narrowed = std::get<NarrowedReplay>(written.state);
  if (!before) return nullptr;
  auto places = places_among(before->receipts, written.receipts, narrowed.receiptIds);
  if (!places) return nullptr;
  narrowed.places = std::move(*places);
  LiveSettlements old = before.use_count() == 1 ? std::move(*std::const_pointer_cast<LiveSettlements>(before))
                                                : *before;
  before.reset();
  auto merged = merge_narrowed_replay(std::move(old.state), old.receipts, std::move(narrowed));
  if (!merged) return nullptr;
  return std::make_shared<LiveSettlements>(std::move(old.receipts), std::move(*merged));
}

}  // namespace

void keep_written_settlements(storage::Storage& storage, database::Connection& connection,
                              std::shared_ptr<const LiveSettlements> before, WrittenSettlements written) {
  // The lock empties the cache the write made stale, so that `before` is
  // held here alone unless a reader still works on it.
  auto lock = database::lock_read_cache(storage.read_cache(), connection);
  if (lock.bypass()) return;
  database::ReadCache& cache = lock.cache();
  if (const auto* stale = std::any_cast<Live>(&cache.stale_live);
      stale && *stale && (*stale)->index && !cache.changed.unbounded) {
    const ReceiptReads& reads = *(*stale)->index->reads;
    before.reset();
    auto refreshed = refreshed_live(cache, connection, reads);
    if (refreshed && *refreshed) keep_live(cache, *refreshed);
    return;
  }
  cache.stale_live.reset();
  cache.changed = {};
  if (auto live = settlements_after_write(std::move(before), std::move(written))) keep_live(cache, live);
}

Result<std::optional<records::Settlement>> settlement_of_receipt(database::Connection& connection,
                                                                  std::string_view receipt_id,
                                                                  const ReceiptReads& reads) {
  const auto receipts = TRY(reads.live_receipts(connection));
  auto state = TRY(build_settlement_state(connection, receipts, reads));
  auto found = state.settlements.find(std::string(receipt_id));
  if (found == state.settlements.end()) return std::optional<records::Settlement>();
  return std::optional<records::Settlement>(std::move(found->second));
}

}  // namespace moraven::settlements
